// ctest-label: e2e
// ctest-timeout: 240
// The server process stopped (SIGSTOP) while texts are sent: each send gives up waiting for its
// copy and the client gives its stream up after two unanswered pings. Resumed, the server routes
// what it had taken in; the sender signs in again and must show those texts sent, once each.
#include "e2e/StoppedServerFixture.h"

#include <QtGui/QColor>
#include <QtGui/QImage>

using TestSupport::waitUntil;

namespace {

// The resend button's red beside a failed bubble.
int failedMarkPixels(const QImage& list)
{
    int n = 0;
    for (int y = 0; y < list.height(); ++y) {
        for (int x = 0; x < list.width(); ++x) {
            const QColor c(list.pixel(x, y));
            n += c.red() > 200 && c.green() < 120 && c.blue() < 120;
        }
    }
    return n;
}

class FrozenServerE2ETest : public StoppedServerFixture
{
protected:
    void shot(const QString& name) { m_x.saveScreenshot(screenshotPath(name)); }
};

// The sign-in's sync replays only the newest text; the first two come back in the history the
// client fetches for the numbers its store lacks.
TEST_F(FrozenServerE2ETest, TextsTheServerRoutedAfterAFreezeShowSentOnce)
{
    const QString main = launchAndSignIn(kPhoneA, kPassword, QStringLiteral("张伟"));
    ASSERT_FALSE(main.isEmpty());
    ASSERT_NO_FATAL_FAILURE(openConversationWithC(main));
    ASSERT_NO_FATAL_FAILURE(sendWhileStopped(main, QStringLiteral("冻结时的第%1条")));
    // No copy comes: every send gives up, and two unanswered pings end the stream.
    EXPECT_TRUE(waitUntil(
        [&] {
            return stored(QStringLiteral("_sndState = 3")) == kTexts &&
                   readLog().contains(QStringLiteral("need reConnect"));
        },
        90000))
        << "failed: " << stored(QStringLiteral("_sndState = 3"));
    shot(QStringLiteral("frozen-server-1-failed.png"));
    EXPECT_GT(failedMarkPixels(region(main, kListArea)), 150) << "no resend button shows";

    // Resumed, the server routes what it had taken in, once each.
    resumeServer();
    EXPECT_TRUE(waitUntil(
        [&] {
            return m_server->command(QStringLiteral("delivered ") + kPhoneC)
                       .count(QStringLiteral("=")) == kTexts;
        },
        20000))
        << m_server->command(QStringLiteral("delivered ") + kPhoneC).toStdString();

    // Signed in again, the account's store holds each text once, sent under the server's number.
    EXPECT_TRUE(waitUntil(
        [&] { return stored(QStringLiteral("_sndState = 1 AND _msgID > 0")) == kTexts; }, 60000))
        << "sent: " << stored(QStringLiteral("_sndState = 1"))
        << ", failed: " << stored(QStringLiteral("_sndState = 3"));
    EXPECT_EQ(stored(QStringLiteral("1")), kTexts);
    EXPECT_EQ(readStore(ownToC(QStringLiteral("COUNT(DISTINCT _msgID)"), QStringLiteral("1"))),
              QString::number(kTexts));

    // The open page shows them sent: no resend button is left.
    EXPECT_TRUE(waitUntil([&] { return failedMarkPixels(region(main, kListArea)) == 0; }, 20000))
        << failedMarkPixels(region(main, kListArea)) << " red pixels";
    settled(main, kListArea);
    shot(QStringLiteral("frozen-server-2-sent.png"));
    EXPECT_EQ(m_app->state(), QProcess::Running);
}

} // namespace
