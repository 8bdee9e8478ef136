// ctest-label: net
// ctest-timeout: 180
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/DevServerClientGuard.h"
#include "Base/Tools/Connection/HistoryRepairer.h"
#include "Base/Tools/Connection/NBChatBusinessEngine.h"
#include "Base/Tools/Connection/NBUserAgent.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/sqliteDB/DBConnection.h"
#include "Base/Tools/sqliteDB/DBDiskFull.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Message/Main/Model/NBSessionMgr.h"
#include "Platform/Paths.h"
#include "Platform/UserDefaults.h"
#include "support/DevServer.h"
#include "support/TestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <sqlite3.h>

using TestSupport::waitUntil;

namespace {

const bool kNoSecretService = [] {
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tessel-test-bus");
    return true;
}();

const QString PhoneA = QStringLiteral("13800000001");
const QString PasswordA = QStringLiteral("secret-one");
const QString AccountA = QStringLiteral("200001");
const QString PhoneB = QStringLiteral("13800000002");
const QString JidB = QStringLiteral("200002@q");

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
    // A hole deeper than the newest numbers looked at: the pages fetch it when read.
    bool leftToPaging = false;
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

// A's store lost some of what the server routed from B; A signs in again and, without any page
// opened, the store ends with every number the server gave the conversation.
class HistoryRepairerNetTest : public ::testing::TestWithParam<Case>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kNoSecretService);
        QDir(Paths::appSupport()).removeRecursively();
        UserDefaults::standard().clear();
        server = std::make_unique<DevServer>();
        server->setTcpPorts({0, 0});
        server->setUdpPort(0);
        ASSERT_TRUE(server->start()) << server->lastError().toStdString();
        guard = std::make_unique<DevServerClientGuard>(*server);
        HistoryRepairer::sharedInstance().setPacingForTesting(50, 5, 300);
        // As the program wires its conversation list at start.
        static std::once_flag wired;
        std::call_once(wired, [] {
            NBSessionMgr& sessions = NBSessionMgr::defaultMgr();
            sessions.subscribeUserAgent(NBUserAgent::sharedInstance());
            sessions.subscribeRecall(NBChatBusinessEngine::shareInstance().racallCommandSignal());
        });
    }
    void TearDown() override
    {
        HistoryRepairer::sharedInstance().setRequesterForTesting({});
        HistoryRepairer::sharedInstance().reset();
        guard.reset();
        DBserver::sharedInstance().closeDB();
        AppCenter::sharedInstance().setAppUser(std::make_shared<AppUser>());
        server.reset();
        UserDefaults::standard().clear();
        HistoryRepairer::sharedInstance().setPacingForTesting(1500, 150, 5000);
        TestSupport::pumpFor(10);
    }

    // As the login window signs in: the session, the data pull and with it the conversation
    // list's synchronisation.
    void signIn()
    {
        AppCenter& center = AppCenter::sharedInstance();
        auto user = std::make_shared<AppUser>();
        user->account = AccountA;
        user->profileId = AccountA;
        user->accountPhone = PhoneA;
        user->Jid = AccountA + QStringLiteral("@q");
        user->PW = PasswordA;
        center.setAppUser(user);
        std::optional<bool> ok;
        XMPPManager::sharedInstance().connectWithUserName(
            PhoneA, PasswordA, [&](bool result, const Error&) { ok = result; });
        ASSERT_TRUE(waitUntil([&] { return ok.has_value(); }, 15000));
        ASSERT_TRUE(*ok);
        center.createFolderWhenFirstLogin(AccountA);
        DBserver::sharedInstance().selectDB(AccountA);
        center.logIn();
        XMPPManager::sharedInstance().getAllInfoWithUserAccount(QString(), nullptr);
    }

    static QVariant scalar(const QString& sql)
    {
        QVariant value;
        DBserver::sharedInstance().inDatabase([&](DBConnection& db) { value = db.scalar(sql); });
        return value;
    }
    static bool exec(const QString& sql)
    {
        bool ok = false;
        DBserver::sharedInstance().inDatabase([&](DBConnection& db) { ok = db.exec(sql); });
        return ok;
    }
    static qint64 fromB(const QString& what)
    {
        return scalar(QStringLiteral("SELECT ") + what +
                      QStringLiteral(" FROM msg_center WHERE _fromUser = '200002@q' AND "
                                     "_sndState = 1"))
            .toLongLong();
    }
    // The ranges of B's conversation asked of the history (the synchronisation asks a single
    // number, the newest).
    QStringList historyAsked()
    {
        return server->reportLines(QStringLiteral("history ")).filter(JidB + QStringLiteral(":["));
    }

    std::unique_ptr<DevServer> server;
    std::unique_ptr<DevServerClientGuard> guard;
};

TEST_P(HistoryRepairerNetTest, SigningInFetchesEveryMissingRunWithoutAPage)
{
    const Case c = GetParam();
    HistoryRepairer& repairer = HistoryRepairer::sharedInstance();
    quint64 passes = repairer.passesFinished();
    signIn();
    // The sign-in's own pass, over a conversation list still empty.
    ASSERT_TRUE(
        waitUntil([&] { return repairer.passesFinished() > passes && repairer.isIdle(); }, 15000));
    ASSERT_EQ(server->command(
                  QStringLiteral("route-messages %1 %2 %3").arg(PhoneA).arg(c.routed).arg(PhoneB)),
              QStringLiteral("OK %1").arg(c.routed));
    ASSERT_TRUE(waitUntil([&] { return fromB(QStringLiteral("COUNT(*)")) == c.routed; }, 30000))
        << scalar(QStringLiteral("SELECT group_concat(_fromUser || '/' || _msgID || '/' || "
                                 "_sndState) FROM msg_center"))
               .toString()
               .toStdString();

    // The loss: the session ends and the rows go, as a store that could not write leaves them.
    DevServerClientGuard::endTestSession();
    ASSERT_TRUE(exec(QStringLiteral("DELETE FROM msg_center WHERE _fromUser = '200002@q' AND "
                                    "_msgID BETWEEN %1 AND %2")
                         .arg(c.lostFrom)
                         .arg(c.lostTo)));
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
                                                                 std::function<void(bool)> done) {
        if (failing > 0) {
            --failing;
            storedAtFailure = fromB(QStringLiteral("COUNT(*)"));
            DispatchQueue::main().async([done] { done(false); });
            return;
        }
        maxInFlight = std::max(maxInFlight, ++*inFlight);
        XMPPManager::sharedInstance().getMsgRecord(jid, type, fromID, num,
                                                   [inFlight, done](bool ok) {
                                                       --*inFlight;
                                                       done(ok);
                                                   });
    });
    signIn();

    if (c.leftToPaging) {
        ASSERT_TRUE(waitUntil(
            [&] { return repairer.passesFinished() > passes + 1 && repairer.isIdle(); }, 15000));
        EXPECT_EQ(fromB(QStringLiteral("COUNT(*)")), left);
        EXPECT_TRUE(historyAsked().isEmpty()) << historyAsked().join(u'\n').toStdString();
        return;
    }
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

using HistoryRepairerEventsNetTest = HistoryRepairerNetTest;

// A full disk loses what is routed meanwhile; the first write that has room again ends the
// episode, and a pass brings back what the store lacks, without a sign-in.
TEST_F(HistoryRepairerEventsNetTest, TheEndOfAFullDiskStartsAPass)
{
    HistoryRepairer& repairer = HistoryRepairer::sharedInstance();
    quint64 passes = repairer.passesFinished();
    signIn();
    ASSERT_TRUE(
        waitUntil([&] { return repairer.passesFinished() > passes && repairer.isIdle(); }, 15000));
    ASSERT_EQ(server->command(QStringLiteral("route-messages %1 30 %2").arg(PhoneA, PhoneB)),
              QStringLiteral("OK 30"));
    ASSERT_TRUE(waitUntil([&] { return fromB(QStringLiteral("COUNT(*)")) == 30; }, 30000));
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
    quint64 passes = repairer.passesFinished();
    signIn();
    ASSERT_TRUE(
        waitUntil([&] { return repairer.passesFinished() > passes && repairer.isIdle(); }, 15000));
    ASSERT_EQ(server->command(QStringLiteral("route-messages %1 30 %2").arg(PhoneA, PhoneB)),
              QStringLiteral("OK 30"));
    ASSERT_TRUE(waitUntil([&] { return fromB(QStringLiteral("COUNT(*)")) == 30; }, 30000));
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
    quint64 passes = repairer.passesFinished();
    signIn();
    ASSERT_TRUE(
        waitUntil([&] { return repairer.passesFinished() > passes && repairer.isIdle(); }, 15000));
    ASSERT_EQ(server->command(QStringLiteral("route-messages %1 60 %2").arg(PhoneA, PhoneB)),
              QStringLiteral("OK 60"));
    ASSERT_TRUE(waitUntil([&] { return fromB(QStringLiteral("COUNT(*)")) == 60; }, 30000));
    ASSERT_TRUE(exec(QStringLiteral("DELETE FROM msg_center WHERE _fromUser = '200002@q' AND "
                                    "_msgID BETWEEN 11 AND 50")));
    repairer.noteServerNewest(JidB, 60, 0);

    // The newest run missing, 31-50, is answered twice without its messages, then in full.
    int shortAnswers = 0;
    qint64 olderRunAtSecondShort = -1;
    repairer.setRequesterForTesting([&](const QString& jid, quint64 type, qint64 fromID, qint64 num,
                                        std::function<void(bool)> done) {
        if (fromID == 50 && shortAnswers < 2) {
            if (++shortAnswers == 2)
                olderRunAtSecondShort =
                    fromB(QStringLiteral("COUNT(*) FILTER (WHERE _msgID BETWEEN 11 AND 30)"));
            DispatchQueue::main().async([done] { done(true); });
            return;
        }
        XMPPManager::sharedInstance().getMsgRecord(jid, type, fromID, num, std::move(done));
    });
    passes = repairer.passesFinished();
    repairer.repairAfterSignIn();
    ASSERT_TRUE(waitUntil(
        [&] { return fromB(QStringLiteral("COUNT(DISTINCT _msgID)")) == 60 && repairer.isIdle(); },
        15000))
        << "stored " << fromB(QStringLiteral("COUNT(DISTINCT _msgID)")) << " of 60";
    EXPECT_EQ(shortAnswers, 2);
    EXPECT_EQ(olderRunAtSecondShort, 20) << "the older run waited for the short one";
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
    const quint64 passes = repairer.passesFinished();
    signIn();
    ASSERT_TRUE(
        waitUntil([&] { return repairer.passesFinished() > passes && repairer.isIdle(); }, 15000));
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
                                        std::function<void(bool)> done) {
        if (jid == JidB && bFails) {
            bTries.append(clock.elapsed());
            DispatchQueue::main().async([done] { done(false); });
            return;
        }
        XMPPManager::sharedInstance().getMsgRecord(jid, type, fromID, num, std::move(done));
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

INSTANTIATE_TEST_SUITE_P(Holes, HistoryRepairerNetTest,
                         ::testing::Values(Case{"top", 50, 41, 50}, Case{"middle", 50, 20, 30},
                                           Case{"bottom", 50, 1, 10}, Case{"short", 15, 1, 5},
                                           Case{"aboveTheWindow", 260, 6, 260},
                                           Case{"failedRequest", 50, 21, 40, 2},
                                           Case{"neverOpened", 30, 6, 30, 0, true},
                                           Case{"belowTheWindow", 260, 10, 20, 0, false, true}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
