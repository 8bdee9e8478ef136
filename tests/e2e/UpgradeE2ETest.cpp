// ctest-label: e2e
// ctest-timeout: 200
#include "support/DevServer.h"
#include "support/RealAppFixture.h"
#include "support/TestSupport.h"
#include "support/XvfbDisplay.h"

#include <QtCore/QProcess>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

// Runs the real program against the local server to cover both results of its version check. In
// the first test the server is given an offer before the program starts, and the upgrade window
// must appear after sign-in and end the program cleanly. In the second no offer is made, and a
// check started by hand from the about window must end in a notice instead. Both follow the checks
// through the server's "upgrade-check" report lines.
const QString kUpgradeWindow = QStringLiteral("发现新版本");
// The quit button of the upgrade window (400 x 280): its left button.
constexpr int kQuitX = 110, kQuitY = 245;

class UpgradeE2ETest : public RealAppFixture
{
};

TEST_F(UpgradeE2ETest, ACompulsoryUpgradeShowsItsWindowOverTheMainWindowAndQuitsFromIt)
{
    // The offer has to be in place before launch(), since the check awaited below comes without
    // further action from the test.
    ASSERT_EQ(
        m_server->command(QStringLiteral(
            "upgrade-offer 99.0.0 0 https://example.test/tessel.deb 此版本已停止服务，请升级")),
        QStringLiteral("OK"));
    launch();
    ASSERT_TRUE(m_app->waitForStarted(kStartTimeoutMs));
    const QString main = signInThroughLoginWindow(
        QStringLiteral("13900000001"), QStringLiteral("demo1234"), QStringLiteral("张伟"));
    ASSERT_FALSE(main.isEmpty());
    ASSERT_FALSE(m_server->waitForReport(QStringLiteral("upgrade-check"), 15000).isEmpty());
    QString window;
    // Each poll looks the window up again and leaves its id in `window` for the click below; a
    // name match alone is not enough, it must also have a geometry with some width.
    ASSERT_TRUE(waitUntil(
        [&] {
            window = windowNamedExactly(kUpgradeWindow);
            int x = 0, y = 0, width = 0, height = 0;
            return !window.isEmpty() && m_x.windowGeometry(window, &x, &y, &width, &height) &&
                   width > 0;
        },
        20000))
        << "the compulsory upgrade never showed its window";
    TestSupport::pumpFor(800);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-upgrade-1-compulsory.png")));

    // The main window takes no input meanwhile; the upgrade window's quit ends the program.
    click(window, kQuitX, kQuitY);
    ASSERT_TRUE(m_app->waitForFinished(15000)) << "still running after quitting the upgrade";
    // waitForFinished() is also satisfied by a crash, and the exit code means something only after
    // a normal exit.
    EXPECT_EQ(m_app->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_app->exitCode(), 0);
    // The server outlives the program, so its report can still be read here.
    EXPECT_FALSE(
        m_server->waitForReport(QStringLiteral("<presence type=\"unavailable\""), 3000).isEmpty())
        << "quitting signs out first";
}

TEST_F(UpgradeE2ETest, TheAboutItemOpensTheAboutWindowWhoseCheckFindsNoNewerVersion)
{
    launch();
    ASSERT_TRUE(m_app->waitForStarted(kStartTimeoutMs));
    const QString main = signInThroughLoginWindow(
        QStringLiteral("13900000001"), QStringLiteral("demo1234"), QStringLiteral("张伟"));
    ASSERT_FALSE(main.isEmpty());
    // Waits out the check that follows sign-in, so that it is already counted in `checks` below.
    ASSERT_FALSE(m_server->waitForReport(QStringLiteral("upgrade-check"), 15000).isEmpty());
    // The account menu's item before the last (quit): about.
    openAccountMenu(main);
    // With nothing highlighted, the first Up lands on the last item and the second on the one
    // before it.
    key(QStringLiteral("Up"));
    key(QStringLiteral("Up"));
    key(QStringLiteral("Return"));
    QString about;
    ASSERT_TRUE(waitUntil(
        [&] { return !(about = windowNamedExactly(QStringLiteral("关于Tessel"))).isEmpty(); },
        10000))
        << "the about window never opened";
    // --sync holds xdotool until the window has moved, so the later click finds it in its new
    // place.
    m_x.xdotool({QStringLiteral("windowmove"), QStringLiteral("--sync"), about,
                 QStringLiteral("560"), QStringLiteral("120")});
    TestSupport::pumpFor(500);
    // Taken before the click, because only growth proves a new check: with 1 line from sign-in,
    // the wait below needs 2.
    const qsizetype checks = m_server->reportLines(QStringLiteral("upgrade-check")).size();
    // Its check button, left of the feedback button.
    click(about, 105, 138);
    ASSERT_TRUE(waitUntil(
        [&] { return m_server->reportLines(QStringLiteral("upgrade-check")).size() > checks; },
        10000));
    ASSERT_TRUE(
        waitUntil([&] { return !windowNamedExactly(QStringLiteral("检查更新")).isEmpty(); }, 10000))
        << "no up-to-date notice";
    TestSupport::pumpFor(800);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-upgrade-2-about-up-to-date.png")));
    // Checked once the notice is up, when the check has its answer; earlier, a missing upgrade
    // window would prove nothing.
    EXPECT_TRUE(windowNamedExactly(kUpgradeWindow).isEmpty());
    EXPECT_EQ(m_app->state(), QProcess::Running);
}

} // namespace
