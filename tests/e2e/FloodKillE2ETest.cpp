// ctest-label: e2e
// ctest-timeout: 180
// A real client killed while the server floods it with messages: the server's event loop goes on
// answering its control socket at once, and routes to the account again once it signs back in.
#include "support/DevServer.h"
#include "support/RealAppFixture.h"
#include "support/TestSupport.h"

#include <QtCore/QElapsedTimer>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/types.h>

using TestSupport::waitUntil;

namespace {

const QString kPhone = QStringLiteral("13900000001");
const QString kPassword = QStringLiteral("demo1234");

class FloodKillE2ETest : public RealAppFixture
{
};

// Round 1 kills the client while it reads the flood; round 2 stops it first, so that the
// flood fills the socket's buffers and the server still holds unsent bytes when it dies.
TEST_F(FloodKillE2ETest, TheControlSocketAnswersAtOnceAfterAClientIsKilledMidFlood)
{
    for (const bool stopped : {false, true}) {
        SCOPED_TRACE(stopped ? "stopped" : "reading");
        const QString main = launchAndSignIn(kPhone, kPassword, QStringLiteral("张伟"));
        ASSERT_FALSE(main.isEmpty());
        m_server->command(QStringLiteral("clear-report"));
        if (stopped) {
            ASSERT_EQ(::kill(pid_t(m_app->processId()), SIGSTOP), 0);
        }
        ASSERT_EQ(m_server->command(QStringLiteral("push-messages %1 2000").arg(kPhone), 20000),
                  QStringLiteral("OK 2000"));
        if (!stopped) {
            ASSERT_TRUE(waitUntil(
                [&] { return !m_server->reportLines(QStringLiteral("tcp ")).isEmpty(); }, 20000))
                << "the client never answered the flood";
        }
        m_x.saveScreenshot(screenshotPath(
            QStringLiteral("flood-kill-%1.png").arg(stopped ? "stopped" : "reading")));
        m_app->kill();
        ASSERT_TRUE(m_app->waitForFinished(5000));

        // Every command is answered at once, also those that write to streams.
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < 20; ++i) {
            EXPECT_FALSE(m_server->command(QStringLiteral("accounts"), 20000).isEmpty());
            EXPECT_TRUE(
                m_server
                    ->command(QStringLiteral("route-messages %1 50 13900000002").arg(kPhone), 20000)
                    .startsWith(QStringLiteral("OK")));
        }
        EXPECT_LT(clock.elapsed(), 5000) << "the control socket stalled";
        EXPECT_TRUE(waitUntil([&] { return m_server->streams().isEmpty(); }, 10000))
            << m_server->streams().join(u'\n').toStdString();
    }
}

} // namespace
