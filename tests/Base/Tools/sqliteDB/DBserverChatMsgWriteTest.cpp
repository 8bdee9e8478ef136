// ctest-label: store
#include "Base/Tools/Connection/LogCapture.h"
#include "MessageStoreFixture.h"

namespace {

using ChatMsgWriteTest = MessageStoreTest;

// The user is me@q. In the one-to-one chats a row is tied to the peer's account, and in kGroup the
// member id, such as P-a, names the writer.
const QString kAlice = QStringLiteral("alice@q");
const QString kBob = QStringLiteral("bob@q");
const QString kGroup = QStringLiteral("g1@conference.q");

TEST_F(ChatMsgWriteTest, SentMessageGetsTheServersIdTimeAndState)
{
    // A message on its way has a negative id of its own and state 0, since the server has not
    // numbered it yet. Both are stored as they are and replaced when the server's copy arrives.
    auto sending = text(kAlice, QStringLiteral("u1"), -7, QStringLiteral("你好"), true);
    ASSERT_TRUE(store().insertChatMsg(sending));
    EXPECT_EQ(column(QStringLiteral("u1"), QStringLiteral("_msgID")).toLongLong(), -7);
    EXPECT_EQ(column(QStringLiteral("u1"), QStringLiteral("_sndState")).toInt(), 0);
    EXPECT_EQ(column(QStringLiteral("u1"), QStringLiteral("_localMsgId")).toInt(), 0);

    // The server's copy comes from the user's own full JID.
    auto reflected = text(kAlice, QStringLiteral("u1"), 42, QStringLiteral("你好"), true, 2000.25);
    // The part after the "/" names one device. The stored sender has to stay me@q, or later
    // lookups by the plain account would miss the row.
    reflected->fromUser = QStringLiteral("me@q/pc_win");
    // The uuid ties the server's copy to the row: the id goes from -7 to 42, the time to 2000.25
    // and the state from 0 to 1, with no second row.
    EXPECT_TRUE(store().updateMessageID(reflected));
    const QList<QVariantMap> rows = rowsOf(QStringLiteral("u1"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().value(QStringLiteral("_msgID")).toLongLong(), 42);
    EXPECT_DOUBLE_EQ(rows.first().value(QStringLiteral("_date")).toDouble(), 2000.25);
    EXPECT_EQ(rows.first().value(QStringLiteral("_sndState")).toInt(), 1);
    EXPECT_EQ(rows.first().value(QStringLiteral("_fromUser")).toString(), QStringLiteral("me@q"));

    // Ids above 32 bits survive.
    reflected->msgId = 5'000'000'000LL;
    EXPECT_TRUE(store().updateMessageID(reflected));
    EXPECT_EQ(column(QStringLiteral("u1"), QStringLiteral("_msgID")).toLongLong(), 5'000'000'000LL);

    // A uuid that is not stored gives false and adds nothing, so a caller can tell that there was
    // no row to update.
    auto unknown = text(kAlice, QStringLiteral("nope"), 43, QStringLiteral("x"), true);
    EXPECT_FALSE(store().updateMessageID(unknown));
    EXPECT_EQ(count(QStringLiteral("msg_center")), 1);
}

TEST_F(ChatMsgWriteTest, RedeliveryAndResavesUpdateTheirRow)
{
    ASSERT_TRUE(store().insertChatMsg(text(kAlice, QStringLiteral("u2"), 5, QStringLiteral("a"))));
    // Same sender and same uuid mean the same message, so this text replaces the first. The quotes
    // show that values reach the database unharmed.
    auto again = text(kAlice, QStringLiteral("u2"), 5, QStringLiteral("it's \"quoted\""));
    again->bubbleBgSize = QStringLiteral("{120, 40}");
    ASSERT_TRUE(store().insertChatMsg(again));
    const QList<QVariantMap> rows = rowsOf(QStringLiteral("u2"));
    ASSERT_EQ(rows.size(), 1);
    // The body may be stored with its quotes escaped or as they are, and both forms are accepted.
    // The search column must hold the plain text.
    EXPECT_TRUE(rows.first()
                    .value(QStringLiteral("_content"))
                    .toString()
                    .contains(QStringLiteral("it's &quot;quoted&quot;")) ||
                rows.first()
                    .value(QStringLiteral("_content"))
                    .toString()
                    .contains(QStringLiteral("it's \"quoted\"")));
    EXPECT_EQ(rows.first().value(QStringLiteral("_searchContent")).toString(),
              QStringLiteral("it's \"quoted\""));
    EXPECT_EQ(rows.first().value(QStringLiteral("_bubbleBgSize")).toString(),
              QStringLiteral("{120, 40}"));

    // A failed send written again by its sender updates the same row.
    auto sending = text(kAlice, QStringLiteral("u3"), -9, QStringLiteral("b"), true);
    ASSERT_TRUE(store().insertChatMsg(sending));
    // The same record goes through the insert again with state 3 instead of 0. It must change its
    // row, or the chat would show the message twice.
    sending->sndState = AppMessage::Failed;
    ASSERT_TRUE(store().insertChatMsg(sending));
    EXPECT_EQ(rowsOf(QStringLiteral("u3")).size(), 1u);
    EXPECT_EQ(column(QStringLiteral("u3"), QStringLiteral("_sndState")).toInt(), 3);
}

TEST_F(ChatMsgWriteTest, AnotherSenderReusingAnIdCannotOverwrite)
{
    // My message to alice, then a message from alice that carries its id.
    auto mine = text(kAlice, QStringLiteral("u4"), 10, QStringLiteral("mine"), true);
    // The user's message is already acknowledged, so overwriting it would lose a message that was
    // really sent.
    mine->sndState = AppMessage::Sent;
    ASSERT_TRUE(store().insertChatMsg(mine));
    ASSERT_TRUE(
        store().insertChatMsg(text(kAlice, QStringLiteral("u4"), 11, QStringLiteral("forged"))));
    // In a group, one member reusing another member's id.
    ASSERT_TRUE(store().insertChatMsg(
        groupText(kGroup, QStringLiteral("P-a"), QStringLiteral("u5"), 3, QStringLiteral("real"))));
    // Both members write in the same group with the same uuid, so the member id has to take part
    // in finding the row.
    ASSERT_TRUE(store().insertChatMsg(
        groupText(kGroup, QStringLiteral("P-e"), QStringLiteral("u5"), 4, QStringLiteral("fake"))));

    // rowsOf lists the rows in the order they were stored, so index 0 is the user's own message
    // and index 1 the one from alice.
    const QList<QVariantMap> one = rowsOf(QStringLiteral("u4"));
    ASSERT_EQ(one.size(), 2);
    EXPECT_EQ(one.at(0).value(QStringLiteral("_fromUser")).toString(), QStringLiteral("me@q"));
    EXPECT_EQ(one.at(0).value(QStringLiteral("_searchContent")).toString(), QStringLiteral("mine"));
    EXPECT_EQ(one.at(1).value(QStringLiteral("_searchContent")).toString(),
              QStringLiteral("forged"));
    const QList<QVariantMap> group = rowsOf(QStringLiteral("u5"));
    ASSERT_EQ(group.size(), 2);
    EXPECT_EQ(group.at(0).value(QStringLiteral("_searchContent")).toString(),
              QStringLiteral("real"));

    // The true sender's next write touches its own row only.
    ASSERT_TRUE(store().insertChatMsg(groupText(kGroup, QStringLiteral("P-a"), QStringLiteral("u5"),
                                                3, QStringLiteral("edited"))));
    // P-a's second write finds the row of P-a by sender and uuid together; the row of P-e keeps
    // its text.
    const QList<QVariantMap> after = rowsOf(QStringLiteral("u5"));
    ASSERT_EQ(after.size(), 2);
    EXPECT_EQ(after.at(0).value(QStringLiteral("_searchContent")).toString(),
              QStringLiteral("edited"));
    EXPECT_EQ(after.at(1).value(QStringLiteral("_searchContent")).toString(),
              QStringLiteral("fake"));
}

TEST_F(ChatMsgWriteTest, WritesLogNoMessageText)
{
    // The capture has to exist before the first write, or the lines of the insert would be missed.
    LogCapture log;
    ASSERT_TRUE(store().insertChatMsg(
        text(kAlice, QStringLiteral("quiet-1"), 11, QStringLiteral("secret %2 words"))));
    // The second write has the same sender and uuid, so it takes the update path. Both paths log
    // the uuid and id, and neither may log the text.
    ASSERT_TRUE(store().insertChatMsg(
        text(kAlice, QStringLiteral("quiet-1"), 11, QStringLiteral("secret %2 again"))));
    EXPECT_EQ(log.count(QStringLiteral("secret")), 0);
    EXPECT_EQ(log.count(QStringLiteral("insert a message: quiet-1,msgId:11")), 1);
    EXPECT_EQ(log.count(QStringLiteral("update a message: quiet-1,msgId:11")), 1);
}

TEST_F(ChatMsgWriteTest, StoredFileStateIsKeptUnlessTheRecordCarriesOne)
{
    auto offer = file(kAlice, QStringLiteral("f1"), 6, 2, AppMessage::Sent);
    ASSERT_TRUE(store().insertChatMsg(offer));
    // A status of 0 means that the record carries none, so the stored 2 stays. Otherwise a
    // redelivered offer would wipe out the progress of its transfer. The later write with 8 does
    // carry one and replaces it.
    auto plain = file(kAlice, QStringLiteral("f1"), 6, 0, AppMessage::Sent);
    ASSERT_TRUE(store().insertChatMsg(plain));
    EXPECT_EQ(column(QStringLiteral("f1"), QStringLiteral("_fileStatus")).toInt(), 2);
    EXPECT_EQ(column(QStringLiteral("f1"), QStringLiteral("_searchContent")).toString(),
              QStringLiteral("report.pdf"));
    ASSERT_TRUE(store().insertChatMsg(file(kAlice, QStringLiteral("f1"), 6, 8, AppMessage::Sent)));
    EXPECT_EQ(column(QStringLiteral("f1"), QStringLiteral("_fileStatus")).toInt(), 8);
}

TEST_F(ChatMsgWriteTest, ReadFlagAndDeletionStayWithinTheirConversation)
{
    // The same uuid in two conversations is two messages; incoming rows are found by sender.
    ASSERT_TRUE(
        store().insertChatMsg(text(kAlice, QStringLiteral("same"), 1, QStringLiteral("a"))));
    ASSERT_TRUE(store().insertChatMsg(text(kBob, QStringLiteral("same"), 1, QStringLiteral("b"))));
    ASSERT_EQ(rowsOf(QStringLiteral("same")).size(), 2);

    // The record passed in serves to find the row, by peer and uuid; its empty text is not
    // written.
    EXPECT_TRUE(store().setMsgRead(text(kAlice, QStringLiteral("same"), 1, {}), true));
    EXPECT_EQ(count(QStringLiteral("msg_center"), QStringLiteral("_isRead = 1 AND _fromUser = ?"),
                    {kAlice}),
              1);
    // The count without a sender shows that bob's message with the same uuid stayed unread.
    EXPECT_EQ(count(QStringLiteral("msg_center"), QStringLiteral("_isRead = 1")), 1);

    // Deleting works within one conversation as well: bob's row goes and alice's stays.
    EXPECT_TRUE(store().deleteMessage(text(kBob, QStringLiteral("same"), 1, {})));
    const QList<QVariantMap> left = rowsOf(QStringLiteral("same"));
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left.first().value(QStringLiteral("_fromUser")).toString(), kAlice);
}

TEST_F(ChatMsgWriteTest, HistoryPageStoresNewMessagesAndNamesUnknownSenders)
{
    // One sender is known beforehand, so the result can show that known senders are left out.
    store().insertUserInfo(user(QStringLiteral("P-known")));
    auto stored = text(kAlice, QStringLiteral("h1"), -3, QStringLiteral("failed"), true);
    stored->sndState = AppMessage::Failed;
    ASSERT_TRUE(store().insertChatMsg(stored));

    // The page mixes a message that failed here, a uuid given twice, ids out of order, a group
    // message without a sender and a null entry. None of them may stop the others from being
    // stored.
    QList<AppMessagePtr> page = {
        text(kAlice, QStringLiteral("h1"), 1, QStringLiteral("server copy"), true),
        text(kAlice, QStringLiteral("h2"), 3, QStringLiteral("it's")),
        text(kAlice, QStringLiteral("h2"), 3, QStringLiteral("duplicate")),
        text(kAlice, QStringLiteral("h3"), 2, QStringLiteral("out of order")),
        groupText(kGroup, QStringLiteral("P-new"), QStringLiteral("h4"), 1, QStringLiteral("g")),
        groupText(kGroup, QStringLiteral("P-known"), QStringLiteral("h5"), 2, QStringLiteral("g")),
        groupText(kGroup, QString(), QStringLiteral("h6"), 3, QStringLiteral("no sender")),
        nullptr,
    };
    // The size is set on the page's record to show that a history page does not write it: the
    // column is still NULL afterwards.
    page.at(1)->bubbleBgSize = QStringLiteral("{1, 1}");
    const QStringList missing = store().handleHistoryMsgUseTransaction(page);
    // Senders are listed per message and not made unique: h1, both copies of h2 and h3 give alice
    // four times, even though h1 is the user's own message. P-known is stored, and the empty
    // sender and the null entry add nothing.
    EXPECT_EQ(missing, (QStringList{QStringLiteral("alice"), QStringLiteral("alice"),
                                    QStringLiteral("alice"), QStringLiteral("alice"),
                                    QStringLiteral("P-new")}));

    // An own send given up long ago that the page holds is that message, sent: one row.
    EXPECT_EQ(rowsOf(QStringLiteral("h1")).size(), 1u);
    EXPECT_EQ(column(QStringLiteral("h1"), QStringLiteral("_sndState")).toInt(), 1);
    // The failed row had id -3 and state 3. It takes the server's id and counts as sent, while its
    // uuid keeps it a single row.
    EXPECT_EQ(column(QStringLiteral("h1"), QStringLiteral("_msgID")).toLongLong(), 1);
    // Any other stored message stays as it was.
    EXPECT_EQ(rowsOf(QStringLiteral("h2")).size(), 1u);
    // The first copy in the page wins; the second h2 does not overwrite it.
    EXPECT_EQ(column(QStringLiteral("h2"), QStringLiteral("_searchContent")).toString(),
              QStringLiteral("it's"));
    EXPECT_TRUE(column(QStringLiteral("h2"), QStringLiteral("_bubbleBgSize")).isNull());
    EXPECT_EQ(column(QStringLiteral("h3"), QStringLiteral("_sndState")).toInt(), 1);
    // The six rows are h1 to h6, so the message without a sender is stored too.
    EXPECT_EQ(count(QStringLiteral("msg_center")), 6);

    EXPECT_TRUE(store().handleHistoryMsgUseTransaction({}).isEmpty());
}

TEST_F(ChatMsgWriteTest, LoginRepairAndStoppedTransfers)
{
    store().insertChatMsg(text(kAlice, QStringLiteral("s0"), -1, QStringLiteral("stuck"), true));
    // A file caught in the middle of its transfer, with file status 2, needs both its send state
    // and its file status repaired, unlike the text s0.
    store().insertChatMsg(file(kAlice, QStringLiteral("s1"), -2, 2, AppMessage::Sending));
    auto failed = text(kAlice, QStringLiteral("s3"), -3, QStringLiteral("failed"), true);
    failed->sndState = AppMessage::Failed;
    store().insertChatMsg(failed);
    store().insertChatMsg(file(kAlice, QStringLiteral("s4"), 4, 9, AppMessage::Sent));
    store().insertChatMsg(file(kAlice, QStringLiteral("s5"), 5, 4, AppMessage::Sent));
    store().insertChatMsg(file(kAlice, QStringLiteral("s6"), 6, -1, AppMessage::Sent));

    // Left as an earlier version left a message it found sending, and one this process still
    // waits for.
    auto older = text(kAlice, QStringLiteral("sm1"), -7, QStringLiteral("older"), true);
    // Resending is stored as -1. After the repair no row may be left in that state.
    older->sndState = AppMessage::Resending;
    store().insertChatMsg(older);
    store().insertChatMsg(text(kAlice, QStringLiteral("live"), -8, QStringLiteral("live"), true));

    // The list names the messages this process still waits for. They stay at 0, while the other
    // rows in state 0 or -1 become 3, failed. Failed and sent rows stay as they are.
    store().amendChatMsgSendState({QStringLiteral("live")});
    EXPECT_EQ(count(QStringLiteral("msg_center"), QStringLiteral("_sndState = -1")), 0);
    EXPECT_EQ(count(QStringLiteral("msg_center"), QStringLiteral("_sndState = 0")), 1);
    EXPECT_EQ(column(QStringLiteral("live"), QStringLiteral("_sndState")).toInt(), 0);
    EXPECT_EQ(column(QStringLiteral("s0"), QStringLiteral("_sndState")).toInt(), 3);
    EXPECT_EQ(column(QStringLiteral("s0"), QStringLiteral("_fileStatus")).toInt(), 0);
    EXPECT_EQ(column(QStringLiteral("sm1"), QStringLiteral("_sndState")).toInt(), 3);
    EXPECT_EQ(column(QStringLiteral("s1"), QStringLiteral("_sndState")).toInt(), 3);
    // The interrupted file goes from file status 2 to 7, while the text message s0 keeps its 0.
    EXPECT_EQ(column(QStringLiteral("s1"), QStringLiteral("_fileStatus")).toInt(), 7);
    EXPECT_EQ(column(QStringLiteral("s3"), QStringLiteral("_sndState")).toInt(), 3);
    EXPECT_EQ(column(QStringLiteral("s4"), QStringLiteral("_sndState")).toInt(), 1);

    // The argument is the status to write. It replaces 9 in s4 and -1 in s6, while 4, 7 and 0
    // stay. It runs after the repair, so s1 is already at 7 and is not changed again.
    store().changeFileStatueStop(6);
    EXPECT_EQ(column(QStringLiteral("s4"), QStringLiteral("_fileStatus")).toInt(), 6);
    EXPECT_EQ(column(QStringLiteral("s6"), QStringLiteral("_fileStatus")).toInt(), 6);
    EXPECT_EQ(column(QStringLiteral("s5"), QStringLiteral("_fileStatus")).toInt(), 4);
    EXPECT_EQ(column(QStringLiteral("s1"), QStringLiteral("_fileStatus")).toInt(), 7);
    EXPECT_EQ(column(QStringLiteral("s0"), QStringLiteral("_fileStatus")).toInt(), 0);
}

TEST_F(ChatMsgWriteTest, BodyRewriteAndTheOtherColumnWrites)
{
    auto message = text(kAlice, QStringLiteral("v1"), 8, QStringLiteral("first"));
    ASSERT_TRUE(store().insertChatMsg(message));
    // The record in memory is changed first and then written back, so the stored body must show
    // the added text.
    message->appendText(QStringLiteral("second"));
    EXPECT_TRUE(store().updateVoiceTimeUseTransaction({message}));
    EXPECT_TRUE(column(QStringLiteral("v1"), QStringLiteral("_content"))
                    .toString()
                    .contains(QStringLiteral("second")));

    auto mine = file(kAlice, QStringLiteral("v2"), 9, 1, AppMessage::Sent);
    ASSERT_TRUE(store().insertChatMsg(mine));
    // The status is set on the record, and updateFileStatue takes it from there to the row.
    mine->setFileStatus(3);
    EXPECT_TRUE(store().updateFileStatue(mine));
    EXPECT_EQ(column(QStringLiteral("v2"), QStringLiteral("_fileStatus")).toInt(), 3);

    auto mention =
        groupText(kGroup, QStringLiteral("P-a"), QStringLiteral("v3"), 1, QStringLiteral("@"));
    ASSERT_TRUE(store().insertChatMsg(mention));
    // The flag for a mention is set directly in the table, as the message was stored before as a
    // plain group text. Marking the group as read must then reach this row.
    sql(QStringLiteral("UPDATE msg_center SET _isHasAt = 1 WHERE _msgUuid = 'v3'"));
    store().setHasReadByGroupId(kGroup);
    EXPECT_EQ(column(QStringLiteral("v3"), QStringLiteral("_isRead")).toInt(), 1);
}

TEST_F(ChatMsgWriteTest, MeasuredBubbleSizeIsWrittenAloneToItsOwnRow)
{
    // The list holds the record as it was read, sending; the server's copy arrives meanwhile.
    auto held = text(kAlice, QStringLiteral("b1"), -3, QStringLiteral("mine"), true);
    ASSERT_TRUE(store().insertChatMsg(held));
    // From here on the held record is out of date: it still says id -3 and sending, while the row
    // has id 77 and state 1.
    auto reflected = text(kAlice, QStringLiteral("b1"), 77, QStringLiteral("mine"), true);
    ASSERT_TRUE(store().updateMessageID(reflected));
    // Alice's message that reuses the id is another row.
    ASSERT_TRUE(store().insertChatMsg(text(kAlice, QStringLiteral("b1"), 78, QStringLiteral("x"))));

    held->bubbleBgSize = QStringLiteral("{200, 48}");
    // Just the size may be written. Saving the whole held record would put the row back to id -3
    // and sending, and the row would lose what the server said.
    EXPECT_TRUE(store().updateBubbleSize(kAlice, *DBserver::appMessageToTableIem(held)));
    const QList<QVariantMap> rows = rowsOf(QStringLiteral("b1"));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].value(QStringLiteral("_bubbleBgSize")).toString(),
              QStringLiteral("{200, 48}"));
    EXPECT_EQ(rows[0].value(QStringLiteral("_sndState")).toInt(), 1);
    EXPECT_EQ(rows[0].value(QStringLiteral("_msgID")).toLongLong(), 77);
    // Alice's row has the same uuid in the same conversation, so the uuid and the peer are not
    // enough to find the right row; the sender has to match as well.
    EXPECT_TRUE(rows[1].value(QStringLiteral("_bubbleBgSize")).toString().isEmpty());

    // A message the store does not hold gets no row.
    auto unstored = text(kAlice, QStringLiteral("b2"), 5, QStringLiteral("y"));
    unstored->bubbleBgSize = QStringLiteral("{10, 10}");
    // Finding no row is not an error: the call returns true, and it must not create a row for a
    // message that was not stored.
    EXPECT_TRUE(store().updateBubbleSize(kAlice, *DBserver::appMessageToTableIem(unstored)));
    EXPECT_TRUE(rowsOf(QStringLiteral("b2")).isEmpty());
}

TEST_F(ChatMsgWriteTest, WithoutADatabaseNothingIsWritten)
{
    // Closing comes first, so the calls below run without a database. They have to return false or
    // an empty list, and the repair, which has no result to check, must simply return.
    store().closeDB();
    auto message = text(kAlice, QStringLiteral("n1"), 1, QStringLiteral("x"));
    EXPECT_FALSE(store().insertChatMsg(message));
    EXPECT_FALSE(store().updateMessageID(message));
    EXPECT_FALSE(store().deleteMessage(message));
    EXPECT_TRUE(store().handleHistoryMsgUseTransaction({message}).isEmpty());
    store().amendChatMsgSendState();
    EXPECT_FALSE(store().insertChatMsg(nullptr));
    // A null message converts to null, so a caller that dereferences the result has to make sure
    // the message exists.
    EXPECT_EQ(DBserver::appMessageToTableIem(nullptr), nullptr);
}

} // namespace
