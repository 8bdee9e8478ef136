// ctest-label: ui
#include "Message/Main/Controller/ConversationFixture.h"

namespace {

// Drives the conversation tab as a user and the program's notifications would, and compares the
// manager's list, the drawn rows and the chat page on the right. A change enters through
// receive(), a posted notification, a menu action or a click; the pane applies list changes later,
// so settle() has to run before rows are read. A page's loadCount() tells whether a conversation
// was really opened again or merely stayed selected.
class PaneTest : public ConversationTest
{
protected:
    // The base fixture empties the list first, so the tab is built over no conversations.
    void SetUp() override
    {
        ConversationTest::SetUp();
        tab = std::make_unique<MainSplitViewController>();
        tab->resize(850, 600);
        tab->show();
        settle();
    }

    // The tab goes first, while the manager and the store its views work with are still set up.
    void TearDown() override
    {
        tab.reset();
        ConversationTest::TearDown();
    }

    ChatUserViewController* pane() const { return tab->chatUserItem(); }
    GroupMemberTableView* list() const { return pane()->chatUserTableView(); }

    // The pane has applied the manager's last change.
    void settle()
    {
        // List changes are applied after the call that causes them, so rows read at once could
        // still be the old ones. The result of the wait is not checked; a timeout shows up in the
        // checks that follow.
        TestSupport::waitUntil([this] { return !pane()->hasPendingListChange(); });
        TestSupport::pumpFor(1);
    }

    // Null when the row has no view or a view of another type. Callers that use the result
    // directly rely on the row being drawn.
    ChatUserCell* cellAt(TableView* table, int row) const
    {
        return qobject_cast<ChatUserCell*>(table->viewAtRow(row));
    }

    QStringList names() const
    {
        QStringList shown;
        for (int row = 0; row < list()->numberOfRows(); ++row) {
            ChatUserCell* cell = cellAt(list(), row);
            // A row without a cell adds an empty string instead of being skipped, so that index
            // and row number stay the same.
            shown.append(cell ? cell->nameLabel->text() : QString());
        }
        return shown;
    }

    // Sends a full press and release through the viewport, as the mouse would, and returns once
    // the list has settled.
    void click(TableView* table, int row)
    {
        const QRect r = table->rectOfRow(row);
        table->scrollRowToVisible(row);
        // The row's rectangle is in list coordinates, so the scroll offset is taken off after
        // scrolling: a centre at 400 with an offset of 100 is hit at 300 in the viewport.
        const QPoint point(r.center().x(), int(r.center().y() - table->scrollOffset()));
        QMouseEvent press(QEvent::MouseButtonPress, point, table->viewport()->mapToGlobal(point),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(table->viewport(), &press);
        // On release the left button is the cause of the event but no longer held, hence NoButton
        // for the buttons still down.
        QMouseEvent release(QEvent::MouseButtonRelease, point,
                            table->viewport()->mapToGlobal(point), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(table->viewport(), &release);
        settle();
    }

    std::unique_ptr<MainSplitViewController> tab;
};

// Fixes the object names and sizes of the tab's parts, both at the first size and after growing
// it.
TEST_F(PaneTest, FramesOfTheTabAndItsPages)
{
    EXPECT_EQ(tab->objectName(), QStringLiteral("MsgSplitVC"));
    EXPECT_EQ(pane()->width(), 250);
    EXPECT_GE(tab->showInfoItem()->width(), 600);
    EXPECT_EQ(tab->visiblePage(), nullptr);
    const struct
    {
        ChatBaseViewController* page;
        const char* name;
        // An empty string marks a page that has no split frame.
        const char* frame;
    } pages[] = {{tab->myChatVC(), "singeChat", "ChatSplitVC"},
                 {tab->groupChatVC(), "groupChat", "groupChatSplit"},
                 {tab->helperChatVC(), "helperChat", "helperChatSplit"},
                 {tab->serviceChatVC(), "serviceChat", "serviceChatSplit"},
                 {tab->noticeChatVC(), "noticeChat", ""}};
    for (const auto& p : pages) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(p.page->objectName(), QString::fromUtf8(p.name));
        // The pages lie on top of one another, each filling the whole right side.
        EXPECT_EQ(p.page->geometry(), tab->showInfoItem()->rect());
        ChatFrameSplitView* frame = p.page->splitFrame();
        if (!*p.frame) {
            EXPECT_EQ(frame, nullptr);
            continue;
        }
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->objectName(), QString::fromUtf8(p.frame));
        EXPECT_EQ(frame->RecordViewItem()->minimumHeight(), 280);
        EXPECT_EQ(frame->InputViewItem()->minimumHeight(), 100);
        EXPECT_EQ(frame->InputViewItem()->maximumHeight(), 150);
    }
    // Growing the tab grows the pages with it; the pane stays 250 wide.
    tab->resize(1000, 700);
    TestSupport::pumpFor(1);
    EXPECT_EQ(pane()->width(), 250);
    EXPECT_EQ(tab->myChatVC()->geometry(), tab->showInfoItem()->rect());
    // The right side gets what the pane and the handle leave: with a handle of 1 pixel that would
    // be 749 of 1000.
    EXPECT_EQ(tab->showInfoItem()->width(), 1000 - 250 - tab->handleWidth());
}

// Opens one peer of each kind in the table, in turn, and checks which page comes to the front; a
// null page means that nothing may be shown.
TEST_F(PaneTest, PagesFollowThePeerKind)
{
    const struct
    {
        int kind;
        ChatBaseViewController* page;
    } cases[] = {{0, tab->myChatVC()},
                 {1, tab->groupChatVC()},
                 {2, tab->noticeChatVC()},
                 {4, tab->helperChatVC()},
                 {3, nullptr},
                 {5, nullptr},
                 {9, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const AppUserPtr peer =
            peerOfKind(QStringLiteral("peer%1@q").arg(c.kind), QStringLiteral("某"), c.kind);
        auto item = std::make_shared<NBSessionItem>();
        item->jId = peer->Jid;
        // Taken before the change, because pages are compared by how much their count grows, not
        // by its total.
        const int before = c.page ? c.page->loadCount() : 0;
        tab->changeViewControllerUser(peer, item);
        EXPECT_EQ(tab->visiblePage(), c.page);
        // The current peer is recorded even for a kind that shows no page.
        EXPECT_EQ(XMPPManager::sharedInstance().nowChatUserJID, peer->Jid);
        if (!c.page)
            continue;
        EXPECT_EQ(c.page->loadCount(), before + 1);
        EXPECT_EQ(c.page->chatUser(), peer);
        // The group page is also checked for the entry it was opened with, not just for the peer.
        if (c.kind == 1) {
            EXPECT_EQ(c.page->seesionItem(), item);
        }
    }
    // A service account of the sub-list opens the service page.
    auto sub = std::make_shared<NBSessionItem>();
    // Kind 5 opened no page through changeViewControllerUser above; opened as an entry through
    // changeViewControllerItem it gets the service page.
    sub->jId = QStringLiteral("s1@service.q");
    sub->setToUser(peerOfKind(sub->jId, QStringLiteral("服务号"), 5));
    tab->changeViewControllerItem(sub);
    EXPECT_EQ(tab->visiblePage(), tab->serviceChatVC());
    EXPECT_EQ(tab->serviceChatVC()->chatUser(), sub->toUser());
    NotificationCenter::defaultCenter().post(QStringLiteral("emptySessionItem"));
    EXPECT_EQ(tab->visiblePage(), nullptr);
    // An empty list hides the page but leaves the last peer recorded.
    EXPECT_EQ(XMPPManager::sharedInstance().nowChatUserJID, sub->jId);
}

// Follows one list through new messages, pinning, unpinning and removal; each step starts from the
// order the step before it left.
TEST_F(PaneTest, OrderFollowsMessagesPinsAndRemovals)
{
    EXPECT_TRUE(pane()->showLabel()->isVisible());
    EXPECT_EQ(pane()->showLabel()->text(), QStringLiteral("暂时没有对话"));
    EXPECT_EQ(pane()->showLabel()->geometry(), QRect(0, 20, 250, 20));
    EXPECT_EQ(pane()->showLabel()->alignment(), Qt::AlignCenter);
    // The fifth argument sets the age: 10, 20 and 30 seconds, so the conversation received last is
    // the newest and stands on top.
    receive(QStringLiteral("P-a"), QStringLiteral("阿兰"), 1, 1, 10);
    receive(QStringLiteral("P-b"), QStringLiteral("贝贝"), 1, 2, 20);
    receive(QStringLiteral("P-c"), QStringLiteral("陈晨"), 1, 3, 30);
    settle();
    EXPECT_FALSE(pane()->showLabel()->isVisible());
    EXPECT_EQ(names(), (QStringList{QStringLiteral("陈晨"), QStringLiteral("贝贝"),
                                    QStringLiteral("阿兰")}));
    // The badge shows the unread number carried by the message of 陈晨.
    EXPECT_EQ(cellAt(list(), 0)->bageNum->text(), QStringLiteral("3"));

    // A new message moves its conversation to the top.
    receive(QStringLiteral("P-a"), QStringLiteral("阿兰"), 2, 4, 40, QStringLiteral("新消息"));
    settle();
    EXPECT_EQ(names(), (QStringList{QStringLiteral("阿兰"), QStringLiteral("陈晨"),
                                    QStringLiteral("贝贝")}));
    EXPECT_TRUE(cellAt(list(), 0)->msgLabel->text().contains(QStringLiteral("新消息")))
        << cellAt(list(), 0)->msgLabel->text().toStdString();

    // Pinning through the menu puts the oldest first; unpinning gives its place back.
    pane()->didRightMouseRow(2);
    // The three entries are pin, look at the profile and remove; the indexes 0 and 2 used below
    // depend on this order.
    ASSERT_EQ(pane()->myMenu()->actions().size(), 3);
    EXPECT_EQ(pane()->myMenu()->actions().at(0)->text(), QStringLiteral("置顶"));
    pane()->myMenu()->actions().at(0)->trigger();
    settle();
    EXPECT_EQ(names().first(), QStringLiteral("贝贝"));
    // The grey background marks the pinned row.
    EXPECT_EQ(cellAt(list(), 0)->backgroundColor(), QColor(240, 240, 240));
    // The menu is built anew for the row that 贝贝 has now, so its first entry has turned into the
    // opposite action.
    pane()->didRightMouseRow(0);
    EXPECT_EQ(pane()->myMenu()->actions().at(0)->text(), QStringLiteral("取消置顶"));
    pane()->myMenu()->actions().at(0)->trigger();
    settle();
    // Without the pin the dates decide again: 40, 30 and 20 seconds.
    EXPECT_EQ(names(), (QStringList{QStringLiteral("阿兰"), QStringLiteral("陈晨"),
                                    QStringLiteral("贝贝")}));

    // Removal through the menu, then through the close button of the last two rows.
    pane()->didRightMouseRow(1);
    pane()->myMenu()->actions().at(2)->trigger();
    settle();
    EXPECT_EQ(names(), (QStringList{QStringLiteral("阿兰"), QStringLiteral("贝贝")}));
    // Two conversations are left, so the notice of an empty list must not have been posted yet.
    EXPECT_EQ(empties, 0);
    // The lower row is closed first, so the remaining conversation is still at row 0 for the next
    // close.
    cellAt(list(), 1)->btnClose();
    settle();
    cellAt(list(), 0)->btnClose();
    settle();
    EXPECT_TRUE(names().isEmpty());
    // Exactly one notice for the whole sequence, sent with the last removal.
    EXPECT_EQ(empties, 1);
    EXPECT_TRUE(pane()->showLabel()->isVisible());
    EXPECT_EQ(tab->visiblePage(), nullptr);
}

// Uses loadCount() to tell opening from merely staying selected while rows move around the open
// conversation.
TEST_F(PaneTest, SelectingOpensThePageOnceAndKeepsItAcrossResorts)
{
    receive(QStringLiteral("P-a"), QStringLiteral("阿兰"), 1, 2, 10);
    receive(QStringLiteral("P-b"), QStringLiteral("贝贝"), 1, 1, 20);
    settle();
    // Row 1 is 阿兰, the older of the two.
    click(list(), 1);
    ChatBaseViewController* page = tab->myChatVC();
    EXPECT_EQ(tab->visiblePage(), page);
    ASSERT_TRUE(page->chatUser());
    EXPECT_EQ(page->chatUser()->nickName, QStringLiteral("阿兰"));
    EXPECT_EQ(page->loadCount(), 1);
    EXPECT_EQ(mgr().currentSessionItem(), mgr().getSessionWithSID(QStringLiteral("P-a@q")));
    // Opening the conversation clears its two unread messages.
    EXPECT_EQ(mgr().getSessionWithSID(QStringLiteral("P-a@q"))->unReadNum, 0u);
    // isVisibleTo asks whether the badge itself is hidden within its cell, whatever the state of
    // the windows around it.
    EXPECT_FALSE(cellAt(list(), 1)->bageView->isVisibleTo(cellAt(list(), 1)));
    EXPECT_EQ(XMPPManager::sharedInstance().nowChatUserJID, QStringLiteral("P-a@q"));

    // Clicking the open row again changes nothing.
    click(list(), 1);
    EXPECT_EQ(page->loadCount(), 1);

    // The open conversation moves to the top: its row is selected there, the page stays.
    receive(QStringLiteral("P-a"), QStringLiteral("阿兰"), 2, 1, 30);
    settle();
    EXPECT_EQ(list()->selectedRow(), 0);
    EXPECT_EQ(page->loadCount(), 1);
    // A conversation made by an incoming message neither: the open one stays selected.
    receive(QStringLiteral("P-c"), QStringLiteral("陈晨"), 1, 1, 40);
    settle();
    EXPECT_EQ(names().first(), QStringLiteral("陈晨"));
    // 陈晨 took row 0 and pushed 阿兰 down to 1; the selection follows the conversation, not the row
    // number.
    EXPECT_EQ(list()->selectedRow(), 1);
    EXPECT_EQ(page->loadCount(), 1);
    EXPECT_EQ(page->chatUser()->nickName, QStringLiteral("阿兰"));

    // Another row opens its own conversation on the same page.
    click(list(), 2);
    EXPECT_EQ(page->loadCount(), 2);
    EXPECT_EQ(page->chatUser()->nickName, QStringLiteral("贝贝"));

    const QString shot = screenshotPath(QStringLiteral("conversation-list"));
    ASSERT_TRUE(tab->grab().save(shot));
    ASSERT_TRUE(pane()->grab().save(screenshotPath(QStringLiteral("conversation-list-pane"))));
}

// A reload (as after a reconnection) makes every entry anew: the open conversation is found
// again by its key, wherever the reload put it, also after its row was redrawn for a changed
// profile; and a conversation opened by its row opens even when that row is selected already.
TEST_F(PaneTest, AReloadKeepsTheOpenConversationAndOpeningByRowStillWorks)
{
    receive(QStringLiteral("P-a"), QStringLiteral("阿兰"), 1, 0, 10);
    receive(QStringLiteral("P-b"), QStringLiteral("贝贝"), 1, 0, 20);
    settle();
    NotificationCenter& center = NotificationCenter::defaultCenter();
    // As the search, the contacts and the person card open a conversation.
    const auto openByKey = [&](const QString& jid) {
        const quint64 row = mgr().temporarySetToTop(jid);
        center.post(QStringLiteral("DidMessageSend"), {},
                    {{QStringLiteral("MsgType"), QStringLiteral("chatMsg")},
                     {QStringLiteral("row"), qint64(row)}});
        settle();
    };
    // As the person card's answer redraws the row of its person.
    const auto refreshRow = [&](int row, const QString& account, const QString& name) {
        center.post(QStringLiteral("refreshChatListCellData"), {},
                    {{QStringLiteral("row"), row},
                     {QStringLiteral("userInfo"), QVariant::fromValue(person(account, name))}});
        settle();
    };
    const auto reload = [&] {
        center.post(QStringLiteral("tableRefresh"));
        settle();
    };
    ChatBaseViewController* page = tab->myChatVC();

    // 贝贝 open at the top, her row redrawn, the list reloaded: 阿兰, opened by her key, moves
    // to the top, where the selection already is.
    click(list(), 0);
    ASSERT_EQ(page->chatUser()->nickName, QStringLiteral("贝贝"));
    refreshRow(0, QStringLiteral("P-b"), QStringLiteral("贝贝"));
    // Holding the old entry keeps it alive, so the new one cannot be given the same address and
    // the comparison below is sound.
    const NBSessionItemPtr before = mgr().nbSessionsArray().at(0);
    reload();
    ASSERT_NE(mgr().nbSessionsArray().at(0), before) << "the reload made new entries";
    EXPECT_TRUE(mgr().nbSessionsArray().at(0)->isSelected);
    // The entry is new but the conversation is the same, so the page must not load again.
    EXPECT_EQ(page->loadCount(), 1);
    openByKey(QStringLiteral("P-a@q"));
    EXPECT_EQ(order(), (QStringList{QStringLiteral("P-a@q"), QStringLiteral("P-b@q")}));
    // The selected row number is 0 before and after, though the conversation there has changed
    // from 贝贝 to 阿兰. Comparing row numbers alone would miss it; the second load below shows that
    // the page did change.
    EXPECT_EQ(list()->selectedRow(), 0);
    EXPECT_EQ(page->loadCount(), 2);
    EXPECT_EQ(page->chatUser()->nickName, QStringLiteral("阿兰"));
    EXPECT_EQ(XMPPManager::sharedInstance().nowChatUserJID, QStringLiteral("P-a@q"));

    // Asking again for the open conversation leaves its page as it is.
    openByKey(QStringLiteral("P-a@q"));
    EXPECT_EQ(page->loadCount(), 2);
    EXPECT_EQ(list()->selectedRow(), 0);

    // A newer message of 贝贝's, stored as a reconnection's pull stores it, puts her above 阿兰
    // in the next reload: 阿兰's new row is the selected one, and 贝贝's row opens 贝贝.
    refreshRow(0, QStringLiteral("P-a"), QStringLiteral("阿兰"));
    const AppMessagePtr later =
        textMsg(QStringLiteral("P-b@q"), QStringLiteral("me@q"), 2, 0, 0, QStringLiteral("稍后"));
    // An hour ahead of the clock, because the dates of at() count from a fixed moment in the past
    // and would not put this message on top.
    later->msgDate = QDateTime::currentDateTimeUtc().addSecs(3600);
    ASSERT_TRUE(store().insertChatMsg(later));
    // The stored conversation is made to name message 2 as its last one. The manager is not told,
    // so nothing moves until the reload reads the store.
    const NBSessionItemPtr stored = store().loadAChatUser(QStringLiteral("P-b@q"));
    ASSERT_TRUE(stored);
    stored->msgId = 2;
    ASSERT_TRUE(store().insertChatUser(stored));
    reload();
    ASSERT_EQ(order(), (QStringList{QStringLiteral("P-b@q"), QStringLiteral("P-a@q")}));
    // 阿兰 was in row 0 and has been pushed to row 1 by the reload; the selection and the flag of
    // the new entry must both be found there.
    EXPECT_EQ(list()->selectedRow(), 1);
    EXPECT_TRUE(mgr().nbSessionsArray().at(1)->isSelected);
    EXPECT_FALSE(mgr().nbSessionsArray().at(0)->isSelected);
    // The row moved, but the open page was left alone.
    EXPECT_EQ(page->loadCount(), 2);
    click(list(), 0);
    // One more load, so the click was taken as opening another conversation and not as a repeat on
    // the selected row.
    EXPECT_EQ(page->loadCount(), 3);
    EXPECT_EQ(page->chatUser()->nickName, QStringLiteral("贝贝"));
}

// A row redrawn for a changed profile changes neither the list nor the selection: the next
// conversation opened is the only one the list takes for open.
TEST_F(PaneTest, ARedrawnRowLeavesOnlyTheNextOpenedConversationOpen)
{
    receive(QStringLiteral("P-a"), QStringLiteral("阿兰"), 1, 0, 10);
    receive(QStringLiteral("P-b"), QStringLiteral("贝贝"), 1, 0, 20);
    settle();
    ChatBaseViewController* page = tab->myChatVC();
    click(list(), 0);
    // Redraws the open row with the same name, so the profile change itself makes no visible
    // difference.
    NotificationCenter::defaultCenter().post(
        QStringLiteral("refreshChatListCellData"), {},
        {{QStringLiteral("row"), 0},
         {QStringLiteral("userInfo"),
          QVariant::fromValue(person(QStringLiteral("P-b"), QStringLiteral("贝贝")))}});
    settle();
    click(list(), 1);
    ASSERT_EQ(page->chatUser()->nickName, QStringLiteral("阿兰"));
    // The entry of 贝贝 must have given up its flag when 阿兰 was opened; two flagged entries would
    // leave it unclear which conversation is open at the next change.
    EXPECT_FALSE(mgr().nbSessionsArray().at(0)->isSelected);

    // A new conversation above both: the selection follows 阿兰, whose page stays.
    receive(QStringLiteral("P-c"), QStringLiteral("陈晨"), 1, 1, 30);
    settle();
    EXPECT_EQ(names(), (QStringList{QStringLiteral("陈晨"), QStringLiteral("贝贝"),
                                    QStringLiteral("阿兰")}));
    // 陈晨 comes in at row 0, so 阿兰 goes from row 1 to row 2.
    EXPECT_EQ(list()->selectedRow(), 2);
    EXPECT_EQ(page->chatUser()->nickName, QStringLiteral("阿兰"));
    // One load for 贝贝 and one for 阿兰; the new conversation adds none.
    EXPECT_EQ(page->loadCount(), 2);
}

// Closing the open conversation in the middle of the list: the one that takes its row, and so
// its selection, is opened.
TEST_F(PaneTest, ClosingTheOpenRowOpensTheOneThatTakesItsPlace)
{
    receive(QStringLiteral("P-a"), QStringLiteral("阿兰"), 1, 0, 10);
    receive(QStringLiteral("P-b"), QStringLiteral("贝贝"), 1, 0, 20);
    receive(QStringLiteral("P-c"), QStringLiteral("陈晨"), 1, 0, 30);
    settle();
    ChatBaseViewController* page = tab->myChatVC();
    // The rows are 陈晨, 贝贝, 阿兰, so the middle one is opened.
    click(list(), 1);
    ASSERT_EQ(page->chatUser()->nickName, QStringLiteral("贝贝"));
    cellAt(list(), 1)->btnClose();
    settle();
    EXPECT_EQ(names(), (QStringList{QStringLiteral("陈晨"), QStringLiteral("阿兰")}));
    // The selected row number is still 1, but 阿兰 has moved up into it from row 2, so the page has
    // to load her conversation.
    EXPECT_EQ(list()->selectedRow(), 1);
    EXPECT_EQ(page->chatUser()->nickName, QStringLiteral("阿兰"));
    EXPECT_EQ(page->loadCount(), 2);
}

// An incoming message moves one row: the rows it passes keep their views (no reload of the
// list), each knows its new row, and the open conversation stays selected and open.
TEST_F(PaneTest, AnIncomingMessageMovesOnlyItsRow)
{
    const char* const people[][2] = {
        {"P-a", "阿兰"}, {"P-b", "贝贝"}, {"P-c", "陈晨"}, {"P-d", "丁丁"}};
    // The step is added before each call, so the four messages get the seconds 20, 30, 40 and 50
    // and 丁丁 ends up on top.
    int seconds = 10;
    for (const auto& p : people)
        receive(QString::fromUtf8(p[0]), QString::fromUtf8(p[1]), 1, 1, seconds += 10);
    settle();
    // Row 1 is 陈晨.
    click(list(), 1);
    ChatBaseViewController* page = tab->myChatVC();
    ASSERT_EQ(page->loadCount(), 1);
    // The views of the three rows above 阿兰, kept to compare by address after she has moved past
    // them.
    const QList<QWidget*> before = {list()->viewAtRow(0), list()->viewAtRow(1),
                                    list()->viewAtRow(2)};

    receive(QStringLiteral("P-a"), QStringLiteral("阿兰"), 2, 3, 100, QStringLiteral("新消息"));
    settle();
    EXPECT_EQ(names(), (QStringList{QStringLiteral("阿兰"), QStringLiteral("丁丁"),
                                    QStringLiteral("陈晨"), QStringLiteral("贝贝")}));
    // Row 3 went to row 0, so the old views of rows 0, 1 and 2 must now be found at 1, 2 and 3. A
    // rebuilt list would give other views.
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(list()->viewAtRow(row + 1), before.at(row)) << "row " << row;
    // A kept view still has to learn its new row, since its own buttons act on that number.
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(cellAt(list(), row)->cellTag(), row);
    EXPECT_TRUE(cellAt(list(), 0)->msgLabel->text().contains(QStringLiteral("新消息")));
    // The unread number of the new message replaces the old one: 1 and then 3 shows 3, not 4.
    EXPECT_EQ(cellAt(list(), 0)->bageNum->text(), QStringLiteral("3"));
    EXPECT_EQ(list()->selectedRow(), 2);
    // The table and the pane each keep a selected row, and the pane also a previous one; the three
    // must move together from 1 to 2.
    EXPECT_EQ(pane()->selectedRow(), 2);
    EXPECT_EQ(pane()->preSelectedRow(), 2);
    EXPECT_EQ(page->loadCount(), 1);
    EXPECT_EQ(page->chatUser()->nickName, QStringLiteral("陈晨"));

    // Closing by a moved row's button closes that row's conversation.
    cellAt(list(), 3)->btnClose();
    settle();
    EXPECT_EQ(names(), (QStringList{QStringLiteral("阿兰"), QStringLiteral("丁丁"),
                                    QStringLiteral("陈晨")}));
}

// Notifications carry plain row numbers that may not fit the list, so the pane has to ignore those
// outside it.
TEST_F(PaneTest, RowsFromNotificationsAreCheckedAgainstTheList)
{
    receive(QStringLiteral("P-a"), QStringLiteral("阿兰"), 1, 0, 10);
    receive(QStringLiteral("P-b"), QStringLiteral("贝贝"), 1, 0, 20);
    settle();
    NotificationCenter& center = NotificationCenter::defaultCenter();
    // With two conversations the valid rows are 0 and 1: these are one below, the first past the
    // end, and far outside.
    for (int row : {-1, 2, 57}) {
        center.post(
            QStringLiteral("DidMessageSend"), {},
            {{QStringLiteral("MsgType"), QStringLiteral("chatMsg")}, {QStringLiteral("row"), row}});
        center.post(QStringLiteral("refreshChatListCellData"), {},
                    {{QStringLiteral("row"), row},
                     {QStringLiteral("userInfo"),
                      QVariant::fromValue(person(QStringLiteral("P-z"), QStringLiteral("z")))}});
    }
    settle();
    EXPECT_EQ(tab->visiblePage(), nullptr);
    // Neither a page was opened nor a name replaced by z.
    EXPECT_EQ(names(), (QStringList{QStringLiteral("贝贝"), QStringLiteral("阿兰")}));

    // A row that is in the list opens it; a changed profile redraws its row.
    center.post(
        QStringLiteral("DidMessageSend"), {},
        {{QStringLiteral("MsgType"), QStringLiteral("chatMsg")}, {QStringLiteral("row"), 1}});
    settle();
    // Row 1 is 阿兰, opened by the notification without a click.
    EXPECT_EQ(tab->visiblePage(), tab->myChatVC());
    EXPECT_EQ(tab->myChatVC()->chatUser()->nickName, QStringLiteral("阿兰"));
    // The new name is carried by the notification alone; it is not written to the store here.
    AppUserPtr renamed = person(QStringLiteral("P-b"), QStringLiteral("贝贝（新）"));
    center.post(
        QStringLiteral("refreshChatListCellData"), {},
        {{QStringLiteral("row"), 0}, {QStringLiteral("userInfo"), QVariant::fromValue(renamed)}});
    settle();
    EXPECT_EQ(cellAt(list(), 0)->nameLabel->text(), QStringLiteral("贝贝（新）"));

    // An incoming file offer from a peer without a conversation opens one at the top.
    ASSERT_TRUE(store().insertUserInfo(person(QStringLiteral("P-f"), QStringLiteral("发文件"))));
    // The offer has neither an id nor a date set here, and no conversation with its sender exists
    // yet.
    AppMessagePtr offer = AppMessage::appMsgWithType(AppMessage::File);
    offer->fromUser = QStringLiteral("P-f@q");
    offer->toUser = QStringLiteral("me@q");
    center.post(QStringLiteral("refreshChatCellUnRead"), QVariant::fromValue(offer));
    settle();
    // A settle ends when no change is pending; the second one catches a change that applying the
    // first may set off.
    settle();
    EXPECT_EQ(order().first(), QStringLiteral("P-f@q"));
    EXPECT_EQ(tab->myChatVC()->chatUser()->Jid, QStringLiteral("P-f@q"));
}

// Walks the banner through its notifications in order; each step starts from the state the
// previous one left.
TEST_F(PaneTest, OfflineBannerShowsAndClearsWithTheConnection)
{
    NotificationCenter& center = NotificationCenter::defaultCenter();
    AppView* banner = pane()->unReachableView();
    EXPECT_FALSE(banner->isVisible());
    EXPECT_EQ(pane()->tableBaseView()->y(), 65);

    const struct
    {
        const char* name;
        QVariant object;
        bool shown;
    } steps[] = {
        {"Notification_networkReachable", 2, true},
        {"Notification_networkReachable", 0, false},
        {"failConnectServer", {}, true},
        {"Notification_networkReachable", 1, false},
        {"failConnectServer", {}, true},
        {"didConnectServer", {}, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        center.post(QString::fromUtf8(step.name), step.object);
        // Checked without settle(): the banner has to react while the notification is being
        // posted.
        EXPECT_EQ(banner->isVisible(), step.shown);
        // The list starts at 65, or at 95 when the banner of height 30 is pushed in above it.
        EXPECT_EQ(pane()->heightConstraint(), step.shown ? 95 : 65);
        EXPECT_EQ(pane()->tableBaseView()->y(), step.shown ? 95 : 65);
        if (step.shown) {
            EXPECT_EQ(pane()->unTextField()->text(),
                      QStringLiteral("连接服务器失败,请检查网络设置"));
            EXPECT_EQ(banner->geometry(), QRect(0, 65, 250, 30));
            EXPECT_EQ(banner->backgroundColor(), QColor(253, 195, 196));
        }
    }
}

// The menu depends on the person in the row, and signing out clears the selection but not the
// list.
TEST_F(PaneTest, MenuByKindAndLogout)
{
    receive(QStringLiteral("P-a"), QStringLiteral("阿兰"), 1, 0, 10);
    AppUserPtr stranger = person(QStringLiteral("P-s"), QStringLiteral("陌生人"));
    // This user type loses the profile entry from its menu, as the titles below show.
    stranger->userType = 3;
    ASSERT_TRUE(store().insertUserInfo(stranger));
    mgr().onReviceveP2PMsg(
        textMsg(QStringLiteral("P-s@q"), QStringLiteral("me@q"), 1, 0, 20, QStringLiteral("hi")));
    settle();
    const auto titles = [this] {
        QStringList shown;
        for (QAction* action : pane()->myMenu()->actions())
            shown.append(action->text());
        return shown;
    };
    // The stranger wrote at second 20 and stands above 阿兰, who wrote at 10.
    ASSERT_EQ(order(), (QStringList{QStringLiteral("P-s@q"), QStringLiteral("P-a@q")}));
    pane()->didRightMouseRow(0);
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("置顶"), QStringLiteral("移除该会话")}));
    pane()->didRightMouseRow(1);
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("置顶"), QStringLiteral("查看资料"),
                                     QStringLiteral("移除该会话")}));
    // A row outside the list empties the menu instead of leaving the entries of the last row in
    // it.
    pane()->didRightMouseRow(-1);
    EXPECT_TRUE(titles().isEmpty());

    // A right click on a row of the list builds the menu of that row and opens it there.
    const QPoint point(100, list()->rectOfRow(1).center().y());
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, point,
                                 list()->viewport()->mapToGlobal(point));
    QApplication::sendEvent(list()->viewport(), &rightClick);
    EXPECT_EQ(pane()->rightClickRow(), 1);
    EXPECT_EQ(titles().size(), 3);
    EXPECT_EQ(list()->menu(), pane()->myMenu());
    EXPECT_TRUE(pane()->myMenu()->isVisible());
    // The menu opens without blocking the test, so it has to be closed by hand before the next
    // click.
    pane()->myMenu()->close();

    click(list(), 1);
    EXPECT_EQ(tab->visiblePage(), tab->myChatVC());
    NotificationCenter::defaultCenter().post(QStringLiteral("logOutMessage"));
    EXPECT_EQ(tab->visiblePage(), nullptr);
    EXPECT_EQ(pane()->selectedRow(), -1);
    // The conversations stay in the list after signing out; none of them may still be flagged as
    // open.
    for (const NBSessionItemPtr& item : mgr().nbSessionsArray())
        EXPECT_FALSE(item->isSelected);
}

// 查看资料 on a group's row opens that group's page in the group details
// window the program registers at start-up.
TEST_F(PaneTest, LookingAtAGroupsInfoOpensItsGroupPage)
{
    GroupDetailsWindowController::install();
    auto group = std::make_shared<AppGroup>();
    group->Jid = QStringLiteral("5678@conference.q");
    group->gName = QStringLiteral("周末读书会");
    group->type = AppGroup::Custom;
    // Stored twice, as a group and as a peer of kind 1 under the same Jid: the details page shows
    // the group, the row belongs to the peer.
    ASSERT_TRUE(store().insertGroup(group));
    ASSERT_TRUE(store().insertUserInfo(peerOfKind(group->Jid, group->gName, 1)));
    // Gives the group a row without a message having arrived.
    mgr().temporarySetToTop(group->Jid);
    settle();
    ASSERT_EQ(order(), (QStringList{group->Jid}));

    pane()->didRightMouseRow(0);
    QAction* look = nullptr;
    // Looked up by its text, so the test does not depend on the entry's position in the menu.
    for (QAction* action : pane()->myMenu()->actions())
        if (action->text() == QStringLiteral("查看资料"))
            look = action;
    ASSERT_NE(look, nullptr);
    look->trigger();
    GroupDetailsWindowController& details = GroupDetailsWindowController::shareInsdtance();
    EXPECT_TRUE(details.isVisible());
    EXPECT_EQ(details.windowTitle(), group->gName);
    ASSERT_TRUE(details.contentViewController()->shownGroup());
    EXPECT_EQ(details.contentViewController()->shownGroup()->Jid, group->Jid);
    // The details window is a shared instance that outlives the test, so it is closed here.
    details.close();
}

TEST_F(PaneTest, ServiceCentreSubList)
{
    // A service account's message folds into the service centre's row.
    AppUserPtr account = peerOfKind(QStringLiteral("s1@service.q"), QStringLiteral("天气服务"), 5);
    ASSERT_TRUE(store().insertUserInfo(account));
    receive(QStringLiteral("P-a"), QStringLiteral("阿兰"), 1, 0, 10);
    mgr().onReviceveServiceMsg(
        textMsg(account->Jid, QStringLiteral("me@q"), 1, 1, 20, QStringLiteral("今天晴")));
    settle();
    const NBSessionItemPtr centre = mgr().getSessionWithSID(NBSessionMgr::serviceCenterJid());
    ASSERT_TRUE(centre);
    // The centre's row is looked up, since 阿兰 has a row in the same list.
    const qint64 row = mgr().getSessionIndex(centre->jId);
    ASSERT_GE(row, 0);
    // The centre may have no peer record yet; one of kind 3 is filled in, because the click below
    // acts on that kind.
    if (!centre->toUser())
        centre->setToUser(peerOfKind(centre->jId, QStringLiteral("服务中心"), 3));
    // The service account's record comes with the service list, which this test does not pull.
    const NBSessionItemPtr subItem = centre->subSessions().value(account->Jid);
    ASSERT_TRUE(subItem);
    if (!subItem->toUser())
        subItem->setToUser(account);
    ASSERT_EQ(centre->toUser()->infoType, 3);

    click(list(), int(row));
    EXPECT_TRUE(pane()->isShowingSubList());
    // The centre itself has no chat page: clicking it switches the pane to the sub-list and leaves
    // the right side empty.
    EXPECT_EQ(tab->visiblePage(), nullptr);
    EXPECT_EQ(pane()->serviceCenterItem(), centre);
    TableView* sub = pane()->secondTableView();
    // The result of the wait is left unchecked because the ASSERT after it makes the same
    // comparison.
    TestSupport::waitUntil([&] { return sub->numberOfRows() == 1; });
    ASSERT_EQ(sub->numberOfRows(), 1);
    ASSERT_TRUE(cellAt(sub, 0));
    EXPECT_EQ(cellAt(sub, 0)->nameLabel->text(), QStringLiteral("天气服务"));
    ASSERT_TRUE(pane()->grab().save(screenshotPath(QStringLiteral("service-centre-sub-list"))));

    click(sub, 0);
    EXPECT_EQ(tab->visiblePage(), tab->serviceChatVC());
    EXPECT_EQ(tab->serviceChatVC()->chatUser()->Jid, account->Jid);

    pane()->backButton()->click();
    settle();
    EXPECT_FALSE(pane()->isShowingSubList());
    EXPECT_TRUE(list()->isVisible());
    // Going back clears the selection in three places: the entries' flags, the selected row and
    // the previous row. Otherwise a click on the same row could count as a repeat.
    for (const NBSessionItemPtr& item : mgr().nbSessionsArray())
        EXPECT_FALSE(item->isSelected);
    EXPECT_EQ(pane()->selectedRow(), -1);
    EXPECT_EQ(pane()->preSelectedRow(), -1);
}

TEST_F(PaneTest, LiveTrafficReachesThePaneStoredAndRecalled)
{
    // As at start-up: the list follows the user agent, which stores each message first.
    mgr().subscribeUserAgent(NBUserAgent::sharedInstance());
    // Repeats the subscription; the checks below still expect one row and a badge of 1.
    mgr().subscribeUserAgent(NBUserAgent::sharedInstance());
    static bool recallFollowed = false;
    // The flag lasts as long as the program, so running this test again in the same process does
    // not subscribe to recalls a second time.
    if (!recallFollowed) {
        recallFollowed = true;
        mgr().subscribeRecall(NBChatBusinessEngine::shareInstance().racallCommandSignal());
    }
    ASSERT_TRUE(store().insertUserInfo(person(QStringLiteral("P-live"), QStringLiteral("李维"))));
    const AppMessagePtr incoming = textMsg(QStringLiteral("P-live@q"), QStringLiteral("me@q"), 9, 1,
                                           90, QStringLiteral("现场消息"));
    // Enters at the XMPP manager's signal instead of calling the session manager, so the user
    // agent has to store the message and pass it on by itself.
    XMPPManager::sharedInstance().p2pMsgSingal().sendNext(incoming);
    ASSERT_TRUE(TestSupport::waitUntil([this] { return list()->numberOfRows() == 1; }));
    settle();
    EXPECT_TRUE(store().getMsgWithMsgUuid(incoming->msgUuid)) << "stored before it is listed";
    ChatUserCell* row = cellAt(list(), 0);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->nameLabel->text(), QStringLiteral("李维"));
    EXPECT_TRUE(row->msgLabel->text().contains(QStringLiteral("现场消息")))
        << row->msgLabel->text().toStdString();
    EXPECT_EQ(row->bageNum->text(), QStringLiteral("1"));

    // A recall replaces the last message: the row shows the hint.
    const AppMessagePtr hint = AppMessage::getRecallMsgWithMsg(incoming);
    ASSERT_TRUE(hint);
    // The test sends the recall signal itself, so it also stores the hint first, in the same order
    // as a received message.
    ASSERT_TRUE(store().insertChatMsg(hint));
    NBChatBusinessEngine::shareInstance().racallCommandSignal().sendNext(hint);
    ASSERT_TRUE(TestSupport::waitUntil([this] {
        // The cell is fetched again on each try, as the row may be redrawn or briefly have no cell
        // while the change is applied.
        ChatUserCell* cell = cellAt(list(), 0);
        return cell && cell->msgLabel->text().contains(QStringLiteral("撤回"));
    }));
}

// Builds five rows with different marks, partly by editing the manager's entries directly, and
// checks each mark by the name shown in the row.
TEST_F(PaneTest, RowsOfEveryKindSideBySide)
{
    receive(QStringLiteral("P-z"), QStringLiteral("张伟"), 1, 120, 10,
            QStringLiteral("周五的报告已经发到你的邮箱，请查收"));
    receive(QStringLiteral("P-l"), QStringLiteral("李娜"), 1, 0, 20, QStringLiteral("好的"));
    receive(QStringLiteral("P-w"), QStringLiteral("王芳"), 1, 0, 30, QStringLiteral("收到"));
    receive(QStringLiteral("P-t"), QStringLiteral("手表用户"), 1, 9, 40, QStringLiteral("我到了"));
    // The type is set on the user held by the entry, which is where the watch mark checked below
    // comes from.
    mgr().getSessionWithSID(QStringLiteral("P-t@q"))->toUser()->userType = 1;

    auto group = std::make_shared<AppGroup>();
    group->Jid = QStringLiteral("1234@conference.q");
    group->gName = QStringLiteral("项目讨论组");
    // With this off, the row shows the notice image that is checked below.
    group->isMsgNoticed = false;
    ASSERT_TRUE(store().insertGroup(group));
    ASSERT_TRUE(store().insertUserInfo(peerOfKind(group->Jid, group->gName, 1)));
    ASSERT_TRUE(store().insertUserInfo(person(QStringLiteral("P-bob"), QStringLiteral("鲍勃"))));
    mgr().temporarySetToTop(group->Jid);
    settle();

    const NBSessionItemPtr g = mgr().getSessionWithSID(group->Jid);
    ASSERT_TRUE(g);
    AppMessagePtr mention =
        textMsg(group->Jid, QStringLiteral("me@q"), 4, 1, 50, QStringLiteral("下午三点开会"));
    mention->subUser = QStringLiteral("P-bob");
    // The id and the message are set as a pair, so the entry does not name one message and show
    // another; the same goes for the mention.
    g->msgId = 4;
    g->setMessage(mention);
    g->atMsgId = 4;
    g->setAtMessage(mention);
    // Set directly, so the badge shows 12 although the mention itself carries 1.
    g->unReadNum = 12;
    const NBSessionItemPtr l = mgr().getSessionWithSID(QStringLiteral("P-l@q"));
    l->draft = QStringLiteral("明天见");
    // The draft is dated at second 70, later than the messages in this list.
    l->draftTime = NBSessionItem::secondsOf(at(70));
    const NBSessionItemPtr w = mgr().getSessionWithSID(QStringLiteral("P-w@q"));
    // Sent by the user, so sender and receiver are swapped compared with a received message; the
    // failed state is what brings up the row's unsent mark.
    AppMessagePtr failed = textMsg(QStringLiteral("me@q"), QStringLiteral("P-w@q"), -3, 0, 60,
                                   QStringLiteral("在吗？"));
    failed->sndState = AppMessage::Failed;
    w->msgId = -3;
    w->setMessage(failed);
    mgr().setSessionToTop(QStringLiteral("P-l@q"));
    // The entries were changed behind the manager's back, so it is told to bring the list up to
    // date before the rows are read.
    mgr().changeDataSource();
    settle();

    ASSERT_EQ(list()->numberOfRows(), 5);
    const QStringList shown = names();
    EXPECT_EQ(shown.first(), QStringLiteral("李娜")) << "pinned first";
    // Finds a row through the names read above, so it holds as long as the order does not change.
    // An unknown name gives row -1.
    const auto cellNamed = [&](const QString& name) -> ChatUserCell* {
        return cellAt(list(), int(shown.indexOf(name)));
    };
    // 120 unread messages are cut to 99+, while the group's 12 is shown as it is.
    EXPECT_EQ(cellNamed(QStringLiteral("张伟"))->bageNum->text(), QStringLiteral("99+"));
    EXPECT_TRUE(
        cellNamed(QStringLiteral("李娜"))->msgLabel->text().contains(QStringLiteral("[草稿]")));
    EXPECT_TRUE(cellNamed(QStringLiteral("王芳"))->unSendView->isVisible());
    EXPECT_TRUE(cellNamed(QStringLiteral("项目讨论组"))->noticeImg->isVisible());
    EXPECT_EQ(cellNamed(QStringLiteral("项目讨论组"))->bageNum->text(), QStringLiteral("12"));
    EXPECT_EQ(cellNamed(QStringLiteral("手表用户"))->statusImageName(), QStringLiteral("[手表]"));
    // The pointer over a row shows its close button.
    cellNamed(QStringLiteral("张伟"))->mouseEntered();
    ASSERT_TRUE(pane()->grab().save(screenshotPath(QStringLiteral("conversation-list-rows"))));
    NotificationCenter::defaultCenter().post(QStringLiteral("failConnectServer"));
    // Saved right after the notification, as the banner appears during the post.
    ASSERT_TRUE(tab->grab().save(screenshotPath(QStringLiteral("conversation-list-offline"))));
}

TEST_F(PaneTest, ClosingTheOpenLastRowAndGroupNotices)
{
    receive(QStringLiteral("P-a"), QStringLiteral("阿兰"), 1, 0, 10);
    receive(QStringLiteral("P-b"), QStringLiteral("贝贝"), 1, 0, 20);
    receive(QStringLiteral("P-c"), QStringLiteral("陈晨"), 1, 0, 30);
    settle();
    ChatBaseViewController* page = tab->myChatVC();
    // The rows are 陈晨, 贝贝, 阿兰, so this opens the last one.
    click(list(), 2);
    ASSERT_EQ(page->chatUser()->nickName, QStringLiteral("阿兰"));

    // Closing the open last row opens the conversation that becomes the last row.
    cellAt(list(), 2)->btnClose();
    settle();
    EXPECT_EQ(names(), (QStringList{QStringLiteral("陈晨"), QStringLiteral("贝贝")}));
    // Row 2 no longer exists and nothing moved up into it, so the selection steps back to row 1.
    EXPECT_EQ(list()->selectedRow(), 1);
    EXPECT_EQ(page->chatUser()->nickName, QStringLiteral("贝贝"));
    EXPECT_EQ(empties, 0);

    // A renamed group keeps the selection; a group that is gone opens the top row.
    const int loads = page->loadCount();
    NotificationCenter::defaultCenter().post(QStringLiteral("changeGroupName"));
    settle();
    EXPECT_EQ(list()->selectedRow(), 1);
    EXPECT_EQ(page->loadCount(), loads);
    // Posted without naming a group, and both conversations stay; the selection still goes from
    // row 1 to row 0 and opens 陈晨.
    NotificationCenter::defaultCenter().post(QStringLiteral("DeleteGroup"));
    settle();
    EXPECT_EQ(list()->selectedRow(), 0);
    EXPECT_EQ(page->chatUser()->nickName, QStringLiteral("陈晨"));

    // Closing the only one left hides every page.
    cellAt(list(), 1)->btnClose();
    settle();
    cellAt(list(), 0)->btnClose();
    settle();
    // Only the second close empties the list, so one notice is expected in all.
    EXPECT_EQ(empties, 1);
    EXPECT_EQ(tab->visiblePage(), nullptr);
}

} // namespace
