// ctest-label: e2e
// ctest-timeout: 300
// The server stops taking the account's remembered credentials while the program is signed in
// (its password changed, the account disabled) and then ends the connection: the reconnection's
// sign-in is refused, and the program leaves the half-open connection and the main window for
// the login window, which says why.
#include "support/DevServer.h"
#include "support/RealAppFixture.h"
#include "support/TestSupport.h"

#include <QtGui/QImage>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

const QString kPhone = QStringLiteral("13900000001");
const QString kName = QStringLiteral("张伟");
// The login window's message line.
const QRect kMessageLine(10, 324, 280, 24);

class RefusedReconnectionE2ETest : public RealAppFixture
{
protected:
    // A stream of the account that the server refused and that is still open.
    bool refusedStreamOpen()
    {
        for (const QString& line : m_server->streams()) {
            if (line.contains(QStringLiteral(" state=refused")))
                return true;
        }
        return false;
    }
};

TEST_F(RefusedReconnectionE2ETest, ARefusedSignInAfterALossReturnsToTheLoginWindowWithTheReason)
{
    struct Case
    {
        const char* name;
        // Changes the account on the server; the password the next sign-in takes.
        QString command;
        QString nextPassword;
        QString code;
        QString reason;
    };
    const Case cases[] = {
        {"password changed elsewhere", QStringLiteral("account-password %1 Changed99").arg(kPhone),
         QStringLiteral("Changed99"), QStringLiteral("0210103"),
         QStringLiteral("您的密码已更改，请使用新密码登录。")},
        {"account disabled", QStringLiteral("account-disabled %1 on").arg(kPhone), QString(),
         QStringLiteral("0210104"), QStringLiteral("您的账号已被停用，请联系管理员。")},
    };

    QString main = launchAndSignIn(kPhone, QStringLiteral("demo1234"), kName);
    ASSERT_FALSE(main.isEmpty());
    QImage previousReason;
    int step = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++step;
        const QString told = QStringLiteral("(%1): %2").arg(c.code, c.reason);
        const qsizetype toldBefore = readLog().count(told);
        const qsizetype refusedBefore =
            m_server->reportLines(QStringLiteral(" %1").arg(c.code)).size();
        ASSERT_EQ(m_server->command(c.command), QStringLiteral("OK"));
        // The signed-in connection ends; the program signs in again with what it remembers.
        ASSERT_TRUE(m_server->command(QStringLiteral("close-streams")).startsWith("OK"));
        ASSERT_TRUE(waitUntil(
            [&] {
                return m_server->reportLines(QStringLiteral(" %1").arg(c.code)).size() >
                       refusedBefore;
            },
            60000))
            << m_server->report().join('\n').toStdString();

        // Back at the login window, which says why; the main window is gone.
        ASSERT_TRUE(waitUntil([&] { return readLog().count(told) > toldBefore; }, 15000))
            << readLog().right(3000).toStdString();
        const QString login = loginWindow();
        ASSERT_FALSE(login.isEmpty()) << "no login window after the refusal";
        EXPECT_TRUE(waitUntil([&] { return mainWindowTitled(kName, 100).isEmpty(); }, 10000));
        const QImage reason = settled(login, kMessageLine);
        EXPECT_GT(inkIn(reason), 0) << "the login window shows no reason";
        EXPECT_NE(reason, previousReason) << "the same text shows for another reason";
        previousReason = reason;
        m_x.saveScreenshot(
            screenshotPath(QStringLiteral("refused-reconnection-%1-login.png").arg(step)));
        // The refused connection was closed, not left half open.
        EXPECT_TRUE(waitUntil([&] { return !refusedStreamOpen(); }, 10000))
            << m_server->streams().join('\n').toStdString();

        if (c.nextPassword.isEmpty())
            break;
        // The new password signs in from the form.
        main = signInAt(login, kPhone, c.nextPassword, kName);
        ASSERT_FALSE(main.isEmpty()) << "the new password did not sign in";
    }
    EXPECT_EQ(m_app->state(), QProcess::Running);
}

} // namespace
