// ctest-label: store
#include "Base/Model/NBFileNumber.h"
#include "Message/Main/Model/NBSessionItem.h"
#include "MessageStoreFixture.h"

namespace {

using SessionsTest = MessageStoreTest;

NBSessionItemPtr item(const QString& jid, quint64 unread, qint64 msgId = 1, quint64 weight = 0)
{
    auto i = std::make_shared<NBSessionItem>();
    i->jId = jid;
    i->unReadNum = unread;
    i->msgId = msgId;
    i->atMsgId = msgId - 1;
    i->localMsgId = 2;
    i->weight = weight;
    i->senderJId = QStringLiteral("sender@q");
    return i;
}

TEST_F(SessionsTest, ConversationRowsRoundTrip)
{
    store().insertUserInfo(user(QStringLiteral("alice"), QStringLiteral("Alice")));
    auto first = item(QStringLiteral("alice@q"), 3, 10, 1);
    first->draft = QStringLiteral("it's a draft");
    first->draftTime = 1234.5;
    ASSERT_TRUE(store().insertChatUser(first));
    auto second = item(QStringLiteral("alice@q"), 5, 11, 2);
    ASSERT_TRUE(store().insertChatUser(second));
    EXPECT_EQ(count(QStringLiteral("chat_conversation")), 1);

    NBSessionItemPtr loaded = store().loadAChatUser(QStringLiteral("alice@q"));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->unReadNum, 5u);
    EXPECT_EQ(loaded->msgId, 11);
    EXPECT_EQ(loaded->atMsgId, 10);
    EXPECT_EQ(loaded->localMsgId, 2u);
    EXPECT_EQ(loaded->weight, 2u);
    EXPECT_EQ(loaded->senderJId, QStringLiteral("sender@q"));
    EXPECT_TRUE(loaded->draft.isNull());
    EXPECT_TRUE(sql(QStringLiteral("SELECT _draft FROM chat_conversation"))
                    .first()
                    .value(QStringLiteral("_draft"))
                    .isNull());
    second->draft = QStringLiteral("");
    ASSERT_TRUE(store().updateSessionItem(second));
    EXPECT_FALSE(store().loadAChatUser(QStringLiteral("alice@q"))->draft.isNull());
    EXPECT_TRUE(store().loadAChatUser(QStringLiteral("alice@q"))->draft.isEmpty());

    EXPECT_FALSE(store().updateSessionItem(item(QStringLiteral("nobody@q"), 1)));
    EXPECT_EQ(store().loadAChatUser(QStringLiteral("nobody@q")), nullptr);
    EXPECT_EQ(count(QStringLiteral("chat_conversation")), 1);

    ASSERT_TRUE(store().setDraft(QStringLiteral("later"), QStringLiteral("alice@q")));
    EXPECT_EQ(store().loadAChatUser(QStringLiteral("alice@q"))->draft, QStringLiteral("later"));
    EXPECT_GT(store().loadAChatUser(QStringLiteral("alice@q"))->draftTime, 0);
    store().cancelDraft(QStringLiteral("alice@q"));
    EXPECT_TRUE(store().loadAChatUser(QStringLiteral("alice@q"))->draft.isEmpty());
    store().setMsgUnReadNum(QStringLiteral("alice@q"));
    EXPECT_EQ(store().loadAChatUser(QStringLiteral("alice@q"))->unReadNum, 0u);
}

TEST_F(SessionsTest, ListsAndTotalsCountConversationsWithAPeerOnce)
{
    store().insertUserInfo(user(QStringLiteral("alice"), QStringLiteral("Alice")));
    store().insertUserInfo(user(QStringLiteral("bob")));
    store().insertUserInfo(user(QStringLiteral("P-me"), {}, QStringLiteral("me@q")));
    // A second user row with bob's JID (another profile id).
    sql(QStringLiteral("INSERT INTO user_info (_profileId, _jid) VALUES ('bob2', 'bob@q')"));
    AppCenter::sharedInstance().setExternalName(QStringLiteral("alice"), QStringLiteral("爱丽丝"));

    store().insertChatUser(item(QStringLiteral("alice@q"), 2, 30));
    store().insertChatUser(item(QStringLiteral("bob@q"), 3, 50));
    store().insertChatUser(item(QStringLiteral("ghost@q"), 7, 60));
    store().insertChatUser(item(QStringLiteral("me@q"), 4, 40));
    store().insertChatUser(item(QStringLiteral("quiet@q"), 0, 70));

    const QMap<QString, NBSessionItemPtr> map = store().getAllSessionMap();
    EXPECT_EQ(map.keys(), (QStringList{QStringLiteral("alice@q"), QStringLiteral("bob@q")}));
    const AppUserPtr alice = map.value(QStringLiteral("alice@q"))->toUser();
    ASSERT_NE(alice, nullptr);
    EXPECT_EQ(alice->nickName, QStringLiteral("爱丽丝"));
    EXPECT_EQ(alice->unReadMsgNum, 2u);
    EXPECT_EQ(alice->maxMsgIDFromNet, 30);

    QStringList order;
    for (const NBSessionItemPtr& i : store().loadChatUsers())
        order.append(i->jId);
    EXPECT_EQ(order.first(), QStringLiteral("bob@q"));
    EXPECT_EQ(order.last(), QStringLiteral("alice@q"));
    EXPECT_FALSE(order.contains(QStringLiteral("me@q")));
    EXPECT_FALSE(order.contains(QStringLiteral("ghost@q")));

    // alice 2 + bob 3 (once) + the user's own conversation 4; ghost has no user row.
    EXPECT_EQ(store().loadMsgUnReadNumAll(), 9);

    EXPECT_TRUE(store().deleteChatUser(QStringLiteral("ghost@q")));
    EXPECT_TRUE(store().deleteChatUserUseTransaction({}));
    EXPECT_TRUE(store().deleteChatUserUseTransaction({user(QStringLiteral("bob")), nullptr}));
    EXPECT_EQ(count(QStringLiteral("chat_conversation")), 3);
    EXPECT_EQ(store().loadMsgUnReadNumAll(), 6);
}

TEST_F(SessionsTest, RecentConversationsOrder)
{
    auto rn = item(QStringLiteral("relnotice.q"), 0, 1, 0);
    auto pinned = item(QStringLiteral("pinned@q"), 0, 1, 5);
    auto drafted = item(QStringLiteral("drafted@q"), 0, 1, 0);
    drafted->draftTime = 2000;
    auto older = item(QStringLiteral("older@q"), 0, 1, 0);
    older->draftTime = 1000;
    for (const auto& i : {rn, pinned, drafted, older})
        i->setToUser(user(i->jId));
    rn->toUser()->infoType = AppUser::InfoNoticeCenter;
    QStringList order;
    for (const NBSessionItemPtr& i : DBserver::changeDataSource({older, drafted, rn, pinned}))
        order.append(i->jId);
    EXPECT_EQ(order, (QStringList{QStringLiteral("pinned@q"), QStringLiteral("relnotice.q"),
                                  QStringLiteral("drafted@q"), QStringLiteral("older@q")}));

    store().insertUserInfo(user(QStringLiteral("watch")));
    sql(QStringLiteral("UPDATE user_info SET _userType = 1 WHERE _profileId = 'watch'"));
    store().insertUserInfo(user(QStringLiteral("carol")));
    store().insertChatUser(item(QStringLiteral("watch@q"), 0));
    store().insertChatUser(item(QStringLiteral("carol@q"), 0));
    store().insertChatUser(item(QStringLiteral("relnotice.q"), 0));
    const QList<NBSessionItemPtr> lately = store().loadLatelyChatUser();
    ASSERT_EQ(lately.size(), 1);
    EXPECT_EQ(lately.first()->jId, QStringLiteral("carol@q"));
}

TEST_F(SessionsTest, FileOfferCountsAndBadgeTotal)
{
    store().insertUserInfo(user(QStringLiteral("alice")));
    EXPECT_EQ(store().getFileNumberWithId(QStringLiteral("alice@q")), 0);

    auto offer = file(QStringLiteral("x"), QStringLiteral("o1"), 12, -1, AppMessage::Sent);
    offer->fromUser = QStringLiteral("alice@q");
    offer->toUser = QStringLiteral("me@q");
    NBFileNumberPtr number = NBFileNumber::getFileNumberWithMsg(offer);
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(number->jId, QStringLiteral("alice@q"));
    EXPECT_EQ(number->msgId, 12);
    EXPECT_EQ(number->unReadNum, 0u);
    ++number->unReadNum;
    ASSERT_TRUE(store().insertFileNumber(number));
    number = NBFileNumber::getFileNumberWithMsg(offer);
    ++number->unReadNum;
    ASSERT_TRUE(store().insertFileNumber(number));
    EXPECT_EQ(count(QStringLiteral("chat_fileNumber")), 1);
    EXPECT_EQ(store().getFileNumberWithId(QStringLiteral("alice@q")), 2);

    // A file the user sent himself counts under its recipient.
    auto mine = file(QStringLiteral("bob@q"), QStringLiteral("o2"), 13, 1, AppMessage::Sent);
    EXPECT_EQ(NBFileNumber::getFileNumberWithMsg(mine)->jId, QStringLiteral("bob@q"));
    auto bobs = NBFileNumber::getFileNumberWithMsg(mine);
    bobs->unReadNum = 4;
    store().insertFileNumber(bobs);

    store().insertChatUser(item(QStringLiteral("alice@q"), 3));
    // bob has no user row: only alice's offers count.
    EXPECT_EQ(store().loadMsgUnReadNumAll() + store().loadFileMsgUnReadNumAll(), 5);
    store().setFileMsgUnReadNum(QStringLiteral("alice@q"));
    EXPECT_EQ(store().getFileNumberWithId(QStringLiteral("alice@q")), 0);
    EXPECT_EQ(count(QStringLiteral("chat_fileNumber")), 2);

    const NBFileNumberPtr read = DBserver::getFileNumberWithResultSet(
        sql(QStringLiteral("SELECT * FROM chat_fileNumber WHERE _userJID = 'bob@q'")).first());
    EXPECT_EQ(read->unReadNum, 4u);
    EXPECT_EQ(read->msgId, 13);

    store().closeDB();
    EXPECT_EQ(store().loadMsgUnReadNumAll(), 0);
    EXPECT_EQ(store().getFileNumberWithId(QStringLiteral("alice@q")), 0);
    EXPECT_TRUE(store().getAllSessionMap().isEmpty());
    EXPECT_FALSE(store().insertChatUser(item(QStringLiteral("alice@q"), 1)));
}

} // namespace
