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

// Both accounts start with this password. The first test also types it as the current password in
// the account window.
const QString kPassword = QStringLiteral("demo1234");
const QString kAccountWindow = QStringLiteral("账号设置");
// Points of the account window (420 wide): the tabs, the fields of each tab and its button.
constexpr int kPhoneTabX = 120, kTabY = 18;
// The rows are 42 apart: 66, 108 and 150. Clicks go to fixed points, so a change to the window's
// layout has to be repeated in these numbers.
constexpr int kFieldX = 200, kFirstFieldY = 66, kSecondFieldY = 108, kThirdFieldY = 150;
// The password tab has three fields and the phone tab two, so the phone tab's button sits higher.
constexpr int kPasswordSubmitY = 216, kPhoneSubmitY = 172;
constexpr int kCodeButtonX = 295;

// The account window opened from the main menu, its tabs used with real keys and clicks, and the
// account signed in again afterwards.
class AccountChangeE2ETest : public RealAppFixture
{
protected:
    // The account menu: help, sign-out, preferences, then the account settings.
    QString openAccountWindow(const QString& main)
    {
        openAccountMenu(main);
        // The entry is chosen by its place in the order given above; a new entry before it would
        // shift the number.
        const QString window = chooseMenuItem(4, kAccountWindow);
        if (window.isEmpty())
            return {};
        // Off the main window's menu bar (there is no window manager to place it).
        m_x.xdotool({QStringLiteral("windowmove"), QStringLiteral("--sync"), window,
                     QStringLiteral("700"), QStringLiteral("60")});
        // Gives the window time to settle at its new place before the first click.
        TestSupport::pumpFor(500);
        return window;
    }

    // The click must come first, as the keys go to whatever has the focus. Selecting and deleting
    // everything replaces the old content, where typing alone would add to it.
    void fill(const QString& window, int y, const QString& text)
    {
        click(window, kFieldX, y);
        key(QStringLiteral("ctrl+a"));
        key(QStringLiteral("BackSpace"));
        type(text);
    }

    // The login window after a forced sign-out: the main window gone, the login window painted.
    QString loginWindowAfterSignOut()
    {
        QString login;
        waitUntil(
            [&] {
                // Looked up again at each poll, because the window may appear only some time after
                // the sign-out.
                login = windowNamedExactly(QStringLiteral("Tessel"));
                int x = 0, y = 0, width = 0, height = 0;
                // Evaluated from left to right: the geometry is asked only once the window exists,
                // and the pixel only once x and y are filled in. The main window is told apart by
                // its title, which contains " - Tessel", while the login window is named exactly
                // Tessel.
                return !login.isEmpty() &&
                       m_x.windowsNamed(QStringLiteral(" - Tessel")).isEmpty() &&
                       m_x.windowGeometry(login, &x, &y, &width, &height) &&
                       m_x.showsPixelAt(x + 150, y + 372);
            },
            30000);
        return login;
    }
};

// Changes the password, waits for the forced sign-out and signs in with the new one in the same
// login window. Server report, login window and sign-in are checked in turn, so a failure shows
// which step broke.
TEST_F(AccountChangeE2ETest, ThePasswordChangedInTheAccountWindowIsTheOneThatSignsIn)
{
    const QString main =
        launchAndSignIn(QStringLiteral("13900000001"), kPassword, QStringLiteral("张伟"));
    ASSERT_FALSE(main.isEmpty());
    const QString window = openAccountWindow(main);
    ASSERT_FALSE(window.isEmpty()) << "the account window never opened";

    // Top to bottom: the current password, then the new one twice.
    fill(window, kFirstFieldY, kPassword);
    fill(window, kSecondFieldY, QStringLiteral("changed2468"));
    fill(window, kThirdFieldY, QStringLiteral("changed2468"));
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-account-1-password.png")));
    click(window, kFieldX, kPasswordSubmitY);
    // The server's word that it accepted the change, awaited before looking for the login window,
    // so that a refused change is not taken for a missing sign-out.
    ASSERT_FALSE(
        m_server->waitForReport(QStringLiteral("change-password 100001 ok"), 15000).isEmpty());
    const QString login = loginWindowAfterSignOut();
    ASSERT_FALSE(login.isEmpty()) << "the login window did not come back";
    TestSupport::pumpFor(500);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-account-2-signed-out.png")));

    const QString again = signInAt(login, QStringLiteral("13900000001"),
                                   QStringLiteral("changed2468"), QStringLiteral("张伟"));
    ASSERT_FALSE(again.isEmpty()) << "the new password does not sign in";
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-account-3-signed-in.png")));
    EXPECT_EQ(m_app->state(), QProcess::Running);
}

// Binds a new number with a code taken from the test server, then signs in with that number and
// the old password.
TEST_F(AccountChangeE2ETest, TheNumberBoundInTheAccountWindowIsTheOneThatSignsIn)
{
    const QString fresh = QStringLiteral("13700000002");
    const QString main =
        launchAndSignIn(QStringLiteral("13900000002"), kPassword, QStringLiteral("李娜"));
    ASSERT_FALSE(main.isEmpty());
    const QString window = openAccountWindow(main);
    ASSERT_FALSE(window.isEmpty()) << "the account window never opened";

    // The window opens on the password tab, which the first test uses without choosing a tab.
    click(window, kPhoneTabX, kTabY);
    // Both tabs have a field at the same point, so without this pause the number could be typed
    // into the password tab.
    TestSupport::pumpFor(300);
    fill(window, kFirstFieldY, fresh);
    click(window, kCodeButtonX, kFirstFieldY);
    // The code is asked for only after the server has reported the request, since before that
    // there may be none for this number.
    ASSERT_FALSE(
        m_server->waitForReport(QStringLiteral("account get-vc ") + fresh, 15000).isEmpty());
    const QString reply = m_server->command(QStringLiteral("sms-code ") + fresh);
    ASSERT_TRUE(reply.startsWith(QStringLiteral("OK "))) << reply.toStdString();
    // The reply is "OK " followed by the code, so skipping three characters leaves the code alone.
    fill(window, kSecondFieldY, reply.mid(3));
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-account-4-phone.png")));
    click(window, kFieldX, kPhoneSubmitY);
    // The report names the account, the old number and the new one, so it also proves which number
    // was replaced.
    ASSERT_FALSE(
        m_server->waitForReport(QStringLiteral("bind-mobile 100002 13900000002 ") + fresh, 15000)
            .isEmpty());
    TestSupport::pumpFor(500);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-account-5-bound.png")));
    const QString login = loginWindowAfterSignOut();
    ASSERT_FALSE(login.isEmpty()) << "the login window did not come back";
    TestSupport::pumpFor(500);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-account-6-signed-out.png")));

    // Only the number has changed; the password is still the one from the start.
    const QString again = signInAt(login, fresh, kPassword, QStringLiteral("李娜"));
    ASSERT_FALSE(again.isEmpty()) << "the new number does not sign in";
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-account-7-signed-in.png")));
}

} // namespace
