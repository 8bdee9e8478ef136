// ctest-label: net
// ctest-timeout: 180
#include "Base/Tools/Connection/HistoryRepairFixture.h"

#include <QtCore/QElapsedTimer>
#include <gtest/gtest.h>
#include <optional>
#include <sqlite3.h>

using TestSupport::waitUntil;

namespace {

struct Case
{
    const char* name;
    int routed;
    // Server numbers taken out of the store before the sign-in, both ends included.
    int lostFrom;
    int lostTo;
    // The first history requests of the repairer that fail before reaching the server.
    int failing = 0;
    // The conversation row still names the last message stored before the loss, read.
    bool staleRow = false;
    // The account reads the conversation on another terminal after a cut: the next list's
    // unread count no longer reaches below the hole.
    bool readAfterTheCut = false;
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

// A's store lost some of what the server routed from B; A signs in again and, without any page
// opened, the store ends with every number the server gave the conversation.
class HistoryRepairerNetTest : public HistoryRepairFixture,
                               public ::testing::WithParamInterface<Case>
{
};

TEST_P(HistoryRepairerNetTest, SigningInFetchesEveryMissingRunWithoutAPage)
{
    const Case c = GetParam();
    HistoryRepairer& repairer = HistoryRepairer::sharedInstance();
    signInThenRouteFromB(c.routed);
    if (HasFatalFailure())
        return;
    quint64 passes = repairer.passesFinished();

    // The loss: the session ends and the rows go, as a store that could not write leaves them.
    DevServerClientGuard::endTestSession();
    ASSERT_TRUE(loseFromB(c.lostFrom, c.lostTo));
    if (c.staleRow) {
        ASSERT_TRUE(exec(QStringLiteral("UPDATE chat_conversation SET _msgID = %1, _unReadNum = 0 "
                                        "WHERE _userJID = '200002@q'")
                             .arg(c.lostFrom - 1)));
        NBSessionMgr::defaultMgr().loadData();
    }
    const qint64 left = c.routed - (c.lostTo - c.lostFrom + 1);
    ASSERT_EQ(fromB(QStringLiteral("COUNT(*)")), left);
    server->command(QStringLiteral("clear-report"));

    // Failures come from the request itself; the run must stay missing until a try stores it.
    int failing = c.failing;
    // Shared: an answer may come after the test.
    const auto inFlight = std::make_shared<int>(0);
    int maxInFlight = 0;
    std::optional<qint64> storedAtFailure;
    HistoryRepairer::sharedInstance().setRequesterForTesting([&](const QString& jid, quint64 type,
                                                                 qint64 fromID, qint64 num,
                                                                 HistoryRepairer::Answered done) {
        if (failing > 0) {
            --failing;
            storedAtFailure = fromB(QStringLiteral("COUNT(*)"));
            DispatchQueue::main().async([done] { done(false, {}); });
            return;
        }
        maxInFlight = std::max(maxInFlight, ++*inFlight);
        XMPPManager::sharedInstance().getMsgRecordServed(
            jid, type, fromID, num, [inFlight, done](bool ok, const QList<qint64>& served) {
                --*inFlight;
                done(ok, served);
            });
    });
    signIn();

    EXPECT_TRUE(waitUntil(
        [&] {
            return fromB(QStringLiteral("COUNT(DISTINCT _msgID)")) == c.routed && repairer.isIdle();
        },
        60000))
        << "stored " << fromB(QStringLiteral("COUNT(DISTINCT _msgID)")) << " of " << c.routed;
    EXPECT_EQ(fromB(QStringLiteral("COUNT(*)")), c.routed);
    EXPECT_EQ(fromB(QStringLiteral("MIN(_msgID)")), 1);
    EXPECT_EQ(fromB(QStringLiteral("MAX(_msgID)")), c.routed);
    EXPECT_EQ(HistoryRepairer::sharedInstance().serverNewest(JidB), c.routed);
    EXPECT_EQ(maxInFlight, 1);
    if (c.failing > 0) {
        EXPECT_EQ(failing, 0);
        ASSERT_TRUE(storedAtFailure.has_value());
        EXPECT_LT(*storedAtFailure, c.routed);
    }
    // The conversation row names the newest message and the server's unread count.
    EXPECT_TRUE(waitUntil([&] {
        return scalar(QStringLiteral(
                          "SELECT _msgID FROM chat_conversation WHERE _userJID = '200002@q'"))
                   .toLongLong() == c.routed;
    }));
    if (c.staleRow) {
        EXPECT_EQ(scalar(QStringLiteral("SELECT _unReadNum FROM chat_conversation WHERE "
                                        "_userJID = '200002@q'"))
                      .toLongLong(),
                  c.routed);
    }
    // A store already whole asks nothing more: a second sign-in's pass is quiet.
    const qsizetype asked = historyAsked().size();
    passes = repairer.passesFinished();
    repairer.repairAfterSignIn();
    ASSERT_TRUE(waitUntil([&] { return repairer.passesFinished() > passes && repairer.isIdle(); }));
    EXPECT_EQ(historyAsked().size(), asked);
}

using HistoryRepairerEventsNetTest = HistoryRepairFixture;

// A full disk loses what is routed meanwhile; the first write that has room again ends the
// episode, and a pass brings back what the store lacks, without a sign-in.
TEST_F(HistoryRepairerEventsNetTest, TheEndOfAFullDiskStartsAPass)
{
    HistoryRepairer& repairer = HistoryRepairer::sharedInstance();
    signInThenRouteFromB(30);
    if (HasFatalFailure())
        return;
    quint64 passes = repairer.passesFinished();
    // The list of this session names the conversation; its pass finds nothing missing.
    repairer.noteServerNewest(JidB, 30, 0);

    DBDiskFull::noteFailure(SQLITE_FULL);
    ASSERT_TRUE(DBDiskFull::isFull());
    ASSERT_TRUE(exec(QStringLiteral("DELETE FROM msg_center WHERE _fromUser = '200002@q' AND "
                                    "_msgID BETWEEN 11 AND 25")));
    passes = repairer.passesFinished();
    // The delete above was the write with room again.
    EXPECT_FALSE(DBDiskFull::isFull());
    ASSERT_TRUE(waitUntil(
        [&] {
            return repairer.passesFinished() > passes && repairer.isIdle() &&
                   fromB(QStringLiteral("COUNT(DISTINCT _msgID)")) == 30;
        },
        15000))
        << "stored " << fromB(QStringLiteral("COUNT(DISTINCT _msgID)")) << " of 30";
}

// A conversation the server reports removed is not brought back by a pass.
TEST_F(HistoryRepairerEventsNetTest, AConversationTheServerRemovedIsNotFetched)
{
    HistoryRepairer& repairer = HistoryRepairer::sharedInstance();
    signInThenRouteFromB(30);
    if (HasFatalFailure())
        return;
    quint64 passes = repairer.passesFinished();
    repairer.noteServerNewest(JidB, 30, 0);
    ASSERT_TRUE(exec(QStringLiteral("DELETE FROM msg_center WHERE _fromUser = '200002@q' AND "
                                    "_msgID BETWEEN 11 AND 25")));
    ASSERT_EQ(server->command(QStringLiteral("session-remove %1 %2").arg(PhoneA, JidB)),
              QStringLiteral("OK"));
    server->command(QStringLiteral("clear-report"));

    passes = repairer.passesFinished();
    XMPPManager::sharedInstance().syncTheSessionList();
    ASSERT_TRUE(
        waitUntil([&] { return repairer.passesFinished() > passes && repairer.isIdle(); }, 15000));
    EXPECT_EQ(repairer.serverNewest(JidB), 0);
    EXPECT_TRUE(historyAsked().isEmpty()) << historyAsked().join(u'\n').toStdString();
    EXPECT_EQ(fromB(QStringLiteral("COUNT(*)")), 15);
}

// A chunk the server answers with fewer messages than asked stays missing: the other runs are
// fetched meanwhile, the short run is asked again by a later pass, and once the server answers
// it in full every number is stored.
TEST_F(HistoryRepairerEventsNetTest, AShortAnswerKeepsItsRunMissingWithoutStoppingTheOtherRuns)
{
    HistoryRepairer& repairer = HistoryRepairer::sharedInstance();
    signInThenRouteFromB(60);
    if (HasFatalFailure())
        return;
    quint64 passes = repairer.passesFinished();
    ASSERT_TRUE(exec(QStringLiteral("DELETE FROM msg_center WHERE _fromUser = '200002@q' AND "
                                    "(_msgID BETWEEN 11 AND 20 OR _msgID BETWEEN 31 AND 50)")));
    repairer.noteServerNewest(JidB, 60, 0);

    // The newest run missing, 31-50, is answered twice without its messages, then in full.
    int shortAnswers = 0;
    qint64 olderRunAtSecondShort = -1;
    repairer.setRequesterForTesting([&](const QString& jid, quint64 type, qint64 fromID, qint64 num,
                                        HistoryRepairer::Answered done) {
        if (fromID >= 50 && fromID - num + 1 <= 31 && shortAnswers < 2) {
            if (++shortAnswers == 2)
                olderRunAtSecondShort =
                    fromB(QStringLiteral("COUNT(*) FILTER (WHERE _msgID BETWEEN 11 AND 20)"));
            DispatchQueue::main().async([done] { done(true, {}); });
            return;
        }
        XMPPManager::sharedInstance().getMsgRecordServed(jid, type, fromID, num, std::move(done));
    });
    passes = repairer.passesFinished();
    repairer.repairAfterSignIn();
    ASSERT_TRUE(waitUntil(
        [&] { return fromB(QStringLiteral("COUNT(DISTINCT _msgID)")) == 60 && repairer.isIdle(); },
        15000))
        << "stored " << fromB(QStringLiteral("COUNT(DISTINCT _msgID)")) << " of 60";
    EXPECT_EQ(shortAnswers, 2);
    EXPECT_EQ(olderRunAtSecondShort, 10) << "the older run waited for the short one";
    EXPECT_EQ(fromB(QStringLiteral("COUNT(*)")), 60);
    EXPECT_GE(repairer.passesFinished(), passes + 3);
}

// A conversation whose every request fails does not hold up the others: they are filled while
// it keeps failing, it is asked again with a growing pause, and filled once it can be.
TEST_F(HistoryRepairerEventsNetTest, AConversationThatKeepsFailingDoesNotStarveTheOthers)
{
    const QString PhoneC = QStringLiteral("13800000009");
    const QString JidC = QStringLiteral("200009@q");
    const auto fromC = [&](const QString& what) {
        return scalar(QStringLiteral("SELECT ") + what +
                      QStringLiteral(" FROM msg_center WHERE _fromUser = '200009@q' AND "
                                     "_sndState = 1"))
            .toLongLong();
    };
    HistoryRepairer& repairer = HistoryRepairer::sharedInstance();
    signInFirstTime();
    if (HasFatalFailure())
        return;
    for (const QString& phone : {PhoneB, PhoneC})
        ASSERT_EQ(server->command(QStringLiteral("route-messages %1 30 %2").arg(PhoneA, phone)),
                  QStringLiteral("OK 30"));
    ASSERT_TRUE(waitUntil(
        [&] {
            return fromB(QStringLiteral("COUNT(*)")) == 30 &&
                   fromC(QStringLiteral("COUNT(*)")) == 30;
        },
        30000));
    ASSERT_TRUE(exec(QStringLiteral("DELETE FROM msg_center WHERE _msgID BETWEEN 6 AND 25")));
    repairer.noteServerNewest(JidB, 30, 0);
    repairer.noteServerNewest(JidC, 30, 0);

    bool bFails = true;
    QList<qint64> bTries;
    QElapsedTimer clock;
    clock.start();
    repairer.setRequesterForTesting([&](const QString& jid, quint64 type, qint64 fromID, qint64 num,
                                        HistoryRepairer::Answered done) {
        if (jid == JidB && bFails) {
            bTries.append(clock.elapsed());
            DispatchQueue::main().async([done] { done(false, {}); });
            return;
        }
        XMPPManager::sharedInstance().getMsgRecordServed(jid, type, fromID, num, std::move(done));
    });
    repairer.repairAfterSignIn();
    EXPECT_TRUE(
        waitUntil([&] { return fromC(QStringLiteral("COUNT(DISTINCT _msgID)")) == 30; }, 15000))
        << "stored of C: " << fromC(QStringLiteral("COUNT(DISTINCT _msgID)"));
    ASSERT_TRUE(waitUntil([&] { return bTries.size() >= 3; }, 15000));
    EXPECT_EQ(fromB(QStringLiteral("COUNT(*)")), 10);
    // Each try of the failing run waits longer than the one before.
    EXPECT_GT(bTries[2] - bTries[1], bTries[1] - bTries[0]);

    bFails = false;
    EXPECT_TRUE(waitUntil(
        [&] { return fromB(QStringLiteral("COUNT(DISTINCT _msgID)")) == 30 && repairer.isIdle(); },
        15000))
        << "stored of B: " << fromB(QStringLiteral("COUNT(DISTINCT _msgID)"));
    EXPECT_EQ(fromC(QStringLiteral("COUNT(*)")), 30);
}

class HistoryRepairCutNetTest : public HistoryRepairFixture,
                                public ::testing::WithParamInterface<Case>
{
};

// A pass ends after its first request stored the newest part of a hole wider than a request (the
// session ends, as at a sign-out or a quit); the next session's pass stores the rest, wherever
// the stored rows lie around the hole.
TEST_P(HistoryRepairCutNetTest, APassCutShortIsResumedToTheOldestStoredMessage)
{
    const Case c = GetParam();
    HistoryRepairer& repairer = HistoryRepairer::sharedInstance();
    signInThenRouteFromB(c.routed);
    if (HasFatalFailure())
        return;
    DevServerClientGuard::endTestSession();
    ASSERT_TRUE(loseFromB(c.lostFrom, c.lostTo));

    // The first request goes through; the session ends before the next one is answered.
    int requests = 0;
    std::optional<qint64> storedAtCut;
    repairer.setRequesterForTesting([&](const QString& jid, quint64 type, qint64 fromID, qint64 num,
                                        HistoryRepairer::Answered done) {
        if (++requests > 1)
            return;
        XMPPManager::sharedInstance().getMsgRecordServed(
            jid, type, fromID, num, [&, done](bool ok, const QList<qint64>& served) {
                done(ok, served);
                storedAtCut = fromB(QStringLiteral("COUNT(DISTINCT _msgID)"));
            });
    });
    signIn();
    ASSERT_TRUE(waitUntil([&] { return storedAtCut.has_value() && requests > 1; }, 30000));
    ASSERT_LT(*storedAtCut, c.routed);
    if (c.readAfterTheCut) {
        XMPPManager::sharedInstance().registerConversation(JidB, 1);
        ASSERT_TRUE(waitUntil(
            [&] {
                return !server->reportLines(QStringLiteral("publish "))
                            .filter(JidB + QStringLiteral(" 1"))
                            .isEmpty();
            },
            15000));
        ASSERT_TRUE(server->command(QStringLiteral("session-list ") + PhoneA)
                        .contains(JidB + QStringLiteral("=%1/0").arg(c.routed)));
    }
    repairer.reset();
    DevServerClientGuard::endTestSession();
    repairer.setRequesterForTesting({});

    signIn();
    EXPECT_TRUE(waitUntil(
        [&] {
            return fromB(QStringLiteral("COUNT(DISTINCT _msgID)")) == c.routed && repairer.isIdle();
        },
        60000))
        << "stored at the cut " << *storedAtCut << ", now "
        << fromB(QStringLiteral("COUNT(DISTINCT _msgID)")) << " of " << c.routed;
    EXPECT_EQ(fromB(QStringLiteral("MIN(_msgID)")), 1);
    EXPECT_EQ(fromB(QStringLiteral("MAX(_msgID)")), c.routed);
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, HistoryRepairCutNetTest,
    ::testing::Values(Case{"rowsOnBothSides", 500, 31, 480}, Case{"nothingBelow", 300, 1, 299},
                      Case{"nothingBelowReadSince", 500, 1, 480, 0, false, true}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Holes, HistoryRepairerNetTest,
                         ::testing::Values(Case{"top", 50, 41, 50}, Case{"middle", 50, 20, 30},
                                           Case{"bottom", 50, 1, 10}, Case{"short", 15, 1, 5},
                                           Case{"wideAtTheTop", 260, 6, 260},
                                           Case{"failedRequest", 50, 21, 40, 2},
                                           Case{"neverOpened", 30, 6, 30, 0, true},
                                           Case{"deepBelowTheNewest", 260, 10, 20},
                                           Case{"widerThanARequest", 700, 31, 650}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
