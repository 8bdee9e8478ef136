// ctest-label: store
#include "Message/Main/ViewModel/NBNoticeCenterViewModel.h"
#include "Base/Model/NBNotifyMsg.h"
#include "Base/Model/ServerValue.h"
#include "Base/Tools/Connection/NBUserAgent.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/sqliteDB/DBConnection.h"
#include "Message/Main/ViewModel/NBNoticeHistory.h"
#include "ViewModelFixture.h"

using TestSupport::waitUntil;

namespace {

// The centre's JID serves three purposes here: it is the sender of each built notice, the peer the
// view models open, and the value of nowChatUserJID while the centre counts as the open
// conversation.
const QString kCentre = QStringLiteral("RNCenterJid");

// Builds a notice whose identity follows from its number. The type is part of msgUuid, so a
// received and a sent notice with the same number stay distinct: sequence 5 gives u5-0 and u5-1.
NBNotifyMsgPtr notice(qint64 sequence, int type)
{
    auto n = std::make_shared<NBNotifyMsg>();
    n->contentType = AppMessage::Notify;
    n->msgUuid = QStringLiteral("u%1-%2").arg(sequence).arg(type);
    n->noticeId = QStringLiteral("N%1").arg(sequence);
    n->msgId = sequence;
    n->noticeType = type;
    n->fromUser = kCentre;
    n->toUser = QStringLiteral("me@q");
    n->subUser = QStringLiteral("P-boss");
    n->titleRN = QStringLiteral("通知 %1").arg(sequence);
    n->setContent(QStringLiteral("正文"));
    // The date grows with the sequence, so sorting by date or by number gives the same order.
    n->msgDate = ServerValue::dateFromSeconds(1000.0 + double(sequence));
    return n;
}

// The server's history: remembers what was asked and stores what it is told to.
class FakeHistory : public NBNoticeHistory
{
public:
    // Nothing is answered here. The callback is kept until the test calls it, which lets the test
    // put rows into the store first, as a real fetch would, and then report success or failure. A
    // new request replaces the kept callback.
    void getRNRecordWithRole(const QString& role, const QString& sequences, Done done) override
    {
        asked << role + QLatin1Char(' ') + sequences;
        pending = std::move(done);
    }
    void getMaxRNRNoticeSequenceWithRole(const QString& role, Newest done) override
    {
        asked << role + QStringLiteral(" newest");
        pendingNewest = std::move(done);
    }
    // Requests in the order they came, as role and range, for example "receiver [11,30]", or role
    // and "newest".
    QStringList asked;
    Done pending;
    Newest pendingNewest;
};

class NoticeCenterTest : public ViewModelTest
{
protected:
    void SetUp() override
    {
        // The base set-up goes first because the lines after it already write to the store.
        ViewModelTest::SetUp();
        auto boss = std::make_shared<AppUser>();
        // This profile id matches the subUser that notice() puts into each notice.
        boss->profileId = QStringLiteral("P-boss");
        boss->account = boss->profileId;
        boss->Jid = QStringLiteral("P-boss@q");
        boss->nickName = QStringLiteral("老板");
        ASSERT_TRUE(store().insertUserInfo(boss));
        NBNoticeHistory::setShared(&history);
    }
    void TearDown() override
    {
        // The fake is a member of the fixture and dies with it, so the shared pointer must be
        // dropped before then. The open conversation is cleared too, since the XMPPManager
        // singleton outlives the test.
        NBNoticeHistory::setShared(nullptr);
        XMPPManager::sharedInstance().nowChatUserJID.clear();
        ViewModelTest::TearDown();
    }

    // Both ends are included. Tests also call this halfway through, to play the part of rows
    // arriving from the server.
    void storeRange(qint64 from, qint64 to, int type = 0)
    {
        for (qint64 s = from; s <= to; ++s)
            store().insertRNotification(notice(s, type));
    }

    static QList<qint64> sequences(const QList<NBNotifyMsgPtr>& notices)
    {
        QList<qint64> out;
        for (const NBNotifyMsgPtr& n : notices)
            out << n->msgId.load();
        return out;
    }
    // Expected numbers, newest first and with both ends included: range(30, 11) holds twenty.
    static QList<qint64> range(qint64 from, qint64 downTo)
    {
        QList<qint64> out;
        for (qint64 s = from; s >= downTo; --s)
            out << s;
        return out;
    }

    AppUserPtr centre = peer(kCentre, 2);
    FakeHistory history;
    // Unset means the block was never called, while an empty list means it was called with no
    // notices. The value is not reset between pages, so a wait for a later page has to look at its
    // size or at isRefreshing.
    std::optional<QList<NBNotifyMsgPtr>> shown;
    NBNoticeCenterViewModel::ResultBlock block()
    {
        return [this](const QList<NBNotifyMsgPtr>& notices) { shown = notices; };
    }
};

// The lower end is the newest number minus 19, but not below zero: 30 gives 11, while 11 would
// give -8 and so becomes 0.
TEST_F(NoticeCenterTest, HistoryRangesSpanTwentyNumbersFromZero)
{
    EXPECT_EQ(NBNoticeCenterViewModel::historyRange(7), QStringLiteral("[0,7]"));
    EXPECT_EQ(NBNoticeCenterViewModel::historyRange(11), QStringLiteral("[0,11]"));
    EXPECT_EQ(NBNoticeCenterViewModel::historyRange(30), QStringLiteral("[11,30]"));
}

TEST_F(NoticeCenterTest, ReceivedNoticesAllStoredShowWithoutAsking)
{
    storeRange(1, 30);
    NBNoticeCenterViewModel model(centre, 0);
    model.loadDataWithBlock(block());
    ASSERT_TRUE(shown);
    EXPECT_EQ(sequences(*shown), range(30, 11));
    EXPECT_TRUE(history.asked.isEmpty());
    EXPECT_FALSE(centre->hasMsgHistory);

    // The block receives all pages loaded so far, not just the new one, hence 30 down to 1 instead
    // of 10 down to 1.
    model.loadMoreData(block());
    EXPECT_EQ(sequences(*shown), range(30, 1));
    EXPECT_FALSE(model.isRefreshing);
}

TEST_F(NoticeCenterTest, NoReceivedNoticeStillAnswersThePage)
{
    NBNoticeCenterViewModel model(centre, 0);
    model.loadDataWithBlock(block());
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->isEmpty());
    EXPECT_TRUE(history.asked.isEmpty());
}

TEST_F(NoticeCenterTest, AGapIsFetchedFromTheServerThenOlderNoticesByRange)
{
    // The first page covers 11 to 30 but only 25 to 30 are stored, so the whole range is requested
    // and the block stays uncalled until the server has answered.
    storeRange(25, 30);
    NBNoticeCenterViewModel model(centre, 0);
    model.loadDataWithBlock(block());
    ASSERT_EQ(history.asked, QStringList{QStringLiteral("receiver [11,30]")});
    EXPECT_FALSE(shown);
    storeRange(11, 24);
    history.pending(true);
    ASSERT_TRUE(waitUntil([&] { return shown.has_value(); }));
    EXPECT_EQ(sequences(*shown), range(30, 11));
    EXPECT_TRUE(centre->hasMsgHistory);
    // One below the oldest notice shown, 11, and so the upper end of the next range asked for,
    // [0,10].
    EXPECT_EQ(model.firstMsgIDOfPreviousPage, 10);

    // The older range fails: asking again is possible and asks the server again.
    model.loadMoreData(block());
    ASSERT_EQ(history.asked.size(), 2);
    EXPECT_EQ(history.asked.last(), QStringLiteral("receiver [0,10]"));
    history.pending(false);
    // A failed fetch brings no new list to wait for; the end of the refresh is the sign that
    // another request can go out.
    ASSERT_TRUE(waitUntil([&] { return !model.isRefreshing; }));
    model.loadMoreData(block());
    ASSERT_EQ(history.asked.size(), 3);
    storeRange(1, 10);
    history.pending(true);
    // The first page's twenty notices are still in shown, so only the size tells that the second
    // page has arrived.
    ASSERT_TRUE(waitUntil([&] { return shown->size() == 30; }));
    EXPECT_EQ(sequences(*shown), range(30, 1));
    EXPECT_FALSE(centre->hasMsgHistory);
}

// Type 1 asks in the sender role, type 0 as receiver. Although 1 to 5 are stored, the server's
// newest number, 7, sets the range, and the page waits for 6 and 7 to be fetched.
TEST_F(NoticeCenterTest, SentNoticesAskForTheNewestNumberFirst)
{
    storeRange(1, 5, 1);
    NBNoticeCenterViewModel model(centre, 1);
    model.loadDataWithBlock(block());
    ASSERT_EQ(history.asked, QStringList{QStringLiteral("sender newest")});
    history.pendingNewest(true, 7);
    ASSERT_TRUE(waitUntil([&] { return history.asked.size() == 2; }));
    EXPECT_EQ(history.asked.last(), QStringLiteral("sender [0,7]"));
    EXPECT_EQ(centre->maxMsgIDFromNet, 7);
    storeRange(6, 7, 1);
    history.pending(true);
    ASSERT_TRUE(waitUntil([&] { return shown.has_value(); }));
    EXPECT_EQ(sequences(*shown), range(7, 1));
}

TEST_F(NoticeCenterTest, LiveNoticesOfTheOpenCentreShiftLaterPagesWithoutRepeats)
{
    storeRange(1, 40);
    NBNoticeCenterViewModel model(centre, 0);
    model.loadDataWithBlock(block());
    ASSERT_EQ(sequences(*shown), range(40, 21));

    XMPPManager::sharedInstance().nowChatUserJID = kCentre;
    const NBNotifyMsgPtr live = notice(41, 0);
    // The live notice is stored as well as signalled, which moves each older row down by one.
    // Skipping just the twenty rows already shown would start the next page at 21 again, so
    // newRNNum has to count it.
    store().insertRNotification(live);
    NBUserAgent::sharedInstance().notifyMsgSingal().sendNext(live);
    ASSERT_TRUE(waitUntil([&] { return model.msgRecords().size() == 1; }));
    EXPECT_EQ(model.newRNNum, 1);
    // While another conversation is open nothing is added.
    XMPPManager::sharedInstance().nowChatUserJID = QStringLiteral("bob@q");
    NBUserAgent::sharedInstance().notifyMsgSingal().sendNext(notice(42, 0));
    // A notice that must not appear gives nothing to wait for, so the loop runs briefly to let a
    // wrong addition show itself.
    TestSupport::pumpFor(20);
    EXPECT_EQ(model.msgRecords().size(), 1);

    model.loadMoreData(block());
    EXPECT_EQ(sequences(*shown), range(40, 1));
}

TEST_F(NoticeCenterTest, TitleSearchMarksTheMatch)
{
    storeRange(1, 3);
    NBNoticeCenterViewModel model(centre, 0);
    std::optional<QList<NBNotifyMsgPtr>> found;
    model.getSearchResults(QStringLiteral("通知 2"),
                           [&](const QList<NBNotifyMsgPtr>& r) { found = r; });
    ASSERT_TRUE(waitUntil([&] { return found.has_value(); }));
    ASSERT_EQ(found->size(), 1);
    // The stored title has a space before the number, yet the keyword without one still matches
    // and the marked string comes back without it.
    const QList<NBNotifyMsgPtr> marked =
        NBNoticeCenterViewModel::markSearchResults(*found, QStringLiteral("知2"));
    ASSERT_EQ(marked.size(), 1);
    EXPECT_EQ(marked.first()->atributeStr.string, QStringLiteral("通知2"));
}

} // namespace

namespace {

// Whether the next page needs the server is asked at that page, of the numbers below the oldest
// notice shown, not taken from what an earlier page found.
TEST_F(NoticeCenterTest, EachPageChecksTheNumbersBelowTheOldestShown)
{
    storeRange(1, 40);
    NBNoticeCenterViewModel model(centre, 0);
    model.loadDataWithBlock(block());
    ASSERT_EQ(sequences(*shown), range(40, 21));
    ASSERT_FALSE(centre->hasMsgHistory);
    // Rows below the page go after it was read (a store refilled since, say).
    ASSERT_TRUE(store().inDatabase([](DBConnection& db) {
        db.exec(QStringLiteral("DELETE FROM rNotification_center WHERE _sequence BETWEEN 15 AND "
                               "18"));
    }));
    // The first page left hasMsgHistory false, so going by that flag would skip the server. The
    // next page runs from 20 down to 1 and lacks 15 to 18, which makes the model ask for [1,20].
    model.loadMoreData(block());
    ASSERT_EQ(history.asked, QStringList{QStringLiteral("receiver [1,20]")});
    storeRange(15, 18);
    history.pending(true);
    ASSERT_TRUE(waitUntil([&] { return shown->size() == 40; }));
    EXPECT_EQ(sequences(*shown), range(40, 1));
}

} // namespace
