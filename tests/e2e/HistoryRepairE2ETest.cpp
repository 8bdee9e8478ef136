// ctest-label: e2e
// ctest-timeout: 180
#include "e2e/HistoryGapFixture.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/types.h>

using TestSupport::waitUntil;

namespace {

const QString PhoneC = QStringLiteral("13900000003");

using HistoryRepairE2ETest = HistoryGapFixture;

// The program is stopped and killed while two people's messages pour in, so that the server
// routed more than it stored (all of one conversation, the newest of the other); after a restart,
// with no page paged, each conversation's store ends with every number the server gave it, and the
// conversation opened meanwhile shows them.
TEST_F(HistoryRepairE2ETest, MessagesRoutedBeforeAKillAreStoredAfterTheRestartWithoutPaging)
{
    constexpr int Before = 30;
    constexpr int EachTotal = 150;
    struct Peer
    {
        QString phone;
        QString where;
    };
    const QList<Peer> peers{{PhoneB, FromB},
                            {PhoneC, QStringLiteral("_fromUser LIKE '100003@q%'")}};
    const auto stored = [&](const Peer& peer, const QString& column) {
        return readStore(QStringLiteral("SELECT ") + column +
                         QStringLiteral(" FROM msg_center WHERE _sndState = 1 AND ") + peer.where)
            .toLongLong();
    };
    const auto storedInAll = [&] {
        qint64 all = 0;
        for (const Peer& peer : peers)
            all += stored(peer, QStringLiteral("COUNT(DISTINCT _msgID)"));
        return all;
    };
    const auto push = [&](const QString& from, int count) {
        return m_server
            ->command(QStringLiteral("push-messages %1 %2 %3").arg(PhoneA).arg(count).arg(from))
            .startsWith(u"OK");
    };

    ASSERT_FALSE(launchAndSignIn(PhoneA, Password, QStringLiteral("张伟")).isEmpty());
    ASSERT_TRUE(push(PhoneB, Before));
    ASSERT_TRUE(waitUntil([&] { return storedInAll() == Before; }, 30000));
    // The program stops reading: what the server routes now waits in its socket, never stored,
    // and goes with the kill.
    ASSERT_EQ(::kill(pid_t(m_app->processId()), SIGSTOP), 0);
    ASSERT_TRUE(push(PhoneB, EachTotal - Before));
    ASSERT_TRUE(push(PhoneC, EachTotal));
    ASSERT_TRUE(waitUntil([&] { return routedToA() == 2 * EachTotal; }, 30000));
    m_app->kill();
    ASSERT_TRUE(m_app->waitForFinished(10000));
    const qint64 storedAtKill = storedInAll();
    ASSERT_EQ(storedAtKill, Before);

    const QString main = launchAndSignIn(PhoneA, Password, QStringLiteral("张伟"));
    ASSERT_FALSE(main.isEmpty());
    // The conversation on top opens at once; the rest comes while it is open.
    ASSERT_TRUE(clickUntilReported(main, 125, 100, QStringLiteral("publish ")));
    m_x.saveScreenshot(screenshotPath(QStringLiteral("historyrepair-1-opened.png")));

    const bool complete = waitUntil([&] { return storedInAll() == 2 * EachTotal; }, 40000);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("historyrepair-2-repaired.png")));
    ASSERT_TRUE(complete) << "stored at the kill: " << storedAtKill << ", now: " << storedInAll();
    for (const Peer& peer : peers) {
        SCOPED_TRACE(peer.phone.toStdString());
        EXPECT_EQ(stored(peer, QStringLiteral("COUNT(*)")), EachTotal);
        EXPECT_EQ(stored(peer, QStringLiteral("MIN(_msgID)")), 1);
        EXPECT_EQ(stored(peer, QStringLiteral("MAX(_msgID)")), EachTotal);
    }
    // Nothing was paged: the header of the open page was never pulled, and the page still
    // shows its newest rows.
    const QImage page = settled(main, QRect(260, 60, 500, 380));
    EXPECT_GT(inkIn(page), 0);
    EXPECT_EQ(m_app->state(), QProcess::Running);
}

} // namespace
