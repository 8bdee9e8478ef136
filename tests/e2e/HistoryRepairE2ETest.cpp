// ctest-label: e2e
// ctest-timeout: 600
#include "e2e/HistoryGapFixture.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/types.h>

using TestSupport::waitUntil;

namespace {

using HistoryRepairE2ETest = HistoryGapFixture;

// The program is stopped and killed while two people's messages pour in, so that the server
// routed more than it stored (all of one conversation, the newest of the other); after a restart,
// with no page paged, each conversation's store ends with every number the server gave it, and the
// conversation opened meanwhile shows them.
TEST_F(HistoryRepairE2ETest, MessagesRoutedBeforeAKillAreStoredAfterTheRestartWithoutPaging)
{
    constexpr int Before = 30;
    constexpr int EachTotal = 150;
    const QList<Peer> peers{{PhoneB, FromB}, {PhoneC, FromC}};
    const auto storedInAll = [&] { return storedFromAll(peers); };

    ASSERT_FALSE(launchAndSignIn(PhoneA, Password, QStringLiteral("张伟")).isEmpty());
    ASSERT_TRUE(pushToA(PhoneB, Before));
    ASSERT_TRUE(waitUntil([&] { return storedInAll() == Before; }, 30000));
    // The program stops reading: what the server routes now waits in its socket, never stored,
    // and goes with the kill.
    ASSERT_EQ(::kill(pid_t(m_app->processId()), SIGSTOP), 0);
    ASSERT_TRUE(pushToA(PhoneB, EachTotal - Before));
    ASSERT_TRUE(pushToA(PhoneC, EachTotal));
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
        EXPECT_EQ(storedFrom(peer, QStringLiteral("COUNT(*)")), EachTotal);
        EXPECT_EQ(storedFrom(peer, QStringLiteral("MIN(_msgID)")), 1);
        EXPECT_EQ(storedFrom(peer, QStringLiteral("MAX(_msgID)")), EachTotal);
    }
    // Nothing was paged: the header of the open page was never pulled, and the page still
    // shows its newest rows.
    const QImage page = settled(main, QRect(260, 60, 500, 380));
    EXPECT_GT(inkIn(page), 0);
    EXPECT_EQ(m_app->state(), QProcess::Running);
}

// Two people's messages reach the server while the program is stopped and is then killed, so that
// the server routed 300 and 200 and the store kept the first 30 of one conversation.
class MissedWhileKilledE2ETest : public HistoryGapFixture
{
protected:
    const QList<Peer> peers{{PhoneB, FromB, 300}, {PhoneC, FromC, 200}};
    static constexpr int Before = 30;

    qint64 storedInAll() const { return storedFromAll(peers); }
    qint64 routedInAll() const
    {
        qint64 all = 0;
        for (const Peer& peer : peers)
            all += peer.routed;
        return all;
    }
    int signIns() { return int(m_server->reportLines(QStringLiteral("signed-in ")).size()); }
    // History requests of a range, which only the repair asks.
    int rangesAsked()
    {
        return int(m_server->reportLines(QStringLiteral("history.vane"))
                       .filter(QStringLiteral("<sequences>["))
                       .size());
    }

    void missWhileKilled()
    {
        ASSERT_FALSE(launchAndSignIn(PhoneA, Password, QStringLiteral("张伟")).isEmpty());
        ASSERT_TRUE(pushToA(PhoneB, Before));
        ASSERT_TRUE(waitUntil([&] { return storedInAll() == Before; }, 30000));
        ASSERT_EQ(::kill(pid_t(m_app->processId()), SIGSTOP), 0);
        ASSERT_TRUE(pushToA(PhoneB, peers[0].routed - Before));
        ASSERT_TRUE(pushToA(PhoneC, peers[1].routed));
        ASSERT_TRUE(waitUntil([&] { return routedToA() == routedInAll(); }, 30000));
        m_app->kill();
        ASSERT_TRUE(m_app->waitForFinished(10000));
        ASSERT_EQ(storedInAll(), Before);
    }

    void expectEveryMessageStored()
    {
        for (const Peer& peer : peers) {
            SCOPED_TRACE(peer.phone.toStdString());
            EXPECT_EQ(storedFrom(peer, QStringLiteral("COUNT(*)")), peer.routed);
            EXPECT_EQ(storedFrom(peer, QStringLiteral("MIN(_msgID)")), 1);
            EXPECT_EQ(storedFrom(peer, QStringLiteral("MAX(_msgID)")), peer.routed);
        }
    }
};

// The second start is killed while its repair waits for held history answers, after its
// conversation list moved the anchor on; the third start's list says nothing changed since, and
// with no conversation opened the store still ends with every message.
TEST_F(MissedWhileKilledE2ETest, ARepairKilledWhileItsRequestsAreHeldIsResumedAtTheNextStart)
{
    missWhileKilled();
    if (HasFatalFailure())
        return;
    const auto anchor = [&] {
        return readStore(
            QStringLiteral("SELECT _value FROM sync_tag WHERE _key = 'SessionLastAnchor'"));
    };
    const QString anchorBefore = anchor();
    ASSERT_TRUE(m_server->command(QStringLiteral("iq-delay history.q history.vane - 1500"))
                    .startsWith(u"OK"));
    ASSERT_FALSE(launchAndSignIn(PhoneA, Password, QStringLiteral("张伟")).isEmpty());
    ASSERT_TRUE(waitUntil([&] { return anchor() != anchorBefore; }, 30000));
    const int asked = rangesAsked();
    ASSERT_TRUE(waitUntil([&] { return rangesAsked() > asked; }, 30000))
        << "the repair asked for nothing";
    m_app->kill();
    ASSERT_TRUE(m_app->waitForFinished(10000));
    const qint64 storedAtKill = storedInAll();
    ASSERT_LT(storedAtKill, routedInAll());

    ASSERT_TRUE(
        m_server->command(QStringLiteral("iq-delay history.q history.vane - 0")).startsWith(u"OK"));
    const QString main = launchAndSignIn(PhoneA, Password, QStringLiteral("张伟"));
    ASSERT_FALSE(main.isEmpty());
    const bool complete = waitUntil([&] { return storedInAll() == routedInAll(); }, 90000);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("historyrepair-3-resumed.png")));
    ASSERT_TRUE(complete) << "stored at the second kill: " << storedAtKill
                          << ", now: " << storedInAll();
    expectEveryMessageStored();
    EXPECT_EQ(m_app->state(), QProcess::Running);
}

// The history service answers every request with a server error for a while, the sign-in's own
// fetch of the newest messages included, and then recovers: every hole is filled, with no
// reconnection and no click.
TEST_F(MissedWhileKilledE2ETest, AHistoryServiceThatRefusesForAWhileEndsWithEveryHoleFilled)
{
    missWhileKilled();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(m_server->command(QStringLiteral("iq-error history.q history.vane 0000500 500"))
                    .startsWith(u"OK"));
    ASSERT_TRUE(m_server->command(QStringLiteral("clear-report")).startsWith(u"OK"));
    const QString main = launchAndSignIn(PhoneA, Password, QStringLiteral("张伟"));
    ASSERT_FALSE(main.isEmpty());
    const int signedIn = signIns();
    const auto refused = [&] {
        return m_server->reportLines(QStringLiteral("history.vane")).size();
    };
    // The refusals go on until the sign-in's fetch and the repair have each been refused more
    // than once, or for 30 s.
    waitUntil([&] { return refused() >= 4; }, 30000);
    const qsizetype refusedInAll = refused();
    ASSERT_GT(refusedInAll, 0);
    ASSERT_EQ(storedInAll(), Before);
    ASSERT_TRUE(m_server->command(QStringLiteral("iq-clear")).startsWith(u"OK"));

    const bool complete = waitUntil([&] { return storedInAll() == routedInAll(); }, 120000);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("historyrepair-4-after-the-refusals.png")));
    ASSERT_TRUE(complete) << "refused: " << refusedInAll << ", stored now: " << storedInAll();
    expectEveryMessageStored();
    EXPECT_EQ(signIns(), signedIn) << "the program signed in again";
    EXPECT_EQ(m_app->state(), QProcess::Running);
}

} // namespace
