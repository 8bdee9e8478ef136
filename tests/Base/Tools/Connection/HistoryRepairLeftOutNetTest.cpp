// ctest-label: net
// ctest-timeout: 240
#include "Base/Tools/Connection/HistoryRepairFixture.h"
#include "Base/Tools/Connection/ManualTickSource.h"

#include <QtCore/QRegularExpression>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

// What the server leaves out of its answers, and A's store lacks.
const QList<qint64> LeftOut{5, 12, 13, 14};
const QString LeftOutText = QStringLiteral("5,12,13,14");

// A's conversation with B (or their group) of 30 messages, of which the store lacks 5 and 12 to
// 14, which the server's history leaves out, and 20, which it gives.
class LeftOutFixture : public HistoryRepairFixture
{
protected:
    QString seedPath() const override { return seedWithGroup(GroupOfAB); }

    void signInWithLeftOutNumbers(const QString& peer)
    {
        signInFirstTime();
        if (HasFatalFailure())
            return;
        const QString route =
            peer == GroupOfAB
                ? QStringLiteral("route-group-messages %1 30 %2").arg(GroupOfAB, PhoneB)
                : QStringLiteral("route-messages %1 30 %2").arg(PhoneA, PhoneB);
        ASSERT_TRUE(server->command(route).startsWith(u"OK 30"));
        ASSERT_TRUE(waitUntil([&] { return storedOf(peer) == 30; }, 30000));
        ASSERT_TRUE(server->command(QStringLiteral("history-omit %1 %2 5 12-14").arg(PhoneA, peer))
                        .startsWith(u"OK 4"));
        ASSERT_TRUE(exec(QStringLiteral("DELETE FROM msg_center WHERE (_fromUser = '%1' OR "
                                        "_toUser = '%1') AND _msgID IN (5, 12, 13, 14, 20)")
                             .arg(peer)));
        server->command(QStringLiteral("clear-report"));
    }
    static bool waitUntilIdleAfter(quint64 passes, int timeoutMs = 15000)
    {
        HistoryRepairer& repairer = HistoryRepairer::sharedInstance();
        return waitUntil([&] { return repairer.passesFinished() > passes && repairer.isIdle(); },
                         timeoutMs);
    }
    // The fewest counts any left-out number of the peer has; 0 while one is not counted.
    static int passesCounted(const QString& peer)
    {
        return scalar(QStringLiteral("SELECT CASE WHEN COUNT(*) = %3 THEN MIN(_passes) ELSE 0 END "
                                     "FROM %1 WHERE _peer = '%2'")
                          .arg(DBserver::leftOutNumberTable(), peer)
                          .arg(LeftOut.size()))
            .toInt();
    }
    // Each time the passes have counted the left-out numbers once more, the clock moves on by the
    // interval that must lie between two counts, until they are settled and the repair is idle.
    bool settledAsTimePasses(const QString& peer, int startCount = 1)
    {
        HistoryRepairer& repairer = HistoryRepairer::sharedInstance();
        for (int count = startCount; count < HistoryRepairer::kPassesToSettle; ++count) {
            if (!waitUntil([&] { return passesCounted(peer) >= count; }, 30000))
                return false;
            m_clock.advance(HistoryRepairer::kSettleIntervalSeconds + 1);
        }
        return waitUntil([&] { return settled(peer) == LeftOutText && repairer.isIdle(); }, 60000);
    }
    // How often the server was asked, since the report was last cleared, for each left-out
    // number of the peer.
    QList<int> timesAsked(const QString& peer)
    {
        QList<int> times(LeftOut.size(), 0);
        static const QRegularExpression range(QStringLiteral(":\\[(\\d+),(\\d+)\\]"));
        for (const QString& line : server->reportLines(QStringLiteral("history "))) {
            for (const QString& item : line.split(u' ').filter(peer + QStringLiteral(":["))) {
                const QRegularExpressionMatch m = range.match(item);
                for (qsizetype i = 0; m.hasMatch() && i < LeftOut.size(); ++i) {
                    if (m.captured(1).toLongLong() <= LeftOut.at(i) &&
                        LeftOut.at(i) <= m.captured(2).toLongLong())
                        ++times[i];
                }
            }
        }
        return times;
    }
    // A later session, with one more message since: its passes read what is settled.
    void signInAgainWithANewMessage(const QString& peer)
    {
        HistoryRepairer& repairer = HistoryRepairer::sharedInstance();
        repairer.reset();
        DevServerClientGuard::endTestSession();
        const QString route =
            peer == GroupOfAB
                ? QStringLiteral("route-group-messages %1 1 %2").arg(GroupOfAB, PhoneB)
                : QStringLiteral("route-messages %1 1 %2").arg(PhoneA, PhoneB);
        ASSERT_TRUE(server->command(route).startsWith(u"OK 1"));
        server->command(QStringLiteral("clear-report"));
        const quint64 passes = repairer.passesFinished();
        signIn();
        ASSERT_TRUE(waitUntil([&] { return storedOf(peer) == 27; }, 30000));
        ASSERT_TRUE(waitUntilIdleAfter(passes));
        repairer.repairAfterSignIn();
        ASSERT_TRUE(waitUntilIdleAfter(passes + 1));
    }

    WallClockAhead m_clock;
};

struct Case
{
    const char* name;
    bool group = false;
    // The session ends after the first pass that counted, before its retry.
    bool acrossSessions = false;
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class HistoryRepairLeftOutNetTest : public LeftOutFixture,
                                    public ::testing::WithParamInterface<Case>
{
protected:
    QString peer() const { return GetParam().group ? GroupOfAB : JidB; }
};

// Numbers the server never answers with are counted by three passes an interval apart, then
// settled in the store: the repair goes idle, and no later session asks for them. Passes close
// together count once.
TEST_P(HistoryRepairLeftOutNetTest, ANumberLeftOutOfThreePassesIsSettled)
{
    const Case c = GetParam();
    const QString jid = peer();
    signInWithLeftOutNumbers(jid);
    if (HasFatalFailure())
        return;
    HistoryRepairer& repairer = HistoryRepairer::sharedInstance();
    const quint64 passes = repairer.passesFinished();
    if (c.acrossSessions) {
        // The retry would come long after the session's end.
        repairer.setPacingForTesting(50, 5, 120000);
        repairer.repairAfterSignIn();
        ASSERT_TRUE(waitUntil([&] { return counted(jid) == LeftOutText; }, 15000))
            << counted(jid).toStdString();
        ASSERT_TRUE(waitUntil([&] { return repairer.passesFinished() > passes; }, 15000));
        EXPECT_EQ(timesAsked(jid), QList<int>(LeftOut.size(), 1));
        repairer.reset();
        DevServerClientGuard::endTestSession();
        repairer.setPacingForTesting(50, 5, 300);
        m_clock.advance(HistoryRepairer::kSettleIntervalSeconds + 1);
        signIn();
        ASSERT_TRUE(settledAsTimePasses(jid, 2)) << "settled " << settled(jid).toStdString()
                                                 << "; counted " << counted(jid).toStdString();
    } else {
        repairer.repairAfterSignIn();
        ASSERT_TRUE(waitUntil([&] { return counted(jid) == LeftOutText; }, 15000))
            << counted(jid).toStdString();
        // Retries close together ask again and count nothing more.
        const quint64 counting = repairer.passesFinished();
        ASSERT_TRUE(waitUntil([&] { return repairer.passesFinished() > counting + 2; }, 30000));
        EXPECT_EQ(passesCounted(jid), 1);
        EXPECT_EQ(settled(jid), QString());
        EXPECT_TRUE(settledAsTimePasses(jid)) << "settled " << settled(jid).toStdString()
                                              << "; counted " << counted(jid).toStdString();
    }
    EXPECT_EQ(settled(jid), LeftOutText);
    EXPECT_EQ(counted(jid), QString());
    EXPECT_EQ(storedOf(jid), 26) << "20 is fetched";
    for (const int times : timesAsked(jid))
        EXPECT_GE(times, HistoryRepairer::kPassesToSettle - (c.acrossSessions ? 1 : 0));

    signInAgainWithANewMessage(jid);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(timesAsked(jid), QList<int>(LeftOut.size(), 0));
    EXPECT_EQ(settled(jid), LeftOutText);
}

INSTANTIATE_TEST_SUITE_P(Conversations, HistoryRepairLeftOutNetTest,
                         ::testing::Values(Case{"oneToOne"}, Case{"group", true},
                                           Case{"acrossSessions", false, true}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

// How a request fails: refused by the server, or never answered.
enum class Failure { Refused, Silent };

class HistoryRepairFailedLeftOutNetTest : public LeftOutFixture,
                                          public ::testing::WithParamInterface<Failure>
{
};

// A request that failed counts nothing: passes whose requests all failed settle no number, and
// once the server answers, three answered passes an interval apart are still needed.
TEST_P(HistoryRepairFailedLeftOutNetTest, AFailedRequestSettlesNothing)
{
    const Failure failure = GetParam();
    // The request time-out of a silent server runs on a clock the test moves.
    ManualTicks ticks;
    signInWithLeftOutNumbers(JidB);
    if (HasFatalFailure())
        return;
    ASSERT_EQ(server->command(failure == Failure::Refused
                                  ? QStringLiteral("iq-error history.q history.vane 0000500 500")
                                  : QStringLiteral("iq-silent history.q history.vane")),
              QStringLiteral("OK"));
    HistoryRepairer& repairer = HistoryRepairer::sharedInstance();
    quint64 passes = repairer.passesFinished();
    repairer.repairAfterSignIn();
    for (int failed = 0; failed < HistoryRepairer::kPassesToSettle; ++failed) {
        if (failure == Failure::Silent) {
            ASSERT_TRUE(waitUntil(
                [&] { return server->reportLines(QStringLiteral("iq-silent ")).size() > failed; },
                15000));
            ticks.advanceAll(21000);
        }
        ASSERT_TRUE(waitUntil([&] { return repairer.passesFinished() > passes; }, 15000));
        passes = repairer.passesFinished();
        // However far apart the failed passes came, none counts.
        m_clock.advance(HistoryRepairer::kSettleIntervalSeconds + 1);
    }
    EXPECT_EQ(settled(JidB), QString());
    EXPECT_EQ(counted(JidB), QString());
    EXPECT_EQ(storedOf(JidB), 25);

    // The retry waits: the server answers from now on.
    ASSERT_EQ(server->command(QStringLiteral("iq-clear")), QStringLiteral("OK"));
    server->command(QStringLiteral("clear-report"));
    EXPECT_TRUE(settledAsTimePasses(JidB))
        << "settled " << settled(JidB).toStdString() << "; counted " << counted(JidB).toStdString();
    for (const int times : timesAsked(JidB))
        EXPECT_GE(times, HistoryRepairer::kPassesToSettle);
    EXPECT_EQ(storedOf(JidB), 26);
}

INSTANTIATE_TEST_SUITE_P(Failures, HistoryRepairFailedLeftOutNetTest,
                         ::testing::Values(Failure::Refused, Failure::Silent),
                         [](const ::testing::TestParamInfo<Failure>& info) {
                             return info.param == Failure::Refused ? std::string("refused")
                                                                   : std::string("silent");
                         });

} // namespace
