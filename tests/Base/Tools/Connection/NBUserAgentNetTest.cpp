// ctest-label: net
// ctest-timeout: 180
#include "Base/Model/AppMessage.h"
#include "Base/Model/NBMessageMixMsg.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/ConnectionKeys.h"
#include "Base/Tools/Connection/DevServerClientGuard.h"
#include "Base/Tools/Connection/ManualTickSource.h"
#include "Base/Tools/Connection/NBUserAgent.h"
#include "Base/Tools/Connection/ProgramSignIn.h"
#include "Base/Tools/Connection/QueueDrain.h"
#include "Base/Tools/Connection/RawTerminal.h"
#include "Base/Tools/Connection/RequestPool.h"
#include "Base/Tools/Connection/StanzaCache.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Connection/XMPPStream.h"
#include "Base/Tools/sqliteDB/StoreFixture.h"
#include "Platform/OperationQueue.h"
#include "Platform/UserDefaults.h"
#include "support/DevServer.h"
#include "support/TestSupport.h"

#include <QtCore/QHash>
#include <QtCore/QSet>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

// Runs the program's own client against a dev server and compares three accounts of each message:
// the completion answers, the rows in msg_center and the server's offline and delivered lists.
// signIn() switches both the database and the stream to one account, and the sendTexts() helpers
// store messages and hand them to NBUserAgent. The client objects are shared singletons, so the
// old connection must be down before the account changes. Tests that hold a ManualTicks decide
// themselves when a request times out.
const QString kPhoneA = QStringLiteral("13800000001");
const QString kPasswordA = QStringLiteral("secret-one");
const QString kPhoneB = QStringLiteral("13800000002");
const QString kPasswordB = QStringLiteral("secret-two");
const QString kJidB = QStringLiteral("200002@q");

// Two accounts in one process, one after the other: A sends, B signs in later and receives
// what waited for it.
class UserAgentNetTest : public StoreTest
{
protected:
    void SetUp() override
    {
        // The store comes first, then the server, then the guard built on that server. TearDown()
        // drops the guard before the store goes.
        StoreTest::SetUp();
        ASSERT_TRUE(m_server.start()) << m_server.lastError().toStdString();
        m_client = std::make_unique<DevServerClientGuard>(m_server);
        NBUserAgent::sharedInstance();
    }
    void TearDown() override
    {
        m_client.reset();
        StoreTest::TearDown();
    }

    // Selects the account's database and signs it in.
    bool signIn(const QString& account, const QString& phone, const QString& password)
    {
        // The old stream has to be down before useAccount() changes the database, or a late stanza
        // for the previous account could be stored in the new one's.
        XMPPManager::sharedInstance().disconnect();
        waitUntil([] { return XMPPManager::sharedInstance().isDisconnected(); });
        XMPPManager::sharedInstance().clearStreamUserCache();
        useAccount(phone, account, password);
        return connectProgram(phone, password);
    }

    // Sends `count` texts to B, each stored as sending first; `answered` hears each outcome.
    QList<AppMessagePtr> sendTexts(int count,
                                   std::function<void(const QString& uuid, bool ok)> answered)
    {
        QList<AppMessagePtr> records;
        for (int i = 0; i < count; ++i) {
            AppMessagePtr message = AppMessage::sendingMsgWithContentType(AppMessage::Mix, kJidB,
                                                                          QStringLiteral("chat"));
            // The cast relies on the Mix content type requested above.
            std::static_pointer_cast<NBMessageMixMsg>(message)->appendText(
                QStringLiteral("消息 %1").arg(i));
            // A message has a negative temporary id until the server's sequence replaces it.
            EXPECT_LT(message->msgId.load(), 0);
            // Stored before it is sent, so that the answer finds a row to update.
            EXPECT_TRUE(store().insertChatMsg(message));
            records << message;
            // The completion holds its own copies of `answered` and the uuid, because it can run
            // long after this function has returned.
            NBUserAgent::sharedInstance().sendMessage(
                message, [answered, uuid = message->msgUuid](bool ok, const AppMessagePtr&) {
                    answered(uuid, ok);
                });
        }
        return records;
    }

    // The same; `done` counts the completions that the server acknowledged.
    QStringList sendTexts(int count, int* done, int* failed)
    {
        QStringList uuids;
        // Each answer raises exactly one of the two counters. Both must outlive the last answer,
        // since the completions keep the pointers.
        for (const AppMessagePtr& record : sendTexts(
                 count, [done, failed](const QString&, bool ok) { ++(ok ? *done : *failed); }))
            uuids << record->msgUuid;
        return uuids;
    }

    // The same; each answer is appended under its uuid.
    QList<AppMessagePtr> sendTextsAnswering(int count, QHash<QString, QList<bool>>* answers)
    {
        // Keeps a list for each uuid, so a message answered twice shows up as two entries instead
        // of vanishing in a total. `answers` must outlive the completions.
        return sendTexts(count,
                         [answers](const QString& uuid, bool ok) { (*answers)[uuid].append(ok); });
    }

    // The server's "OK id=seq …" reply as ids in order; the sequences must run 1, 2, 3, ….
    static QStringList idsInSequence(const QString& reply)
    {
        // For "OK x1=1 x2=2" the leading OK is dropped and the result is x1, x2, with 1 and 2
        // checked against the positions. A bare "OK" gives an empty list.
        QStringList ids;
        const QStringList pairs = reply.split(QLatin1Char(' '), Qt::SkipEmptyParts).mid(1);
        for (qsizetype i = 0; i < pairs.size(); ++i) {
            EXPECT_EQ(pairs[i].section(QLatin1Char('='), 1).toLongLong(), i + 1)
                << pairs[i].toStdString();
            ids << pairs[i].section(QLatin1Char('='), 0, 0);
        }
        return ids;
    }

    DevServer m_server;
    std::unique_ptr<DevServerClientGuard> m_client;
};

TEST_F(UserAgentNetTest, ThousandMessagesReachTheOtherAccountInOrderOnce)
{
    constexpr int N = 1000;
    // No send times out while a loaded machine works through the thousand copies.
    ManualTicks ticks;
    ASSERT_TRUE(signIn(QStringLiteral("200001"), kPhoneA, kPasswordA));
    int done = 0;
    int failed = 0;
    const QStringList uuids = sendTexts(N, &done, &failed);
    // Waits for failures too, so that a failed send ends the wait and shows in the next check
    // instead of running into the time limit.
    ASSERT_TRUE(waitUntil([&] { return done + failed == N; }, 60000)) << done << " " << failed;
    EXPECT_EQ(failed, 0);
    // Each of A's records went from sending to sent, its temporary id replaced by the server's.
    const QList<QVariantMap> sent =
        sql(QStringLiteral("SELECT _msgUuid, _msgID, _sndState FROM msg_center WHERE _toUser = ? "
                           "ORDER BY _msgID"),
            {kJidB});
    ASSERT_EQ(sent.size(), N);
    for (int i = 0; i < N; ++i) {
        // Rows are sorted by id, so a negative temporary id left behind would come first and fail
        // at index 0, where 1 is expected.
        EXPECT_EQ(sent[i].value(QStringLiteral("_msgID")).toLongLong(), i + 1);
        EXPECT_EQ(sent[i].value(QStringLiteral("_sndState")).toLongLong(), 1);
        EXPECT_EQ(sent[i].value(QStringLiteral("_msgUuid")).toString(), uuids[i]);
    }
    // B has not signed in yet, so all the messages must be waiting on the server, in the order
    // they were sent.
    EXPECT_EQ(idsInSequence(m_server.command(QStringLiteral("offline ") + kPhoneB)), uuids);

    // This also selects B's database, so the queries below read B's rows and no longer A's.
    ASSERT_TRUE(signIn(QStringLiteral("200002"), kPhoneB, kPasswordB));
    const auto received = [&] {
        return sql(QStringLiteral("SELECT _msgUuid, _msgID, _sndState FROM msg_center WHERE "
                                  "_fromUser = '200001@q' ORDER BY _msgID"));
    };
    ASSERT_TRUE(waitUntil([&] { return received().size() >= N; }, 30000)) << received().size();
    // The wait above ends as soon as N rows exist. Letting the receive queue finish makes sure
    // that a duplicate still being stored would be counted.
    XMPPManager::sharedInstance().QueueMessageReceive().waitForAll();
    const QList<QVariantMap> rows = received();
    ASSERT_EQ(rows.size(), N);
    for (int i = 0; i < N; ++i) {
        EXPECT_EQ(rows[i].value(QStringLiteral("_msgID")).toLongLong(), i + 1);
        EXPECT_EQ(rows[i].value(QStringLiteral("_msgUuid")).toString(), uuids[i]);
    }
}

// The server stops while the account sends. What it copied back before it stopped is sent. A
// message the stream had not written, or wrote into the dying connection, waits for its copy and
// fails at its twentieth tick; having failed, it is not written again by the next connection,
// and the user's resend takes it there once. The ticks are moved by hand, so each message ends
// the same way however fast the machine writes and reconnects.
TEST_F(UserAgentNetTest, ServerStoppedWhileSendingLosesAndDuplicatesNothing)
{
    constexpr int N = 200;
    ManualTicks ticks;
    ASSERT_TRUE(signIn(QStringLiteral("200001"), kPhoneA, kPasswordA));
    XMPPManager& manager = XMPPManager::sharedInstance();
    // What the sign-in left waiting goes, so that only the messages tick.
    manager.pool().clear();
    QHash<QString, QList<bool>> answers;
    // Half of the messages are handed over before the stop and half after it. The first half may
    // end either way, but the second cannot reach the server.
    QList<AppMessagePtr> records = sendTextsAnswering(N / 2, &answers);
    // Only the OK is compared, as the rest of the reply can vary.
    ASSERT_EQ(m_server.command(QStringLiteral("stop")).left(2), QStringLiteral("OK"));
    records += sendTextsAnswering(N / 2, &answers);
    ASSERT_TRUE(waitUntil([] { return XMPPManager::sharedInstance().isDisconnected(); }));
    // Counts messages with at least one answer, not answers, so a double answer to one message
    // cannot hide that another has none.
    const auto answered = [&] {
        qsizetype n = 0;
        for (const AppMessagePtr& record : std::as_const(records))
            n += answers.value(record->msgUuid).isEmpty() ? 0 : 1;
        return n;
    };
    // Every message has its copy or waits for it.
    ASSERT_TRUE(waitUntil([&] {
        // The clock may not move before this holds. A message that joined the pool after the ticks
        // began would still be short of its timeout when they end.
        for (const AppMessagePtr& record : std::as_const(records)) {
            if (answers.value(record->msgUuid).isEmpty() &&
                !manager.pendingRequest(record->msgUuid))
                return false;
        }
        return true;
    }));

    // Moves the clock one second per tick, just far enough for the waiting messages to time out.
    ticks.fire(XmppRequest::TimeOutTicks);
    ASSERT_TRUE(waitUntil([&] { return answered() == N; })) << answered();
    QList<AppMessagePtr> failed;
    for (const AppMessagePtr& record : std::as_const(records)) {
        const QList<bool> outcome = answers.value(record->msgUuid);
        // Checks for a single outcome, so a message that got its copy was not also reported as
        // failed.
        ASSERT_EQ(outcome.size(), 1) << record->msgUuid.toStdString();
        if (!outcome.first())
            failed.append(record);
    }
    EXPECT_TRUE(waitUntil([&] { return manager.MsgCacheArray().isEmpty(); }));
    EXPECT_GE(failed.size(), N / 2) << "a message sent while the server was down got through";
    // The database must agree with the answers: with 120 failures, 80 rows are marked as sent.
    EXPECT_EQ(count(QStringLiteral("msg_center"), QStringLiteral("_sndState = 1")),
              N - failed.size());

    EXPECT_EQ(m_server.command(QStringLiteral("start")), QStringLiteral("OK"));
    // No sign-in is made here; the client has to come back by itself once the server accepts
    // connections.
    ASSERT_TRUE(waitUntil([&] { return manager.XmppStream()->isAuthenticated(); }, 60000));
    drainMainQueue();
    // A failed message is written again only by its resend.
    for (const AppMessagePtr& record : std::as_const(failed)) {
        // Forgets the failure, so that answered() counts this message again only after the
        // resend's outcome. With 120 failures it drops to 80 and has to climb back to 200.
        answers.remove(record->msgUuid);
        NBUserAgent::sharedInstance().sendMessage(
            record, [&answers, uuid = record->msgUuid](bool ok, const AppMessagePtr&) {
                answers[uuid].append(ok);
            });
    }
    ASSERT_TRUE(waitUntil([&] { return answered() == N; }, 30000)) << answered();
    // Gives a second completion the chance to run; it would turn a message's answer into two
    // entries and fail the comparison below.
    drainMainQueue();
    for (const AppMessagePtr& record : std::as_const(records))
        EXPECT_EQ(answers.value(record->msgUuid), QList<bool>{true})
            << record->msgUuid.toStdString();

    QStringList uuids;
    for (const AppMessagePtr& record : std::as_const(records))
        uuids << record->msgUuid;
    const QStringList delivered =
        idsInSequence(m_server.command(QStringLiteral("delivered ") + kPhoneB));
    // The size is checked apart from the sets because a set would swallow a duplicate. The order
    // of sending is not compared, as resent messages get their sequences later.
    EXPECT_EQ(delivered.size(), N);
    EXPECT_EQ(QSet<QString>(delivered.begin(), delivered.end()),
              QSet<QString>(uuids.begin(), uuids.end()));
    EXPECT_EQ(count(QStringLiteral("msg_center"), QStringLiteral("_sndState = 1")), N);
}

// The program and a raw terminal are signed in to the same account. What the terminal writes must
// be stored by the program as a message from this account to B, although the program did not send
// it.
TEST_F(UserAgentNetTest, AnotherTerminalsMessagesArriveAsCarbonsStoredAsSentByThisAccount)
{
    ASSERT_TRUE(signIn(QStringLiteral("200001"), kPhoneA, kPasswordA));
    RawTerminal desktop(m_server);
    ASSERT_FALSE(desktop.signIn(kPhoneA, kPasswordA, QStringLiteral("pc_win")).isEmpty());
    desktop.send(QStringLiteral("<message type='chat' to='200002@q' id='pc-1'><body type='1'>"
                                "&lt;sections&gt;&lt;s type=\"0\"&gt;from the desktop&lt;/s&gt;"
                                "&lt;/sections&gt;</body></message>"));
    const auto rowsOf = [&](const char* uuid) {
        return sql(QStringLiteral("SELECT _fromUser, _toUser, _msgID FROM msg_center WHERE "
                                  "_msgUuid = ?"),
                   {QString::fromLatin1(uuid)});
    };
    ASSERT_TRUE(waitUntil([&] { return rowsOf("pc-1").size() == 1; }));
    EXPECT_EQ(rowsOf("pc-1").first().value(QStringLiteral("_fromUser")).toString(),
              QStringLiteral("200001@q"));
    EXPECT_EQ(rowsOf("pc-1").first().value(QStringLiteral("_toUser")).toString(), kJidB);

    // A carbon that another account wraps is no copy of this account's.
    const QString forged = QStringLiteral(
        "<message from='200002@q' to='200001@q/mac'><sent xmlns='urn:xmpp:carbons:2'><forwarded "
        "xmlns='urn:xmpp:forward:0'><message type='chat' from='200001@q/pc_win' to='200003@q' "
        "id='forged-1'><body type='1'>&lt;sections&gt;&lt;s type=\"0\"&gt;x&lt;/s&gt;&lt;/"
        "sections&gt;</body><x xmlns='jabber:x:data'><field var='sequence'><value>5</value>"
        "</field></x></message></forwarded></sent></message>");
    // Picks the program's own stream by its full JID and takes the first word of that entry, which
    // the send command uses as its target. With no match, value(0) gives an empty string and the
    // assertion below stops the test.
    const QString target =
        m_server.streams().filter(QStringLiteral("jid=200001@q/mac")).value(0).section(' ', 0, 0);
    ASSERT_FALSE(target.isEmpty());
    ASSERT_TRUE(
        m_server.command(QStringLiteral("send %1 %2").arg(target, forged)).startsWith("OK"));
    // Serves as a marker: its carbon follows the forged one on the same stream, so once pc-2 is
    // stored the forged message has had its turn, and a missing row means it was ignored, not
    // late.
    desktop.send(QStringLiteral("<message type='chat' to='200002@q' id='pc-2'><body type='1'>"
                                "&lt;sections&gt;&lt;s type=\"0\"&gt;after&lt;/s&gt;"
                                "&lt;/sections&gt;</body></message>"));
    ASSERT_TRUE(waitUntil([&] { return rowsOf("pc-2").size() == 1; }));
    EXPECT_TRUE(rowsOf("forged-1").isEmpty());
}

} // namespace

namespace {

// The server accepts the message but holds it, so no copy comes back and only the timeout can end
// the request.
TEST_F(UserAgentNetTest, AMessageTheServerNeverReflectsFailsOnTheTwentiethTick)
{
    ManualTicks ticks;
    ASSERT_TRUE(signIn(QStringLiteral("200001"), kPhoneA, kPasswordA));
    ASSERT_EQ(m_server.command(QStringLiteral("hold-messages ") + kPhoneA + QStringLiteral(" on")),
              QStringLiteral("OK"));
    XMPPManager& manager = XMPPManager::sharedInstance();
    // What the sign-in left waiting goes, so that the pool starts the hand-fired tick.
    manager.pool().clear();
    int done = 0;
    int failed = 0;
    const QStringList uuids = sendTexts(1, &done, &failed);
    ASSERT_FALSE(m_server.waitForReport(QStringLiteral("message-held")).isEmpty());
    // ticks.last stays null until a pool starts its timer. Firing earlier would move the clock
    // with no timer to wake.
    ASSERT_TRUE(waitUntil([&] { return manager.pendingRequest(uuids.first()) && ticks.last; }));
    EXPECT_EQ(manager.MsgCacheArray().size(), 1);
    // Nineteen ticks move the clock by 19 seconds and must leave the request pending and
    // unanswered. The single tick after that has to fail it, which pins the limit from both sides.
    ticks.fire(19);
    EXPECT_EQ(done + failed, 0);
    ASSERT_TRUE(manager.pendingRequest(uuids.first()));
    ticks.fire();
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(done, 0);
    EXPECT_FALSE(manager.pendingRequest(uuids.first()));
    // Waited for and not checked at once, since the cache may be emptied only after the completion
    // has run.
    EXPECT_TRUE(waitUntil([&] { return manager.MsgCacheArray().isEmpty(); }));
    // The held message must not have reached B either.
    EXPECT_EQ(m_server.command(QStringLiteral("delivered ") + kPhoneB), QStringLiteral("OK"));
    m_server.command(QStringLiteral("hold-messages ") + kPhoneA + QStringLiteral(" off"));
}

} // namespace
