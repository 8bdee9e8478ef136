// ctest-label: ui
#include "Base/Model/NBChatFileMsg.h"
#include "Base/Model/NBChatHintMsg.h"
#include "Base/Model/NBChatVoiceMsg.h"
#include "Base/Tools/NRFileManager/NRFileManager.h"
#include "Base/Views/AppButton.h"
#include "Base/Views/AppView.h"
#include "Message/Main/Controller/ChatBaseMessageViewController.h"
#include "Message/Main/Controller/GroupAtAlertView.h"
#include "Message/Main/Controller/GroupMessageTableViewController.h"
#include "Message/Main/Controller/MessageTableViewController.h"
#include "Message/Main/Model/NBSessionItem.h"
#include "Message/Main/View/HeaderCell.h"
#include "Message/Main/View/MessageClipView.h"
#include "Message/Main/View/MessageTable.h"
#include "Message/Main/View/cell/MsgCell/ChatBaseCell.h"
#include "Message/Main/ViewModel/NBChatMsgViewModel.h"
#include "Message/Main/ViewModel/ViewModelFixture.h"

#include <QtCore/QDir>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

using TestSupport::waitUntil;

namespace {

const QString kBob = QStringLiteral("bob@q");
const QString kGroup = QStringLiteral("team@conference.q");

struct HistoryCall
{
    QString jid;
    qint64 fromID = 0;
    qint64 num = 0;
};

// The message lists against a real store, with the server's history answered by the test.
class MessageListTest : public ViewModelTest
{
protected:
    void SetUp() override
    {
        ViewModelTest::SetUp();
        m_savedAccountPath = AppCenter::sharedInstance().accountSavePath();
        AppCenter::sharedInstance().setAccountSavePath(
            TestSupport::freshDir(QStringLiteral("account")));
        ChatBaseMessageViewController::setHistoryRequesterForTesting(
            [this](const QString& jid, quint64, qint64 fromID, qint64 num,
                   std::function<void(bool)> done) {
                history.push_back({jid, fromID, num});
                ++*historyUnanswered;
                DispatchQueue::main().async(
                    [unanswered = historyUnanswered, ok = historyAnswer, done] {
                        --*unanswered;
                        done(ok);
                    });
            });
        ChatBaseMessageViewController::setDelayScaleForTesting(0.01);
        auto bob = std::make_shared<AppUser>();
        bob->profileId = QStringLiteral("P-bob");
        bob->account = bob->profileId;
        bob->Jid = kBob;
        bob->nickName = QStringLiteral("Bob");
        ASSERT_TRUE(store().insertUserInfo(bob));
    }
    void TearDown() override
    {
        ChatBaseMessageViewController::setHistoryRequesterForTesting({});
        ChatBaseMessageViewController::setDelayScaleForTesting(1.0);
        MessageTableViewController::setOnlineFileSender({});
        AppCenter::sharedInstance().setAccountSavePath(m_savedAccountPath);
        ViewModelTest::TearDown();
    }

    // A message of Bob's (or of a group member of his) with the server's id and date.
    static AppMessagePtr fromBob(qint64 id, qint64 seconds,
                                 const QString& text = QStringLiteral("hi"),
                                 const QString& peer = kBob)
    {
        AppMessagePtr m = received(peer, id, seconds, text);
        m->subUser = QStringLiteral("P-bob");
        if (peer == kGroup)
            m->msgType = QStringLiteral("groupchat");
        return m;
    }

    static AppMessagePtr fromMe(qint64 id, qint64 seconds, const QString& text, qint64 state)
    {
        AppMessagePtr m = received(QStringLiteral("me@q"), id, seconds, text);
        m->toUser = kBob;
        m->subUser = QStringLiteral("P-me");
        m->msgUuid = QStringLiteral("mine-%1").arg(id);
        m->sndState = state;
        return m;
    }

    // Bob's messages 1..count, one a minute.
    void storeHistory(int count, const QString& peer = kBob)
    {
        for (int i = 1; i <= count; ++i)
            ASSERT_TRUE(
                store().insertChatMsg(fromBob(i, i * 60, QStringLiteral("m%1").arg(i), peer)));
    }

    template <class List> void open(List& list, const QString& jid = kBob, int infoType = 0)
    {
        list.resize(600, 400);
        list.show();
        list.loadData(peer(jid, infoType));
        settleList(list);
    }

    template <class List> void settleList(List& list)
    {
        ASSERT_TRUE(list.baseViewModel());
        // A page asked of the server is read after the answer.
        ASSERT_TRUE(waitUntil([&] { return *historyUnanswered == 0; }));
        settle(*list.baseViewModel());
        TestSupport::pumpFor(20);
    }

    static QString identifierAt(ChatBaseMessageViewController& list, int row)
    {
        return TableView::identifier(list.msgTable()->viewAtRow(row));
    }

    static bool rowInSight(ChatBaseMessageViewController& list, int row)
    {
        MessageTable* table = list.msgTable();
        const QRect frame = table->rectOfRow(row);
        const qint64 top = table->scrollOffset();
        // A row without height (a kind without a cell) counts as in sight at its place.
        return frame.top() + frame.height() >= top &&
               frame.top() <= top + table->viewport()->height();
    }

    std::vector<HistoryCall> history;
    // Shared with the answers on their way, which may run after the test.
    std::shared_ptr<int> historyUnanswered = std::make_shared<int>(0);
    // What the history requests answer; none of them stores anything.
    bool historyAnswer = false;
    QString m_savedAccountPath;
};

TEST_F(MessageListTest, EmptyConversationShowsNoRowsAndAsksTheServerNothing)
{
    MessageTableViewController list;
    open(list);
    EXPECT_EQ(list.msgTable()->numberOfRows(), 0);
    EXPECT_TRUE(history.empty());
    EXPECT_FALSE(list.unReadView()->isVisible());
}

TEST_F(MessageListTest, RowsRunOldestFirstWithBubblesBySideAndTimeBars)
{
    // Bars on a message more than 120 s after the last one that showed a bar.
    ASSERT_TRUE(store().insertChatMsg(fromBob(1, 0, QStringLiteral("first"))));
    ASSERT_TRUE(store().insertChatMsg(fromMe(2, 60, QStringLiteral("mine"), AppMessage::Sent)));
    ASSERT_TRUE(store().insertChatMsg(fromBob(3, 200, QStringLiteral("later"))));
    ASSERT_TRUE(store().insertChatMsg(fromBob(4, 250, QStringLiteral("soon after"))));
    MessageTableViewController list;
    open(list);

    ASSERT_EQ(list.msgTable()->numberOfRows(), 5);
    EXPECT_EQ(list.recordAtRow(1)->msgId.load(), 1);
    EXPECT_EQ(list.recordAtRow(4)->msgId.load(), 4);
    EXPECT_EQ(list.recordAtRow(0), nullptr);
    EXPECT_EQ(list.recordAtRow(5), nullptr);
    EXPECT_EQ(identifierAt(list, 1), QStringLiteral("0_MixCellID"));
    EXPECT_EQ(identifierAt(list, 2), QStringLiteral("1_MixCellID"));

    const std::vector<int> bars = {1, 0, 1, 0};
    for (int row = 1; row <= 4; ++row) {
        const AppMessagePtr m = list.recordAtRow(row);
        SCOPED_TRACE(row);
        EXPECT_EQ(m->showMsgDate, bars[size_t(row - 1)]);
        ASSERT_GT(m->cellHeight, 0u);
        EXPECT_EQ(list.tableViewHeightOfRow(list.msgTable(), row),
                  double(m->cellHeight) + (bars[size_t(row - 1)] ? 32 : 0));
    }
    EXPECT_EQ(list.tableViewHeightOfRow(list.msgTable(), 0), 15);

    // Few messages: nothing older to offer, and a click pages nothing.
    ASSERT_TRUE(list.cell());
    EXPECT_EQ(list.cell()->textBtn()->text(), QStringLiteral("无更多历史消息"));
    EXPECT_FALSE(list.cell()->isHaveHistory());
    EXPECT_TRUE(rowInSight(list, 4));
    EXPECT_TRUE(history.empty());
}

TEST_F(MessageListTest, NewMessageScrollsToTheEndOrShowsTheUnreadBar)
{
    storeHistory(30);
    MessageTableViewController list;
    open(list);
    ASSERT_EQ(list.msgTable()->numberOfRows(), 21);
    EXPECT_TRUE(rowInSight(list, 20));

    // At the end: a new message keeps the end in sight, no bar.
    list.baseViewModel()->addMessage(fromBob(31, 31 * 60, QStringLiteral("at the end")));
    settleList(list);
    ASSERT_EQ(list.msgTable()->numberOfRows(), 22);
    EXPECT_TRUE(rowInSight(list, 21));
    EXPECT_FALSE(list.unReadView()->isVisible());

    struct Case
    {
        const char* name;
        std::function<AppMessagePtr(qint64)> make;
        QString bar;
    };
    const std::vector<Case> cases = {
        {"text", [](qint64 id) { return fromBob(id, id * 60, QStringLiteral("hello")); },
         QStringLiteral("Bob:hello")},
        {"voice",
         [](qint64 id) {
             auto voice = std::static_pointer_cast<NBChatVoiceMsg>(
                 AppMessage::appMsgWithType(AppMessage::Voice));
             voice->fromUser = kBob;
             voice->toUser = QStringLiteral("me@q");
             voice->subUser = QStringLiteral("P-bob");
             voice->msgType = QStringLiteral("chat");
             voice->msgId = id;
             voice->msgUuid = QStringLiteral("voice-%1").arg(id);
             voice->msgDate = at(id * 60);
             voice->sndState = AppMessage::Sent;
             return AppMessagePtr(voice);
         },
         QStringLiteral("Bob:[语音]")},
        {"hint",
         [](qint64 id) {
             auto hint = std::static_pointer_cast<NBChatHintMsg>(
                 AppMessage::appMsgWithType(AppMessage::Hint));
             hint->fromUser = kBob;
             hint->toUser = QStringLiteral("me@q");
             hint->msgId = id;
             hint->msgUuid = QStringLiteral("hint-%1").arg(id);
             hint->msgDate = at(id * 60);
             hint->sndState = AppMessage::Sent;
             hint->hintMSg = QStringLiteral("对方拒绝了文件");
             return AppMessagePtr(hint);
         },
         QStringLiteral("对方拒绝了文件")},
    };
    qint64 id = 32;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        list.msgTable()->scrollToOffset(0);
        TestSupport::pumpFor(20);
        ASSERT_FALSE(rowInSight(list, list.msgTable()->numberOfRows() - 1));
        list.baseViewModel()->addMessage(c.make(id++));
        settleList(list);
        EXPECT_TRUE(list.unReadView()->isVisible());
        EXPECT_TRUE(list.msgTable()->isShowView());
        EXPECT_EQ(list.unReadTextField()->toolTip(), c.bar);
        EXPECT_FALSE(rowInSight(list, list.msgTable()->numberOfRows() - 1));
        list.unReadBtn()->click();
        TestSupport::pumpFor(20);
        EXPECT_FALSE(list.unReadView()->isVisible());
        EXPECT_TRUE(rowInSight(list, list.msgTable()->numberOfRows() - 1));
    }

    // Scrolling down until the rows in sight end at the previous newest message hides the bar.
    list.msgTable()->scrollToOffset(0);
    TestSupport::pumpFor(20);
    list.baseViewModel()->addMessage(fromBob(id, id * 60, QStringLiteral("one more")));
    ++id;
    settleList(list);
    ASSERT_TRUE(list.unReadView()->isVisible());
    {
        MessageTable* table = list.msgTable();
        const int previous = table->numberOfRows() - 2;
        const QRect frame = table->rectOfRow(previous);
        table->scrollToOffset(frame.top() + frame.height() - table->viewport()->height());
        TestSupport::pumpFor(20);
        EXPECT_FALSE(list.unReadView()->isVisible());
        EXPECT_FALSE(table->isShowView());
    }

    // An own message, from this or another terminal, never shows the bar.
    list.msgTable()->scrollToOffset(0);
    TestSupport::pumpFor(20);
    list.baseViewModel()->addMessage(fromMe(id, id * 60, QStringLiteral("mine"), AppMessage::Sent));
    settleList(list);
    EXPECT_FALSE(list.unReadView()->isVisible());
    EXPECT_TRUE(rowInSight(list, list.msgTable()->numberOfRows() - 1));
}

TEST_F(MessageListTest, AJumpInMessageIdsFetchesTheMissingHistory)
{
    for (int i = 1; i <= 41; ++i)
        ASSERT_TRUE(store().insertChatMsg(fromBob(i, i * 60)));
    MessageTableViewController list;
    open(list);
    ASSERT_TRUE(history.empty());

    list.baseViewModel()->addMessage(fromBob(42, 42 * 60));
    settleList(list);
    EXPECT_TRUE(history.empty());

    list.baseViewModel()->addMessage(fromBob(46, 46 * 60));
    settleList(list);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].jid, kBob);
    EXPECT_EQ(history[0].fromID, 46);
    EXPECT_EQ(history[0].num, 20);
}

TEST_F(MessageListTest, PagingKeepsThePreviouslyOldestMessageInView)
{
    storeHistory(45);
    MessageTableViewController list;
    open(list);
    ASSERT_EQ(list.msgTable()->numberOfRows(), 21);
    ASSERT_TRUE(list.isHaveHistory());
    list.msgTable()->scrollToOffset(0);
    ASSERT_TRUE(list.cell());
    EXPECT_EQ(list.cell()->textBtn()->text(), QStringLiteral("查看更多消息"));
    ASSERT_TRUE(waitUntil([&] { return list.baseUser()->maxMsgIDFromNet == 45; }));
    EXPECT_FALSE(list.baseUser()->hasMsgHistory);

    // A full page: the row two below the previously oldest message stays in sight.
    const AppMessagePtr oldest = list.recordAtRow(1);
    list.refreshHistoryMessage();
    ASSERT_TRUE(waitUntil([&] { return list.msgTable()->numberOfRows() == 41; }));
    settleList(list);
    EXPECT_EQ(list.currentLastMessage(), oldest);
    EXPECT_EQ(list.recordAtRow(21), oldest);
    EXPECT_TRUE(rowInSight(list, 23));

    // A short page goes in above without moving what is shown.
    const qint64 before = list.msgTable()->rectOfRow(21).top() - list.msgTable()->scrollOffset();
    list.refreshHistoryMessage();
    ASSERT_TRUE(waitUntil([&] { return list.msgTable()->numberOfRows() == 46; }));
    settleList(list);
    EXPECT_EQ(list.msgTable()->rectOfRow(26).top() - list.msgTable()->scrollOffset(), before);
    EXPECT_EQ(list.recordAtRow(1)->msgId.load(), 1);
    EXPECT_FALSE(list.isHaveHistory());
    EXPECT_TRUE(history.empty());
}

TEST_F(MessageListTest, PullingBeyondTheTopPagesInOlderMessages)
{
    storeHistory(45);
    MessageTableViewController list;
    open(list);
    MessageTable* table = list.msgTable();
    table->scrollToOffset(0);
    TestSupport::pumpFor(20);
    ASSERT_EQ(table->firstVisibleRow(), 0);
    QWheelEvent wheel(QPointF(10, 10), table->viewport()->mapToGlobal(QPointF(10, 10)), QPoint(),
                      QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(table->viewport(), &wheel);
    EXPECT_TRUE(list.clipView()->isLoading());
    // The header's spinner runs, then the page comes in above.
    ASSERT_TRUE(
        waitUntil([&] { return table->numberOfRows() == 41; }, HeaderCell::kSpinnerMs + 5000));
    EXPECT_EQ(list.recordAtRow(1)->msgId.load(), 6);
    EXPECT_TRUE(waitUntil([&] { return !list.clipView()->isLoading(); }));
    EXPECT_TRUE(history.empty());
}

TEST_F(MessageListTest, PagingAsksTheServerWhenAGapFollowsTheOldestLoaded)
{
    // Ids 1..5 and 30..49 stored: below the loaded page lies a gap.
    for (int i = 1; i <= 5; ++i)
        ASSERT_TRUE(store().insertChatMsg(fromBob(i, i * 60)));
    for (int i = 30; i <= 49; ++i)
        ASSERT_TRUE(store().insertChatMsg(fromBob(i, i * 60)));
    // A failed fetch leaves the page above the gap, so that paging again asks again; an answered
    // one that brings nothing lets the page go on below.
    struct Case
    {
        bool answer;
        int rowsAfter;
    };
    for (const Case& c : {Case{false, 21}, Case{true, 26}}) {
        SCOPED_TRACE(c.answer);
        history.clear();
        historyAnswer = c.answer;
        MessageTableViewController list;
        open(list);
        ASSERT_TRUE(waitUntil([&] { return list.baseUser()->hasMsgHistory; }));
        list.refreshHistoryMessage();
        ASSERT_TRUE(waitUntil([&] { return history.size() == 1 && *historyUnanswered == 0; }));
        EXPECT_EQ(history[0].fromID, 29);
        EXPECT_EQ(history[0].num, 20);
        ASSERT_TRUE(waitUntil([&] { return list.msgTable()->numberOfRows() == c.rowsAfter; }));
        settleList(list);
        EXPECT_EQ(list.msgTable()->numberOfRows(), c.rowsAfter);
        EXPECT_EQ(list.recordAtRow(1)->msgId.load(), c.answer ? 1 : 30);
        if (c.answer)
            continue;
        // Paging again asks the server again for the same numbers.
        list.refreshHistoryMessage();
        ASSERT_TRUE(waitUntil([&] { return history.size() == 2 && *historyUnanswered == 0; }));
        EXPECT_EQ(history[1].fromID, 29);
    }
}

TEST_F(MessageListTest, FailedMessagesResendByKindAndDelete)
{
    ASSERT_TRUE(store().insertChatMsg(fromBob(1, 0, QStringLiteral("question"))));
    ASSERT_TRUE(
        store().insertChatMsg(fromMe(2, 10, QStringLiteral("lost answer"), AppMessage::Failed)));
    ASSERT_TRUE(store().insertChatMsg(fromBob(3, 20, QStringLiteral("hello?"))));
    MessageTableViewController list;
    open(list);
    ASSERT_EQ(list.msgTable()->numberOfRows(), 4);
    ASSERT_EQ(list.recordAtRow(2)->sndState, AppMessage::Failed);
    auto* failedCell = qobject_cast<ChatBaseCell*>(list.msgTable()->viewAtRow(2));
    ASSERT_TRUE(failedCell);
    EXPECT_EQ(failedCell->btnReSend()->rowTag(), 2);

    // Resend: the failed row leaves its place and comes back at the bottom as sending.
    const AppMessagePtr failed = list.recordAtRow(2);
    failedCell->btnReSend()->chatBtn(0);
    settleList(list);
    ASSERT_EQ(list.msgTable()->numberOfRows(), 4);
    EXPECT_EQ(list.recordAtRow(3), failed);
    EXPECT_EQ(failed->sndState, AppMessage::Sending);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].message, failed);
    EXPECT_TRUE(rowInSight(list, 3));

    // Delete: gone from the list and the store; the other time bars stay.
    const int barsBefore = list.recordAtRow(1)->showMsgDate;
    list.didClickItem(1, 2);
    settleList(list);
    ASSERT_EQ(list.msgTable()->numberOfRows(), 3);
    EXPECT_EQ(list.recordAtRow(1)->showMsgDate, barsBefore);
    EXPECT_EQ(count(QStringLiteral("msg_center"), QStringLiteral("_msgID = 3")), 0);

    // Stale or unknown rows and items change nothing.
    list.didClickItem(0, 99);
    list.didClickItem(1, -1);
    list.didClickItem(7, 1);
    list.msgCellClickUserHead(42);
    settleList(list);
    EXPECT_EQ(list.msgTable()->numberOfRows(), 3);
}

TEST_F(MessageListTest, AFailedVoiceClipIsUploadedAgainAndAFileMessageIsKept)
{
    auto voice =
        std::static_pointer_cast<NBChatVoiceMsg>(AppMessage::appMsgWithType(AppMessage::Voice));
    voice->fromUser = QStringLiteral("me@q");
    voice->toUser = kBob;
    voice->subUser = QStringLiteral("P-me");
    voice->msgType = QStringLiteral("chat");
    voice->msgUuid = QStringLiteral("voice-1");
    voice->msgDate = at(0);
    voice->voiceUrl = QStringLiteral("/tmp/clip.amr");
    voice->sndState = AppMessage::Failed;
    ASSERT_TRUE(store().insertChatMsg(voice));
    auto file =
        std::static_pointer_cast<NBChatFileMsg>(AppMessage::appMsgWithType(AppMessage::File));
    file->fromUser = QStringLiteral("me@q");
    file->toUser = kBob;
    file->subUser = QStringLiteral("P-me");
    file->msgType = QStringLiteral("chat");
    file->msgUuid = QStringLiteral("file-1");
    file->msgDate = at(10);
    file->fileName = QStringLiteral("a.txt");
    file->sndState = AppMessage::Failed;
    ASSERT_TRUE(store().insertChatMsg(file));
    MessageTableViewController list;
    open(list);
    ASSERT_EQ(list.msgTable()->numberOfRows(), 3);
    const int voiceRow = typeid(*list.recordAtRow(1)) == typeid(NBChatVoiceMsg) ? 1 : 2;

    list.didClickReSendBtn(voiceRow);
    settleList(list);
    EXPECT_EQ(uploader.audio.size(), 1u);

    const int fileRow = 3 - voiceRow;
    const AppMessagePtr kept = list.recordAtRow(fileRow);
    list.didClickReSendBtn(list.msgTable()->numberOfRows() - 1 == fileRow ? fileRow : fileRow);
    settleList(list);
    EXPECT_EQ(list.msgTable()->numberOfRows(), 3);
    EXPECT_EQ(count(QStringLiteral("msg_center"), QStringLiteral("_msgUuid = 'file-1'")), 1);
}

TEST_F(MessageListTest, PullsAreAnsweredOnlyByTheirOwnListAndReArm)
{
    storeHistory(45);
    MessageTableViewController chat;
    open(chat);
    GroupMessageTableViewController group;
    open(group, kGroup, 1);
    chat.msgTable()->scrollToOffset(0);
    ASSERT_TRUE(chat.cell());
    chat.cell()->setIsHaveHistory(false); // a click would only show the button again

    struct Case
    {
        QString info;
        bool chatAnswers;
        bool groupAnswers;
    };
    for (const Case& c : std::vector<Case>{{QStringLiteral("chatUser"), true, false},
                                           {QStringLiteral("groupUser"), false, true},
                                           {QStringLiteral("helperUser"), false, false}}) {
        SCOPED_TRACE(c.info.toStdString());
        chat.clipView()->setIsLoading(true);
        group.clipView()->setIsLoading(true);
        NotificationCenter::defaultCenter().post(QStringLiteral("pullToRefresh"), {},
                                                 {{QStringLiteral("info"), c.info}});
        TestSupport::pumpFor(100);
        EXPECT_EQ(!chat.clipView()->isLoading(), c.chatAnswers);
        EXPECT_EQ(!group.clipView()->isLoading(), c.groupAnswers);
    }
    EXPECT_EQ(chat.clipView()->type(), MessageClipView::Chat);
    EXPECT_EQ(group.clipView()->type(), MessageClipView::Group);
}

TEST_F(MessageListTest, OnlineFileSendEndsInTheStateItsReportsGive)
{
    MessageTableViewController list;
    open(list);
    struct Case
    {
        const char* name;
        int storedState; // what the store holds when the failure comes
        bool succeed;
        int expected;
    };
    const std::vector<Case> cases = {
        {"success", 2, true, 4},
        {"broken while running", 2, false, 5},
        {"broken while waiting", -1, false, 5},
        {"cancelled by the user", 6, false, 6},
        {"switched to an upload", 9, false, 9},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto file =
            std::static_pointer_cast<NBChatFileMsg>(AppMessage::appMsgWithType(AppMessage::File));
        file->fromUser = QStringLiteral("me@q");
        file->toUser = kBob;
        file->msgType = QStringLiteral("chat");
        file->msgUuid = QStringLiteral("online-%1").arg(++n);
        file->msgId = 900 + n;
        file->fileName = QStringLiteral("big.bin");
        file->filePath = QStringLiteral("/tmp/big.bin");
        file->fileSid = QStringLiteral("sid-%1").arg(n);
        file->setFileStatus(-1);
        // Senders choose their uuids: another conversation stored this one first, switched.
        auto other = std::static_pointer_cast<NBChatFileMsg>(file->copy());
        other->toUser = QStringLiteral("carol@q");
        other->setFileStatus(9);
        ASSERT_TRUE(store().insertChatMsg(other));
        ASSERT_TRUE(store().insertChatMsg(file));
        auto stored = std::static_pointer_cast<NBChatFileMsg>(store().getStoredMsg(file));
        ASSERT_TRUE(stored);
        stored->setFileStatus(c.storedState);
        ASSERT_TRUE(store().insertChatMsg(stored));

        QString jid;
        MessageTableViewController::OnlineTransfer reports;
        MessageTableViewController::setOnlineFileSender(
            [&](const QString&, const QString&, const QString& to, const QString& msgId,
                const QString&, MessageTableViewController::OnlineTransfer r) {
                jid = to;
                EXPECT_EQ(msgId, QString::number(file->msgId.load()));
                reports = std::move(r);
            });
        list.sendFileMessageByFileMessage(
            {{QStringLiteral("msg"), QVariant::fromValue<AppMessagePtr>(file)},
             {QStringLiteral("res"), QStringLiteral("pc")}});
        EXPECT_EQ(jid, QStringLiteral("bob@q/pc"));
        ASSERT_TRUE(NRFileManager::shareInstance().xmppSingleOutMsgArray().contains(file));
        const QString id = QString::number(file->msgId.load());
        reports.progress(id, QStringLiteral("1MB/s"), 0.5);
        TestSupport::pumpFor(20);
        EXPECT_EQ(file->progress, 0.5);
        if (c.succeed)
            reports.success(id);
        else
            reports.failure(id);
        TestSupport::pumpFor(20);
        EXPECT_EQ(file->fileStatus(), c.expected);
        EXPECT_FALSE(NRFileManager::shareInstance().xmppSingleOutMsgArray().contains(file));
        // A report for a transfer no longer listed finds nothing.
        reports.progress(id, QStringLiteral("2MB/s"), 0.9);
        TestSupport::pumpFor(20);
        EXPECT_EQ(file->progress, 0.5);
    }
}

// Groups

class GroupListTest : public MessageListTest
{
protected:
    std::shared_ptr<NBSessionItem> item(qint64 atMsgId, quint64 unread)
    {
        auto session = std::make_shared<NBSessionItem>();
        session->jId = kGroup;
        session->atMsgId = atMsgId;
        session->unReadNum = unread;
        return session;
    }
};

TEST_F(GroupListTest, TheMentionBannerShowsForAnUnseenMentionAmongManyUnread)
{
    storeHistory(30, kGroup);
    ASSERT_TRUE(store().insertChatMsg(
        fromBob(31, 31 * 60,
                QStringLiteral("@me look at this, it is a very long line that goes on"), kGroup)));
    struct Case
    {
        qint64 atMsgId;
        quint64 unread;
        bool shown;
    };
    for (const Case& c : std::vector<Case>{
             {0, 20, false}, {-3, 20, false}, {31, 10, false}, {31, 11, true}, {31, 500, true}}) {
        SCOPED_TRACE(testing::Message() << c.atMsgId << "/" << c.unread);
        GroupMessageTableViewController list;
        list.setSeesionItem(item(c.atMsgId, c.unread));
        open(list, kGroup, 1);
        EXPECT_EQ(list.groupAtAlertView()->isVisible(), c.shown);
        if (c.shown) {
            EXPECT_EQ(
                list.groupAtAlertView()->text(),
                QStringLiteral("Bob : @me look at this, it is a very long line that goes on"));
            EXPECT_EQ(list.groupAtAlertView()->msgId(), 31);
        }
    }
}

TEST_F(GroupListTest, TheMemberButtonTogglesThePanelAndRemembersIt)
{
    GroupMessageTableViewController list;
    open(list, kGroup, 1);
    QStringList posted;
    const quint64 show = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("ShowGroupMember"), [&](const Notification&) { posted << "show"; });
    const quint64 hide = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("HideGroupMember"), [&](const Notification&) { posted << "hide"; });
    QList<bool> asked;
    QObject::connect(&list, &GroupMessageTableViewController::membersPanelRequested,
                     [&](bool on) { asked << on; });
    const QVariant first = AppCenter::sharedInstance().groupIsSpreedDict().value(kGroup);

    list.memberBtn()->click();
    TestSupport::pumpFor(20);
    EXPECT_EQ(AppCenter::sharedInstance().groupIsSpreedDict().value(kGroup).toString(),
              QStringLiteral("on"));
    list.memberBtn()->click();
    TestSupport::pumpFor(20);
    EXPECT_EQ(AppCenter::sharedInstance().groupIsSpreedDict().value(kGroup).toString(),
              QStringLiteral("off"));
    EXPECT_EQ(posted, (QStringList{"show", "hide"}));
    EXPECT_EQ(asked, (QList<bool>{true, false}));
    EXPECT_EQ(list.memberBtn()->width(), 7);
    EXPECT_EQ(list.memberBtn()->geometry().right(), list.width() - 1);

    // Opening the group again takes up the stored choice.
    list.memberBtn()->click();
    TestSupport::pumpFor(20);
    GroupMessageTableViewController again;
    open(again, kGroup, 1);
    EXPECT_TRUE(again.memberBtn()->isSpreed());
    NotificationCenter::defaultCenter().removeObserver(show);
    NotificationCenter::defaultCenter().removeObserver(hide);
    AppCenter::sharedInstance().groupIsSpreedDict().remove(kGroup);
    Q_UNUSED(first)
}

TEST_F(GroupListTest, JumpingToTheMentionLoadsWhatIsMissing)
{
    // Ids 1..120 stored without gaps; 20 loaded on opening (101..120).
    storeHistory(120, kGroup);
    struct Case
    {
        qint64 mention;
        bool continuous;
        size_t requests;
        bool loadsDownToIt;
    };
    // d = 120 - mention + 1.
    const std::vector<Case> cases = {
        {111, true, 0, false}, // d = 10: in the loaded page, scrolled to directly
        {110, true, 1, true}, // d = 11: a range under 20 ids counts as continuous only down to id 1
        {91, true, 0, true},  // d = 30: loaded from the store
        {22, true, 0, true},  // d = 99
        {21, true, 0, false}, // d = 100: nothing
        {60, false, 1, true}, // a gap in the store: one page from the server first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mention);
        history.clear();
        if (!c.continuous)
            sql(QStringLiteral("DELETE FROM msg_center WHERE _msgID = 80"));
        GroupMessageTableViewController list;
        open(list, kGroup, 1);
        list.msgTable()->scrollToOffset(0);
        list.scrollToTheFirstUnReadMentionMsg(c.mention);
        TestSupport::pumpFor(50);
        settleList(list);
        EXPECT_EQ(history.size(), c.requests);
        if (c.requests) {
            EXPECT_EQ(history[0].fromID, 120);
            EXPECT_EQ(history[0].num, 20);
        }
        if (c.loadsDownToIt) {
            ASSERT_TRUE(waitUntil([&] {
                return list.getIndexWithMsgId(c.mention) == 0 && list.recordAtRow(1) &&
                       list.recordAtRow(1)->msgId.load() <= c.mention;
            }));
            ASSERT_TRUE(waitUntil([&] { return rowInSight(list, 1); }));
        } else if (c.mention == 111) {
            const int row = list.getIndexWithMsgId(c.mention) + 1;
            EXPECT_EQ(list.recordAtRow(row)->msgId.load(), 111);
            EXPECT_TRUE(rowInSight(list, row));
        } else {
            EXPECT_EQ(list.msgTable()->numberOfRows(), 21);
        }
    }
}

TEST_F(GroupListTest, MessageIdsBeyond32BitsKeepTheirBannerAndJump)
{
    const qint64 base = 5'000'000'000LL;
    for (int i = 1; i <= 120; ++i)
        ASSERT_TRUE(
            store().insertChatMsg(fromBob(base + i, i * 60, QStringLiteral("m%1").arg(i), kGroup)));
    GroupMessageTableViewController list;
    list.setSeesionItem(item(base + 91, 40));
    open(list, kGroup, 1);
    EXPECT_TRUE(list.groupAtAlertView()->isVisible());
    EXPECT_EQ(list.groupAtAlertView()->msgId(), base + 91);

    history.clear();
    list.msgTable()->scrollToOffset(0);
    list.scrollToTheFirstUnReadMentionMsg(base + 91);
    TestSupport::pumpFor(50);
    settleList(list);
    // Continuous in the store: nothing is asked of the server.
    EXPECT_TRUE(history.empty());
    ASSERT_TRUE(waitUntil([&] {
        return list.getIndexWithMsgId(base + 91) == 0 && list.recordAtRow(1) &&
               list.recordAtRow(1)->msgId.load() == base + 91;
    }));
}

TEST_F(GroupListTest, BannerClicksHideIt)
{
    storeHistory(60, kGroup);
    for (bool jump : {true, false}) {
        SCOPED_TRACE(jump);
        GroupMessageTableViewController list;
        list.setSeesionItem(item(45, 15));
        open(list, kGroup, 1);
        ASSERT_TRUE(list.groupAtAlertView()->isVisible());
        if (jump)
            list.groupAtAlertView()->textButton()->click();
        else
            list.groupAtAlertView()->cancelButton()->click();
        settleList(list);
        EXPECT_FALSE(list.groupAtAlertView()->isVisible());
        if (jump) {
            ASSERT_TRUE(waitUntil(
                [&] { return list.recordAtRow(1) && list.recordAtRow(1)->msgId.load() == 45; }));
        } else {
            EXPECT_EQ(list.msgTable()->numberOfRows(), 21);
        }
    }
}

} // namespace
