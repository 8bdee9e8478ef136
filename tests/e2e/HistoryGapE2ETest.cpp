// ctest-label: e2e
// ctest-timeout: 420
#include "support/DevServer.h"
#include "support/RealAppFixture.h"
#include "support/TestSupport.h"
#include "support/XvfbDisplay.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

const QString PhoneA = QStringLiteral("13900000001");
const QString PhoneB = QStringLiteral("13900000002");
const QString Password = QStringLiteral("demo1234");
const QString FromB = QStringLiteral("_fromUser LIKE '100002@q%'");

// A's program is killed while B's messages pour in, so that the server routed more than it
// stored; after the restart, paging to the top of the conversation fetches what it lacks.
class HistoryGapE2ETest : public RealAppFixture
{
protected:
    qint64 storedFromB(const QString& column) const
    {
        return readStore(QStringLiteral("SELECT ") + column +
                         QStringLiteral(" FROM msg_center WHERE ") + FromB)
            .toLongLong();
    }

    // The sequence numbers the server routed to A, as it reports them.
    int routedToA() const
    {
        const QString line = m_server->command(QStringLiteral("delivered ") + PhoneA);
        return int(line.count(u'='));
    }

    // Wheels the message list up until the store holds every one of B's `total` messages, or
    // the time is up.
    bool pageToTheTop(const QString& main, qint64 total, int timeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            press(main, 520, 200, {QStringLiteral("--repeat"), QStringLiteral("15"),
                                   QStringLiteral("--delay"), QStringLiteral("20"),
                                   QStringLiteral("4")});
            if (waitUntil([&] { return storedFromB(QStringLiteral("COUNT(*)")) >= total; }, 1500))
                return true;
        }
        return false;
    }
};

TEST_F(HistoryGapE2ETest, MessagesRoutedBeforeAKillAreFetchedWhenPagingIntoTheGap)
{
    constexpr int Total = 600;
    ASSERT_FALSE(launchAndSignIn(PhoneA, Password, QStringLiteral("张伟")).isEmpty());
    ASSERT_TRUE(m_server
                    ->command(QStringLiteral("push-messages %1 %2 %3")
                                  .arg(PhoneA)
                                  .arg(Total)
                                  .arg(PhoneB))
                    .startsWith(u"OK"));
    ASSERT_TRUE(
        waitUntil([&] { return storedFromB(QStringLiteral("COUNT(*)")) >= Total / 2; }, 60000));
    m_app->kill();
    ASSERT_TRUE(m_app->waitForFinished(10000));
    const qint64 storedAtKill = storedFromB(QStringLiteral("COUNT(*)"));
    ASSERT_EQ(routedToA(), Total);
    ASSERT_LT(storedAtKill, Total) << "the kill came after every message was stored";

    const QString main = launchAndSignIn(PhoneA, Password, QStringLiteral("张伟"));
    ASSERT_FALSE(main.isEmpty());
    // The sign-in's synchronisation brings the conversation's newest message.
    ASSERT_TRUE(waitUntil([&] { return storedFromB(QStringLiteral("MAX(_msgID)")) == Total; },
                          20000));
    click(main, 125, 100);
    ASSERT_TRUE(waitUntil(
        [&] {
            return !m_server->reportLines(QStringLiteral("publish ")).filter(u"100002@q").isEmpty();
        },
        10000));
    TestSupport::pumpFor(1500);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("historygap-1-opened.png")));

    const bool complete = pageToTheTop(main, Total, 300000);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("historygap-2-top.png")));
    EXPECT_TRUE(complete) << "stored at the kill: " << storedAtKill
                          << ", now: " << storedFromB(QStringLiteral("COUNT(*)"));
    // Every routed message once.
    EXPECT_EQ(storedFromB(QStringLiteral("COUNT(*)")), Total);
    EXPECT_EQ(storedFromB(QStringLiteral("COUNT(DISTINCT _msgID)")), Total);
    EXPECT_EQ(storedFromB(QStringLiteral("MIN(_msgID)")), 1);
    EXPECT_EQ(storedFromB(QStringLiteral("MAX(_msgID)")), Total);
    EXPECT_EQ(m_app->state(), QProcess::Running);
}

} // namespace
