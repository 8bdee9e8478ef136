// ctest-label: store
#include "Base/Tools/Connection/NBUserAgent.h"
#include "Base/Model/AppMessage.h"
#include "Base/Model/NBChatHintMsg.h"
#include "Base/Model/NBMessageMixMsg.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/ManualTickSource.h"
#include "Base/Tools/Connection/NBChatBusinessEngine.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/sqliteDB/MessageStoreFixture.h"
#include "Platform/OperationQueue.h"
#include "Platform/Signal.h"
#include "Platform/XMLElement.h"
#include "support/TestSupport.h"

#include <QtCore/QThread>
#include <gtest/gtest.h>
#include <mutex>

namespace {

// Sends messages through the manager's subjects, the chat engine and the stream delegate, then
// checks two results: the rows left in the message store and what the singletons publish. The
// fixture adds user records and subscriptions to the store fixture. Subjects passed to watch()
// feed one shared list, so a test that watches twice counts both together. The singletons outlive
// each test, so subscriptions must end with the test that made them.
class UserAgentTest : public MessageStoreTest
{
protected:
    void SetUp() override
    {
        MessageStoreTest::SetUp();
        // The return value is not needed: the call makes sure the agent exists before a test sends
        // anything through the manager.
        NBUserAgent::sharedInstance();
    }
    void TearDown() override
    {
        // The callbacks capture the fixture, while the subjects belong to singletons that live on.
        // They are disposed first, so no later message reaches a destroyed fixture or a store
        // being torn down.
        for (Disposable& d : m_subscriptions)
            d.dispose();
        MessageStoreTest::TearDown();
    }

    // Values of `subject`, with whether each came while the publisher was still running.
    QList<AppMessagePtr>& watch(NBUserAgent::MessageSubject& subject)
    {
        // Each call adds a subscription to the same list and returns that list, earlier values
        // included.
        m_subscriptions.push_back(
            subject.subscribe([this](const AppMessagePtr& m) { m_published << m; }));
        return m_published;
    }
    // The Jid is built from the profile id, so "bob" is stored as "bob@q", the address the tests
    // send from.
    static void storeUser(const QString& profileId, const QString& nickName)
    {
        auto user = std::make_shared<AppUser>();
        user->profileId = profileId;
        user->account = profileId;
        user->Jid = profileId + QStringLiteral("@q");
        user->nickName = nickName;
        // A failed assertion here leaves only this helper; the calling test runs on with the
        // failure recorded.
        ASSERT_TRUE(DBserver::sharedInstance().insertUserInfo(user));
    }

    QList<AppMessagePtr> m_published;
    std::vector<Disposable> m_subscriptions;
};

TEST_F(UserAgentTest, KnownPeerIsRepublishedAtOnceUnknownOneAfterItsProfileRequest)
{
    storeUser(QStringLiteral("bob"), QStringLiteral("鲍勃"));
    QList<AppMessagePtr>& published = watch(NBUserAgent::sharedInstance().p2pChatMsgSingal());
    XMPPManager& manager = XMPPManager::sharedInstance();

    manager.p2pMsgSingal().sendNext(text(QStringLiteral("bob@q"), QStringLiteral("k1"), 5, "hi"));
    // Checked without waiting: for a stored sender the message is republished before sendNext
    // returns.
    ASSERT_EQ(published.size(), 1);
    EXPECT_EQ(rowsOf(QStringLiteral("k1")).size(), 1);

    // Nothing answers the profile request here: it fails on its twentieth tick, and the message
    // is still announced, after it.
    ManualTicks ticks;
    manager.p2pMsgSingal().sendNext(text(QStringLiteral("carol@q"), QStringLiteral("k2"), 6, "yo"));
    // The row is written before the profile is known; only the announcement is held back, so the
    // published count stays at 1.
    EXPECT_EQ(rowsOf(QStringLiteral("k2")).size(), 1);
    EXPECT_EQ(published.size(), 1);
    // The request's timer has to exist before it can be fired by hand.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return ticks.last != nullptr; }));
    ticks.fire(20);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return published.size() == 2; }));
    EXPECT_EQ(published.last()->msgUuid, QStringLiteral("k2"));

    // A copy of what this account sent names the recipient as the peer.
    QList<AppMessagePtr>& copies = watch(NBUserAgent::sharedInstance().p2pPcSyncChatMsgSingal());
    manager.p2pPcSyncMsgSingal().sendNext(
        text(QStringLiteral("bob@q"), QStringLiteral("k3"), 7, "mine", true));
    // Both references name the same list: k1 and k2 are already in it, and the copy k3 makes
    // three.
    ASSERT_EQ(copies.size(), 3);
    EXPECT_EQ(copies.last()->msgUuid, QStringLiteral("k3"));
}

TEST_F(UserAgentTest, UnknownGroupGetsOnePlaceholderAndMentionsAreNamed)
{
    storeUser(QStringLiteral("bob"), QStringLiteral("鲍勃"));
    QList<AppMessagePtr>& published = watch(NBUserAgent::sharedInstance().groupChatMsgSingal());
    const QString group = QStringLiteral("g9@conference.q");
    auto first = groupText(group, QStringLiteral("bob"), QStringLiteral("gm1"), 1, "hi");
    first->appendAlertWithJid(QStringLiteral("bob@q"));
    XMPPManager::sharedInstance().groupMsgSingal().sendNext(first);
    // A second message from the same unknown group, to show that it adds no second placeholder.
    XMPPManager::sharedInstance().groupMsgSingal().sendNext(
        groupText(group, QStringLiteral("bob"), QStringLiteral("gm2"), 2, "again"));

    const AppUserPtr placeholder = DBserver::sharedInstance().loadUserInfo(group);
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(placeholder->nickName, QStringLiteral("讨论组"));
    EXPECT_EQ(placeholder->Jid, group);
    EXPECT_EQ(placeholder->infoType, 1);
    // Counted in the table itself, because loadUserInfo returns a single user and would hide a
    // duplicate row.
    EXPECT_EQ(
        sql(QStringLiteral("SELECT count(*) AS n FROM user_info WHERE _profileId = ?"), {group})
            .first()
            .value(QStringLiteral("n"))
            .toInt(),
        1);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return published.size() == 2; }));
    ASSERT_TRUE(published.first()->suberUserInfo());
    EXPECT_EQ(published.first()->suberUserInfo()->nickName, QStringLiteral("鲍勃"));
}

TEST_F(UserAgentTest, HelperMessagesComeFromTheHelper)
{
    QList<AppMessagePtr>& published = watch(NBUserAgent::sharedInstance().p2pChatHelperMsgSingal());
    // The address carries a resource and the sub user is cleared below, so the expected "sec.q" in
    // both fields has to be filled in by the agent.
    auto fromHelper = text(QStringLiteral("sec.q/res"), QStringLiteral("hp1"), 3, "welcome");
    fromHelper->subUser.clear();
    auto toHelper = text(QStringLiteral("sec.q"), QStringLiteral("hp2"), 4, "question", true);
    XMPPManager::sharedInstance().p2pHelperMsgSingal().sendNext(fromHelper);
    XMPPManager::sharedInstance().p2pHelperMsgSingal().sendNext(toHelper);
    ASSERT_EQ(published.size(), 2);
    EXPECT_EQ(published[0]->fromUser, QStringLiteral("sec.q"));
    EXPECT_EQ(published[0]->subUser, QStringLiteral("sec.q"));
    EXPECT_EQ(published[1]->fromUser, QStringLiteral("me@q"));
    EXPECT_EQ(published[1]->toUser, QStringLiteral("sec.q"));
}

TEST_F(UserAgentTest, RecallLeavesOneHintUnderTheSameUuid)
{
    storeUser(QStringLiteral("bob"), QStringLiteral("鲍勃"));
    DBserver& db = DBserver::sharedInstance();
    // r1 is the peer's message and r2 this account's own, which gives the two wordings of the hint
    // checked at the end.
    ASSERT_TRUE(db.insertChatMsg(text(QStringLiteral("bob@q"), QStringLiteral("r1"), 8, "oops")));
    auto mine = text(QStringLiteral("bob@q"), QStringLiteral("r2"), 9, "mine", true);
    mine->subUser = QStringLiteral("P-me");
    ASSERT_TRUE(db.insertChatMsg(mine));
    QList<AppMessagePtr>& hints =
        watch(NBChatBusinessEngine::shareInstance().racallCommandSignal());
    int completed = 0;
    // "missing" matches no row, yet its completion must still run.
    for (const char* uuid : {"r1", "r2", "missing"})
        NBChatBusinessEngine::shareInstance().recallMsgCommand(
            QString::fromLatin1(uuid), QStringLiteral("bob@q"), [&] { ++completed; });
    // A named conversation is the only one searched; without one, the uuid alone finds the
    // message, and a command without a uuid finds none.
    NBChatBusinessEngine::shareInstance().recallMsgCommand(
        QStringLiteral("r1"), QStringLiteral("carol@q"), [&] { ++completed; });
    ASSERT_TRUE(db.insertChatMsg(text(QStringLiteral("carol@q"), QStringLiteral("r3"), 3, "hi")));
    // A stored message with an empty uuid gives a recall without a uuid something it could wrongly
    // match.
    ASSERT_TRUE(db.insertChatMsg(text(QStringLiteral("dave@q"), QStringLiteral(""), 4, "no id")));
    // Both a null and an empty string are tried as the absent uuid.
    for (const QString& uuid :
         {QStringLiteral("r3"), QStringLiteral("missing"), QString(), QStringLiteral("")})
        NBChatBusinessEngine::shareInstance().recallMsgCommand(uuid, QString(),
                                                               [&] { ++completed; });
    // Three commands, one for the wrong conversation and four without a conversation make eight
    // completions. Waiting for them all also keeps the captured counter alive until the last one
    // has run.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return completed == 8; }));
    // Only r1, r2 and r3 produce a hint; the other five commands complete without one.
    ASSERT_EQ(hints.size(), 3);
    EXPECT_EQ(hints[2]->msgUuid, QStringLiteral("r3"));
    // The message without a uuid is still there with its original content type.
    ASSERT_EQ(rowsOf(QStringLiteral("")).size(), 1);
    EXPECT_EQ(rowsOf(QStringLiteral("")).first().value(QStringLiteral("_contentType")).toInt(),
              AppMessage::Mix);
    for (const char* uuid : {"r1", "r2", "r3"}) {
        const QList<QVariantMap> rows = rowsOf(QString::fromLatin1(uuid));
        // One row per uuid means the hint took the message's place instead of being added beside
        // it.
        ASSERT_EQ(rows.size(), 1) << uuid;
        EXPECT_EQ(rows.first().value(QStringLiteral("_contentType")).toInt(), AppMessage::Hint);
    }
    EXPECT_EQ(std::static_pointer_cast<NBChatHintMsg>(hints[0])->hintMSg,
              QStringLiteral("鲍勃撤回了一条消息"));
    EXPECT_EQ(std::static_pointer_cast<NBChatHintMsg>(hints[1])->hintMSg,
              QStringLiteral("你撤回了一条消息"));
}

TEST_F(UserAgentTest, MessageWithoutElementFailsAtOnce)
{
    // Stays empty until the handler runs, which tells a handler never called from one called with
    // false. There is no wait, so the answer must come before sendMessage returns.
    std::optional<bool> result;
    NBUserAgent::sharedInstance().sendMessage(nullptr,
                                              [&](bool ok, const AppMessagePtr&) { result = ok; });
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(*result);
}

} // namespace

namespace {

// A one-to-one text from bob to this terminal as the server hands it over.
QString inbound(const QString& id, qint64 sequence)
{
    // The body is escaped markup inside the element. The date is the same for every message, so a
    // burst differs only in id and sequence.
    return QStringLiteral("<message type='chat' from='bob@q/pc_win' to='me@q/mac' id='%1'><body "
                          "type='1'>&lt;sections&gt;&lt;s type=\"0\"&gt;hi&lt;/s&gt;&lt;/"
                          "sections&gt;</body><x xmlns='jabber:x:data' type='result'><field "
                          "var='sequence'><value>%2</value></field><field var='date'><value>"
                          "2017-03-01 09:30:15.123</value></field><field var='status'><value>1"
                          "</value></field></x></message>")
        .arg(id)
        .arg(sequence);
}

} // namespace

TEST_F(UserAgentTest, ABurstIsStoredTogetherInOrderBeforeEachMessageIsRepublished)
{
    XMPPManager& manager = XMPPManager::sharedInstance();
    NBUserAgent& agent = NBUserAgent::sharedInstance();
    storeUser(QStringLiteral("bob"), QStringLiteral("鲍勃"));
    std::mutex mutex;
    QStringList republished;
    int missing = 0;
    Disposable seen = agent.p2pChatMsgSingal().subscribe([&](const AppMessagePtr& m) {
        // Asked inside the callback, to catch a message republished before its row exists. The
        // lock is taken only afterwards, so the query does not hold up the waiting test.
        const bool stored = store().isMessageInDBServer(m);
        std::lock_guard lock(mutex);
        republished << m->msgUuid;
        missing += stored ? 0 : 1;
    });
    // More than one burst holds, and at the end a repeated delivery of the first.
    constexpr int N = 300;
    QStringList expected;
    for (int i = 0; i < N; ++i) {
        const QString id = QStringLiteral("b%1").arg(i);
        expected << id;
        // Sequences start at 1: b0 carries 1 and b299 carries 300.
        manager.xmppStreamDidReceiveMessage(nullptr, XMLElement::parse(inbound(id, i + 1)));
    }
    // Same id and sequence as the first message: it is expected to be republished once more but
    // not stored again.
    manager.xmppStreamDidReceiveMessage(nullptr,
                                        XMLElement::parse(inbound(QStringLiteral("b0"), 1)));
    expected << QStringLiteral("b0");
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        std::lock_guard lock(mutex);
        return republished.size() == N + 1;
    }));
    // Lets the receive queue finish before the subscription, whose callback uses this test's
    // locals, is disposed.
    manager.QueueMessageReceive().waitForAll();
    seen.dispose();
    std::lock_guard lock(mutex);
    EXPECT_EQ(republished, expected);
    EXPECT_EQ(missing, 0);
    // 301 deliveries leave 300 rows, since the repeated b0 adds none.
    EXPECT_EQ(count(QStringLiteral("msg_center"), QStringLiteral("_fromUser = 'bob@q'")), N);
}
