// ctest-label: e2e
// ctest-timeout: 240
// The account's password is changed on another terminal and the server pushes the change to the
// signed-in program: the session ends where the user sees it, at the login window with the reason,
// and the new password signs in from there.
#include "support/DevServer.h"
#include "support/RealAppFixture.h"
#include "support/TestSupport.h"

#include <QtCore/QRegularExpression>
#include <QtGui/QImage>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

const QString kPhone = QStringLiteral("13900000001");
const QString kName = QStringLiteral("张伟");
const QString kNewPassword = QStringLiteral("Changed99");
const QString kReason = QStringLiteral("您的密码已更改，请使用新密码登录。");
// The login window's message line.
const QRect kMessageLine(10, 324, 280, 24);

class PasswordChangeSessionEndE2ETest : public RealAppFixture
{
protected:
    // The connection that signed in as kPhone last; empty when none.
    QString lastConnection()
    {
        static const QRegularExpression signedIn(QStringLiteral("^signed-in (c\\d+) (\\d+) "));
        QString connection;
        for (const QString& line : m_server->reportLines(QStringLiteral("signed-in "))) {
            const QRegularExpressionMatch m = signedIn.match(line);
            if (m.hasMatch() && m.captured(2) == kPhone)
                connection = m.captured(1);
        }
        return connection;
    }
};

TEST_F(PasswordChangeSessionEndE2ETest, APushedPasswordChangeReturnsToTheLoginWindowWithTheReason)
{
    const QString main = launchAndSignIn(kPhone, QStringLiteral("demo1234"), kName);
    ASSERT_FALSE(main.isEmpty());
    const QString session = lastConnection();
    ASSERT_FALSE(session.isEmpty());
    const qsizetype toldBefore = readLog().count(QStringLiteral("(0210103): ") + kReason);

    ASSERT_EQ(m_server->command(QStringLiteral("account-password %1 %2").arg(kPhone, kNewPassword)),
              QStringLiteral("OK"));
    ASSERT_TRUE(m_server->command(QStringLiteral("push %1 changepassword").arg(kPhone))
                    .startsWith(QStringLiteral("OK push-")));
    ASSERT_FALSE(m_server->waitForReport(QStringLiteral("closed ") + session, 10000).isEmpty())
        << m_server->report().join(u'\n').toStdString();

    // The main window makes way for the login window, which says why.
    const QString login = loginWindow();
    ASSERT_FALSE(login.isEmpty()) << "no login window after the push";
    EXPECT_TRUE(waitUntil([&] { return mainWindowTitled(kName, 100).isEmpty(); }, 10000));
    EXPECT_TRUE(waitUntil(
        [&] { return readLog().count(QStringLiteral("(0210103): ") + kReason) > toldBefore; },
        10000))
        << readLog().right(3000).toStdString();
    const QImage reason = settled(login, kMessageLine);
    EXPECT_GT(inkIn(reason), 0) << "the login window shows no reason";
    m_x.saveScreenshot(screenshotPath(QStringLiteral("password-change-push-login.png")));

    // The new password signs in from the form.
    EXPECT_FALSE(signInAt(login, kPhone, kNewPassword, kName).isEmpty())
        << "the new password did not sign in";
    EXPECT_EQ(m_app->state(), QProcess::Running);
}

} // namespace
