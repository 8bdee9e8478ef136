// ctest-label: net
// ctest-timeout: 240
#include "Base/Tools/Connection/HistoryRepairFixture.h"
#include "Base/Tools/Connection/ManualTickSource.h"

#include <QtCore/QRegularExpression>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

const QString Group = QStringLiteral("g1@conference.q");
// What the server leaves out of its answers, and A's store lacks.
const QList<qint64> LeftOut{5, 12, 13, 14};
const QString LeftOutText = QStringLiteral("5,12,13,14");

// A's conversation with B (or their group) of 30 messages, of which the store lacks 5 and 12 to
// 14, which the server's history leaves out, and 20, which it gives.
class LeftOutFixture : public HistoryRepairFixture
{
protected:
    QString seedPath() const override { return seedWithGroup(Group); }

    void signInWithLeftOutNumbers(const QString& peer)
    {
        signInFirstTime();
        if (HasFatalFailure())
            return;
        const QString route =
            peer == Group ? QStringLiteral("route-group-messages %1 30 %2").arg(Group, PhoneB)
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
    static qint64 storedOf(const QString& peer)
    {
        return scalar(QStringLiteral("SELECT COUNT(DISTINCT _msgID) FROM msg_center WHERE "
                                     "(_fromUser = '%1' OR _toUser = '%1') AND _sndState = 1")
                          .arg(peer))
            .toLongLong();
    }
    static QString numbersIn(const QString& table, const QString& peer)
    {
        return scalar(QStringLiteral("SELECT group_concat(_msgID) FROM (SELECT _msgID FROM %1 "
                                     "WHERE _peer = '%2' ORDER BY _msgID)")
                          .arg(table, peer))
            .toString();
    }
    static QString settled(const QString& peer)
    {
        return numbersIn(DBserver::settledNumberTable(), peer);
    }
    static QString counted(const QString& peer)
    {
        return numbersIn(DBserver::leftOutNumberTable(), peer);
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
            peer == Group ? QStringLiteral("route-group-messages %1 1 %2").arg(Group, PhoneB)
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
    QString peer() const { return GetParam().group ? Group : JidB; }
};

// Numbers the server never answers with are asked in three passes, then settled in the store:
// the repair goes idle, and no later session asks for them.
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
        signIn();
    } else {
        repairer.repairAfterSignIn();
    }
    EXPECT_TRUE(waitUntil([&] { return settled(jid) == LeftOutText && repairer.isIdle(); }, 60000))
        << "settled " << settled(jid).toStdString() << "; counted " << counted(jid).toStdString();
    EXPECT_EQ(counted(jid), QString());
    EXPECT_EQ(storedOf(jid), 26) << "20 is fetched";
    // The next session's passes went on from the count the first one stored; its sign-in may
    // start a pass over, which counts as one.
    const QList<int> asked = timesAsked(jid);
    for (const int times : asked) {
        if (c.acrossSessions)
            EXPECT_GE(times, HistoryRepairer::kPassesToSettle - 1);
        else
            EXPECT_EQ(times, HistoryRepairer::kPassesToSettle);
    }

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
// once the server answers, three answered passes are still needed.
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
    }
    EXPECT_EQ(settled(JidB), QString());
    EXPECT_EQ(counted(JidB), QString());
    EXPECT_EQ(storedOf(JidB), 25);

    // The retry waits: the server answers from now on.
    ASSERT_EQ(server->command(QStringLiteral("iq-clear")), QStringLiteral("OK"));
    server->command(QStringLiteral("clear-report"));
    EXPECT_TRUE(waitUntil([&] { return settled(JidB) == LeftOutText && repairer.isIdle(); }, 60000))
        << "settled " << settled(JidB).toStdString() << "; counted " << counted(JidB).toStdString();
    EXPECT_EQ(timesAsked(JidB), QList<int>(LeftOut.size(), HistoryRepairer::kPassesToSettle));
    EXPECT_EQ(storedOf(JidB), 26);
}

INSTANTIATE_TEST_SUITE_P(Failures, HistoryRepairFailedLeftOutNetTest,
                         ::testing::Values(Failure::Refused, Failure::Silent),
                         [](const ::testing::TestParamInfo<Failure>& info) {
                             return info.param == Failure::Refused ? std::string("refused")
                                                                   : std::string("silent");
                         });

} // namespace
