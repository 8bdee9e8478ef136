// ctest-label: e2e
// ctest-timeout: 120
#include "support/DevServer.h"
#include "support/RealAppFixture.h"
#include "support/TestSupport.h"
#include "support/XvfbDisplay.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

const QString Phone = QStringLiteral("13900000001");
const QString Password = QStringLiteral("demo1234");

// The real program under a private X server, signed in and out by real key and mouse events
// against the local platform server with the demo accounts.
class ShellSignInTest : public RealAppFixture
{
};

TEST_F(ShellSignInTest, SignsInOutAndComesForwardOnASecondLaunch)
{
    m_app = startProgram();
    ASSERT_TRUE(m_app->waitForStarted(kStartTimeoutMs));

    QString login = waitForWindow(QStringLiteral("Tessel"), 15000);
    ASSERT_FALSE(login.isEmpty());
    // Mapped is not yet painted: wait for the login button's colour in the window.
    ASSERT_TRUE(waitForPaint(login, 150, 372, 10000));
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-1-login.png")));

    // The phone field, then the password field by Tab; Return signs in.
    click(login, 150, 238);
    type(Phone);
    key(QStringLiteral("Tab"));
    type(Password);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-2-typed.png")));
    key(QStringLiteral("Return"));

    QString main;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const QString& id : m_x.windowsNamed(QStringLiteral(" - Tessel"))) {
                const QString name = m_x.windowName(id);
                if (name.contains(QStringLiteral("张伟")) || name.contains(Phone)) {
                    main = id;
                    return true;
                }
            }
            return false;
        },
        15000));
    EXPECT_TRUE(m_x.windowsNamed(QStringLiteral("Tessel")).size() == 1)
        << "the login window goes when the main window comes";
    m_server->waitForReport(QStringLiteral("presence"), 5000);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-3-main.png")));

    // The account menu is the first of the menu bar; its second item signs out.
    openAccountMenu(main);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-4-menu.png")));
    key(QStringLiteral("Down"));
    key(QStringLiteral("Down"));
    key(QStringLiteral("Return"));
    ASSERT_TRUE(waitUntil(
        [&] {
            return !windowNamedExactly(QStringLiteral("Tessel")).isEmpty() &&
                   m_x.windowsNamed(QStringLiteral(" - Tessel")).isEmpty();
        },
        10000));
    login = windowNamedExactly(QStringLiteral("Tessel"));
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-5-signed-out.png")));

    // Another window over it, then a second launch: that one ends and the running window
    // comes forward.
    int x = 0, y = 0, w = 0, h = 0;
    ASSERT_TRUE(m_x.windowGeometry(login, &x, &y, &w, &h));
    const QString cover = m_x.coverWithWindow(x, y, w, h);
    ASSERT_FALSE(cover.isEmpty());
    ASSERT_TRUE(m_x.isStackedAbove(cover, login));
    m_second = startProgram();
    ASSERT_TRUE(m_second->waitForFinished(10000));
    EXPECT_EQ(m_second->exitCode(), 0);
    EXPECT_TRUE(waitUntil([&] { return m_x.isStackedAbove(login, cover); }, 5000));
    EXPECT_EQ(m_app->state(), QProcess::Running);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-6-second-launch.png")));
}

} // namespace
