// ctest-label: e2e
// ctest-timeout: 240
#include "support/DevServer.h"
#include "support/RealAppFixture.h"
#include "support/TestSupport.h"
#include "support/XvfbDisplay.h"

#include <QtCore/QProcess>
#include <QtGui/QImage>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

const QString kPhone = QStringLiteral("13900000001");
const QString kPassword = QStringLiteral("demo1234");
// Both texts are matched character for character against the program's log, so their mix of ASCII
// and full-width punctuation has to stay as it is.
const QString kRefused = QStringLiteral("对不起,手机号码或密码输入错误，请重新输入!");
const QString kNoServer = QStringLiteral("连接服务器失败,请检查网络设置");
// The login window's message line.
const QRect kMessageLine(10, 324, 280, 24);

class LoginFailureE2ETest : public RealAppFixture
{
protected:
    // Signs in with the right password and waits for the form to come back with `text`.
    bool attemptShows(const QString& login, const QString& text, int timeoutMs)
    {
        const QString line = QStringLiteral("login form back: ") + text;
        // The log keeps the lines of earlier attempts, so the count is taken before the
        // credentials go in: with one such line already there, only a second one ends the wait.
        const qsizetype before = readLog().count(line);
        enterCredentials(login, kPhone, kPassword);
        return waitUntil([&] { return readLog().count(line) > before; }, timeoutMs);
    }
};

// A refusal by the server speaks of the password; a server that cannot be reached does not.
TEST_F(LoginFailureE2ETest, TheServerRefusingAndTheServerGoneSayDifferentThings)
{
    launch();
    ASSERT_TRUE(m_app->waitForStarted(kStartTimeoutMs));
    const QString login = loginWindow();
    ASSERT_FALSE(login.isEmpty());

    // The password typed is the right one, so the refusal has to be arranged at the server before
    // the attempt.
    ASSERT_EQ(m_server->command(QStringLiteral("refuse-next-login")), QStringLiteral("OK"));
    ASSERT_TRUE(attemptShows(login, kRefused, 30000)) << readLog().right(2000).toStdString();
    const QImage refused = settled(login, kMessageLine);
    EXPECT_GT(inkIn(refused), 0) << "the refusal shows no text";
    m_x.saveScreenshot(screenshotPath(QStringLiteral("login-failure-1-refused.png")));

    // The same login window stays open for the second attempt, so its message line starts out with
    // the refusal's text.
    ASSERT_TRUE(m_server->command(QStringLiteral("stop")).startsWith(QStringLiteral("OK")));
    ASSERT_TRUE(attemptShows(login, kNoServer, 90000))
        << "a server that is down is reported as: "
        << readLog().section(QStringLiteral("login form back: "), -1).left(200).toStdString();
    const QImage noServer = settled(login, kMessageLine);
    EXPECT_GT(inkIn(noServer), 0);
    // Ink alone would also be found if the old text had stayed; comparing the pixels with the
    // first picture shows that the window changed, not just the log.
    EXPECT_NE(noServer, refused) << "the message line shows the refusal's text again";
    m_x.saveScreenshot(screenshotPath(QStringLiteral("login-failure-2-no-server.png")));
    EXPECT_EQ(m_app->state(), QProcess::Running);
}

} // namespace
