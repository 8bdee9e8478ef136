// ctest-label: store
#include "Base/Model/MsgUserUnionObject.h"
#include "Base/Model/NBNotifyMsg.h"
#include "Base/Model/ServerValue.h"
#include "StoreFixture.h"

namespace {

// Derives everything from the sequence: 7 gives uuid u7, notice id N7 and 1007 seconds as date, so
// by default date order and sequence order agree. A date of 0 stands for this default and cannot
// be asked for as such. Notices of both types share uuid and notice id when their sequence is
// equal.
NBNotifyMsgPtr notice(qint64 sequence, int type, const QString& author = QStringLiteral("P-boss"),
                      double date = 0, const QString& title = QString())
{
    auto n = std::make_shared<NBNotifyMsg>();
    n->contentType = AppMessage::Notify;
    n->msgUuid = QStringLiteral("u%1").arg(sequence);
    n->noticeId = QStringLiteral("N%1").arg(sequence);
    n->msgId = sequence;
    n->noticeType = type;
    n->fromUser = QStringLiteral("relnotice.q");
    n->subUser = author;
    // An empty title also means the default, so a notice without a title cannot be built here.
    n->titleRN = title.isEmpty() ? QStringLiteral("标题%1").arg(sequence) : title;
    n->setContent(QStringLiteral("正文"));
    n->msgDate = ServerValue::dateFromSeconds(date == 0 ? 1000.0 + double(sequence) : date);
    return n;
}

// Keeps the order of the list, so comparing the result checks sorting as well as content.
QList<qint64> sequences(const QList<NBNotifyMsgPtr>& notices)
{
    QList<qint64> out;
    for (const NBNotifyMsgPtr& n : notices)
        out.append(n->msgId.load());
    return out;
}

// Counts down with both ends included, matching newest first: range(45, 26) has twenty values. If
// from is below downTo the list is empty.
QList<qint64> range(qint64 from, qint64 downTo)
{
    QList<qint64> out;
    for (qint64 s = from; s >= downTo; --s)
        out.append(s);
    return out;
}

} // namespace

// Stores the default author before each case, because the lists leave out a notice whose author
// has no user row. Without P-boss, the paging and search cases would get empty results.
class DBserverNoticeTest : public StoreTest
{
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        ASSERT_TRUE(store().insertUserInfo(user(QStringLiteral("P-boss"), QStringLiteral("老板"))));
    }

    // Both ends are included. Sequences rise with their derived dates, so the last one stored is
    // the newest.
    void storeRange(qint64 from, qint64 to, int type,
                    const QString& author = QStringLiteral("P-boss"))
    {
        for (qint64 s = from; s <= to; ++s)
            store().insertRNotification(notice(s, type, author));
    }
};

TEST_F(DBserverNoticeTest, StoringKeepsOneRowPerSequenceAndType)
{
    // The sequence is 2^32 + 5, so a 32-bit value anywhere on the way would cut it down to 5 and
    // fail the checks below.
    auto first = notice(4294967301LL, 0);
    // A null organisation id must be stored as NULL and not as an empty string.
    first->orgId = QString();
    store().insertRNotification(first);
    // Same sequence and uuid but the other type, so this is a notice of its own with a second row.
    store().insertRNotification(notice(4294967301LL, 1));
    EXPECT_EQ(count(QStringLiteral("rNotification_center")), 2);

    // A repeat of the first notice with another title and eTag. The row takes the new eTag but
    // keeps its old title, and no row is added.
    auto again = notice(4294967301LL, 0);
    again->titleRN = QStringLiteral("changed");
    again->eTag = QStringLiteral("e2");
    store().insertRNotification(again);
    EXPECT_EQ(count(QStringLiteral("rNotification_center")), 2);
    // Sorting by type puts the type 0 notice at index 0 and the type 1 notice at index 1.
    const auto rows =
        sql(QStringLiteral("SELECT * FROM rNotification_center ORDER BY _notificationType"));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows.at(0).value(QStringLiteral("_title")).toString(),
              QStringLiteral("标题4294967301"));
    EXPECT_EQ(rows.at(0).value(QStringLiteral("_eTag")).toString(), QStringLiteral("e2"));
    // The duplicate of a received notice leaves the sent one alone.
    EXPECT_TRUE(rows.at(1).value(QStringLiteral("_eTag")).isNull());
    EXPECT_TRUE(rows.at(0).value(QStringLiteral("_orgId")).isNull());
    EXPECT_EQ(rows.at(0).value(QStringLiteral("_sequence")).toLongLong(), 4294967301LL);

    const NBNotifyMsgPtr read = store().fetchRNotificationWithSequence(4294967301LL, 0);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->msgId.load(), 4294967301LL);
    EXPECT_EQ(read->eTag, QStringLiteral("e2"));
    EXPECT_EQ(read->msgDate, first->msgDate);
    EXPECT_EQ(store().fetchMaxOrMinRNoticeIDWithNoticeType(0, QStringLiteral("max")), 4294967301LL);
    // A null notice must be accepted without a crash; returning from the call is the whole check.
    store().insertRNotification(nullptr);
}

TEST_F(DBserverNoticeTest, MaxMinAndCount)
{
    // Stores sequences 3 to 9 for type 1 and nothing for type 0.
    storeRange(3, 9, 1);
    const struct
    {
        int type;
        const char* word;
        qint64 result;
    } cases[] = {{1, "max", 9}, {1, "min", 3}, {0, "max", 0}, {1, "MAX", 0}, {1, "", 0}};
    // The word has to match exactly: "MAX" and an empty word give 0, the same answer as a type
    // without rows.
    for (const auto& c : cases) {
        EXPECT_EQ(store().fetchMaxOrMinRNoticeIDWithNoticeType(c.type, QString::fromLatin1(c.word)),
                  c.result)
            << c.word;
    }
    // From 3 to 9 there are seven rows, both ends counted.
    EXPECT_EQ(store().fetchNumOfLocalRNotice(1), 7);
    EXPECT_EQ(store().fetchNumOfLocalRNotice(0), 0);
}

TEST_F(DBserverNoticeTest, PagesOfTwentyNewestFirst)
{
    // The two types overlap in sequences 1 to 3, so a page that ignored the type would show
    // duplicates.
    storeRange(1, 45, 0);
    storeRange(1, 3, 1);
    // This is the newest notice, but its author is unknown. It must neither appear nor take up a
    // place, so the first page still starts at 45 and has twenty entries.
    store().insertRNotification(notice(46, 0, QStringLiteral("P-unknown")));
    // A page starts after page * 20 + increase rows. Page 1 with increase 3 skips 23 of the 45, so
    // it runs from 22 down to 3. Types without rows and a page past the end give an empty list.
    const struct
    {
        int type;
        qint64 page;
        qint64 increase;
        QList<qint64> expected;
    } cases[] = {
        {0, 0, 0, range(45, 26)}, {0, 1, 0, range(25, 6)}, {0, 2, 0, range(5, 1)}, {0, 3, 0, {}},
        {0, 0, 3, range(42, 23)}, {0, 1, 3, range(22, 3)}, {1, 0, 0, range(3, 1)}, {2, 0, 0, {}},
        {-1, 0, 0, {}},
    };
    // Twice, in order and again: the second pass reads continuing pages by key.
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& c : cases) {
            // Reading by key must give the same pages as reading by offset, whichever page was
            // asked for before.
            EXPECT_EQ(
                sequences(store().fetchRNotificationListWithNoticeType(c.type, c.page, c.increase)),
                c.expected)
                << "type " << c.type << " page " << c.page << " increase " << c.increase;
        }
    }
    // A write between pages is seen by the next page.
    EXPECT_EQ(sequences(store().fetchRNotificationListWithNoticeType(0, 0, 0)), range(45, 26));
    // With 30 gone, the twenty newest are 45 to 25, so the next page is 24 to 5. Going on from the
    // remembered end of the first page, 26, would wrongly give 25 to 6.
    sql(QStringLiteral("DELETE FROM rNotification_center WHERE _sequence = 30"));
    EXPECT_EQ(sequences(store().fetchRNotificationListWithNoticeType(0, 1, 0)), range(24, 5));

    // Equal dates: the higher sequence first.
    sql(QStringLiteral("UPDATE rNotification_center SET _date = 5"));
    // With every date the same, the sequence alone decides the order.
    const QList<qint64> tied = sequences(store().fetchRNotificationListWithNoticeType(1, 0, 0));
    EXPECT_EQ(tied, range(3, 1));
}

TEST_F(DBserverNoticeTest, PagingUsesTheIndexRange)
{
    storeRange(1, 45, 1);
    // The first page is read for its effect: the next call can then continue from where it ended.
    store().fetchRNotificationListWithNoticeType(1, 0, 0);
    EXPECT_EQ(sequences(store().fetchRNotificationListWithNoticeType(1, 1, 0)), range(25, 6));
    // The query is written out here and not taken from the store, so it has to be kept in step
    // with the paging query by hand. The pair compares date first, then sequence; notice 20 has
    // the date 1000 + 20 = 1020, so the page goes on below it.
    const auto plan = sql(QStringLiteral(
        "EXPLAIN QUERY PLAN SELECT m.* FROM rNotification_center m WHERE m._notificationType = 1 "
        "AND (m._date, m._sequence) < (1020.0, 20) ORDER BY m._date DESC, m._sequence DESC LIMIT "
        "20"));
    QString detail;
    for (const QVariantMap& row : plan)
        detail += row.value(QStringLiteral("detail")).toString() + QLatin1Char(';');
    // An index alone is not enough. SQLite reports a temporary B-tree when it must sort
    // separately, so its absence shows that the index supplies the order too.
    EXPECT_TRUE(detail.contains(QStringLiteral("USING INDEX"))) << detail.toStdString();
    EXPECT_FALSE(detail.contains(QStringLiteral("TEMP B-TREE"))) << detail.toStdString();
}

TEST_F(DBserverNoticeTest, ContinuityOfStoredPages)
{
    // The page must hold an unbroken run that starts right below pre. With 40 to 21 stored, pre 41
    // fits and pre 40 does not. Page 1 of 60 to 21 begins at 40, so pre 41 fits again. A page of
    // fewer than twenty counts as unbroken if it reaches sequence 1: 5 to 1 does, 7 to 5 does not.
    const struct
    {
        QList<qint64> stored;
        int page;
        qint64 pre;
        bool continuous;
    } cases[] = {
        {range(40, 21), 0, 41, true},
        {range(40, 21), 0, 40, false},
        {range(60, 21), 1, 41, true},
        {[] {
             // Taking 38 out of the 21 values from 40 to 20 leaves exactly twenty, so the page is
             // full and just the hole can make it fail.
             QList<qint64> gap = range(40, 20);
             gap.removeAll(38);
             return gap;
         }(),
         0, 41, false},
        {range(5, 1), 0, 6, true},
        {range(7, 5), 0, 8, false},
        {{}, 0, 1, false},
    };
    for (const auto& c : cases) {
        // Empties the table, so rows of the previous case cannot fill a gap in this one.
        sql(QStringLiteral("DELETE FROM rNotification_center"));
        for (const qint64 s : c.stored)
            store().insertRNotification(notice(s, 1));
        // value(0) gives 0 for an empty list, so the message also works for the case with nothing
        // stored.
        EXPECT_EQ(store().ifContinuousRNoticeWithNoticeType(1, c.page, c.pre), c.continuous)
            << "page " << c.page << " pre " << c.pre << " first " << c.stored.value(0);
    }
}

TEST_F(DBserverNoticeTest, TitleSearchMatchesLiterally)
{
    // The percent sign is part of the title. As a wildcard the key "%" would also find notices 2
    // and 3.
    store().insertRNotification(
        notice(1, 0, QStringLiteral("P-boss"), 10, QStringLiteral("100% 完成")));
    store().insertRNotification(
        notice(2, 0, QStringLiteral("P-boss"), 20, QStringLiteral("1000 完成")));
    store().insertRNotification(
        notice(3, 0, QStringLiteral("P-boss"), 30, QStringLiteral("a_b Report")));
    // The title matches several keys, but the author has no user row, so notice 4 is missing from
    // every expected list.
    store().insertRNotification(
        notice(4, 0, QStringLiteral("P-ghost"), 40, QStringLiteral("100% ghost")));
    store().insertRNotification(
        notice(5, 0, QStringLiteral("P-me"), 50, QStringLiteral("100% mine")));
    // Stored after the notice it belongs to, which shows that the author is looked up when
    // searching and not when the notice is saved.
    ASSERT_TRUE(store().insertUserInfo(
        user(QStringLiteral("P-me"), QStringLiteral("我"), QStringLiteral("me@q"))));
    // "0" finds 5, 2 and 1, as notice 3 has no zero. "report" finds "Report", so case does not
    // matter here, while "_" and a single backslash stand for themselves. The last key contains a
    // quote and a statement that must be taken as plain search text.
    const struct
    {
        const char* key;
        QList<qint64> all;
        QList<qint64> notMine;
    } cases[] = {
        {"%", {5, 1}, {1}},
        {"0", {5, 2, 1}, {2, 1}},
        {"_", {3}, {3}},
        {"report", {3}, {3}},
        {"完成", {2, 1}, {2, 1}},
        {"\\", {}, {}},
        {"'; DROP TABLE rNotification_center; --", {}, {}},
    };
    for (const auto& c : cases) {
        const QString key = QString::fromUtf8(c.key);
        EXPECT_EQ(sequences(store().fetchSearchRNListWithKey(key, 0)), c.all) << c.key;
        // With 0 as third argument the user's own notice, 5, drops out; the call without it keeps
        // 5.
        EXPECT_EQ(sequences(store().fetchSearchRNListWithKey(key, 0, 0)), c.notMine) << c.key;
    }
    EXPECT_TRUE(store().fetchSearchRNListWithKey(QStringLiteral("%"), 0, 1).isEmpty());
    // Five rows are still there, so no key was run as SQL.
    EXPECT_EQ(count(QStringLiteral("rNotification_center")), 5);
}

TEST_F(DBserverNoticeTest, SingleNoticesWithAndWithoutTheirAuthor)
{
    store().insertRNotification(notice(7, 0));
    store().insertRNotification(notice(8, 0, QStringLiteral("P-ghost")));
    // Set after the notices were stored, so the author's name has to be replaced while reading: 家长
    // is expected, not the stored 老板.
    AppCenter::sharedInstance().setExternalName(QStringLiteral("P-boss"), QStringLiteral("家长"));

    const NBNotifyMsgPtr withAuthor = store().fetchRNotificationWithNoticeType(0, 7);
    ASSERT_TRUE(withAuthor);
    ASSERT_TRUE(withAuthor->suberUserInfo());
    EXPECT_EQ(withAuthor->suberUserInfo()->nickName, QStringLiteral("家长"));
    // This lookup needs the author's user row and gives null without it.
    // fetchRNotificationWithSequence below finds the same notice without one. Note that the two
    // take type and sequence in opposite order.
    EXPECT_FALSE(store().fetchRNotificationWithNoticeType(0, 8));
    EXPECT_FALSE(store().fetchRNotificationWithNoticeType(1, 7));
    EXPECT_TRUE(store().fetchRNotificationWithSequence(8, 0));
    EXPECT_FALSE(store().fetchRNotificationWithSequence(8, 1));
    // Of the two stored notices the list shows just 7, as it also requires a known author.
    EXPECT_TRUE(store().fetchRNotificationListWithNoticeType(0, 0, 0).size() == 1);
}

TEST_F(DBserverNoticeTest, OrganisationListAndCleanUp)
{
    // Notices 1 and 2 match O1 with type 1; 3 differs in type and 4 in organisation, so both
    // filters are tested.
    for (const auto& [sequence, type, org] : {std::tuple{1, 1, "O1"}, std::tuple{2, 1, "O1"},
                                              std::tuple{3, 0, "O1"}, std::tuple{4, 1, "O2"}}) {
        auto n = notice(sequence, type);
        n->orgId = QString::fromLatin1(org);
        store().insertRNotification(n);
    }
    const QList<MsgUserUnionObjectPtr> pairs =
        store().fetchAllRNotificationsWithOrgId(QStringLiteral("O1"), 1);
    // Newest first: 2 comes before 1, and each notice is paired with its author.
    ASSERT_EQ(pairs.size(), 2);
    EXPECT_EQ(pairs.at(0)->message->msgId.load(), 2);
    EXPECT_EQ(pairs.at(0)->user->nickName, QStringLiteral("老板"));

    captureLog();
    // Deletes notice 3 alone. Three rows remain in total, 1, 2 and 4, and two of them belong to
    // O1.
    EXPECT_TRUE(store().deleteAllRNotificationsWithOrgId(QStringLiteral("O1"), 0));
    EXPECT_TRUE(logged(LogLevel::Info, QStringLiteral("delete allRN : O1")));
    // Only notices of the given type go.
    EXPECT_EQ(count(QStringLiteral("rNotification_center")), 3);
    EXPECT_EQ(count(QStringLiteral("rNotification_center"), QStringLiteral("_orgId = 'O1'")), 2);
}

TEST_F(DBserverNoticeTest, ReadStatusOfRecipients)
{
    auto a = user(QStringLiteral("P-a"), QStringLiteral("甲"));
    auto b = user(QStringLiteral("P-b"), QStringLiteral("乙"));
    ASSERT_TRUE(store().insertUserInfoUseTransaction({a, b}));
    store().insertUserStatusWithNoticeId(QStringLiteral("N1"), {a, b});
    // Neither storing the same recipients again nor passing an empty list may change the two rows.
    store().insertUserStatusWithNoticeId(QStringLiteral("N1"), {a, b});
    store().insertUserStatusWithNoticeId(QStringLiteral("N1"), {});
    EXPECT_EQ(count(QStringLiteral("RNRead_status")), 2);
    // Storing b again with a new status updates its row instead of adding one, so the count stays
    // at two.
    b->readStatus = 1;
    store().insertUserStatusWithNoticeId(QStringLiteral("N1"), {b});
    EXPECT_EQ(count(QStringLiteral("RNRead_status")), 2);

    // The second argument selects by status: a is still at 0, and b moved to 1.
    const QList<AppUserPtr> unread = store().loadUsersWithNoticeId(QStringLiteral("N1"), 0);
    ASSERT_EQ(unread.size(), 1);
    EXPECT_EQ(unread.first()->profileId, QStringLiteral("P-a"));
    const QList<AppUserPtr> read = store().loadUsersWithNoticeId(QStringLiteral("N1"), 1);
    ASSERT_EQ(read.size(), 1);
    EXPECT_EQ(read.first()->readStatus, 1);
}

TEST_F(DBserverNoticeTest, WithoutADatabaseEverythingIsEmpty)
{
    // The insert that follows has nowhere to write and must simply return; the reads then answer
    // with 0, false, null or an empty list.
    store().closeDB();
    store().insertRNotification(notice(1, 0));
    EXPECT_EQ(store().fetchMaxOrMinRNoticeIDWithNoticeType(0, QStringLiteral("max")), 0);
    EXPECT_FALSE(store().ifContinuousRNoticeWithNoticeType(0, 0, 1));
    EXPECT_TRUE(store().fetchRNotificationListWithNoticeType(0, 0, 0).isEmpty());
    EXPECT_TRUE(store().fetchSearchRNListWithKey(QStringLiteral("x"), 0).isEmpty());
    EXPECT_FALSE(store().fetchRNotificationWithSequence(1, 0));
    EXPECT_EQ(store().fetchNumOfLocalRNotice(0), 0);
    EXPECT_FALSE(store().deleteAllRNotificationsWithOrgId(QStringLiteral("O"), 0));
    EXPECT_TRUE(store().loadUsersWithNoticeId(QStringLiteral("N"), 0).isEmpty());
}

TEST_F(DBserverNoticeTest, MissingTablesAnswerEmpty)
{
    // Unlike in the case above, the database stays open, so here the statements themselves fail.
    // Writes must return quietly, and reads must give the same empty answers.
    sql(QStringLiteral("DROP TABLE rNotification_center"));
    sql(QStringLiteral("DROP TABLE RNRead_status"));
    store().insertRNotification(notice(1, 0));
    EXPECT_FALSE(store().ifContinuousRNoticeWithNoticeType(0, 0, 2));
    EXPECT_FALSE(store().deleteAllRNotificationsWithOrgId(QStringLiteral("O"), 0));
    EXPECT_EQ(store().fetchNumOfLocalRNotice(0), 0);
    store().insertUserStatusWithNoticeId(QStringLiteral("N"), {user(QStringLiteral("P-a"))});
    EXPECT_TRUE(store().loadUsersWithNoticeId(QStringLiteral("N"), 0).isEmpty());
}
