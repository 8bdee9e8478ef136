// ctest-label: net
// ctest-timeout: 180
#include "Base/Tools/Connection/HistoryRepairFixture.h"
#include "Platform/DispatchQueue.h"

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QThread>
#include <atomic>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

const QString& Group = GroupOfAB;

// How a conversation with a hole leaves the account: the conversation list's removal, the
// session service's push, the user closing it, the group dissolved; once before a pass, once
// while one is under way.
enum class Removal { ListedRemoved, PushedRemoved, ClosedByUser, GroupDissolved };

struct Case
{
    const char* name;
    Removal removal;
    bool duringAPass = false;
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class HistoryRepairRemovalNetTest : public HistoryRepairFixture,
                                    public ::testing::WithParamInterface<Case>
{
protected:
    QString seedPath() const override { return seedWithGroup(Group); }
    QString peer() const { return GetParam().removal == Removal::GroupDissolved ? Group : JidB; }
    // A signed in, its first pass done, and 30 messages of B's routed to the peer and stored.
    void signInThenRoute30()
    {
        signInFirstTime();
        if (HasFatalFailure())
            return;
        const QString route =
            GetParam().removal == Removal::GroupDissolved
                ? QStringLiteral("route-group-messages %1 30 %2").arg(Group, PhoneB)
                : QStringLiteral("route-messages %1 30 %2").arg(PhoneA, PhoneB);
        ASSERT_TRUE(server->command(route).startsWith(u"OK 30"));
        const QString jid = peer();
        ASSERT_TRUE(waitUntil(
            [&] { return storedOf(jid) == 30 && listed(jid) && listedUpToNewest(jid); }, 30000));
    }
    QStringList rangesAsked(const QString& peer)
    {
        return server->reportLines(QStringLiteral("history ")).filter(peer + QStringLiteral(":["));
    }
    void remove(Removal removal)
    {
        switch (removal) {
        case Removal::ListedRemoved:
            ASSERT_EQ(server->command(QStringLiteral("session-remove %1 %2").arg(PhoneA, JidB)),
                      QStringLiteral("OK"));
            XMPPManager::sharedInstance().syncTheSessionList();
            break;
        case Removal::PushedRemoved:
            ASSERT_TRUE(
                server
                    ->command(QStringLiteral("push %1 session jid=%2 flag=-1 anchor=S-pushed")
                                  .arg(PhoneA, JidB))
                    .startsWith(u"OK"));
            break;
        case Removal::ClosedByUser:
            // What the close button of its row does below the list.
            DispatchQueue::main().async(
                [] { NBSessionMgr::defaultMgr().deleteSessionWithId(JidB); });
            break;
        case Removal::GroupDissolved:
            ASSERT_TRUE(server
                            ->command(QStringLiteral("push %1 conference action=destroy "
                                                     "operator=200002@q/mac room=%2")
                                          .arg(PhoneA, Group))
                            .startsWith(u"OK"));
            break;
        }
        const QString gone = peer();
        ASSERT_TRUE(waitUntil([&] { return !listed(gone); }, 15000));
    }
};

// Nothing is fetched for a conversation that left, and no pass brings it back to the list.
TEST_P(HistoryRepairRemovalNetTest, ARemovedConversationIsNotBroughtBackByARepair)
{
    const Case c = GetParam();
    const QString jid = peer();
    HistoryRepairer& repairer = HistoryRepairer::sharedInstance();
    signInThenRoute30();
    if (HasFatalFailure())
        return;
    quint64 passes = repairer.passesFinished();
    // Lost before any pass looked at the conversation, the newest with them: a pass that
    // stores it would put the conversation on the list again.
    ASSERT_TRUE(exec(QStringLiteral("DELETE FROM msg_center WHERE (_fromUser = '%1' OR _toUser "
                                    "= '%1') AND _msgID BETWEEN 11 AND 30")
                         .arg(jid)));
    server->command(QStringLiteral("clear-report"));

    // During a pass: its first request is held until the conversation is gone.
    std::function<void()> release;
    int requests = 0;
    if (c.duringAPass) {
        repairer.setRequesterForTesting([&](const QString& requested, quint64 type, qint64 fromID,
                                            qint64 num, HistoryRepairer::Answered done) {
            ++requests;
            if (!release) {
                release = [requested, type, fromID, num, done] {
                    XMPPManager::sharedInstance().getMsgRecordServed(requested, type, fromID, num,
                                                                     done);
                };
                return;
            }
            XMPPManager::sharedInstance().getMsgRecordServed(requested, type, fromID, num, done);
        });
        passes = repairer.passesFinished();
        repairer.repairAfterSignIn();
        ASSERT_TRUE(waitUntil([&] { return bool(release); }, 15000));
    }
    remove(c.removal);
    if (HasFatalFailure())
        return;
    if (release)
        release();
    else
        passes = repairer.passesFinished();
    repairer.repairAfterSignIn();
    ASSERT_TRUE(
        waitUntil([&] { return repairer.passesFinished() > passes && repairer.isIdle(); }, 15000));
    TestSupport::pumpFor(100);
    EXPECT_FALSE(listed(jid)) << "the conversation came back";
    EXPECT_LE(requests, 1);
    if (!c.duringAPass) {
        EXPECT_TRUE(rangesAsked(jid).isEmpty()) << rangesAsked(jid).join(u'\n').toStdString();
        EXPECT_EQ(storedOf(jid), 10);
    }
    EXPECT_FALSE(scalar(QStringLiteral("SELECT 1 FROM server_newest WHERE _peer = '%1'").arg(jid))
                     .isValid());

    // A message that comes after the removal brings the conversation back.
    if (c.removal == Removal::ClosedByUser) {
        ASSERT_TRUE(server->command(QStringLiteral("route-messages %1 1 %2").arg(PhoneA, PhoneB))
                        .startsWith(u"OK 1"));
        EXPECT_TRUE(waitUntil([&] { return listed(jid); }, 15000));
    }
}

// A removal that lands inside a pass: between the reads of its start and the notes it writes of
// them, or between the store's word that the conversation is owed and the list taking its newest
// message. Either way the conversation stays removed.
struct RaceCase
{
    const char* name;
    HistoryRepairer::Step step;
    // The conversation list's reader removes it on its own thread; otherwise the user does.
    bool byTheListReader;
    // B's numbers lost from the store; 30 were routed.
    int lostFrom;
    int lostTo;
};

void PrintTo(const RaceCase& c, std::ostream* os)
{
    *os << c.name;
}

class HistoryRepairRemovalRaceNetTest : public HistoryRepairFixture,
                                        public ::testing::WithParamInterface<RaceCase>
{
};

TEST_P(HistoryRepairRemovalRaceNetTest, ARemovalThatLandsInsideAPassStaysRemoved)
{
    const RaceCase c = GetParam();
    HistoryRepairer& repairer = HistoryRepairer::sharedInstance();
    signInThenRouteFromB(30);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(loseFromB(c.lostFrom, c.lostTo));
    server->command(QStringLiteral("clear-report"));

    std::atomic<bool> removing{false};
    auto removed = std::make_shared<std::atomic<bool>>(false);
    repairer.setStepHookForTesting([&, removed](HistoryRepairer::Step step) {
        if (step != c.step || removing.exchange(true))
            return;
        if (c.byTheListReader) {
            // As a list page with the conversation's removal is read.
            auto deleted = std::make_shared<std::atomic<bool>>(false);
            DispatchQueue::global().async([removed, deleted] {
                DBserver::sharedInstance().deleteChatUser(JidB);
                *deleted = true;
                DispatchQueue::main().async([removed] {
                    NBSessionMgr::defaultMgr().deleteSessionWithId(JidB);
                    *removed = true;
                });
            });
            // The reader's write, which waits for the store, lands before what the pass does
            // next on the main thread; which thread takes the store first is otherwise chance.
            DispatchQueue::main().async([deleted] { holdAtStep(*deleted, 15000); });
        } else {
            DispatchQueue::main().async([removed] {
                NBSessionMgr::defaultMgr().deleteSessionWithId(JidB);
                *removed = true;
            });
        }
        // Where the step holds the store the removal waits for it; elsewhere it lands here.
        holdAtStep(*removed, 1500);
    });
    const quint64 passes = repairer.passesFinished();
    repairer.repairAfterSignIn();
    ASSERT_TRUE(waitUntil([&] { return removing.load() && removed->load(); }, 15000));
    ASSERT_TRUE(
        waitUntil([&] { return repairer.passesFinished() > passes && repairer.isIdle(); }, 15000));
    // Whatever the pass still posted to the main thread runs.
    TestSupport::pumpFor(200);

    EXPECT_FALSE(
        scalar(QStringLiteral("SELECT 1 FROM server_newest WHERE _peer = '200002@q'")).isValid())
        << "the conversation is owed again";
    EXPECT_FALSE(
        scalar(QStringLiteral("SELECT 1 FROM chat_conversation WHERE _userJID = '200002@q'"))
            .isValid())
        << "the conversation was stored again";
    EXPECT_EQ(NBSessionMgr::defaultMgr().getSessionWithSID(JidB), nullptr)
        << "the conversation is listed again";
    if (c.step == HistoryRepairer::Step::PassStartRead) {
        EXPECT_TRUE(historyAsked().isEmpty()) << historyAsked().join(u'\n').toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Races, HistoryRepairRemovalRaceNetTest,
    ::testing::Values(
        RaceCase{"closedAtThePassStart", HistoryRepairer::Step::PassStartRead, false, 1, 20},
        RaceCase{"listedRemovedAtThePassStart", HistoryRepairer::Step::PassStartRead, true, 1, 20},
        RaceCase{"closedBeforeTheListTakesTheNewest", HistoryRepairer::Step::NewestRead, false, 11,
                 30},
        RaceCase{"listedRemovedBeforeTheListTakesTheNewest", HistoryRepairer::Step::NewestRead,
                 true, 11, 30}),
    [](const ::testing::TestParamInfo<RaceCase>& info) { return std::string(info.param.name); });

// The numbers a removed conversation had settled, or counted as left out of answers, go with it;
// an answer that comes after the removal writes none back.
TEST_P(HistoryRepairRemovalNetTest, ARemovedConversationTakesItsSettledNumbersAlong)
{
    const Case c = GetParam();
    const QString jid = peer();
    HistoryRepairer& repairer = HistoryRepairer::sharedInstance();
    signInThenRoute30();
    if (HasFatalFailure())
        return;
    quint64 passes = repairer.passesFinished();
    // As passes before left them: 12 to 14 settled, 20 counted once.
    ASSERT_TRUE(exec(QStringLiteral("DELETE FROM msg_center WHERE (_fromUser = '%1' OR _toUser "
                                    "= '%1') AND (_msgID BETWEEN 12 AND 14 OR _msgID = 20)")
                         .arg(jid)));
    ASSERT_TRUE(exec(QStringLiteral("INSERT INTO settled_number VALUES ('%1', 12), ('%1', 13), "
                                    "('%1', 14)")
                         .arg(jid)));
    ASSERT_TRUE(exec(QStringLiteral("INSERT INTO left_out_number (_peer, _msgID, _passes, "
                                    "_lastPass) VALUES ('%1', 20, 1, 'earlier')")
                         .arg(jid)));
    const auto numbersOf = [&](const QString& table) {
        return scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE _peer = '%2'").arg(table, jid))
            .toInt();
    };

    // During a pass: its request for 20, which the server leaves out, is answered once the
    // conversation is gone.
    std::function<void()> release;
    if (c.duringAPass) {
        ASSERT_TRUE(server->command(QStringLiteral("history-omit %1 %2 20").arg(PhoneA, jid))
                        .startsWith(u"OK"));
        repairer.setRequesterForTesting([&](const QString& requested, quint64 type, qint64 fromID,
                                            qint64 num, HistoryRepairer::Answered done) {
            auto send = [requested, type, fromID, num, done] {
                XMPPManager::sharedInstance().getMsgRecordServed(requested, type, fromID, num,
                                                                 done);
            };
            if (release)
                send();
            else
                release = send;
        });
        passes = repairer.passesFinished();
        repairer.repairAfterSignIn();
        ASSERT_TRUE(waitUntil([&] { return bool(release); }, 15000));
    }
    remove(c.removal);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(numbersOf(DBserver::settledNumberTable()), 0);
    EXPECT_EQ(numbersOf(DBserver::leftOutNumberTable()), 0);
    if (!release)
        return;
    release();
    ASSERT_TRUE(
        waitUntil([&] { return repairer.passesFinished() > passes && repairer.isIdle(); }, 15000));
    TestSupport::pumpFor(100);
    EXPECT_EQ(numbersOf(DBserver::settledNumberTable()), 0);
    EXPECT_EQ(numbersOf(DBserver::leftOutNumberTable()), 0);
    EXPECT_FALSE(listed(jid)) << "the conversation came back";
}

INSTANTIATE_TEST_SUITE_P(
    Removals, HistoryRepairRemovalNetTest,
    ::testing::Values(Case{"listedRemoved", Removal::ListedRemoved},
                      Case{"pushedRemoved", Removal::PushedRemoved},
                      Case{"closedByUser", Removal::ClosedByUser},
                      Case{"groupDissolved", Removal::GroupDissolved},
                      Case{"closedDuringAPass", Removal::ClosedByUser, true},
                      Case{"groupDissolvedDuringAPass", Removal::GroupDissolved, true}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
