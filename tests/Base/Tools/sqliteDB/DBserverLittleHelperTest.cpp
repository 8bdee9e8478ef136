// ctest-label: store
#include "MessageStoreFixture.h"

namespace {

using LittleHelperTest = MessageStoreTest;

// Sender of the helper messages in these cases. The queries by user get the same constant, so a
// message stored under another jid would not turn up in them.
const QString kHelper = QStringLiteral("sec.q");

// Fixes the sender, so a case varies just uuid, id and body. The remaining arguments of text()
// keep their defaults; cases that need others, such as a date, call text() directly.
std::shared_ptr<NBMessageMixMsg> fromHelper(const QString& uuid, qint64 id, const QString& body)
{
    return MessageStoreTest::text(kHelper, uuid, id, body);
}

TEST_F(LittleHelperTest, LiveWritesFindTheirRowByMessageId)
{
    // Storing the same message twice has to succeed both times and leave one row, so a repeat
    // counts as success and not as a failed insert.
    ASSERT_TRUE(
        store().insertHelperChatMsg(fromHelper(QStringLiteral("h1"), 7, QStringLiteral("a"))));
    ASSERT_TRUE(
        store().insertHelperChatMsg(fromHelper(QStringLiteral("h1"), 7, QStringLiteral("a"))));
    EXPECT_EQ(count(QStringLiteral("msg_center")), 1);

    // A cell measured it in between: the bubble size stays.
    auto measured = fromHelper(QStringLiteral("h1"), 7, QStringLiteral("a"));
    measured->bubbleBgSize = QStringLiteral("{10, 20}");
    // This write goes through insertChatMsg, not the helper path, and puts the measured size on
    // the row of h1.
    ASSERT_TRUE(store().insertChatMsg(measured));
    // The uuid is new but the id is still 7. The row is matched by id, so h2 replaces h1 in it
    // instead of adding a second row.
    ASSERT_TRUE(
        store().insertHelperChatMsg(fromHelper(QStringLiteral("h2"), 7, QStringLiteral("b"))));
    const QList<QVariantMap> rows = sql(QStringLiteral("SELECT * FROM msg_center"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().value(QStringLiteral("_msgUuid")).toString(), QStringLiteral("h2"));
    EXPECT_EQ(rows.first().value(QStringLiteral("_bubbleBgSize")).toString(),
              QStringLiteral("{10, 20}"));
    // The new body is "b", yet the search text is still "a": a rewrite by id leaves this column as
    // it was, like the bubble size.
    EXPECT_EQ(rows.first().value(QStringLiteral("_searchContent")).toString(), QStringLiteral("a"));

    // A mention of the user is kept in _isHasAt and read back.
    auto mention = std::static_pointer_cast<NBMessageMixMsg>(AppMessage::appMsgWithType(1));
    // The static cast above is unchecked, so type 1 has to yield an NBMessageMixMsg.
    mention->appendAlertWithJid(QStringLiteral("me@q"));
    mention->msgUuid = QStringLiteral("h3");
    mention->msgId = 8;
    mention->msgType = QStringLiteral("chat");
    mention->fromUser = kHelper;
    mention->toUser = QStringLiteral("me@q");
    mention->msgDate = at(2000);
    mention->sndState = AppMessage::Sent;
    // Checked before storing, so that a later failure points to the database round trip and not to
    // the alert list.
    ASSERT_TRUE(mention->isMentioned());
    ASSERT_TRUE(store().insertHelperChatMsg(mention));
    EXPECT_EQ(column(QStringLiteral("h3"), QStringLiteral("_isHasAt")).toInt(), 1);
    const AppMessagePtr loaded = store().fetchHelperMsgWithUser(kHelper, 8);
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(std::static_pointer_cast<NBMessageMixMsg>(loaded)->isMentioned());
    // An id that was not stored gives a null pointer, not an empty message.
    EXPECT_EQ(store().fetchHelperMsgWithUser(kHelper, 99), nullptr);
}

TEST_F(LittleHelperTest, FeedbackGetsTheServersIdAndRepairSticksToTheHelper)
{
    auto feedback = text(kHelper, QStringLiteral("fb"), -5, QStringLiteral("意见"), true);
    ASSERT_TRUE(store().insertHelperChatMsg(feedback));
    EXPECT_EQ(column(QStringLiteral("fb"), QStringLiteral("_msgID")).toLongLong(), -5);
    // Same uuid as the stored row but another id and date. The row can be found just by uuid here,
    // and the update moves it from id -5 to 12, takes over date 3000.5 and sets state 1.
    auto copy = text(kHelper, QStringLiteral("fb"), 12, QStringLiteral("意见"), true, 3000.5);
    EXPECT_TRUE(store().updateHelperMsgID(copy));
    EXPECT_EQ(column(QStringLiteral("fb"), QStringLiteral("_msgID")).toLongLong(), 12);
    EXPECT_DOUBLE_EQ(column(QStringLiteral("fb"), QStringLiteral("_date")).toDouble(), 3000.5);
    EXPECT_EQ(column(QStringLiteral("fb"), QStringLiteral("_sndState")).toInt(), 1);
    // No row has this uuid, so the update reports false.
    EXPECT_FALSE(store().updateHelperMsgID(text(kHelper, QStringLiteral("none"), 1, {}, true)));

    store().insertHelperChatMsg(
        text(kHelper, QStringLiteral("stuck"), -6, QStringLiteral("x"), true));
    // Same id -6 as "stuck" but another peer, so a repair that went by id alone would change this
    // row too.
    store().insertChatMsg(
        text(QStringLiteral("alice@q"), QStringLiteral("other"), -6, QStringLiteral("y"), true));
    // The repair sets the helper's row to state 3 with file status 0, while the row of alice@q
    // stays at state 0.
    store().amendHelperMsgSendState();
    EXPECT_EQ(column(QStringLiteral("stuck"), QStringLiteral("_sndState")).toInt(), 3);
    EXPECT_EQ(column(QStringLiteral("stuck"), QStringLiteral("_fileStatus")).toInt(), 0);
    EXPECT_EQ(column(QStringLiteral("other"), QStringLiteral("_sndState")).toInt(), 0);
}

TEST_F(LittleHelperTest, HistoryAndReads)
{
    QList<AppMessagePtr> page;
    for (qint64 id = 1; id <= 30; ++id)
        page.append(fromHelper(QStringLiteral("p%1").arg(id), id, QStringLiteral("m")));
    EXPECT_TRUE(store().handleHelperHistoryMsgUseTransaction(page).isEmpty());
    EXPECT_EQ(count(QStringLiteral("msg_center")), 30);
    // History pages leave the search text NULL, unlike the live inserts in the first case, which
    // filled it.
    EXPECT_TRUE(column(QStringLiteral("p1"), QStringLiteral("_searchContent")).isNull());

    // The same page again changes nothing.
    sql(QStringLiteral("UPDATE msg_center SET _isRead = 1"));
    // The rows were marked as read just before, so a repeat that replaced them could be noticed by
    // the flag even with the row count still at 30.
    EXPECT_TRUE(store().handleHelperHistoryMsgUseTransaction(page).isEmpty());
    EXPECT_EQ(count(QStringLiteral("msg_center")), 30);
    EXPECT_EQ(count(QStringLiteral("msg_center"), QStringLiteral("_isRead = 1")), 30);

    EXPECT_EQ(store().fetchMaxOrMinHelperMsgIDWithUser(kHelper, QStringLiteral("max")), 30);
    EXPECT_EQ(store().fetchNumOfLocalHelperMsg(kHelper), 30);
    QList<qint64> ids;
    // Both bounds are included and the newest comes first: 30 down to 26 gives five messages.
    for (const AppMessagePtr& m : store().fetchMessageListWithHelper(kHelper, 30, 26)) {
        ids.append(m->msgId.load());
        EXPECT_EQ(m->subUser, kHelper);
    }
    EXPECT_EQ(ids, (QList<qint64>{30, 29, 28, 27, 26}));
    // Here 20 is the number of newest rows passed over: 30 to 11 are skipped, 10 to 1 remain, so
    // the first id is 10.
    EXPECT_EQ(store().fetchHelperMsgListWithUser(kHelper, 20, 0).size(), 10);
    EXPECT_EQ(store().fetchHelperMsgListWithUser(kHelper, 20, 0).first()->msgId.load(), 10);
    EXPECT_TRUE(store().ifContinuousHelperMessageWithUserStartNumNum(kHelper, 0, 20));
    EXPECT_TRUE(store().ifContinuousHelperMessageWithUserFromMsgIDToMsgID(kHelper, 30, 5));
    // Id 5 is the lower end of the range tested above. Removing it turns the same call false, so
    // the end itself has to be stored.
    sql(QStringLiteral("DELETE FROM msg_center WHERE _msgID = 5"));
    EXPECT_FALSE(store().ifContinuousHelperMessageWithUserFromMsgIDToMsgID(kHelper, 30, 5));
    EXPECT_TRUE(store().deleteHelperMessage(fromHelper(QStringLiteral("p6"), 6, {})));
    // 30 rows less id 5, removed by SQL, and id 6, removed by the store, make 28.
    EXPECT_EQ(count(QStringLiteral("msg_center")), 28);
    EXPECT_TRUE(store().getAllHelperImagesWithJid(kHelper).isEmpty());
}

} // namespace
