// ctest-label: e2e
// ctest-timeout: 120
#include "support/DevServer.h"
#include "support/RealAppFixture.h"
#include "support/TestSupport.h"
#include "support/XvfbDisplay.h"

#include <QtCore/QProcess>
#include <QtGui/QImage>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

const QString kPhoneA = QStringLiteral("13900000001");
const QString kPassword = QStringLiteral("demo1234");

// Points of the main window: the search field over the conversation column, and the top of that
// column, where the empty list says "暂时没有对话".
constexpr int kMenuBar = 23;
constexpr int kSearchX = 70 + 38 + 60;
constexpr int kSearchY = kMenuBar + 32;
const QRect kListTop(70, kMenuBar + 65, 250, 80);
const QRect kColumn(70, kMenuBar + 65, 250, 500);

// The program's visible windows other than the main window.
QStringList windowsBesides(const XvfbDisplay& x, const QProcess& app, const QString& main)
{
    QStringList windows = x.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                     QStringLiteral("--pid"), QString::number(app.processId())})
                              .split(u'\n', Qt::SkipEmptyParts);
    windows.removeAll(main);
    return windows;
}

class SmallTextsE2ETest : public RealAppFixture
{
};

// A search that finds nothing covers the conversation list with its own white panel; a failed
// update check tells so in an alert whose one button reads "确定".
TEST_F(SmallTextsE2ETest, TheEmptySearchPanelIsOpaqueAndTheOneButtonAlertSpeaksChinese)
{
    const QString main = launchAndSignIn(kPhoneA, kPassword, QStringLiteral("张伟"));
    ASSERT_FALSE(main.isEmpty());
    ASSERT_FALSE(m_server->waitForReport(QStringLiteral("upgrade-check"), 15000).isEmpty());

    ASSERT_GT(inkIn(settled(main, kListTop)), 0) << "the empty list says so";
    const QImage column = region(main, kColumn);
    click(main, kSearchX, kSearchY);
    type(QStringLiteral("qzqz"));
    ASSERT_TRUE(waitForChange(main, kColumn, column, 10000)) << "no result panel showed";
    // Its tips stand in the lower half of the column once the whole text was searched; on a
    // loaded machine the results of its first letters show a while before.
    const QRect tips(70, kMenuBar + 240, 250, 150);
    int listInk = -1;
    const bool blank = waitUntil(
        [&] {
            listInk = inkIn(region(main, kListTop));
            return listInk == 0 && inkIn(region(main, tips)) > 0;
        },
        15000);
    const QImage panel = region(main, kListTop);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-small-texts-1-empty-search.png")));
    EXPECT_TRUE(blank) << "the conversation list shows through the empty result panel (" << listInk
                       << " dark pixels over it)";

    // A click on the side bar, away from the field and the panels, closes them.
    click(main, 35, 400);
    ASSERT_TRUE(waitForChange(main, kListTop, panel, 10000));

    // The update check of the about window fails on the server.
    ASSERT_EQ(m_server->command(QStringLiteral("iq-error upgrade.q upgrade.vane 0000500 500 失败")),
              QStringLiteral("OK"));
    openAccountMenu(main);
    key(QStringLiteral("Up"));
    key(QStringLiteral("Up"));
    key(QStringLiteral("Return"));
    QString about;
    ASSERT_TRUE(waitUntil(
        [&] { return !(about = windowNamedExactly(QStringLiteral("关于Tessel"))).isEmpty(); },
        10000));
    m_x.xdotool({QStringLiteral("windowmove"), QStringLiteral("--sync"), about,
                 QStringLiteral("560"), QStringLiteral("120")});
    ASSERT_TRUE(waitForPaint(about, 105, 138, 10000));
    const QStringList before = windowsBesides(m_x, *m_app, main);
    click(about, 105, 138);
    QString alert;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const QString& id : windowsBesides(m_x, *m_app, main))
                if (!before.contains(id))
                    alert = id;
            return !alert.isEmpty();
        },
        10000))
        << "the failed check showed no alert";
    int x = 0, y = 0, width = 0, height = 0;
    ASSERT_TRUE(m_x.windowGeometry(alert, &x, &y, &width, &height));
    settled(alert, QRect(0, 0, width, height));
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-small-texts-2-alert.png")));

    // Its one button answers Return.
    m_x.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), alert});
    key(QStringLiteral("Return"));
    EXPECT_TRUE(
        waitUntil([&] { return !windowsBesides(m_x, *m_app, main).contains(alert); }, 10000));
    EXPECT_EQ(m_app->state(), QProcess::Running);
}

} // namespace
