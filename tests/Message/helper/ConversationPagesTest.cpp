// ctest-label: ui
// The little-helper, service-account and notice-centre pages as the message tab makes them.
#include "Base/Model/AppUser.h"
#include "Base/Model/NBNotifyMsg.h"
#include "Base/Model/NBRichTextMsg.h"
#include "Base/Model/ServerValue.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/RequestPool.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/ProfileWindows.h"
#include "Base/Tools/sqliteDB/StoreFixture.h"
#include "Base/Views/AppButton.h"
#include "Base/Views/AppLabel.h"
#include "Base/Views/AppView.h"
#include "Message/Main/Controller/MainSplitViewController.h"
#include "Message/Main/Model/NBSessionItem.h"
#include "Message/Main/View/HeaderCell.h"
#include "Message/Main/View/MessageClipView.h"
#include "Message/Main/View/MessageTable.h"
#include "Message/Main/View/cell/MsgCell/RNotificationCell.h"
#include "Message/Main/ViewModel/NBChatMsgViewModel.h"
#include "Message/Main/ViewModel/NBHelperViewModel.h"
#include "Message/Main/ViewModel/NBNoticeHistory.h"
#include "Message/chat/ChatBaseInputViewContrller.h"
#include "Message/chat/MyTextView.h"
#include "Message/helper/HelperChatViewController.h"
#include "Message/helper/HelperInputViewController.h"
#include "Message/helper/HelperMessageViewController.h"
#include "Message/helper/HelperSplitViewController.h"
#include "Message/helper/NBLittleHelperInfoViewController.h"
#include "Message/helper/SingleInfoViewController.h"
#include "Message/helper/View/HelperCell/PersonalInformationCell.h"
#include "Message/serviceCenter/NoticeChatViewController.h"
#include "Message/serviceCenter/ServiceChatViewController.h"
#include "Message/serviceCenter/ServiceInputViewController.h"
#include "Message/serviceCenter/ServiceMessageViewController.h"
#include "Message/serviceCenter/ServiceSplitViewController.h"
#include "Platform/Clock.h"
#include "Platform/NotificationCenter.h"
#include "support/TestSupport.h"

#include <QtCore/QDir>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <gtest/gtest.h>

using TestSupport::pumpFor;
using TestSupport::waitUntil;

namespace {

const QString kHelper = QStringLiteral("sec.q");

QString shot(const QString& name)
{
    const QString dir = QStringLiteral(TESSEL_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name + QStringLiteral(".png");
}

AppUserPtr peer(const QString& jid, const QString& name, int infoType)
{
    auto u = std::make_shared<AppUser>();
    u->Jid = jid;
    u->account = jid.section(u'@', 0, 0);
    u->profileId = u->account;
    u->nickName = name;
    u->infoType = infoType;
    return u;
}

// An information item of the little helper with the given sequence.
AppMessagePtr helperItem(qint64 sequence)
{
    auto m =
        std::static_pointer_cast<NBRichTextMsg>(AppMessage::appMsgWithType(AppMessage::RichText));
    m->msgType = QStringLiteral("headline");
    m->fromUser = kHelper;
    m->subUser = kHelper;
    m->toUser = QStringLiteral("me@q");
    m->msgId = sequence;
    m->msgUuid = QStringLiteral("helper-%1").arg(sequence);
    m->sndState = AppMessage::Sent;
    m->titleStr = QStringLiteral("系统通知 %1").arg(sequence);
    m->detailStr = QStringLiteral("摘要");
    m->msgDate = ServerValue::dateFromSeconds(1700000000.0 + double(sequence) * 60);
    return m;
}

NBNotifyMsgPtr receivedNotice(qint64 sequence, const QString& sender = QStringLiteral("P-boss"))
{
    auto n = std::make_shared<NBNotifyMsg>();
    n->contentType = AppMessage::Notify;
    n->msgUuid = QStringLiteral("notice-%1").arg(sequence);
    n->noticeId = QStringLiteral("N%1").arg(sequence);
    n->msgId = sequence;
    n->noticeType = NBNotifyMsg::Received;
    n->fromUser = QStringLiteral("relnotice.q");
    n->toUser = QStringLiteral("me@q");
    n->subUser = sender;
    n->titleRN = QStringLiteral("通知 %1").arg(sequence);
    n->setContent(QStringLiteral("第%1条通知的正文").arg(sequence));
    n->msgDate = ServerValue::dateFromSeconds(1700000000.0 + double(sequence) * 60);
    return n;
}

// Records which person cards were asked for.
class RecordingProfiles : public ProfileWindows
{
public:
    void loadMineInfoUser(const QString&) override {}
    void loadPersonInfoUser(const QString& who) override { asked << who; }
    QStringList asked;
};

// No history from the server: every page comes from the store.
class NoHistory : public NBNoticeHistory
{
public:
    void getRNRecordWithRole(const QString&, const QString&, Done done) override
    {
        ++asked;
        if (done)
            done(false);
    }
    void getMaxRNRNoticeSequenceWithRole(const QString&, Newest done) override
    {
        if (done)
            done(false, 0);
    }
    int asked = 0;
};

class ConversationPagesTest : public StoreTest
{
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        AppCenter::sharedInstance().draftDic().clear();
        ChatBaseMessageViewController::setDelayScaleForTesting(0.01);
        NoticeChatViewController::setDelayScaleForTesting(0.01);
        NBNoticeHistory::setShared(&m_history);
        ProfileWindows::setShared(&m_profiles);
        tab = std::make_unique<MainSplitViewController>();
        tab->resize(900, 640);
        tab->show();
        pumpFor(1);
    }
    void TearDown() override
    {
        tab.reset();
        ProfileWindows::setShared(nullptr);
        NBNoticeHistory::setShared(nullptr);
        ChatBaseMessageViewController::setDelayScaleForTesting(1.0);
        NoticeChatViewController::setDelayScaleForTesting(1.0);
        XMPPManager::sharedInstance().nowChatUserJID.clear();
        // A send without a server waits for its time-out; ending later, it would store its
        // failed message in another test's conversation.
        XMPPManager::sharedInstance().pool().clear();
        StoreTest::TearDown();
    }

    HelperChatViewController* helperPage() const
    {
        return qobject_cast<HelperChatViewController*>(tab->helperChatVC());
    }
    ServiceChatViewController* servicePage() const
    {
        return qobject_cast<ServiceChatViewController*>(tab->serviceChatVC());
    }
    NoticeChatViewController* noticePage() const
    {
        return qobject_cast<NoticeChatViewController*>(tab->noticeChatVC());
    }

    // `rows`: the table rows the stored messages give (the header row and one per message).
    void openHelper(int rows = 0)
    {
        tab->changeViewControllerUser(peer(kHelper, QStringLiteral("Tessel小助手"), 4), nullptr);
        if (rows > 0)
            waitUntil([&] { return helperPage()->msgVC1()->msgTable()->numberOfRows() == rows; },
                      3000);
        pumpFor(20);
    }

    void openNotices()
    {
        tab->changeViewControllerUser(
            peer(QStringLiteral("relnotice.q"), QStringLiteral("通知中心"), 2), nullptr);
        pumpFor(20);
    }

    RecordingProfiles m_profiles;
    NoHistory m_history;
    std::unique_ptr<MainSplitViewController> tab;
};

// The tab makes the three pages with their own lists, panes and header labels.
TEST_F(ConversationPagesTest, TheTabMakesThePagesWithTheirOwnPartsAndHeaders)
{
    ASSERT_TRUE(helperPage());
    ASSERT_TRUE(servicePage());
    ASSERT_TRUE(noticePage());
    EXPECT_EQ(helperPage()->splitFrame()->objectName(), QStringLiteral("helperChatSplit"));
    EXPECT_EQ(helperPage()->splitVC()->msgVC1(), helperPage()->msgVC1());
    EXPECT_EQ(helperPage()->splitVC()->inputVC1(), helperPage()->inputVC1());
    EXPECT_EQ(servicePage()->splitVC()->msgVC(), servicePage()->msgVC());
    EXPECT_EQ(servicePage()->splitVC()->inputVC(), servicePage()->inputVC());
    EXPECT_EQ(helperPage()->msgVC1()->clipView()->type(), MessageClipView::Helper);
    EXPECT_EQ(servicePage()->msgVC()->clipView()->type(), MessageClipView::Service);
    EXPECT_EQ(noticePage()->clipView()->type(), MessageClipView::Notice);
    EXPECT_EQ(helperPage()->inputVC1()->delegate(), helperPage());
    EXPECT_EQ(servicePage()->inputVC()->delegate(), servicePage());

    // Shown pages are laid out; the service page, behind, follows the host too.
    openHelper();
    servicePage()->show();
    pumpFor(10);
    const int width = helperPage()->width();
    EXPECT_EQ(helperPage()->headerView()->geometry(), QRect(0, 0, width, 65));
    EXPECT_EQ(helperPage()->headerView()->backgroundColor(), QColor(247, 247, 247));
    EXPECT_EQ(helperPage()->nameLabel()->geometry(), QRect(11, 24, width - 11, 17));
    EXPECT_EQ(helperPage()->nameLabel()->font().pixelSize(), 14);
    EXPECT_EQ(servicePage()->nameLabel()->geometry(), QRect(0, 10, width, 30));
    EXPECT_EQ(servicePage()->nameLabel()->font().pixelSize(), 20);
    EXPECT_TRUE(servicePage()->nameLabel()->alignment() & Qt::AlignHCenter);
    EXPECT_EQ(helperPage()->splitFrame()->geometry(),
              QRect(0, 65, width, helperPage()->height() - 65));
    EXPECT_EQ(noticePage()->headerView()->backgroundColor(), QColor(242, 242, 242));
    EXPECT_FALSE(noticePage()->splitFrame());
    servicePage()->hide();
}

// The helper page runs on the helper's own view model, shared with its input pane; the
// service page on the one-to-one model, shared too.
TEST_F(ConversationPagesTest, EachPageSharesItsListsViewModelWithItsInputPane)
{
    for (qint64 s = 1; s <= 3; ++s)
        ASSERT_TRUE(store().insertHelperChatMsg(helperItem(s)));
    openHelper(4);
    HelperMessageViewController* list = helperPage()->msgVC1();
    ASSERT_TRUE(list->helperMsgModel());
    EXPECT_EQ(list->baseViewModel(), list->helperMsgModel());
    EXPECT_FALSE(list->chatMsgModel());
    EXPECT_EQ(helperPage()->inputVC1()->helperMsgModel(), list->helperMsgModel());
    EXPECT_EQ(helperPage()->nameLabel()->text(), QStringLiteral("Tessel小助手"));
    EXPECT_EQ(list->msgTable()->numberOfRows(), 4);
    EXPECT_EQ(tab->visiblePage(), helperPage());
    ASSERT_TRUE(helperPage()->grab().save(shot(QStringLiteral("helper-page"))));

    auto item = std::make_shared<NBSessionItem>();
    item->jId = QStringLiteral("s1@service.q");
    item->setToUser(peer(item->jId, QStringLiteral("天气服务"), 5));
    tab->changeViewControllerItem(item);
    pumpFor(20);
    EXPECT_EQ(tab->visiblePage(), servicePage());
    EXPECT_EQ(servicePage()->nameLabel()->text(), QStringLiteral("天气服务"));
    ASSERT_TRUE(servicePage()->msgVC()->chatMsgModel());
    EXPECT_EQ(servicePage()->inputVC()->chatMsgModel(), servicePage()->msgVC()->chatMsgModel());
    ASSERT_TRUE(servicePage()->grab().save(shot(QStringLiteral("service-page"))));
}

// Leaving a page stores what was typed as the peer's draft, also an empty text; opening it
// again brings the draft back, and switching between two services keeps each one's text.
TEST_F(ConversationPagesTest, DraftsAreStoredOnLeavingAndRestoredOnOpening)
{
    // A draft kept from an earlier session comes back when the conversation opens.
    QTextDocument kept(QStringLiteral("上次的草稿"));
    AppCenter::sharedInstance().draftDic().insert(
        kHelper, ChatBaseInputViewContrller::draftOfDocument(kept));
    openHelper();
    MyTextView* text = helperPage()->inputVC1()->myTextView();
    EXPECT_EQ(text->toPlainText(), QStringLiteral("上次的草稿"));
    text->setPlainText(QStringLiteral("还没写完"));
    tab->showBaseInfo();
    pumpFor(20);
    QTextDocument stored;
    QTextCursor cursor(&stored);
    ASSERT_TRUE(helperPage()->inputVC1()->insertDraft(
        AppCenter::sharedInstance().draftDic().value(kHelper), cursor));
    EXPECT_EQ(stored.toPlainText(), QStringLiteral("还没写完"));
    openHelper();
    EXPECT_EQ(text->toPlainText(), QStringLiteral("还没写完"));
    // An emptied input is stored too: nothing comes back.
    text->clear();
    tab->showBaseInfo();
    pumpFor(20);
    EXPECT_TRUE(AppCenter::sharedInstance().draftDic().value(kHelper).isEmpty());

    auto first = std::make_shared<NBSessionItem>();
    first->jId = QStringLiteral("s1@service.q");
    first->setToUser(peer(first->jId, QStringLiteral("天气服务"), 5));
    auto second = std::make_shared<NBSessionItem>();
    second->jId = QStringLiteral("s2@service.q");
    second->setToUser(peer(second->jId, QStringLiteral("快递服务"), 5));
    tab->changeViewControllerItem(first);
    pumpFor(20);
    MyTextView* serviceText = servicePage()->inputVC()->myTextView();
    serviceText->setPlainText(QStringLiteral("查一下天气"));
    tab->changeViewControllerItem(second);
    pumpFor(20);
    EXPECT_TRUE(serviceText->toPlainText().isEmpty());
    tab->changeViewControllerItem(first);
    pumpFor(20);
    EXPECT_EQ(serviceText->toPlainText(), QStringLiteral("查一下天气"));
}

// A new helper message while the user reads the middle of a long history shows the unread bar
// with its preview; near either end it does not.
TEST_F(ConversationPagesTest, HelperUnreadBarByTheBoundsOfSix)
{
    for (qint64 s = 1; s <= 20; ++s)
        ASSERT_TRUE(store().insertHelperChatMsg(helperItem(s)));
    openHelper(21);
    HelperMessageViewController* list = helperPage()->msgVC1();
    ASSERT_EQ(list->msgTable()->numberOfRows(), 21);
    EXPECT_EQ(HelperMessageViewController::unreadText(helperItem(1)),
              QStringLiteral("未读消息:[富文本]"));

    // Scrolled so that rows 5 to about 8 are in sight: the end lies between 6 and count - 6.
    list->msgTable()->scrollToOffset(list->msgTable()->rectOfRow(5).top());
    pumpFor(20);
    list->helperMsgModel()->addMessage(helperItem(21));
    ASSERT_TRUE(waitUntil([&] { return list->msgRecords().size() == 21; }, 3000));
    pumpFor(20);
    EXPECT_TRUE(list->unReadView()->isVisible());
    EXPECT_EQ(list->unReadTextField()->text(), QStringLiteral("未读消息:[富文本]"));

    // At the bottom already: the list follows and shows no bar.
    list->removeUnReadView();
    list->isToScrollBottom();
    pumpFor(20);
    list->helperMsgModel()->addMessage(helperItem(22));
    ASSERT_TRUE(waitUntil([&] { return list->msgRecords().size() == 22; }, 3000));
    pumpFor(20);
    EXPECT_FALSE(list->unReadView()->isVisible());
    const int last = list->msgTable()->numberOfRows() - 1;
    EXPECT_LE(list->msgTable()->rectOfRow(last).bottom(),
              list->msgTable()->scrollOffset() + list->msgTable()->viewport()->height() + 1);
}

// What the user writes in the helper page goes through the helper's model and the list
// follows it to the newest row, wherever the user was reading.
TEST_F(ConversationPagesTest, AMessageWrittenInTheHelperPageShowsAsTheNewestRow)
{
    for (qint64 s = 1; s <= 20; ++s)
        ASSERT_TRUE(store().insertHelperChatMsg(helperItem(s)));
    openHelper(21);
    HelperMessageViewController* list = helperPage()->msgVC1();
    list->msgTable()->scrollToOffset(0);
    pumpFor(20);
    // The send guard reads this uptime; the wall clock goes on as it is.
    qint64 uptimeMs = 1000000;
    Clock::setSourceForTesting([] { return QDateTime::currentMSecsSinceEpoch() / 1000.0; },
                               [&uptimeMs] { return uptimeMs; });
    struct ClockReset
    {
        ~ClockReset() { Clock::resetForTesting(); }
    } clockReset;
    MyTextView* text = helperPage()->inputVC1()->myTextView();
    text->setPlainText(QStringLiteral("请问怎么改密码"));
    helperPage()->inputVC1()->myTextViewSendMessage();
    ASSERT_TRUE(waitUntil([&] { return list->msgRecords().size() == 21; }, 3000));
    // A second send within 650 ms of the first is ignored and keeps its text.
    ASSERT_TRUE(waitUntil([&] { return text->toPlainText().isEmpty(); }, 3000));
    uptimeMs += 600;
    text->setPlainText(QStringLiteral("请问怎么改密码"));
    helperPage()->inputVC1()->myTextViewSendMessage();
    pumpFor(50);
    EXPECT_EQ(list->msgRecords().size(), 21);
    EXPECT_EQ(text->toPlainText(), QStringLiteral("请问怎么改密码"));
    text->clear();
    pumpFor(20);
    const AppMessagePtr sent = list->msgRecords().first();
    EXPECT_EQ(sent->toUser, kHelper);
    EXPECT_FALSE(list->unReadView()->isVisible());
    const int last = list->msgTable()->numberOfRows() - 1;
    EXPECT_GE(list->msgTable()->scrollOffset() + list->msgTable()->viewport()->height(),
              list->msgTable()->rectOfRow(last).bottom() - 1);
    EXPECT_TRUE(waitUntil([&] { return text->toPlainText().isEmpty(); }, 3000));
}

// A page of 20 older helper messages goes in above the ones shown, and the message that was at
// the top stays in view.
TEST_F(ConversationPagesTest, AnOlderHelperPageKeepsTheFormerTopInView)
{
    for (qint64 s = 1; s <= 45; ++s)
        ASSERT_TRUE(store().insertHelperChatMsg(helperItem(s)));
    openHelper(21);
    HelperMessageViewController* list = helperPage()->msgVC1();
    EXPECT_TRUE(list->isHaveHistory());
    const qint64 formerTop = list->msgRecords().last()->msgId.load();
    list->msgTable()->scrollToOffset(0);
    pumpFor(20);
    list->refreshHistoryMessage();
    ASSERT_TRUE(waitUntil([&] { return list->msgRecords().size() == 40; }, 3000));
    pumpFor(20);
    // The former top message is row 21 now; it lies in sight.
    int row = -1;
    for (int r = 1; r < list->msgTable()->numberOfRows(); ++r) {
        if (list->recordAtRow(r) && list->recordAtRow(r)->msgId.load() == formerTop)
            row = r;
    }
    ASSERT_EQ(row, 21);
    const QRect frame = list->msgTable()->rectOfRow(row);
    const qint64 top = list->msgTable()->scrollOffset();
    EXPECT_LT(frame.top(), top + list->msgTable()->viewport()->height());
    EXPECT_GT(frame.bottom(), top);
}

// A pull past the top starts one history load; a second pull within the pause is ignored, and
// only the list's own kind counts.
TEST_F(ConversationPagesTest, APullStartsOneLoadUntilTheListIsReady)
{
    openHelper();
    HelperMessageViewController* list = helperPage()->msgVC1();
    list->clipView()->setIsLoading(true);
    NotificationCenter::defaultCenter().post(QStringLiteral("pullToRefresh"), {},
                                             {{QStringLiteral("info"), QStringLiteral("service")}});
    pumpFor(60);
    EXPECT_TRUE(list->clipView()->isLoading());
    NotificationCenter::defaultCenter().post(
        QStringLiteral("pullToRefresh"), {},
        {{QStringLiteral("info"), QStringLiteral("helperUser")}});
    EXPECT_TRUE(waitUntil([&] { return !list->clipView()->isLoading(); }, 3000));
}

// Three notices: the load-more row, then the oldest at row 1 and the newest at row 3; an
// arriving one becomes the last row; a load that brings nothing says there is no more; an
// avatar opens its sender's card.
TEST_F(ConversationPagesTest, TheNoticePageListsTheReceivedNoticesOldestFirst)
{
    auto boss = peer(QStringLiteral("P-boss@q"), QStringLiteral("老板"), 0);
    ASSERT_TRUE(store().insertUserInfo(boss));
    for (qint64 s = 1; s <= 3; ++s)
        store().insertRNotification(receivedNotice(s));
    openNotices();
    NoticeChatViewController* page = noticePage();
    ASSERT_TRUE(waitUntil([&] { return page->tableView()->numberOfRows() == 4; }, 3000));
    EXPECT_EQ(tab->visiblePage(), page);
    EXPECT_EQ(page->noticeAtRow(1)->msgId.load(), 1);
    EXPECT_EQ(page->noticeAtRow(3)->msgId.load(), 3);
    EXPECT_FALSE(page->noticeAtRow(0));
    EXPECT_FALSE(page->noticeAtRow(4));
    EXPECT_EQ(page->tableView()->rectOfRow(0).height(), 15);
    EXPECT_EQ(page->tableView()->rectOfRow(2).height(),
              RNotificationCell::rowHeight(page->noticeAtRow(2)));
    auto* row = qobject_cast<RNotificationCell*>(page->tableView()->viewAtRow(3));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->titleLabel()->text(), QStringLiteral("通知 3"));
    EXPECT_EQ(row->cellTag(), 3);
    ASSERT_TRUE(page->grab().save(shot(QStringLiteral("notice-page"))));

    // A notice arriving while the page shows goes in as the last row.
    ASSERT_TRUE(
        store().insertUserInfo(peer(QStringLiteral("P-other@q"), QStringLiteral("同事"), 0)));
    const NBNotifyMsgPtr fourth = receivedNotice(4, QStringLiteral("P-other"));
    store().insertRNotification(fourth);
    NotificationCenter::defaultCenter().post(QStringLiteral("RecieveXMPPNewMsg"),
                                             QVariant::fromValue(fourth));
    ASSERT_EQ(page->tableView()->numberOfRows(), 5);
    EXPECT_EQ(page->noticeAtRow(4)->msgId.load(), 4);
    // One the store does not hold changes nothing.
    NotificationCenter::defaultCenter().post(QStringLiteral("RecieveXMPPNewMsg"),
                                             QVariant::fromValue(receivedNotice(9)));
    EXPECT_EQ(page->tableView()->numberOfRows(), 5);

    page->rNotificationCellClickUserHead(4);
    page->rNotificationCellClickUserHead(1);
    page->rNotificationCellClickUserHead(0);
    EXPECT_EQ(m_profiles.asked, (QStringList{QStringLiteral("P-other"), QStringLiteral("P-boss")}));

    page->refreshHistoryMessage();
    ASSERT_TRUE(waitUntil([&] { return !page->isLoadMoreData(); }, 3000));
    pumpFor(20);
    ASSERT_TRUE(page->cell());
    EXPECT_EQ(page->cell()->textBtn()->text(), QStringLiteral("无更多历史消息"));
    EXPECT_EQ(page->RNotices().size(), 4);
}

// The notice page's pull: one load until its pause is over; other kinds are not its own.
TEST_F(ConversationPagesTest, ANoticePullStartsOneLoad)
{
    store().insertRNotification(receivedNotice(1));
    openNotices();
    NoticeChatViewController* page = noticePage();
    page->clipView()->setIsLoading(true);
    NotificationCenter::defaultCenter().post(
        QStringLiteral("pullToRefresh"), {},
        {{QStringLiteral("info"), QStringLiteral("chatUser")}});
    pumpFor(60);
    EXPECT_TRUE(page->clipView()->isLoading());
    NotificationCenter::defaultCenter().post(
        QStringLiteral("pullToRefresh"), {},
        {{QStringLiteral("info"), QStringLiteral("relnotice")}});
    EXPECT_TRUE(waitUntil([&] { return !page->clipView()->isLoading(); }, 3000));
}

// The little helper's info page: one window, four fixed rows; an entry's delete reaches only a
// list that takes it.
TEST_F(ConversationPagesTest, TheHelperInfoPageAndItsEntries)
{
    NBLittleHelperInfoWindowController& first =
        NBLittleHelperInfoWindowController::sharedInstance();
    NBLittleHelperInfoWindowController& second =
        NBLittleHelperInfoWindowController::sharedInstance();
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(NBLittleHelperInfoWindowController::madeCount(), 1);
    EXPECT_TRUE(first.window()->isVisible());
    NBLittleHelperInfoViewController* content = first.contentViewController();
    ASSERT_EQ(content->items().size(), 4);
    const QStringList titles{QStringLiteral("家  乡"), QStringLiteral("所在地"),
                             QStringLiteral("详细地址"), QStringLiteral("毕业院校")};
    pumpFor(20);
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(content->items()[r].value(QStringLiteral("title")).toString(), titles[r]);
        EXPECT_EQ(content->personalDetailTable()->rectOfRow(r).height(), 40);
        auto* row =
            qobject_cast<PersonalInformationCell*>(content->personalDetailTable()->viewAtRow(r));
        ASSERT_TRUE(row) << r;
        EXPECT_EQ(row->rowTag(), r);
        EXPECT_EQ(row->personalTitleLabel()->text(), titles[r]);
    }
    ASSERT_TRUE(first.window()->grab().save(shot(QStringLiteral("helper-info-page"))));
    first.window()->hide();

    struct Owner : DeleteUserDelegate
    {
        bool takes = false;
        QList<qint64> deleted;
        bool answersDeleteUser() const override { return takes; }
        void deleteUser(qint64 index) override { deleted << index; }
    } owner;
    SingleInfoViewController entry;
    entry.setIndex(7);
    entry.deleteBtn()->click();
    entry.setDelegate(&owner);
    entry.deleteBtn()->click();
    EXPECT_TRUE(owner.deleted.isEmpty());
    owner.takes = true;
    entry.deleteBtn()->click();
    EXPECT_EQ(owner.deleted, QList<qint64>{7});
}

} // namespace
