// ctest-label: e2e
// ctest-timeout: 300
#include "support/DevServer.h"
#include "support/RealAppFixture.h"
#include "support/TestSupport.h"
#include "support/XvfbDisplay.h"

#include <QtCore/QProcess>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

const QString kPhoneA = QStringLiteral("13900000001");
const QString kPhoneB = QStringLiteral("13900000002");
const QString kAutoReplyPhone = QStringLiteral("13900000009");
const QString kPassword = QStringLiteral("demo1234");
const QString kAutoReply = QStringLiteral("100009@q");
const QString kPreferences = QStringLiteral("偏好设置");
// Points of the 960 x 640 main window under its 23-high menu bar: the search field over the
// conversation column (70 to 320), the first search result under the contacts' title, the
// input pane at the page's bottom.
constexpr int kMenuBar = 23;
constexpr int kTop = kMenuBar + 65;
constexpr int kSearchX = 70 + 100;
constexpr int kSearchY = kMenuBar + 32;
constexpr int kRowX = 70 + 125;
constexpr int kFirstResultY = kTop + 30 + 25;
constexpr int kInputX = 640;
constexpr int kInputY = 640 - 50;
const QRect kColumn(70, kTop, 250, 480);

// How the second search is typed into the field that still holds "zdhf": after it, as a click
// leaves the cursor at its end ("zdhfln" finds nobody), or over it.
struct SecondSearch
{
    const char* label;
    bool replacesOldText;
};

const SecondSearch kSecondSearches[] = {{"AppendedToTheOldText", false},
                                        {"ReplacingTheOldText", true}};

// A restart with Ctrl+Return as the send key, 自动回复 opened from the search and written to,
// then a new search typed while his answer and a run of 李娜's messages come in; two programs
// on the server, as people use it.
class SearchWhileMessagesArriveE2ETest : public RealAppFixture,
                                         public ::testing::WithParamInterface<SecondSearch>
{
protected:
    void shot(const QString& name) { m_x.saveScreenshot(screenshotPath(name)); }

    // The send key set to Ctrl+Return in the preferences, then the program quit from the
    // account menu and started and signed in again, 李娜 signed in on a program of her own.
    QString restartWithCtrlReturn()
    {
        const QString main = launchAndSignIn(kPhoneA, kPassword, QStringLiteral("张伟"));
        if (main.isEmpty())
            return {};
        openAccountMenu(main);
        if (chooseMenuItem(3, kPreferences, 5000).isEmpty())
            return {};
        const QString window = windowNamedExactly(kPreferences);
        m_x.xdotool({QStringLiteral("windowmove"), QStringLiteral("--sync"), window,
                     QStringLiteral("840"), QStringLiteral("40")});
        int wx = 0, wy = 0, w = 0, h = 0;
        if (!m_x.windowGeometry(window, &wx, &wy, &w, &h))
            return {};
        const QImage before = settled(window, QRect(0, 0, w, h));
        click(window, w - 120, h - 30);
        TestSupport::pumpFor(300);
        key(QStringLiteral("Down"));
        key(QStringLiteral("Return"));
        if (!waitForChange(window, QRect(0, 0, w, h), before, 5000))
            return {};
        openAccountMenu(main);
        key(QStringLiteral("Up"));
        key(QStringLiteral("Return"));
        if (!m_app->waitForFinished(10000))
            return {};
        // 李娜's own program beside it, off to the right.
        m_second = startProgram(makeHome(QStringLiteral("app-second")));
        const QString li = signInThroughLoginWindow(kPhoneB, kPassword, QStringLiteral("李娜"));
        if (li.isEmpty())
            return {};
        m_x.xdotool({QStringLiteral("windowmove"), QStringLiteral("--sync"), li,
                     QStringLiteral("1000"), QStringLiteral("0")});
        launch();
        return signInThroughLoginWindow(kPhoneA, kPassword, QStringLiteral("张伟"));
    }
};

TEST_P(SearchWhileMessagesArriveE2ETest, ShowsTheResultsOfASearchTypedWhileMessagesComeIn)
{
    const QString main = restartWithCtrlReturn();
    ASSERT_FALSE(main.isEmpty()) << "no restart with Ctrl+Return as the send key";

    // 自动回复 found by the readings of his name and opened by a double click.
    QImage before = settled(main, kColumn);
    click(main, kSearchX, kSearchY);
    type(QStringLiteral("zdhf"));
    ASSERT_TRUE(waitForChange(main, kColumn, before)) << "no search results showed";
    settled(main, kColumn);
    m_server->command(QStringLiteral("clear-report"));
    press(main, kRowX, kFirstResultY,
          {QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("1")});
    ASSERT_TRUE(m_server->waitForReportEnding(QStringLiteral("publish "),
                                              QStringLiteral(" %1 1").arg(kAutoReply), 10000))
        << "the search opened no conversation";
    settled(main, kColumn);

    // Sent with Ctrl+Return; his answer comes a second later, as the next search is typed, and
    // a run of 李娜's messages after it.
    m_server->command(QStringLiteral("clear-report"));
    click(main, kInputX, kInputY);
    type(QStringLiteral("hello"));
    key(QStringLiteral("ctrl+Return"));
    ASSERT_TRUE(m_server->waitForReportEnding(QStringLiteral("routed "),
                                              QStringLiteral("to=") + kAutoReplyPhone, 20000))
        << "Ctrl+Return sent nothing";
    before = region(main, kColumn);
    click(main, kSearchX, kSearchY);
    if (GetParam().replacesOldText)
        key(QStringLiteral("ctrl+a"));
    type(QStringLiteral("l"));
    EXPECT_TRUE(m_server->waitForReportEnding(QStringLiteral("routed "),
                                              QStringLiteral("to=") + kPhoneA, 20000))
        << "自动回复 did not answer";
    type(QStringLiteral("n"));
    m_server->command(QStringLiteral("push-messages %1 30 %2").arg(kPhoneA, kPhoneB));
    EXPECT_TRUE(waitForChange(main, kColumn, before)) << "no search results showed";
    const QImage results = settled(main, kColumn);
    shot(
        QStringLiteral("search-while-messages-arrive-%1.png").arg(QLatin1String(GetParam().label)));
    // 自动回复's row was chosen among the old results; the row now in its place is 李娜's.
    if (GetParam().replacesOldText) {
        EXPECT_NE(results.pixelColor(kColumn.width() - 10, kFirstResultY - kTop),
                  QColor(252, 230, 148))
            << "a row of the new results shows as chosen";
    }
    EXPECT_EQ(m_second->state(), QProcess::Running);
    EXPECT_EQ(m_app->state(), QProcess::Running)
        << "the program ended with status " << m_app->exitCode() << " ("
        << (m_app->exitStatus() == QProcess::CrashExit ? "crash" : "exit") << ")";
}

INSTANTIATE_TEST_SUITE_P(Typed, SearchWhileMessagesArriveE2ETest,
                         ::testing::ValuesIn(kSecondSearches),
                         [](const ::testing::TestParamInfo<SecondSearch>& info) {
                             return std::string(info.param.label);
                         });

} // namespace
