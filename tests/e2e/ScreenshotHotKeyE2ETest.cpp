// ctest-label: e2e
// ctest-timeout: 300
#include "support/DevServer.h"
#include "support/RealAppFixture.h"
#include "support/TestSupport.h"
#include "support/XvfbDisplay.h"

#include <QtCore/QProcess>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

// Drives the real program on a virtual X display and judges the screenshot key by its visible
// effect: whether a window titled exactly kCapture appears after Ctrl-F2. One test carries a
// single account through the key's whole life: it works after sign-in, is switched off in the
// preferences, and stays off in a fresh process. Each capture that starts has to be ended before
// the next check, or its window would be taken for a new one.
const QString kCapture = QStringLiteral("Tessel截图");
const QString kPreferences = QStringLiteral("偏好设置");
// The preferences window's switch of the fixed screenshot key.
constexpr int kFixedKeyX = 40, kFixedKeyY = 312;

class ScreenshotHotKeyE2ETest : public RealAppFixture
{
protected:
    // Serves both outcomes: a working key returns as soon as the window shows, while a dead key is
    // proved only by waiting out the whole of timeoutMs.
    bool captureStarts(int timeoutMs)
    {
        key(QStringLiteral("ctrl+F2"));
        return waitUntil([&] { return !windowNamedExactly(kCapture).isEmpty(); }, timeoutMs);
    }
    // The wait's result is dropped, so a capture that stays open is caught only by the caller's
    // own check of the window.
    void endCapture()
    {
        key(QStringLiteral("Escape"));
        waitUntil([&] { return windowNamedExactly(kCapture).isEmpty(); }, 10000);
    }
};

TEST_F(ScreenshotHotKeyE2ETest, CtrlF2StartsAScreenshotUntilThePreferenceSwitchesItOffForGood)
{
    const QString main = launchAndSignIn(QStringLiteral("13900000001"), QStringLiteral("demo1234"),
                                         QStringLiteral("张伟"));
    ASSERT_FALSE(main.isEmpty());
    TestSupport::pumpFor(500);

    // Bound from the sign-in on, whichever window has the focus.
    ASSERT_TRUE(captureStarts(10000)) << "Ctrl-F2 started no screenshot";
    TestSupport::pumpFor(500);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-hotkey-1-capture.png")));
    endCapture();
    ASSERT_TRUE(windowNamedExactly(kCapture).isEmpty());

    // The account menu's third item: the preferences.
    openAccountMenu(main);
    const QString preferences = chooseMenuItem(3, kPreferences);
    ASSERT_FALSE(preferences.isEmpty());
    m_x.xdotool({QStringLiteral("windowmove"), QStringLiteral("--sync"), preferences,
                 QStringLiteral("840"), QStringLiteral("40")});
    TestSupport::pumpFor(500);
    click(preferences, kFixedKeyX, kFixedKeyY);
    TestSupport::pumpFor(500);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-hotkey-2-switched-off.png")));
    EXPECT_FALSE(captureStarts(2000)) << "Ctrl-F2 still bound after switching it off";

    // Quit from the account menu (Up from the top reaches its last item) and start again: the key
    // stays off.
    openAccountMenu(main);
    key(QStringLiteral("Up"));
    key(QStringLiteral("Return"));
    // Waiting for the exit means the next check meets a new process, which can't simply remember
    // the switch from memory.
    ASSERT_TRUE(m_app->waitForFinished(10000));
    launch();
    ASSERT_TRUE(m_app->waitForStarted(kStartTimeoutMs));
    const QString login = loginWindow();
    ASSERT_FALSE(login.isEmpty());
    ASSERT_FALSE(
        signInAt(login, QStringLiteral("13900000001"), QStringLiteral("demo1234"), {}).isEmpty());
    // Gives the new session time to bind the key; checked too early, a key that comes back late
    // would pass as switched off.
    TestSupport::pumpFor(1000);
    EXPECT_FALSE(captureStarts(2000)) << "the switched-off key came back after a restart";
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-hotkey-3-after-restart.png")));
    // A program that had died would start no screenshot either, so the check above counts only
    // while it still runs.
    EXPECT_EQ(m_app->state(), QProcess::Running);
}

} // namespace
