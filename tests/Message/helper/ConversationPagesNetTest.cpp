// ctest-label: ui net
// ctest-timeout: 150
// The helper, notice and one-to-one pages of the message tab against the local server: what the
// server sends of each kind shows in them, and what they answer reaches it once.
#include "Base/Model/AppUser.h"
#include "Base/Model/NBInteractionMsg.h"
#include "Base/Model/NBNotifyMsg.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/DevServerClientGuard.h"
#include "Base/Tools/Connection/NBUserAgent.h"
#include "Base/Tools/Connection/ProgramSignIn.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/sqliteDB/StoreFixture.h"
#include "Base/Views/AppButton.h"
#include "Base/Views/AppLabel.h"
#include "Message/Main/Controller/MainSplitViewController.h"
#include "Message/Main/Controller/MessageTableViewController.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Message/Main/Model/NBSessionItem.h"
#include "Message/Main/View/MessageTable.h"
#include "Message/Main/View/cell/MsgCell/ChatCellKinds.h"
#include "Message/Main/ViewModel/NBNoticeHistoryRequests.h"
#include "Message/chat/MyChatViewController.h"
#include "Message/helper/HelperChatViewController.h"
#include "Message/helper/HelperMessageViewController.h"
#include "Message/helper/View/HelperCell/HelperApplicationCell.h"
#include "Message/serviceCenter/NoticeChatViewController.h"
#include "Message/serviceCenter/ServiceChatViewController.h"
#include "Message/serviceCenter/ServiceMessageViewController.h"
#include "Platform/Widgets/TableView.h"
#include "support/DevServer.h"
#include "support/TestSupport.h"

#include <QtCore/QDir>
#include <QtGui/QImage>
#include <QtWidgets/QLabel>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

using TestSupport::pumpFor;
using TestSupport::waitUntil;

namespace {

// Drives the message tab's pages with a signed-in account while a local server sends friend
// requests, helper items, chat records, notices and service messages on command. What arrives goes
// through the user agent into the store, and the tests read it back from the rows of the page's
// table. The server's report lines show the other direction: which conversation was opened or
// left, and what was answered. SetUp starts the server, ties the program to it and signs in before
// the tab is built, and the tests share that server, tab and store.
const QString kPhoneA = QStringLiteral("13800000001");
const QString kPasswordA = QStringLiteral("secret-one");
const QString kPhoneB = QStringLiteral("13800000002");

// Creates the folder if needed, so that saving cannot fail for want of it. The tests assert that a
// picture was saved, but compare it with nothing.
QString shot(const QString& name)
{
    const QString dir = QStringLiteral(TESSEL_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name + QStringLiteral(".png");
}

// The reuse identifiers of a table's message rows, in row order.
QStringList rowKinds(TableView* table)
{
    // Starts at row 1 because row 0 is not a message; a table with two messages therefore has
    // three rows. A row without a view is left out, so the result can be shorter than the table,
    // which is why the long chat is scrolled row by row instead.
    QStringList kinds;
    for (int row = 1; row < table->numberOfRows(); ++row) {
        if (QWidget* view = table->viewAtRow(row))
            kinds << TableView::identifier(view);
    }
    return kinds;
}

class ConversationPagesNetTest : public StoreTest
{
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        ASSERT_TRUE(m_server.start()) << m_server.lastError().toStdString();
        m_client = std::make_unique<DevServerClientGuard>(m_server);
        // As the program starts: the user agent stores what arrives, the notice history is
        // served by the request layer.
        NBUserAgent::sharedInstance();
        NBNoticeHistoryRequests::install();
        ASSERT_TRUE(signInA());
        tab = std::make_unique<MainSplitViewController>();
        tab->resize(900, 900);
        tab->show();
        pumpFor(1);
    }
    void TearDown() override
    {
        // The tab goes first, while the client guard, the cache and the store its pages work with
        // are still there. The cache and the open conversation's JID live in singletons that
        // outlast the test, so they are cleared by hand to keep them from the next one.
        tab.reset();
        m_client.reset();
        NBCacheManager::sharedInstance().clearAllCacheData();
        XMPPManager::sharedInstance().nowChatUserJID.clear();
        StoreTest::TearDown();
    }

    // The account must be set up locally before connecting, as the connection is made for the same
    // phone and password.
    bool signInA()
    {
        useAccount(kPhoneA, QStringLiteral("200001"), kPasswordA,
                   [](AppUser& user) { user.nickName = QStringLiteral("测试甲"); });
        return connectProgram(kPhoneA, kPasswordA);
    }

    // Expects the helper's record to be in the store already. The checks are EXPECT because a
    // function that returns a value cannot use ASSERT; with no record, -1 makes the second check
    // fail without touching the null pointer, and null is returned.
    AppUserPtr helper()
    {
        AppUserPtr user = store().loadUserInfo(QStringLiteral("sec.q"));
        EXPECT_TRUE(user);
        EXPECT_EQ(user ? user->infoType : -1, 4);
        return user;
    }

    // The cast gives null if the tab's page is of another type.
    HelperChatViewController* helperPage() const
    {
        return qobject_cast<HelperChatViewController*>(tab->helperChatVC());
    }
    NoticeChatViewController* noticePage() const
    {
        return qobject_cast<NoticeChatViewController*>(tab->noticeChatVC());
    }

    // Counts matching report lines, so a test can tell one answer from two; waitForReport shows
    // just that there was one.
    int reported(const QString& needle) { return int(m_server.reportLines(needle).size()); }

    DevServer m_server;
    std::unique_ptr<DevServerClientGuard> m_client;
    std::unique_ptr<MainSplitViewController> tab;
};

// A friend request arrives while the helper page is open; accepting it from its row sends one
// answer, the row says so, and the two are friends at the server.
TEST_F(ConversationPagesNetTest, AFriendRequestIsAcceptedFromTheHelperPage)
{
    tab->changeViewControllerUser(helper(), nullptr);
    pumpFor(50);
    ASSERT_EQ(tab->visiblePage(), helperPage());
    // The report ends in 1 when a conversation is opened and in 0 when it is left. Waiting for it
    // here makes sure the request below arrives while the page counts as open.
    EXPECT_FALSE(m_server.waitForReport(QStringLiteral(" sec.q 1"), 10000).isEmpty())
        << "the helper conversation was not registered as open";

    // Drops the first word of the reply and keeps the rest: "OK t1" would give "t1". A reply of a
    // single word leaves this empty and ends the test.
    const QString thread =
        m_server.command(QStringLiteral("contact-request %1 %2").arg(kPhoneB, kPhoneA))
            .section(u' ', 1);
    ASSERT_FALSE(thread.isEmpty());
    TableView* table = helperPage()->msgVC1()->msgTable();
    HelperApplicationCell* row = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            const int last = table->numberOfRows() - 1;
            // With one row in the table `last` is 0, so there is no message yet. A last row of
            // another kind fails the cast, and the wait goes on.
            row = last > 0 ? qobject_cast<HelperApplicationCell*>(table->viewAtRow(last)) : nullptr;
            return row != nullptr;
        },
        15000))
        << "the request never reached the helper page";
    EXPECT_EQ(row->applyDetailLabel()->text(), QStringLiteral("测试乙请求添加您为好友"));
    ASSERT_TRUE(helperPage()->grab().save(shot(QStringLiteral("helper-page-request"))));

    row->agreeButton()->click();
    ASSERT_TRUE(waitUntil(
        [&] {
            // The view is fetched again on each try rather than reusing `row`, since the table may
            // replace a row's view when its message changes.
            auto* shown =
                qobject_cast<HelperApplicationCell*>(table->viewAtRow(table->numberOfRows() - 1));
            return shown && !shown->resultLabel()->isHidden() &&
                   shown->resultLabel()->text() == QStringLiteral("已通过");
        },
        10000));
    EXPECT_EQ(reported(QStringLiteral("contact-accept")), 1);
    ASSERT_TRUE(helperPage()->grab().save(shot(QStringLiteral("helper-page-accepted"))));
}

// What the server sends of each kind shows in its conversation as that kind's row: the
// helper's items and replies in the helper page, articles, cards and records with the peer.
TEST_F(ConversationPagesNetTest, EveryKindTheServerSendsHasItsRow)
{
    // Spaces separate the command's arguments, so the one inside the welcome text is written as
    // \x20. The doubled backslash passes that escape on to the server instead of having C++ turn
    // it into a space.
    ASSERT_TRUE(m_server
                    .command(QStringLiteral("helper-info %1 系统通知 欢迎使用\\x20Tessel "
                                            "http://127.0.0.1/info")
                                 .arg(kPhoneA))
                    .startsWith(QStringLiteral("OK")));
    ASSERT_TRUE(
        m_server.command(QStringLiteral("feedback-reply %1 已经修好了 消息发不出去").arg(kPhoneA))
            .startsWith(QStringLiteral("OK")));
    for (const QString& command :
         {QStringLiteral("send-article %1 %2 季度总结 销售增长 http://127.0.0.1/a 公司新闻"),
          QStringLiteral("send-group-card %1 %2 g9@conference.q 读书会"),
          QStringLiteral("send-record %1 %2 11"), QStringLiteral("send-record %1 %2 12"),
          QStringLiteral("send-record %1 %2 13"), QStringLiteral("send-record %1 %2 14")})
        ASSERT_TRUE(
            m_server.command(command.arg(kPhoneA, kPhoneB)).startsWith(QStringLiteral("OK")))
            << command.toStdString();
    // Eight is one helper item, one feedback reply and the six commands of the loop. Waiting for
    // all of them before a page is opened keeps the row counts below from depending on when a
    // message arrives.
    ASSERT_TRUE(waitUntil(
        [&] { return sql(QStringLiteral("SELECT _msgUuid FROM msg_center")).size() == 8; }, 15000))
        << "not every message was stored";

    tab->changeViewControllerUser(helper(), nullptr);
    TableView* helperTable = helperPage()->msgVC1()->msgTable();
    // Two messages and row 0. The six chat messages are not counted here, as they belong to the
    // conversation with the peer.
    ASSERT_TRUE(waitUntil([&] { return helperTable->numberOfRows() == 3; }, 10000));
    pumpFor(50);
    EXPECT_EQ(rowKinds(helperTable), (QStringList{QStringLiteral("0_InformationCellID"),
                                                  QStringLiteral("0_ReceiveFeedbackCellID")}));
    ASSERT_TRUE(helperPage()->grab().save(shot(QStringLiteral("helper-page-items"))));

    // The peer may not be in the store at this point, so a record with the same id and JID is made
    // by hand to open the conversation.
    AppUserPtr b = store().loadUserInfo(QStringLiteral("200002"));
    if (!b) {
        b = std::make_shared<AppUser>();
        b->profileId = QStringLiteral("200002");
        b->account = b->profileId;
        b->Jid = QStringLiteral("200002@q");
        b->nickName = QStringLiteral("测试乙");
    }
    tab->changeViewControllerUser(b, nullptr);
    auto* chat = qobject_cast<MyChatViewController*>(tab->myChatVC());
    ASSERT_TRUE(chat);
    TableView* chatTable = chat->msgVC()->msgTable();
    ASSERT_TRUE(waitUntil([&] { return chatTable->numberOfRows() == 7; }, 10000));
    // Tall rows: look at each of them in turn.
    QStringList kinds;
    // Scrolling brings each row into view so that the table has a view for it, and the short pump
    // lets the layout catch up before the height is read.
    for (int row = 1; row < chatTable->numberOfRows(); ++row) {
        chatTable->scrollRowToVisible(row);
        pumpFor(10);
        ASSERT_TRUE(chatTable->viewAtRow(row)) << row;
        EXPECT_GT(chatTable->rectOfRow(row).height(), 0);
        kinds << TableView::identifier(chatTable->viewAtRow(row));
    }
    // The rows stand in the order of sending: the article in row 1, the card in row 2 and records
    // 11 to 14 in rows 3 to 6. The caption check below relies on this when it looks into row 6,
    // the meeting record.
    EXPECT_EQ(kinds,
              (QStringList{QStringLiteral("0_ArticleCellID"), QStringLiteral("0_GroupCardCellID"),
                           QStringLiteral("0_WorkCircleCellID"), QStringLiteral("0_EmailCellID"),
                           QStringLiteral("0_PhoneRecordCellID"),
                           QStringLiteral("0_MeetingRecordCellID")}));
    // Inside the table a caption still draws in its own colour, not the table's text colour.
    QLabel* caption = nullptr;
    for (QLabel* label : chatTable->viewAtRow(6)->findChildren<QLabel*>()) {
        if (label->text() == QStringLiteral("主题"))
            caption = label;
    }
    ASSERT_TRUE(caption);
    const QImage drawn = caption->grab().toImage();
    int tinted = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            const QColor c = drawn.pixelColor(x, y);
            // Counts clearly blue pixels: (30, 100, 230) counts, while black, white and a grey
            // such as (150, 150, 150) do not. Asking for more than ten keeps a few stray pixels at
            // the edges of letters from passing as a coloured caption.
            tinted += c.blue() > 200 && c.red() < 100 ? 1 : 0;
        }
    }
    EXPECT_GT(tinted, 10) << "the meeting caption lost its colour in the table";
    ASSERT_TRUE(chat->grab().save(shot(QStringLiteral("chat-page-records"))));
}

// A notice the server sends shows in the notice page; opening the page is what tells the server
// it was read, once, and leaving it closes the centre.
TEST_F(ConversationPagesNetTest, AnOpenedNoticeIsReadAtTheServer)
{
    // Notices come from members of the user's organisations, whose records the pull after
    // signing in stores.
    auto b = std::make_shared<AppUser>();
    b->profileId = QStringLiteral("200002");
    b->account = b->profileId;
    b->Jid = QStringLiteral("200002@q");
    b->nickName = QStringLiteral("测试乙");
    ASSERT_TRUE(store().insertUserInfo(b));
    const QString sent =
        m_server.command(QStringLiteral("notice-send 200002 放假通知 周五下午放假 200001"));
    ASSERT_TRUE(sent.startsWith(QStringLiteral("OK"))) << sent.toStdString();
    // Takes the second word alone: "OK 17" would give "17". The id is needed again for the exact
    // line the server reports when the notice is read.
    const QString id = sent.section(u' ', 1, 1);
    // The notice has to be stored before the page is opened, so that opening it is what marks the
    // notice as read.
    ASSERT_TRUE(waitUntil(
        [&] {
            return !sql(QStringLiteral("SELECT _sequence FROM rNotification_center")).isEmpty();
        },
        15000))
        << "the notice was not stored";
    // Opens reported so far are counted first and the later check asks for one more, so an earlier
    // report would not upset it.
    const int before = reported(QStringLiteral(" relnotice.q 1"));

    AppUserPtr centre = store().loadUserInfo(QStringLiteral("RNCenterProfileID"));
    ASSERT_TRUE(centre);
    ASSERT_EQ(centre->infoType, 2);
    tab->changeViewControllerUser(centre, nullptr);
    NoticeChatViewController* page = noticePage();
    ASSERT_EQ(tab->visiblePage(), page);
    // Row 0 and the one notice, which is why the notice is looked up at row 1.
    ASSERT_TRUE(waitUntil([&] { return page->tableView()->numberOfRows() == 2; }, 10000));
    EXPECT_EQ(page->noticeAtRow(1)->titleRN, QStringLiteral("放假通知"));
    EXPECT_FALSE(
        m_server.waitForReport(QStringLiteral("notice-read %1 200001").arg(id), 10000).isEmpty());
    // Gives a second report time to arrive. Counting straight after the first one would miss a
    // duplicate that came a moment later.
    pumpFor(200);
    EXPECT_EQ(reported(QStringLiteral(" relnotice.q 1")), before + 1);
    EXPECT_EQ(reported(QStringLiteral("notice-read ")), 1);
    ASSERT_TRUE(page->grab().save(shot(QStringLiteral("notice-page-received"))));

    // Showing the base page leaves the notice centre, which the server reports with a closing 0.
    tab->showBaseInfo();
    EXPECT_FALSE(m_server.waitForReport(QStringLiteral(" relnotice.q 0"), 10000).isEmpty());
}

// A service account's message, arriving while its page is open, shows there at once.
TEST_F(ConversationPagesNetTest, AServiceMessageShowsInItsOpenPage)
{
    const QString jid = QStringLiteral("s1@service.q");
    // The server is told about the service account before its conversation is opened or a message
    // is sent in its name.
    ASSERT_TRUE(m_server
                    .command(QStringLiteral("service-set %1 天气服务 http://127.0.0.1/pc "
                                            "http://127.0.0.1/icon.png 1")
                                 .arg(jid))
                    .startsWith(QStringLiteral("OK")));
    // This page is opened through a session item instead of a user. The item and its user must
    // carry the same JID, and infoType 5 goes with the service page as 4 does with the helper and
    // 2 with the notice centre.
    auto item = std::make_shared<NBSessionItem>();
    item->jId = jid;
    auto account = std::make_shared<AppUser>();
    account->Jid = jid;
    account->account = QStringLiteral("s1");
    account->nickName = QStringLiteral("天气服务");
    account->infoType = 5;
    item->setToUser(account);
    tab->changeViewControllerItem(item);
    auto* page = qobject_cast<ServiceChatViewController*>(tab->serviceChatVC());
    ASSERT_TRUE(page);
    ASSERT_EQ(tab->visiblePage(), page);
    // The message is sent after the server has seen the page open, so the row has to come from a
    // live arrival and not from loading the conversation.
    EXPECT_FALSE(m_server.waitForReport(QStringLiteral(" s1@service.q 1"), 10000).isEmpty());

    ASSERT_TRUE(
        m_server
            .command(QStringLiteral("service-message %1 %2 明天晴，气温二十度").arg(kPhoneA, jid))
            .startsWith(QStringLiteral("OK")));
    TableView* table = page->msgVC()->msgTable();
    // Row 0 and the one message; its kind is then read from row 1 by rowKinds.
    ASSERT_TRUE(waitUntil([&] { return table->numberOfRows() == 2; }, 15000))
        << "the service message never reached its page";
    pumpFor(50);
    EXPECT_EQ(rowKinds(table), QStringList{QStringLiteral("0_MixCellID")});
    ASSERT_TRUE(page->grab().save(shot(QStringLiteral("service-page-message"))));
}

} // namespace
