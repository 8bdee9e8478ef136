// ctest-label: store
#include "Base/Model/NBChatHintMsg.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Message/Main/Model/NBSessionItem.h"
#include "MessageStoreFixture.h"
#include "Platform/Signal.h"

namespace {

using HintMessagesTest = MessageStoreTest;

// A hint is published to subscribers and never written to msg_center; its unread count is looked
// up in the stored conversation of the same JID.
TEST_F(HintMessagesTest, PublishedHintCarriesTheStoredUnreadCount)
{
    // The conversation must be stored before the hint is made, or the count of 4 could not be
    // found.
    auto conversation = std::make_shared<NBSessionItem>();
    conversation->jId = QStringLiteral("g1@conference.q");
    conversation->unReadNum = 4;
    store().insertChatUser(conversation);

    QList<AppMessagePtr> chats;
    QList<AppMessagePtr> groups;
    XMPPManager& manager = XMPPManager::sharedInstance();
    // The callbacks hold references to the local lists, so both subscriptions are disposed before
    // the test reads the lists and leaves their scope.
    Disposable a =
        manager.p2pMsgSingal().subscribe([&](const AppMessagePtr& m) { chats.append(m); });
    Disposable b =
        manager.groupMsgSingal().subscribe([&](const AppMessagePtr& m) { groups.append(m); });
    AppCenter& center = AppCenter::sharedInstance();
    center.insertHintMessage(QStringLiteral("g1@conference.q"), QStringLiteral("已加入"),
                             QStringLiteral("groupchat"));
    center.insertHintMessage(QStringLiteral("alice@q"), QStringLiteral("hi"),
                             QStringLiteral("chat"));
    // A type other than "chat" and "groupchat" reaches neither signal, which is why each list ends
    // with exactly one message.
    center.insertHintMessage(QStringLiteral("alice@q"), QStringLiteral("x"),
                             QStringLiteral("headline"));
    a.dispose();
    b.dispose();

    ASSERT_EQ(groups.size(), 1);
    ASSERT_EQ(chats.size(), 1);
    const auto group = std::static_pointer_cast<NBChatHintMsg>(groups.first());
    EXPECT_EQ(group->contentType, int(AppMessage::Hint));
    EXPECT_EQ(group->fromUser, QStringLiteral("g1@conference.q"));
    EXPECT_EQ(group->toUser, QStringLiteral("me@q"));
    EXPECT_EQ(group->hintMSg, QStringLiteral("已加入"));
    EXPECT_EQ(group->unReadMsgNum, 4u);
    EXPECT_EQ(group->subUser, QStringLiteral("P-me"));
    EXPECT_EQ(group->sndState, AppMessage::Sent);
    // A negative id keeps the hint apart from stored messages, which have positive ones; it still
    // gets a uuid.
    EXPECT_LT(group->msgId.load(), 0);
    EXPECT_FALSE(group->msgUuid.isEmpty());
    // No conversation is stored for alice@q, so the count falls back to 0.
    EXPECT_EQ(chats.first()->unReadMsgNum, 0u);
    EXPECT_EQ(count(QStringLiteral("msg_center")), 0);
}

TEST_F(HintMessagesTest, LocalHintAndFileListRemoval)
{
    AppCenter& center = AppCenter::sharedInstance();
    // The direction depends on the type: a chat hint goes from the user to the peer, a group hint
    // comes from the group to the user.
    const AppMessagePtr chat = center.insertLocalHintMessageToJid(
        QStringLiteral("alice@q"), QStringLiteral("t"), QStringLiteral("chat"));
    EXPECT_EQ(chat->fromUser, QStringLiteral("me@q"));
    EXPECT_EQ(chat->toUser, QStringLiteral("alice@q"));
    const AppMessagePtr group = center.insertLocalHintMessageToJid(
        QStringLiteral("g1@conference.q"), QStringLiteral("t"), QStringLiteral("groupchat"));
    EXPECT_EQ(group->fromUser, QStringLiteral("g1@conference.q"));
    EXPECT_EQ(group->toUser, QStringLiteral("me@q"));
    // An unknown type still returns a message, but without sender or uuid, so callers can't take a
    // non-null result as a complete hint.
    const AppMessagePtr other = center.insertLocalHintMessageToJid(
        QStringLiteral("alice@q"), QStringLiteral("t"), QStringLiteral("normal"));
    EXPECT_TRUE(other->fromUser.isEmpty());
    EXPECT_TRUE(other->msgUuid.isEmpty());

    QList<AppMessagePtr> offers;
    // Two offers share the sid s2, to show what removal does with duplicates.
    for (const char* sid : {"s1", "s2", "s2"}) {
        auto offer = file(QStringLiteral("alice@q"), QString::fromLatin1(sid), 1, -1, 1);
        offer->fileSid = QString::fromLatin1(sid);
        offers.append(offer);
    }
    auto cancelled = file(QStringLiteral("alice@q"), QStringLiteral("c"), 2, 5, 1);
    cancelled->fileSid = QStringLiteral("s2");
    // The match is made by fileSid alone, since uuid, id and status all differ. One call removes
    // one match: three offers become two, and one s2 remains.
    EXPECT_TRUE(AppCenter::removeArray(offers, cancelled));
    ASSERT_EQ(offers.size(), 2);
    EXPECT_EQ(std::static_pointer_cast<NBChatFileMsg>(offers.at(1))->fileSid, QStringLiteral("s2"));
    cancelled->fileSid = QStringLiteral("s9");
    EXPECT_FALSE(AppCenter::removeArray(offers, cancelled));
    EXPECT_EQ(offers.size(), 2);
    // A null message matches nothing and returns false.
    EXPECT_FALSE(AppCenter::removeArray(offers, nullptr));
}

} // namespace
