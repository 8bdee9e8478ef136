// ctest-label: store
#include "MessageStoreFixture.h"
#include "support/TestSupport.h"

namespace {

using ChatMsgPagesTest = MessageStoreTest;

// The user's own account in these tests is me@q. These two are peers, and each one's messages form
// a separate conversation in the store.
const QString kAlice = QStringLiteral("alice@q");
const QString kBob = QStringLiteral("bob@q");

// Reduces a page to its ids in page order, so that one EXPECT_EQ compares content, length and
// order together.
QList<qint64> idsOf(const QList<AppMessagePtr>& messages)
{
    QList<qint64> ids;
    for (const AppMessagePtr& m : messages)
        ids.append(m->msgId.load());
    return ids;
}

// Both ends are included and the direction follows the arguments: range(50, 41) gives the ten ids
// 50 down to 41, as a newest-first page has them. Equal ends give one id, so the result is never
// empty.
QList<qint64> range(qint64 from, qint64 to)
{
    QList<qint64> ids;
    // from and to stay fixed, so the direction chosen in the first round holds for the whole loop.
    // For from 4 and to 1 the step is -1 and the loop ends once i is 0.
    for (qint64 i = from; from <= to ? i <= to : i >= to; i += from <= to ? 1 : -1)
        ids.append(i);
    return ids;
}

// Received messages of alice with the given ids, alternating with messages the user sent.
void storeIds(const QList<qint64>& ids, qint64 sndState = AppMessage::Sent)
{
    for (const qint64 id : ids) {
        // Even ids are messages the user sent and odd ids are received ones, so a run of ids is
        // complete only when both sides of the conversation are merged. The uuid is "a" plus the
        // id, which later SQL uses to pick single rows.
        auto m = MessageStoreTest::text(kAlice, QStringLiteral("a%1").arg(id), id,
                                        QStringLiteral("m%1").arg(id), id % 2 == 0);
        // The state is set on both sides, because the continuity checks skip messages that were
        // not acknowledged and the even ids have to count.
        m->sndState = sndState;
        // A failed ASSERT leaves just this helper, not the test that called it, and it needs a
        // function returning void. A test that calls it goes on with fewer rows.
        ASSERT_TRUE(DBserver::sharedInstance().insertChatMsg(m));
    }
}

TEST_F(ChatMsgPagesTest, ContinuityOfStoredIds)
{
    // The check reads 20 rows from the offset, newest first. A full page must have no gap, and a
    // shorter page must also end at id 1. With 1 to 30 and 40 to 45 stored, offset 6 skips 45 to
    // 40 and reads 30 to 11, which is a run, while offset 0 reads 45 to 40 and then 30 to 17.
    const struct
    {
        const char* name;
        QList<qint64> ids;
        int offset;
        bool continuous;
    } cases[] = {
        {"short page reaching id 1", range(1, 5), 0, true},
        {"short page not reaching id 1", range(2, 6), 0, false},
        {"full run", range(31, 50), 0, true},
        {"gap in a full page", range(31, 49) + QList<qint64>{51}, 0, false},
        {"empty conversation", {}, 0, true},
        {"run below a gap", range(1, 30) + range(40, 45), 6, true},
        {"page across a gap", range(1, 30) + range(40, 45), 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases reuse the same uuids and overlapping ids, so rows left by an earlier case
        // would change the next one's answer.
        sql(QStringLiteral("DELETE FROM msg_center"));
        storeIds(c.ids);
        EXPECT_EQ(store().ifContinuousMessageWithUserStartNumNum(kAlice, c.offset, 20),
                  c.continuous);
    }

    // Unacknowledged messages neither break nor make a run.
    sql(QStringLiteral("DELETE FROM msg_center"));
    storeIds(range(1, 5));
    for (const qint64 state :
         {qint64(AppMessage::Sending), qint64(AppMessage::Failed), qint64(AppMessage::Resending)}) {
        // The states give three different uuids and three different negative ids, so none of these
        // inserts lands on another's row.
        auto pending = text(kAlice, QStringLiteral("p%1").arg(state), -10 + state,
                            QStringLiteral("pending"), true, 5000);
        pending->sndState = state;
        store().insertChatMsg(pending);
    }
    // The page holds eight rows, three of them with negative ids. The run is judged on ids 5 to 1,
    // which reach the first message.
    EXPECT_TRUE(store().ifContinuousMessageWithUserStartNumNum(kAlice, 0, 20));
    // The count takes in just the five acknowledged messages, while the page below also shows the
    // three pending ones. The two numbers therefore differ for the same conversation.
    EXPECT_EQ(store().fetchNumOfLocalMsg(kAlice), 5);
    EXPECT_EQ(store().fetchMessageListWithUserStartNumNumShowArea(kAlice, 0, 20, 0).size(), 8);

    // Ranges: ids 41 to 50 of a run of 60, and the helper form that must reach the lower id.
    sql(QStringLiteral("DELETE FROM msg_center"));
    storeIds(range(1, 60));
    // The higher id comes first in the arguments, both bounds belong to the result, and the page
    // is ordered newest first.
    EXPECT_EQ(idsOf(store().fetchMessageListWithUserFromMsgIDToMsgIDShowArea(kAlice, 50, 41, 0)),
              range(50, 41));
    EXPECT_TRUE(store().ifContinuousMessageWithUserFromMsgIDToMsgID(kAlice, 60, 30));
    // Ids 10 to 5 are all stored and the answer is still false, while 10 down to 1 gives true. A
    // short range without gaps is not enough for this method, unlike hasEveryMessageBetween, which
    // accepts any complete range.
    EXPECT_FALSE(store().ifContinuousMessageWithUserFromMsgIDToMsgID(kAlice, 10, 5));
    EXPECT_TRUE(store().ifContinuousMessageWithUserFromMsgIDToMsgID(kAlice, 10, 1));

    // With the table gone the queries fail. A failed read has to answer "not continuous", whereas
    // the empty conversation above is continuous, so a caller must not take an error for a
    // finished history. Nothing can be stored after this step, so it comes last.
    sql(QStringLiteral("DROP TABLE msg_center"));
    EXPECT_FALSE(store().ifContinuousMessageWithUserStartNumNum(kAlice, 0, 20));
    EXPECT_FALSE(store().ifContinuousMessageWithUserFromMsgIDToMsgID(kAlice, 10, 1));
    EXPECT_TRUE(store().fetchMessageListWithUserStartNumNumShowArea(kAlice, 0, 20, 0).isEmpty());
    EXPECT_EQ(store().fetchNumOfLocalMsg(kAlice), 0);
}

// The test the chat pages make before reading an older page: every id of the range stored.
TEST_F(ChatMsgPagesTest, EveryIdOfARangeStored)
{
    // Ids 10 and 11 are left out, and they are the gap that the ranges below touch from either
    // side.
    storeIds(range(1, 9) + range(12, 30));
    // A second copy of 5 and an unacknowledged row carrying id 10 fill nothing.
    auto copy = text(kAlice, QStringLiteral("copy5"), 5, QStringLiteral("m5"), false);
    ASSERT_TRUE(store().insertChatMsg(copy));
    // With the copy of 5, this row makes plain row counting give wrong answers. The range 5 to 11
    // spans seven ids and holds seven rows: 5 to 9, the copy and this one. The range 1 to 20
    // likewise holds 18 real ids plus these two rows. Distinct acknowledged ids have to be counted
    // instead.
    auto failed = text(kAlice, QStringLiteral("failed10"), 10, QStringLiteral("m10"), true);
    failed->sndState = AppMessage::Failed;
    ASSERT_TRUE(store().insertChatMsg(failed));
    const struct
    {
        const char* name;
        qint64 lower;
        qint64 upper;
        bool complete;
    } cases[] = {
        {"run from the first message", 1, 9, true},
        {"run above the gap", 12, 30, true},
        {"range across the gap", 1, 20, false},
        {"range ending in the gap", 5, 11, false},
        {"range only in the gap", 10, 11, false},
        {"range above the newest", 25, 31, false},
        {"empty range", 8, 7, true},
        {"one stored id", 30, 30, true},
    };
    // A lower bound above the upper one asks for nothing and is complete, as in 8 to 7. A range
    // that goes past the newest stored id, as 25 to 31 does, is incomplete.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(store().hasEveryMessageBetween(kAlice, c.lower, c.upper), c.complete);
    }
    // Id 1 is stored for alice, but ids count per conversation, so it does not fill the range for
    // bob.
    EXPECT_FALSE(store().hasEveryMessageBetween(kBob, 1, 1));
    // A failed query has to read as incomplete, even for the range 1 to 9 that was complete a
    // moment ago.
    sql(QStringLiteral("DROP TABLE msg_center"));
    EXPECT_FALSE(store().hasEveryMessageBetween(kAlice, 1, 9));
}

TEST_F(ChatMsgPagesTest, PagesFollowTheHistoryOrderAtAnyDepth)
{
    // 95 messages; every fifth pair shares its time, so the id decides between them.
    for (qint64 id = 1; id <= 95; ++id) {
        // Id 5 gets 1004, the same time as id 4, and id 10 shares 1009 with id 9. With the id as
        // second sort key the history still runs strictly from 95 down to 1.
        const double date = id % 5 == 0 ? 1000.0 + double(id - 1) : 1000.0 + double(id);
        store().insertChatMsg(text(kAlice, QStringLiteral("o%1").arg(id), id, QStringLiteral("x"),
                                   id % 3 == 0, date));
    }
    // Another conversation and a message to oneself do not mix in.
    store().insertChatMsg(text(kBob, QStringLiteral("b1"), 1, QStringLiteral("bob")));
    // Reads from area 0 and returns ids, so that the expected pages below can be written as plain
    // ranges.
    const auto pageAt = [&](qint64 offset, int num) {
        return idsOf(store().fetchMessageListWithUserStartNumNumShowArea(kAlice, offset, num, 0));
    };

    // Read page after page as the chat page does, with its continuity checks in between.
    for (qint64 offset = 0; offset < 100; offset += 20) {
        SCOPED_TRACE(offset);
        // Offset 0 gives 95 to 76. At offset 80 the lower end would be -4, so qMax stops it at 1
        // and the last page is the 15 ids from 15 to 1.
        const QList<qint64> expected = range(95 - offset, qMax<qint64>(1, 76 - offset));
        EXPECT_EQ(pageAt(offset, 20), expected);
        // The answer is not looked at; the call is here to show that a check between two pages
        // does not disturb the next one. It starts at the last row of the page just read: for
        // offset 0 that is position 19, id 76, and 21 rows from there cover the join with the next
        // page.
        store().ifContinuousMessageWithUserStartNumNum(kAlice, int(offset + 19), 21);
    }
    // A write between two pages, a cold deep page and a page continued from it.
    store().insertChatMsg(text(kAlice, QStringLiteral("new"), 96, QStringLiteral("new")));
    // With 96 as the newest message, position p holds id 96 - p. Offset 37 therefore starts at 59,
    // and offset 47 goes on at 49, right where this page ends.
    EXPECT_EQ(pageAt(37, 10), range(59, 50));
    EXPECT_EQ(pageAt(47, 10), range(49, 40));
    // A page size of 0 gives 20 rows, not an empty page.
    EXPECT_EQ(pageAt(0, 0).size(), 20);
    EXPECT_EQ(pageAt(0, 0).first(), 96);
    EXPECT_TRUE(pageAt(200, 20).isEmpty());

    // Chat records carry their sender's account as the writer.
    sql(QStringLiteral("UPDATE msg_center SET _subUser = 'someone' WHERE _msgUuid = 'o95'"));
    // After the insert of 96, position 1 holds o95, the row just changed. The record has to name
    // alice, the part of her account before the "@", and not the text written to the column.
    const QList<AppMessagePtr> first =
        store().fetchMessageListWithUserStartNumNumShowArea(kAlice, 1, 1, 0);
    // first() on an empty list is not allowed, so the test must stop here if the page came back
    // empty.
    ASSERT_EQ(first.size(), 1);
    EXPECT_EQ(first.first()->subUser, QStringLiteral("alice"));
}

TEST_F(ChatMsgPagesTest, ColdPagesAtAnyDepthMatchTheirPositions)
{
    // File offers and a message to oneself between the conversation's messages, times shared by
    // several rows and a time stored as text: a page starts at its position in its area whether
    // or not the page before it was read.
    for (qint64 id = 1; id <= 60; ++id) {
        // id / 3 is an integer division, so ids 3, 4 and 5 all get the time 1001 and pages of six
        // often begin inside a group of equal times.
        auto m = text(kAlice, QStringLiteral("c%1").arg(id), id, QStringLiteral("x"), id % 2 == 0,
                      1000.0 + double(id / 3));
        // Ids 7, 14 and so on up to 56 go to the file area. These eight rows must not count
        // towards positions in area 0.
        if (id % 7 == 0)
            m->msgShowArea = 1;
        ASSERT_TRUE(store().insertChatMsg(m));
    }
    // With alice as both sender and receiver, this row matches the sent and the received side of
    // the conversation. It must still take up one position, not two.
    auto self = text(kAlice, QStringLiteral("self"), 61, QStringLiteral("x"));
    self->toUser = kAlice;
    ASSERT_TRUE(store().insertChatMsg(self));
    // SQLite sorts text after all numbers, so in descending order this row comes first. A page
    // that continues from a row's time has to cope with such a value too.
    sql(QStringLiteral("UPDATE msg_center SET _date = 'late' WHERE _msgUuid = 'c31'"));
    // The row id settles the order of rows equal in time and message id, so each row has exactly
    // one position.
    const QString order = QStringLiteral(" ORDER BY _date DESC, _msgID DESC, _id DESC");
    // Lists the conversation with one plain query, independent of the store's paging, to serve as
    // the expected order. The condition selects the area, and ?1 is bound once for both columns.
    const auto reference = [&](const QString& condition) {
        QList<qint64> ids;
        for (const QVariantMap& row :
             sql(QStringLiteral("SELECT _msgID FROM msg_center WHERE (_fromUser = ?1 OR _toUser "
                                "= ?1) AND (") +
                     condition + u')' + order,
                 {kAlice}))
            ids.append(row.value(QStringLiteral("_msgID")).toLongLong());
        return ids;
    };
    // IS NOT also keeps rows whose area is NULL, which a plain <> would drop. The list has 53
    // entries: 60 messages less the eight in the file area, plus the one to oneself.
    const QList<qint64> messages = reference(QStringLiteral("_msgShowArea IS NOT 1"));
    ASSERT_GT(messages.size(), 40);
    // From the deepest page up no page is read after the one before it; then page after page.
    for (qint64 offset = messages.size() + 2; offset >= 0; --offset) {
        SCOPED_TRACE(offset);
        // Each page starts one row above the one read before it, so it cannot go on from where
        // that page ended. The first offsets lie past the end, where mid() gives an empty list, as
        // the store must.
        EXPECT_EQ(idsOf(store().fetchMessageListWithUserStartNumNumShowArea(kAlice, offset, 6, 0)),
                  messages.mid(offset, 6));
    }
    // Now each page begins where the last one ended. With 53 messages the page at offset 48 is
    // short and holds five.
    for (qint64 offset = 0; offset < messages.size(); offset += 6) {
        SCOPED_TRACE(offset);
        EXPECT_EQ(idsOf(store().fetchMessageListWithUserStartNumNumShowArea(kAlice, offset, 6, 0)),
                  messages.mid(offset, 6));
    }
    EXPECT_EQ(idsOf(store().fetchMessageListWithUserStartNumNumShowArea(kAlice, 0, 20, 1)),
              reference(QStringLiteral("_msgShowArea = 1")));
}

TEST_F(ChatMsgPagesTest, RowsWithoutIdOrTimeKeepPagesAndContinuityRight)
{
    // Rows that older versions left without an id or a time, on the sent and on the received
    // side: such a conversation is read by position, page after page as the chat page does.
    const struct
    {
        // Position decides which page a damaged row affects. Without its time, a15 sorts last, so
        // the order is 45 to 16, 14 to 1, then 15. The page at offset 0 stays whole, offset 19
        // meets the gap between 16 and 14, and offset 39 ends in 15 instead of 1. A missing id
        // breaks the run for the received a45 but not for the sent a30.
        const char* name;
        const char* update;
        QList<bool> continuous; // at offsets 0, 19, 39 (21 rows each from 19 on)
    } cases[] = {
        {"complete", "", {true, true, true}},
        {"sent without id",
         "UPDATE msg_center SET _msgID = NULL WHERE _msgUuid = 'a30'",
         {true, true, true}},
        {"received without id",
         "UPDATE msg_center SET _msgID = NULL WHERE _msgUuid = 'a45'",
         {false, true, true}},
        {"received without time",
         "UPDATE msg_center SET _date = NULL WHERE _msgUuid = 'a15'",
         {true, false, false}},
        {"sent without time",
         "UPDATE msg_center SET _date = NULL WHERE _msgUuid = 'a16'",
         {true, false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sql(QStringLiteral("DELETE FROM msg_center"));
        storeIds(range(1, 45));
        if (*c.update)
            sql(QString::fromUtf8(c.update));
        // No account is needed in this query, since the table holds just alice's rows. A NULL id
        // reads as 0 here, and the paged records must show the same.
        QList<qint64> expected;
        for (const QVariantMap& row :
             sql(QStringLiteral("SELECT _msgID FROM msg_center ORDER BY _date DESC, _msgID DESC, "
                                "_id DESC")))
            expected.append(row.value(QStringLiteral("_msgID")).toLongLong());
        QList<qint64> paged;
        QList<bool> continuous;
        for (int offset = 0; offset < 60; offset += 20) {
            paged +=
                idsOf(store().fetchMessageListWithUserStartNumNumShowArea(kAlice, offset, 20, 0));
            // The later checks begin one row early and read 21, so that they include the last row
            // of the page before and cover the join between the two.
            continuous.append(
                offset == 0
                    ? store().ifContinuousMessageWithUserStartNumNum(kAlice, 0, 20)
                    : store().ifContinuousMessageWithUserStartNumNum(kAlice, offset - 1, 21));
        }
        EXPECT_EQ(paged, expected);
        EXPECT_EQ(continuous, c.continuous);
    }
}

TEST_F(ChatMsgPagesTest, FileAreaLookupsAndBounds)
{
    storeIds(range(1, 4));
    // The helper's record is turned round by the next two lines, so that alice is the sender and
    // the user the receiver. The last part of the test turns it back for a sent file.
    auto offer = file(kAlice, QStringLiteral("offer"), 5, -1, AppMessage::Sent);
    offer->fromUser = kAlice;
    offer->toUser = QStringLiteral("me@q");
    offer->msgShowArea = 1;
    store().insertChatMsg(offer);

    EXPECT_EQ(idsOf(store().fetchMessageListWithUserStartNumNumShowArea(kAlice, 0, 20, 1)),
              QList<qint64>{5});
    EXPECT_EQ(idsOf(store().fetchMessageListWithUserStartNumNumShowArea(kAlice, 0, 20, 0)),
              range(4, 1));
    // Reading the whole conversation ignores the area: four messages and one file offer.
    EXPECT_EQ(store().fetchAllMessagesWithWithUser(kAlice).size(), 5);

    // The highest id comes from the file offer, so the bounds cover both areas.
    EXPECT_EQ(store().fetchMaxOrMinMsgIDWithUser(kAlice, QStringLiteral("max")), 5);
    EXPECT_EQ(store().fetchMaxOrMinMsgIDWithUser(kAlice, QStringLiteral("min")), 1);
    // The keyword is compared with its case, and an unknown one gives 0, the same answer as for a
    // conversation without messages.
    EXPECT_EQ(store().fetchMaxOrMinMsgIDWithUser(kAlice, QStringLiteral("MAX")), 0);
    EXPECT_EQ(store().fetchMaxOrMinMsgIDWithUser(kBob, QStringLiteral("max")), 0);
    auto pending = text(kBob, QStringLiteral("pb"), -4, QStringLiteral("x"), true);
    store().insertChatMsg(pending);
    // The sole row for bob has id -4, and the minimum stays 0: an id of a message still being sent
    // is no bound of the history.
    EXPECT_EQ(store().fetchMaxOrMinMsgIDWithUser(kBob, QStringLiteral("min")), 0);

    ASSERT_NE(store().fetchMessageWithUser(kAlice, 3), nullptr);
    EXPECT_EQ(store().fetchMessageWithUser(kAlice, 3)->msgUuid, QStringLiteral("a3"));
    EXPECT_EQ(store().fetchMessageWithUser(kBob, 3), nullptr);
    ASSERT_NE(store().getMsgWithMsgUuid(QStringLiteral("pb")), nullptr);
    EXPECT_EQ(store().getMsgWithMsgUuid(QStringLiteral("pb"))->toUser, kBob);
    // A uuid is looked up in all conversations unless an account is given; then a message of
    // another conversation is not found.
    EXPECT_EQ(store().getMsgWithMsgUuid(QStringLiteral("pb"), kAlice), nullptr);
    ASSERT_NE(store().getMsgWithMsgUuid(QStringLiteral("pb"), kBob), nullptr);
    EXPECT_EQ(store().getMessageWithMessageID(5)->msgUuid, QStringLiteral("offer"));

    // The record passed in just names the message by conversation and uuid, so its text can stay
    // empty.
    EXPECT_TRUE(store().isMessageInDBServer(text(kAlice, QStringLiteral("a3"), 3, {})));
    EXPECT_FALSE(store().isMessageInDBServer(text(kBob, QStringLiteral("a3"), 3, {})));

    // The same object is stored again under a new uuid and with the user as sender, which makes it
    // a second row and leaves the received offer in place.
    offer->fileSid = QStringLiteral("sid42");
    offer->fromUser = QStringLiteral("me@q");
    offer->toUser = kAlice;
    offer->msgUuid = QStringLiteral("sent-file");
    offer->subUser = QStringLiteral("P-me");
    store().insertChatMsg(offer);
    EXPECT_TRUE(store().isMeSendWithMsg(offer));
    // The quote must reach the database as part of the value. It then matches no stored file, and
    // the answer is false.
    offer->fileSid = QStringLiteral("sid'42");
    EXPECT_FALSE(store().isMeSendWithMsg(offer));
}

TEST_F(ChatMsgPagesTest, SearchMatchesTextLiterally)
{
    // "%" and "_" are wildcards in an SQL LIKE pattern. Unescaped, "%" would find all of these
    // texts and "_" would too, so each has a near twin that must not be found.
    const QStringList texts = {QStringLiteral("100% sure"),   QStringLiteral("100 sure"),
                               QStringLiteral("a_b"),         QStringLiteral("axb"),
                               QStringLiteral("back\\slash"), QStringLiteral("it's"),
                               QStringLiteral("Hello 你好")};
    qint64 id = 0;
    for (const QString& t : texts) {
        ++id;
        store().insertChatMsg(text(kAlice, QStringLiteral("s%1").arg(id), id, t));
    }
    // This text holds a "%" as well, but it was not acknowledged, so the search for "%" must leave
    // it out.
    auto unsent = text(kAlice, QStringLiteral("unsent"), -1, QStringLiteral("100% unsent"), true);
    store().insertChatMsg(unsent);
    store().insertChatMsg(file(kAlice, QStringLiteral("f"), ++id, 4, AppMessage::Sent));

    const auto found = [&](const QString& needle) {
        QStringList out;
        for (const AppMessagePtr& m : store().getSearchResultWithJid(kAlice, needle, 0))
            out.append(m->searchContent());
        return out;
    };
    EXPECT_EQ(found(QStringLiteral("%")), QStringList{QStringLiteral("100% sure")});
    EXPECT_EQ(found(QStringLiteral("_")), QStringList{QStringLiteral("a_b")});
    EXPECT_EQ(found(QStringLiteral("\\")), QStringList{QStringLiteral("back\\slash")});
    EXPECT_EQ(found(QStringLiteral("'")), QStringList{QStringLiteral("it's")});
    EXPECT_EQ(found(QStringLiteral("hello")), QStringList{QStringLiteral("Hello 你好")});
    EXPECT_EQ(found(QStringLiteral("你")), QStringList{QStringLiteral("Hello 你好")});

    // This overload takes the content type first: 3 finds the file by its name, while 1 finds no
    // text message with that word.
    EXPECT_EQ(store().getSearchResultWithJid(kAlice, 3, QStringLiteral("report"), 0).size(), 1);
    EXPECT_EQ(store().getSearchResultWithJid(kAlice, 1, QStringLiteral("report"), 0).size(), 0);
    EXPECT_EQ(store().getAllTypeMsgWithJid(kAlice, 3, 0).size(), 1);
}

TEST_F(ChatMsgPagesTest, SearchPagesAndImageList)
{
    for (qint64 id = 1; id <= 25; ++id)
        store().insertChatMsg(
            text(kAlice, QStringLiteral("t%1").arg(id), id, QStringLiteral("word")));
    // Results run from oldest to newest, 20 to a page, so page 1 holds the remaining five.
    EXPECT_EQ(idsOf(store().getSearchResultWithJid(kAlice, QStringLiteral("word"), 0)),
              range(1, 20));
    EXPECT_EQ(idsOf(store().getSearchResultWithJid(kAlice, QStringLiteral("word"), 1)),
              range(21, 25));
    // The search limited to one type does not stop at 20: its page 0 holds all 25 messages.
    EXPECT_EQ(store().getSearchResultWithJid(kAlice, 1, QStringLiteral("word"), 0).size(), 25);
    EXPECT_EQ(idsOf(store().getAllTypeMsgWithJid(kAlice, 1, 1)), range(21, 25));
    EXPECT_EQ(store().getAllTypeMsgWithJid(kAlice, 1).size(), 25);
    // The bounds differ: below 4 leaves out 4 itself, while above 23 includes 23.
    EXPECT_EQ(idsOf(store().getBelowMessageWithJid(kAlice, 4, 1, 0)), range(1, 3));
    EXPECT_EQ(idsOf(store().getAboveMessageWithJid(kAlice, qint64(23), 1, 0)), range(23, 25));
    // A floating point argument is a time, not an id; 1024.0 selects messages 24 and 25.
    EXPECT_EQ(idsOf(store().getAboveMessageWithJid(kAlice, 1024.0, 0)), range(24, 25));

    // t2 is written before t1, so the expected order a, b, c has to come from the messages and not
    // from the order of the writes. t3 gets content type 3, and its picture must not be listed.
    sql(QStringLiteral("UPDATE msg_center SET _imgList = 'b.png,c.png' WHERE _msgUuid = 't2'"));
    sql(QStringLiteral("UPDATE msg_center SET _imgList = 'a.png' WHERE _msgUuid = 't1'"));
    sql(QStringLiteral("UPDATE msg_center SET _imgList = 'x.png', _contentType = 3 WHERE "
                       "_msgUuid = 't3'"));
    EXPECT_EQ(
        store().getAllImagesWithJid(kAlice),
        (QStringList{QStringLiteral("a.png"), QStringLiteral("b.png"), QStringLiteral("c.png")}));
}

TEST_F(ChatMsgPagesTest, PictureNamesHoldingACommaKeepTheListWhole)
{
    // The cached name comes from the peer's address and may hold a ",".
    AppCenter& center = AppCenter::sharedInstance();
    const QString savedFolder = center.accountSavePath();
    // A shared_ptr runs its deleter even for a null pointer, so the shared folder setting is put
    // back at the end of the test and also when an ASSERT leaves it early.
    const std::shared_ptr<void> restore(nullptr,
                                        [&](void*) { center.setAccountSavePath(savedFolder); });
    center.setAccountSavePath(TestSupport::freshDir(QStringLiteral("pictures")));
    auto pictures = text(kAlice, QStringLiteral("p1"), 1, QStringLiteral("看"));
    pictures->appendImageWithUrl(QStringLiteral("http://f/d?x&srcFileId=A,B&srcPicSize=2"));
    pictures->appendImageWithUrl(QStringLiteral("http://f/d?x&srcFileId=C&srcPicSize=2"));
    ASSERT_TRUE(store().insertChatMsg(pictures));
    // The paths depend on the account folder, so they are built after it was changed. Splitting a
    // joined list at each "," would give three pieces here instead of these two paths.
    const QStringList expected{
        center.fileLocalPath(QStringLiteral("A,B.jpg"), QStringLiteral("ChatImages")),
        center.fileLocalPath(QStringLiteral("C.jpg"), QStringLiteral("ChatImages"))};
    ASSERT_EQ(expected.size(), 2);
    EXPECT_FALSE(expected.first().isEmpty());
    EXPECT_EQ(store().getAllImagesWithJid(kAlice), expected);
    // Read back from its row, the record gives the same list.
    const auto row = std::dynamic_pointer_cast<NBMessageMixMsg>(
        store().getMsgWithMsgUuid(QStringLiteral("p1"), kAlice));
    // The cast gives null if the row was read back as another kind of message, and the next line
    // would then use a null pointer.
    ASSERT_TRUE(row);
    EXPECT_EQ(NBMessageMixMsg::splitImagePaths(row->imgList()), expected);
    // Names without a "," are stored joined, as before.
    EXPECT_EQ(NBMessageMixMsg::joinImagePaths({QStringLiteral("/a.jpg"), QStringLiteral("/b.jpg")}),
              QStringLiteral("/a.jpg,/b.jpg"));
}

} // namespace
