// ctest-label: ui
#include "Base/Tools/Connection/HistoryRepairer.h"
#include "Base/Tools/sqliteDB/DBConnection.h"
#include "Base/Views/AppButton.h"
#include "Message/Main/Controller/ChatBaseMessageViewController.h"
#include "Message/Main/Controller/MessageTableViewController.h"
#include "Message/Main/View/HeaderCell.h"
#include "Message/Main/View/MessageTable.h"
#include "Message/Main/ViewModel/ViewModelFixture.h"

#include <QtWidgets/QPushButton>
#include <optional>
#include <set>

using TestSupport::waitUntil;

namespace {

// Checks how an open chat page and the history repairer share one message store. The fixture
// replaces both server requests: a page request is only recorded in pageAsked and answered as
// successful, while a repair request writes the asked-for messages into the store. Both tests seed
// a conversation with messages missing, tell the repairer the server's newest number, open a page
// and compare what it holds or asks for. The hooks sit in statics and a singleton, so they outlast
// a test until TearDown undoes them.
const QString kBob = QStringLiteral("bob@q");

// The open page and the store-side repairer: what the repairer stores of the loaded rows shows
// at its place, while what lies older is left to paging; and a short conversation that lacks
// its first messages offers them.
class MessageListRepairTest : public ViewModelTest
{
protected:
    void SetUp() override
    {
        ViewModelTest::SetUp();
        auto bob = std::make_shared<AppUser>();
        bob->profileId = QStringLiteral("P-bob");
        bob->account = bob->profileId;
        bob->Jid = kBob;
        bob->nickName = QStringLiteral("Bob");
        ASSERT_TRUE(store().insertUserInfo(bob));
        // Stores nothing, so a page gains rows only from what the store already has or the
        // repairer adds. The answer is queued on the main queue, so the call returns before done
        // runs.
        ChatBaseMessageViewController::setHistoryRequesterForTesting(
            [this](const QString&, quint64, qint64 fromID, qint64 num,
                   std::function<void(bool)> done) {
                pageAsked.push_back(fromID);
                Q_UNUSED(num)
                DispatchQueue::main().async([done] { done(true); });
            });
        ChatBaseMessageViewController::setDelayScaleForTesting(0.01);
        // The server's history as the repairer reaches it: the numbers asked for are stored.
        HistoryRepairer& repairer = HistoryRepairer::sharedInstance();
        repairer.setPacingForTesting(0, 0, 50);
        repairer.setRequesterForTesting(
            [](const QString&, quint64, qint64 fromID, qint64 num, HistoryRepairer::Answered done) {
                // Counts up to fromID, both ends included: fromID 49 with num 5 stores 45 to 49.
                // The rows are written before success is queued, so they are there when the
                // repairer hears of it.
                for (qint64 id = fromID - num + 1; id <= fromID; ++id)
                    store().insertChatMsg(fromBob(id));
                DispatchQueue::main().async([done] { done(true, {}); });
            });
    }
    void TearDown() override
    {
        // Both hooks are emptied before the fixture goes, since the page's one captures it. The
        // short pump further down gives blocks still queued on the main queue a turn ahead of the
        // base teardown.
        HistoryRepairer::sharedInstance().setRequesterForTesting({});
        HistoryRepairer::sharedInstance().reset();
        HistoryRepairer::sharedInstance().setPacingForTesting(1500, 150, 5000);
        ChatBaseMessageViewController::setHistoryRequesterForTesting({});
        ChatBaseMessageViewController::setDelayScaleForTesting(1.0);
        TestSupport::pumpFor(10);
        ViewModelTest::TearDown();
    }

    static AppMessagePtr fromBob(qint64 id)
    {
        AppMessagePtr m = received(kBob, id, id * 60, QStringLiteral("m%1").arg(id));
        m->subUser = QStringLiteral("P-bob");
        return m;
    }

    void open(MessageTableViewController& list)
    {
        list.resize(600, 400);
        list.show();
        list.loadData(peer(kBob));
        ASSERT_TRUE(list.baseViewModel());
        settle(*list.baseViewModel());
        TestSupport::pumpFor(20);
    }

    static QList<qint64> ids(const ChatBaseMessageViewController& list)
    {
        QList<qint64> out;
        for (const AppMessagePtr& m : list.msgRecords())
            out << m->msgId.load();
        return out;
    }
    static QList<qint64> run(qint64 newest, qint64 oldest, const std::set<qint64>& without = {})
    {
        QList<qint64> out;
        for (qint64 id = newest; id >= oldest; --id) {
            if (!without.count(id))
                out << id;
        }
        return out;
    }
    // Where the row of message `id` stands in the viewport; none when it is not loaded.
    static std::optional<qint64> onScreen(ChatBaseMessageViewController& list, qint64 id)
    {
        const QList<AppMessagePtr>& records = list.msgRecords();
        // Records run newest first, table rows oldest first, with row 0 holding no record. Of 20
        // records the newest, i = 0, is row 20 and the oldest, i = 19, is row 1.
        for (qsizetype i = 0; i < records.size(); ++i) {
            if (records[i]->msgId.load() == id)
                return list.msgTable()->rectOfRow(int(records.size() - i)).top() -
                       list.msgTable()->scrollOffset();
        }
        return std::nullopt;
    }

    std::vector<qint64> pageAsked;
};

TEST_F(MessageListRepairTest, ARepairedRunShowsAtItsPlaceInTheOpenPage)
{
    struct Case
    {
        const char* name;
        qint64 lostFrom;
        qint64 lostTo;
        // The loaded records once the repair is in.
        QList<qint64> shownAfter;
    };
    // A page opens with 20 records. Without 45 to 49 these are 60 to 50 and 44 to 36, so the
    // repair makes them 25; without 10 to 14 they are 60 to 41, and the repaired rows stay out of
    // the list.
    const QList<Case> cases{
        {"among the loaded rows", 45, 49, run(60, 36)},
        {"older than the loaded rows", 10, 14, run(60, 41)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store().inDatabase(
            [](DBConnection& db) { db.exec(QStringLiteral("DELETE FROM msg_center")); });
        std::set<qint64> lost;
        for (qint64 id = 1; id <= 60; ++id) {
            if (id >= c.lostFrom && id <= c.lostTo)
                lost.insert(id);
            else
                ASSERT_TRUE(store().insertChatMsg(fromBob(id)));
        }
        MessageTableViewController list;
        open(list);
        ASSERT_EQ(ids(list), run(60, 1, lost).mid(0, 20));
        const size_t askedAtOpen = pageAsked.size();
        const std::optional<qint64> newestBefore = onScreen(list, 60);
        ASSERT_TRUE(newestBefore.has_value());

        HistoryRepairer& repairer = HistoryRepairer::sharedInstance();
        repairer.noteServerNewest(kBob, 60, 0);
        // Read before the repair starts: the repairer is shared by both cases, so a pass finished
        // earlier must not satisfy the wait.
        const quint64 passes = repairer.passesFinished();
        repairer.repairAfterSignIn();
        ASSERT_TRUE(
            waitUntil([&] { return repairer.passesFinished() > passes && repairer.isIdle(); }));
        ASSERT_TRUE(waitUntil([&] { return ids(list) == c.shownAfter; })) << ids(list).size();
        // In the second case the expected list is there before the repair, so the wait above ends
        // at once. Settling and pumping give an unwanted change time to show before the checks.
        settle(*list.baseViewModel());
        TestSupport::pumpFor(20);
        EXPECT_EQ(list.msgTable()->numberOfRows(), c.shownAfter.size() + 1);
        // The rows in sight did not move.
        EXPECT_EQ(onScreen(list, 60), newestBefore);
        // The page itself asked nothing more.
        EXPECT_EQ(pageAsked.size(), askedAtOpen);
    }
}

TEST_F(MessageListRepairTest, AShortConversationWithoutItsFirstMessagesOffersThem)
{
    for (qint64 id = 6; id <= 15; ++id)
        ASSERT_TRUE(store().insertChatMsg(fromBob(id)));
    HistoryRepairer::sharedInstance().noteServerNewest(kBob, 15, 0);
    MessageTableViewController list;
    open(list);
    ASSERT_TRUE(waitUntil([&] { return !list.msgRecords().isEmpty(); }));
    // Opening asks for the conversation's newest page, which reaches back to its first message.
    ASSERT_FALSE(pageAsked.empty());
    EXPECT_EQ(pageAsked.front(), 15);
    // The store still lacks 1..5 (the fake history stores nothing): the header offers more.
    ASSERT_TRUE(list.isHaveHistory());
    // The header is the table's top row, and its cell may not exist until that row is in view,
    // hence the wait.
    list.msgTable()->scrollToOffset(0);
    ASSERT_TRUE(waitUntil([&] { return list.cell() != nullptr; }));
    EXPECT_EQ(list.cell()->textBtn()->text(), QStringLiteral("查看更多消息"));
    list.refreshHistoryMessage();
    ASSERT_TRUE(waitUntil([&] { return pageAsked.size() == 2; }));
    // One below the oldest loaded id, 6, so the request continues where the stored run ends.
    EXPECT_EQ(pageAsked.back(), 5);
}

} // namespace
