// ctest-label: e2e
// ctest-timeout: 300
#include "Base/Tools/Connection/RawTerminal.h"
#include "Platform/XMLElement.h"
#include "support/DevServer.h"
#include "support/RealAppFixture.h"
#include "support/TestSupport.h"
#include "support/XvfbDisplay.h"

#include <QtCore/QElapsedTimer>
#include <QtGui/QImage>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

const QString kPhoneA = QStringLiteral("13900000001");
const QString kPhoneB = QStringLiteral("13900000002");
const QString kPassword = QStringLiteral("demo1234");
const QString kJidA = QStringLiteral("100001@q");
// Points of the main window (960 x 640, its menu bar 23 high): the first conversation row and
// the input pane at the page's bottom.
constexpr int kRowX = 70 + 125;
constexpr int kFirstRowY = 23 + 65 + 30;
constexpr int kInputX = 640;
constexpr int kInputY = 640 - 50;
const QRect kRowArea(70, 88, 250, 60);
const QRect kListArea(330, 80, 620, 300);
const QRect kInputArea(330, 530, 620, 100);

// The next chat message the terminal receives whose text holds `needle`; null after the time.
XMLElementPtr nextChatWith(RawTerminal& terminal, const QString& needle, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        const XMLElementPtr element = terminal.next(int(timeoutMs - clock.elapsed()));
        if (!element)
            return nullptr;
        if (element->name() == QLatin1String("message") &&
            element->compactXMLString().contains(needle))
            return element;
    }
    return nullptr;
}

class PreferencesE2ETest : public RealAppFixture
{
protected:
    // Clicks into the input pane until a typed probe shows there, then takes the probe back: keys
    // typed before the pane has the focus are lost on a loaded machine.
    bool focusInput(const QString& main)
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            click(main, kInputX, kInputY);
            const QImage before = region(main, kInputArea);
            type(QStringLiteral("x"));
            if (waitForChange(main, kInputArea, before, 5000)) {
                key(QStringLiteral("BackSpace"));
                return waitUntil([&] { return region(main, kInputArea) == before; }, 5000);
            }
        }
        return false;
    }
};

TEST_F(PreferencesE2ETest, CtrlReturnChosenInThePreferencesSendsAndIsKeptAcrossARestart)
{
    const QString main = launchAndSignIn(kPhoneA, kPassword, QStringLiteral("张伟"));
    ASSERT_FALSE(main.isEmpty());
    const QImage emptyRow = region(main, kRowArea);
    RawTerminal b(*m_server);
    ASSERT_FALSE(b.signIn(kPhoneB, kPassword, QStringLiteral("pc_linux")).isEmpty());
    b.send(chatText(kJidA, QStringLiteral("e2e-pref-1"), QStringLiteral("在吗？")));
    ASSERT_TRUE(waitUntil([&] { return region(main, kRowArea) != emptyRow; }, 20000));
    const QImage noPage = region(main, kListArea);
    click(main, kRowX, kFirstRowY);
    ASSERT_TRUE(waitUntil([&] { return region(main, kListArea) != noPage; }, 20000));

    // The account menu: help, sign-out, then the preferences.
    openAccountMenu(main);
    const QString preferences = QStringLiteral("偏好设置");
    ASSERT_FALSE(chooseMenuItem(3, preferences, 5000).isEmpty())
        << "the preferences window never opened";
    // Off the main window's menu bar (there is no window manager to place it).
    m_x.xdotool({QStringLiteral("windowmove"), QStringLiteral("--sync"),
                 windowNamedExactly(preferences), QStringLiteral("840"), QStringLiteral("40")});
    TestSupport::pumpFor(500);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-pref-1-window.png")));

    // The send-key box is the pane's last row; its popup offers Return, then Ctrl＋Return.
    int wx = 0, wy = 0, w = 0, h = 0;
    ASSERT_TRUE(m_x.windowGeometry(windowNamedExactly(preferences), &wx, &wy, &w, &h));
    const QImage before = region(windowNamedExactly(preferences), QRect(0, 0, w, h));
    click(windowNamedExactly(preferences), w - 120, h - 30);
    TestSupport::pumpFor(300);
    key(QStringLiteral("Down"));
    key(QStringLiteral("Return"));
    ASSERT_TRUE(waitUntil(
        [&] { return region(windowNamedExactly(preferences), QRect(0, 0, w, h)) != before; },
        5000));
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-pref-2-ctrl-return.png")));

    // Return now breaks the line; Ctrl-Return sends both lines as one message.
    ASSERT_TRUE(focusInput(main));
    type(QStringLiteral("first line"));
    key(QStringLiteral("Return"));
    type(QStringLiteral("second line"));
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-pref-3-two-lines.png")));
    EXPECT_FALSE(nextChatWith(b, QStringLiteral("first line"), 1500))
        << "Return sent the text although the preference asks for Ctrl-Return";
    key(QStringLiteral("ctrl+Return"));
    const XMLElementPtr got = nextChatWith(b, QStringLiteral("second line"), 30000);
    ASSERT_TRUE(got) << "Ctrl-Return never sent the text";
    EXPECT_TRUE(got->compactXMLString().contains(QStringLiteral("first line")));
    TestSupport::pumpFor(1000);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-pref-4-sent.png")));

    // Quit from the account menu (Up from the top reaches its last item) and start again: the
    // choice is kept.
    openAccountMenu(main);
    key(QStringLiteral("Up"));
    key(QStringLiteral("Return"));
    ASSERT_TRUE(m_app->waitForFinished(10000));
    launch();
    ASSERT_TRUE(m_app->waitForStarted(kStartTimeoutMs));
    const QString again = signInThroughLoginWindow(kPhoneA, kPassword, QStringLiteral("张伟"));
    ASSERT_FALSE(again.isEmpty());
    const QImage listed = region(again, kListArea);
    click(again, kRowX, kFirstRowY);
    ASSERT_TRUE(waitUntil([&] { return region(again, kListArea) != listed; }, 20000));
    ASSERT_TRUE(focusInput(again));
    type(QStringLiteral("after restart"));
    key(QStringLiteral("Return"));
    EXPECT_FALSE(nextChatWith(b, QStringLiteral("after restart"), 1500))
        << "the send key went back to Return after the restart";
    key(QStringLiteral("ctrl+Return"));
    EXPECT_TRUE(nextChatWith(b, QStringLiteral("after restart"), 30000));
    TestSupport::pumpFor(1000);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-pref-5-after-restart.png")));
    EXPECT_EQ(m_app->state(), QProcess::Running);
}

} // namespace
