// ctest-label: ui
#include "Frame/Controller/SetGroupFixture.h"

#include "Base/Model/Node.h"
#include "Base/Views/ViewEvents.h"
#include "Base/Views/WindowOpeners.h"
#include "Contact/Organization/View/TreeTableView.h"
#include "Frame/Controller/SelectPersonViewController.h"
#include "Frame/Controller/SelectPersonWindowController.h"
#include "Frame/View/SelectContactCell.h"
#include "Message/Main/Model/NBSessionItem.h"
#include "Message/Main/Model/NBSessionMgr.h"

#include <QtCore/QDir>
#include <QtCore/QSet>
#include <QtGui/QMouseEvent>
#include <QtGui/QWindow>
#include <QtTest/qtestspontaneevent.h>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>

using TestSupport::waitUntil;

namespace {

QStringList jidsOf(const QList<AppUserPtr>& users)
{
    // A null entry becomes "?" instead of being skipped, so the length and the positions still
    // match the list that was read.
    QStringList out;
    for (const auto& user : users)
        out << (user ? user->Jid : QStringLiteral("?"));
    return out;
}

// Builds a group record in memory; it becomes known to the program when a test inserts it into the
// store and has the group cache read again.
AppGroupPtr makeGroup(const QString& jid, const QString& name, int type)
{
    auto group = std::make_shared<AppGroup>();
    group->Jid = jid;
    group->gName = name;
    group->type = type;
    group->memberCount = 3;
    return group;
}

// The picker over the fixture's directory, with two groups (星海研发群, a department group, and
// 周末讨论, a discussion group) and the recent conversations 陈晨, the little helper, a service
// account and 李娜, newest first.
class SelectPersonWindowTest : public SetGroupFixture
{
protected:
    void SetUp() override
    {
        SetGroupFixture::SetUp();
        SelectPersonWindowController::install();
        // The last argument is the group's type: 1 for the department group, 0 for the discussion
        // group.
        deptGroup = makeGroup(QStringLiteral("g1@conference.q"), QStringLiteral("星海研发群"), 1);
        talkGroup = makeGroup(QStringLiteral("g2@conference.q"), QStringLiteral("周末讨论"), 0);
        ASSERT_TRUE(store().insertGroup(deptGroup));
        ASSERT_TRUE(store().insertGroup(talkGroup));
        bool cached = false;
        // The cache is filled from the store after this call returns, so the groups have to be
        // inserted before it and the picker opened after the callback has come.
        NBCacheManager::sharedInstance().cacheGroupData([&] { cached = true; });
        ASSERT_TRUE(waitUntil([&] { return cached; }));
        auto helper = person(QStringLiteral("sec.q"), QStringLiteral("小助手"));
        // The kind is what marks the helper and the service account as unsuitable recipients;
        // otherwise they are people like the others. Both are stored before their conversations
        // are loaded.
        helper->infoType = AppUser::InfoLittleHelper;
        auto service = person(QStringLiteral("svc1"), QStringLiteral("服务号"));
        service->infoType = AppUser::InfoServiceAccount;
        ASSERT_TRUE(store().insertUserInfo(helper));
        ASSERT_TRUE(store().insertUserInfo(service));
        // Inserted oldest first, so the list can't come out newest first by order of insertion
        // alone. The discussion group has the latest time, 600, and 李娜 the earliest, 100.
        const QList<std::pair<QString, double>> conversations = {
            {QStringLiteral("100002@q"), 100}, {QStringLiteral("100001@q"), 200},
            {QStringLiteral("svc1@q"), 300},   {QStringLiteral("sec.q@q"), 400},
            {QStringLiteral("100005@q"), 500}, {talkGroup->Jid, 600}};
        for (const auto& [jid, time] : conversations) {
            auto item = std::make_shared<NBSessionItem>();
            item->jId = jid;
            // There are no messages in these conversations. The draft and its time give each one a
            // place in the order.
            item->draft = QStringLiteral("草稿");
            item->draftTime = time;
            ASSERT_TRUE(store().insertChatUser(item));
        }
        // Reads the session list from the store, so it comes after the last insert.
        NBSessionMgr::defaultMgr().loadData();
        m_notes.push_back(NotificationCenter::defaultCenter().addObserver(
            QStringLiteral("Notification_cancleBuildGroupGroupGrayView"),
            [this](const Notification&) { ++coversRemoved; }));
    }
    void TearDown() override
    {
        // Removed before the cancel below, which posts the same notification and would otherwise
        // still be counted.
        for (quint64 token : m_notes)
            NotificationCenter::defaultCenter().removeObserver(token);
        // The picker's window is kept between tests. Cancelling one that is still open also drops
        // its choice, so the next test starts without it.
        if (content().isVisible())
            content().cancelBtnDown();
        QCoreApplication::processEvents();
        SetGroupFixture::TearDown();
    }

    // The picker's window as the opener made it, found without configuring it again.
    static SelectPersonWindowController* pickerWindow()
    {
        for (QWidget* widget : QApplication::allWidgets())
            if (auto* w = qobject_cast<SelectPersonWindowController*>(widget))
                return w;
        return nullptr;
    }
    static SelectPersonViewController& content()
    {
        // When no window exists yet, one is made for a single recipient. Otherwise the existing
        // one is returned with its mode and choice untouched, which lets tests read the picker in
        // the middle of a selection.
        SelectPersonWindowController* w = pickerWindow();
        return w ? *w->contentViewController()
                 : *SelectPersonWindowController::sharedInstanceType(0).contentViewController();
    }

    // Opens the picker through the program's opener; every confirmation is recorded.
    void open(int type, QWidget* above = nullptr)
    {
        // The callback runs inside the confirmation. It records both the list handed over and what
        // the picker itself still holds at that moment, so a test can tell whether the choice is
        // cleared before or after the caller is told.
        ASSERT_TRUE(WindowOpeners::openRecipientPicker(
            type, above, [this](const QList<AppUserPtr>& chosen) {
                confirmations << jidsOf(chosen);
                readInside = jidsOf(content().getSelectedUsers());
            }));
        // The opener returns before the window is on screen, so tests can't touch the picker until
        // this wait has passed.
        ASSERT_TRUE(waitUntil([] { return content().window()->isVisible(); }));
        QCoreApplication::processEvents();
    }

    // The row of a record in a table of cells, scrolled into sight.
    static SelectContactCell* rowOf(TableView* table, const QString& jid)
    {
        for (int row = 0; row < table->numberOfRows(); ++row) {
            table->scrollRowToVisible(row);
            auto* cell = qobject_cast<SelectContactCell*>(table->viewAtRow(row));
            // Rows without a cell or without a record are passed over, so they can't be mistaken
            // for a match.
            if (!cell || !cell->chatUser())
                continue;
            if (cell->chatUser()->Jid == jid)
                return cell;
        }
        return nullptr;
    }
    // The organisation (1) has no table of check rows and falls into the default, which is the
    // table of search results; press() therefore handles it before coming here.
    static TableView* tableOf(int source)
    {
        SelectPersonViewController& p = content();
        switch (source) {
        case 0:
            return p.sessionVC->sessionTableView();
        case 2:
            return p.friendVC->friendTable();
        case 3:
            return p.groupVC->groupTableView();
        default:
            return p.searchShowView->tableView();
        }
    }
    // Shows the tab of a source (its index in the bar of the current mode).
    static void showTab(int source)
    {
        SelectPersonViewController& p = content();
        // When several people are chosen the bar holds just the organisation and the friends, so
        // their indexes move down by one: friends are 2 for a single recipient but 1 here.
        // Conversations and groups have no tab in that mode and must not be asked for.
        const int index = p.selectedType == 1 ? source - 1 : source;
        p.switchBackView->switchBtnIndex(p.switchBackView->buttons().at(index));
        QCoreApplication::processEvents();
    }
    static bool markedIn(int source, const QString& jid)
    {
        SelectContactCell* cell = rowOf(tableOf(source), jid);
        // False stands both for an unticked row and for a row that isn't there. A caller to whom
        // that matters looks for the row first.
        return cell && cell->isSelected();
    }
    // A press on a record's row in a tab (0 sessions, 1 organisation, 2 friends, 3 groups) or the
    // search results (4, after typing `key`).
    void press(int source, const QString& jid, const QString& key = {})
    {
        SelectPersonViewController& p = content();
        // The search needs no tab: typing the key brings the results up over the tabs, and the
        // events are processed so that the rows exist before one is sought.
        if (source == 4) {
            p.searchTextFiled->setText(key);
            QCoreApplication::processEvents();
        } else if (source < 4) {
            showTab(source);
        }
        if (source == 1) {
            TreeTableView* tree = p.orgVC->treeView();
            // Row rectangles are measured from the top of the whole tree, clicks from the top of
            // the visible part. A row centred at 300 with the tree scrolled by 120 is clicked at
            // 180. The offset is read after scrolling, since that step may change it.
            auto pressRow = [tree](int i) {
                tree->scrollRowToVisible(i);
                ViewEvents::clickAt(
                    tree->viewport(),
                    tree->rectOfRow(i).translated(0, -int(tree->scrollOffset())).center());
            };
            // Departments are opened one by one until the member's row shows.
            QSet<Node*> opened;
            // A bound on the number of departments opened, so a tree that never shows the member
            // ends in a failure and not in an endless loop.
            for (int round = 0; round < 20; ++round) {
                // Read again in each round, because opening a department adds rows and shifts the
                // ones below it.
                const auto rows = tree->tempData();
                for (int i = 0; i < rows.size(); ++i) {
                    // The member is looked for before anything more is opened, so no department is
                    // pressed once the row shows.
                    if (rows.at(i)->nodeUser && rows.at(i)->nodeUser->Jid == jid) {
                        pressRow(i);
                        return;
                    }
                }
                int closed = -1;
                // Takes the first department from the top that is still closed and hasn't been
                // pressed yet. The memory in `opened` matters for one that stays closed after a
                // press: without it the same row would be pressed in every round.
                for (int i = 0; i < rows.size() && closed < 0; ++i)
                    if (rows.at(i)->nodeType != Node::Member && !rows.at(i)->isSpread &&
                        !opened.contains(rows.at(i).get()))
                        closed = i;
                if (closed < 0)
                    break;
                opened.insert(rows.at(closed).get());
                pressRow(closed);
            }
            // Recorded as a failure without stopping the test, so the checks that follow still
            // report what was chosen.
            ADD_FAILURE() << "no organisation row for " << jid.toStdString();
            return;
        }
        SelectContactCell* cell = rowOf(tableOf(source), jid);
        // A fatal assertion in a helper leaves the helper alone; the test goes on after press()
        // returns, with the row unpressed.
        ASSERT_NE(cell, nullptr) << source << " " << jid.toStdString();
        ViewEvents::clickAt(cell, QPoint(20, 15));
    }

    AppGroupPtr deptGroup, talkGroup;
    // One entry for each confirmation, holding the jids in the order they were handed over.
    QList<QStringList> confirmations;
    // What the picker still held while its caller was being told of the last confirmation.
    QStringList readInside;
    int coversRemoved = 0;
    std::vector<quint64> m_notes;
};

struct Step
{
    int source; // 0 sessions, 1 organisation, 2 friends, 3 groups, 4 search
    QString jid;
    QString key; // what is typed first, for the search
};

// One run of presses in one mode, with the jids that should be left chosen at the end, in order,
// and the number of alerts the run should raise.
struct SelectionCase
{
    const char* name;
    int mode;
    QList<Step> steps;
    QStringList chosen;
    int alerts;
};

TEST_F(SelectPersonWindowTest, TheChoiceFollowsTheModeAcrossTabsAndSearch)
{
    // These strings hide the fixture's people of the same names for the length of this test.
    const QString lina = QStringLiteral("100002@q"), qiang = QStringLiteral("100003@q"),
                  min = QStringLiteral("100004@q"), chen = QStringLiteral("100005@q");
    const QString g1 = QStringLiteral("g1@conference.q"), g2 = QStringLiteral("g2@conference.q");
    // With one recipient a new pick replaces the old one, wherever either was made, and a second
    // press on the same row leaves nobody. With several, picks add up in order: 李娜, 100003, 赵敏,
    // then 100003 again from another list leaves 李娜 and 赵敏.
    const QList<SelectionCase> cases = {
        {"one recipient: a friend, then a group", 0, {{2, lina, {}}, {3, g1, {}}}, {g1}, 0},
        {"one recipient: a conversation, then a member",
         0,
         {{0, chen, {}}, {1, qiang, {}}},
         {qiang},
         0},
        {"one recipient: picked and unpicked", 0, {{2, lina, {}}, {2, lina, {}}}, {}, 0},
        {"one recipient: a search hit replaces a tab's pick",
         0,
         {{3, g2, {}}, {4, min, QStringLiteral("赵")}},
         {min},
         0},
        {"one recipient: a group found by its name", 0, {{4, g1, QStringLiteral("研发")}}, {g1}, 0},
        {"several: in the order picked",
         1,
         {{2, lina, {}}, {1, qiang, {}}, {4, chen, QStringLiteral("陈")}},
         {lina, qiang, chen},
         0},
        {"several: an unpick removes everywhere",
         1,
         {{2, lina, {}}, {1, qiang, {}}, {2, min, {}}, {1, qiang, {}}},
         {lina, min},
         0},
        {"several: the same person from two lists once",
         1,
         {{4, lina, QStringLiteral("李")}, {2, qiang, {}}},
         {lina, qiang},
         0},
        {"no other mode takes anybody", 2, {{2, lina, {}}}, {}, 1},
    };
    // All cases share the one picker, so each also depends on the cancel at the end of the one
    // before.
    for (const SelectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Mode 2 is not asked of the opener: the picker is opened for one recipient and switched
        // to 2 once it is on screen.
        open(c.mode == 2 ? 0 : c.mode);
        if (c.mode == 2)
            content().setSelectWithType(2);
        for (const Step& step : c.steps)
            press(step.source, step.jid, step.key);
        EXPECT_EQ(jidsOf(content().getSelectedUsers()), c.chosen);
        // The confirm button follows the choice in both directions, so it has to be disabled again
        // after the last unpick.
        EXPECT_EQ(content().confirmButton->isEnabled(), !c.chosen.isEmpty());
        EXPECT_EQ(takeAlerts().size(), c.alerts);
        // Every list shows the choice and nothing else.
        content().searchTextFiled->clear();
        QCoreApplication::processEvents();
        // The tabs that have a table of check rows in this mode. With several recipients that
        // leaves the friends, since the organisation is a tree.
        const QList<int> tabs = c.mode == 0 ? QList<int>{0, 2, 3} : QList<int>{2};
        for (int tab : tabs) {
            showTab(tab);
            for (const QString& jid : {lina, qiang, min, chen, g1, g2}) {
                // Not every list holds every record; a group has no row among the friends. Such a
                // pair is skipped, because markedIn() would say false even for a chosen record.
                if (rowOf(tableOf(tab), jid)) {
                    EXPECT_EQ(markedIn(tab, jid), c.chosen.contains(jid))
                        << tab << " " << jid.toStdString();
                }
            }
        }
        // Leaves the picker closed and empty for the next case, and must not reach the
        // confirmation callback.
        content().cancelBtnDown();
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(confirmations.isEmpty()) << "cancelling sends nothing";
}

TEST_F(SelectPersonWindowTest, ConfirmingHandsOverTheChoiceOnceThenForgetsIt)
{
    QWidget page;
    // A size and place of its own give the page a centre that the picker's can be compared with.
    page.setGeometry(100, 100, 800, 600);
    page.show();
    open(0, &page);
    SelectPersonWindowController& window = *pickerWindow();
    EXPECT_EQ(window.parentWidget(), &page);
    EXPECT_EQ(window.geometry().center(), page.frameGeometry().center());
    press(3, deptGroup->Jid);
    ASSERT_TRUE(content().confirmButton->isEnabled());
    // Pressed with the mouse here, while the second confirmation below calls the slot directly.
    ViewEvents::clickAt(content().confirmButton, content().confirmButton->rect().center());
    ASSERT_EQ(confirmations.size(), 1);
    EXPECT_EQ(confirmations.first(), QStringList{deptGroup->Jid});
    // The choice is still in place while the callback runs and is cleared afterwards, as the check
    // on getSelectedUsers() below shows. Clearing it earlier would leave a caller that reads the
    // picker with an empty list.
    EXPECT_EQ(readInside, QStringList{deptGroup->Jid}) << "the caller reads the live list";
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(coversRemoved, 1);
    EXPECT_TRUE(content().getSelectedUsers().isEmpty());

    // The group chosen reaches the caller as a group, without an account.
    QList<AppUserPtr> received;
    // A second opening of the same window with another callback, which takes the place of the
    // first; `confirmations` therefore stays at one entry.
    ASSERT_TRUE(WindowOpeners::openRecipientPicker(
        0, &page, [&](const QList<AppUserPtr>& chosen) { received = chosen; }));
    ASSERT_TRUE(waitUntil([&] { return window.isVisible(); }));
    press(4, talkGroup->Jid, QStringLiteral("周末"));
    content().confirmButtonDown();
    // Checked fatally, because the lines below read the first entry.
    ASSERT_EQ(received.size(), 1);
    // Groups and people travel in the same kind of record. The kind field tells them apart, and
    // the group's name is carried as the nickname.
    EXPECT_EQ(received.first()->infoType, int(AppUser::InfoGroup));
    EXPECT_TRUE(received.first()->account.isEmpty());
    EXPECT_EQ(received.first()->nickName, QStringLiteral("周末讨论"));
    EXPECT_EQ(confirmations.size(), 1) << "the earlier caller hears nothing of a later opening";
}

TEST_F(SelectPersonWindowTest, ReopeningStartsAtTheFirstTabWithNoSearchAndNoChoice)
{
    open(0);
    // The same controller serves all three openings in this test, so one reference is enough and
    // anything left over from an earlier opening would show in it.
    SelectPersonViewController& p = content();
    showTab(2);
    press(4, QStringLiteral("100002@q"), QStringLiteral("李"));
    // Makes sure there is something to reset: a tab other than the first, a search with results on
    // show and a person chosen.
    ASSERT_TRUE(p.searchShowView->isVisible());
    p.cancelBtnDown();
    EXPECT_EQ(coversRemoved, 1);
    open(0);
    EXPECT_EQ(p.selectTabView->currentIndex(), 0);
    // Four tabs for a single recipient; checked fatally because the next lines index into them.
    ASSERT_EQ(p.switchBackView->buttons().size(), 4);
    EXPECT_TRUE(p.switchBackView->buttons().first()->isChecked());
    EXPECT_FALSE(p.switchBackView->buttons().at(2)->isChecked());
    EXPECT_TRUE(p.searchTextFiled->text().isEmpty());
    EXPECT_FALSE(p.searchShowView->isVisible());
    EXPECT_TRUE(p.getSelectedUsers().isEmpty());
    EXPECT_FALSE(p.confirmButton->isEnabled());
    EXPECT_FALSE(p.personNumLabel->isVisible());
    press(2, QStringLiteral("100003@q"));
    // Saving a picture doesn't create missing directories, so the directory is made first.
    QDir().mkpath(QStringLiteral(TESSEL_BINARY_DIR "/screenshots"));
    p.window()->grab().save(
        QStringLiteral(TESSEL_BINARY_DIR "/screenshots/select-person-friends.png"));
    p.cancelBtnDown();
    open(1);
    // Opened for several people, the same window rebuilds its bar with two tabs and shows the
    // number of people chosen, which stays hidden for one recipient.
    EXPECT_EQ(p.switchBackView->buttons().size(), 2);
    EXPECT_TRUE(p.personNumLabel->isVisible());
}

// The window manager's close is the cancel: nothing is handed over, the cover goes, the choice
// is forgotten.
TEST_F(SelectPersonWindowTest, TheWindowManagersCloseIsTheCancel)
{
    open(0);
    press(2, QStringLiteral("100003@q"));
    // Without a choice in place, the empty choice at the end would prove nothing.
    ASSERT_FALSE(content().getSelectedUsers().isEmpty());
    QWidget* window = content().window();
    ASSERT_TRUE(window->windowHandle());
    QCloseEvent close;
    // A close from the window system arrives at the native window and is marked spontaneous. Both
    // are imitated here, because QWidget::close() starts inside the program and would not take
    // that way in.
    QSpontaneKeyEvent::setSpontaneous(&close);
    QCoreApplication::sendEvent(window->windowHandle(), &close);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(coversRemoved, 1);
    EXPECT_TRUE(confirmations.isEmpty());
    EXPECT_TRUE(content().getSelectedUsers().isEmpty());
}

TEST_F(SelectPersonWindowTest, RecentConversationsKeepTheListsOrderWithoutHelperSelfOrServices)
{
    QStringList listed;
    for (const auto& session : NBSessionMgr::defaultMgr().nbSessionsArray())
        listed << session->jId;
    // Six conversations were stored and four are expected in the loaded list, so the picker has
    // less to drop than the set-up suggests.
    ASSERT_EQ(listed.size(), 4) << listed.join(QLatin1Char(' ')).toStdString();
    open(0);
    QStringList expected;
    // The expected rows are filtered out of the session list in its own order. The test thus
    // compares the two orders and doesn't fix one itself.
    for (const QString& jid : listed)
        if (jid == QStringLiteral("100005@q") || jid == QStringLiteral("100002@q"))
            expected << jid;
    EXPECT_EQ(jidsOf(content().sessionVC->ListContacts), expected);
    TableView* table = content().sessionVC->sessionTableView();
    QStringList shown;
    for (int row = 0; row < table->numberOfRows(); ++row) {
        auto* cell = qobject_cast<SelectContactCell*>(table->viewAtRow(row));
        // A row without a cell or record adds an empty string, so it shows up as a difference
        // instead of shortening the list.
        shown << (cell && cell->chatUser() ? cell->chatUser()->Jid : QString());
    }
    // The list behind the table was compared above; this compares the cells actually drawn from
    // it.
    EXPECT_EQ(shown, expected);
    EXPECT_FALSE(jidsOf(content().friendItems).contains(QStringLiteral("sec.q@q")));

    // A conversation picked is the only row ticked, here and in the friends tab.
    press(0, QStringLiteral("100002@q"));
    EXPECT_TRUE(markedIn(0, QStringLiteral("100002@q")));
    EXPECT_FALSE(markedIn(0, QStringLiteral("100005@q")));
    // The choice was made in another tab, so the tick here shows that the tabs are kept in step.
    showTab(2);
    EXPECT_TRUE(markedIn(2, QStringLiteral("100002@q")));
}

TEST_F(SelectPersonWindowTest, SearchShowsFiveThenPagesGroupsAndTheDirectory)
{
    QList<AppUserPtr> many;
    // Seven people match the same key, two more than the search shows at first, so a more-row has
    // to appear.
    for (int i = 0; i < 7; ++i)
        many << person(QStringLiteral("2000%1").arg(i), QStringLiteral("李明%1").arg(i));
    NBCacheManager::sharedInstance().modifyUserInfoDic(many, false);
    QList<AppGroupPtr> groups;
    // Twenty-three groups give three unequal steps: 5 at first, then 10 more, then the remaining
    // 8.
    for (int i = 0; i < 23; ++i) {
        auto g = makeGroup(QStringLiteral("t%1@conference.q").arg(i),
                           QStringLiteral("读书会%1").arg(i), 2);
        ASSERT_TRUE(store().insertGroup(g));
    }
    bool cached = false;
    NBCacheManager::sharedInstance().cacheGroupData([&] { cached = true; });
    ASSERT_TRUE(waitUntil([&] { return cached; }));
    open(0);
    SelectPersonViewController& p = content();
    SelectSearchView& view = *p.searchShowView;

    p.searchTextFiled->setText(QStringLiteral("李明"));
    // value() gives an empty entry when there is no section, so a search that found nothing fails
    // here without an index out of range.
    ASSERT_EQ(view.titles().value(0), QStringLiteral("联系人"));
    ASSERT_EQ(view.data().value(0).size(), 6) << "five and the more-row";
    EXPECT_EQ(std::get<QString>(view.data().at(0).last()), SelectSearchView::kContactMore);

    // Groups only: the tip row stands first, then the groups page 5, 15, 23.
    p.searchTextFiled->setText(QStringLiteral("读书会"));
    ASSERT_EQ(view.titles(), (QStringList{QStringLiteral("联系人"), QStringLiteral("群组")}));
    ASSERT_EQ(view.data().at(0).size(), 2);
    // The tip is an ordinary person record told apart by its name, so code that walks the contacts
    // has to expect it among them.
    EXPECT_EQ(std::get<std::shared_ptr<AppUser>>(view.data().at(0).first())->nickName,
              SelectSearchView::kTipName);
    EXPECT_EQ(view.data().at(1).size(), 6);
    // Row 5 is the more-row behind the first five groups. Pressing it gives 15 groups and a new
    // more-row, 16 entries in all; pressing that one at index 15 gives all 23.
    view.clickRow(1, 5);
    EXPECT_EQ(view.data().at(1).size(), 16);
    view.clickRow(1, 15);
    EXPECT_EQ(view.data().at(1).size(), 23);
    // More-rows are held as strings and people or groups as records, so a last entry that isn't a
    // string means that nothing more is offered.
    EXPECT_FALSE(std::holds_alternative<QString>(view.data().at(1).last()));

    // The directory in pages of ten; a late answer for an older key is dropped.
    p.searchTextFiled->setText(QStringLiteral("王"));
    ASSERT_FALSE(view.tableView()->isHidden());
    // The last row of the contacts is the more-row, which here goes on to ask the directory. The
    // fixture keeps the request with its callback, and the test decides when it is answered.
    view.clickRow(0, int(view.data().at(0).size()) - 1);
    ASSERT_EQ(requests.searches.size(), 1);
    EXPECT_EQ(requests.searches.at(0).key, QStringLiteral("王"));
    EXPECT_EQ(requests.searches.at(0).start, 0);
    QList<AppUserPtr> page;
    for (int i = 0; i < 10; ++i)
        page << person(QStringLiteral("3000%1").arg(i), QStringLiteral("同事%1").arg(i));
    // The user himself is added as an eleventh result, to be counted but not shown.
    page << me;
    requests.searches.at(0).done(true, page);
    // The next page starts after everything the server sent, including the entry left out of the
    // list. Counting shown rows would give 10 and fetch one person twice.
    EXPECT_EQ(view.searchIndext(), 11);
    // A copy, since the view replaces its data on the next search.
    const SelectSearchSection contacts = view.data().at(0);
    EXPECT_EQ(std::get<QString>(contacts.last()), SelectSearchView::kContactMore);
    QStringList names;
    for (const auto& row : contacts)
        if (const auto* u = std::get_if<std::shared_ptr<AppUser>>(&row))
            names << (*u)->nickName;
    // This name doesn't contain the key 王, so it is listed because the server returned it and not
    // because the local search matched.
    EXPECT_TRUE(names.contains(QStringLiteral("同事0"))) << "a directory hit stays listed";
    EXPECT_FALSE(names.contains(QStringLiteral("张伟"))) << "never the user himself";
    view.clickRow(0, int(contacts.size()) - 1);
    ASSERT_EQ(requests.searches.size(), 2);
    EXPECT_EQ(requests.searches.at(1).start, 11);
    // The key changes while the second request is still unanswered; the answer given below belongs
    // to 王, no longer to what is typed.
    p.searchTextFiled->setText(QStringLiteral("赵"));
    const auto before = view.data();
    requests.searches.at(1).done(true, {person(QStringLiteral("39999"), QStringLiteral("迟到"))});
    EXPECT_EQ(view.data(), before) << "an answer for an older key changes nothing";

    // Nothing at all: the tip and the server button; a server search finding nobody leaves the tip.
    p.searchTextFiled->setText(QStringLiteral("%,_"));
    // Percent and underscore are wildcards in an SQL LIKE. That nobody is found shows that the
    // local search takes them as plain characters.
    EXPECT_TRUE(view.tableView()->isHidden());
    EXPECT_FALSE(view.searchBtn()->isHidden());
    view.searchBtn()->click();
    ASSERT_EQ(requests.searches.size(), 3);
    EXPECT_EQ(requests.searches.at(2).key, QStringLiteral("%_")) << "commas never reach the row";
    requests.searches.at(2).done(true, {});
    // After an empty answer the button goes, since asking again would bring the same result, and
    // the tip remains.
    EXPECT_TRUE(view.searchBtn()->isHidden());
    EXPECT_FALSE(view.tipsLab()->isHidden());

    // Sixty characters typed leave fifty.
    p.searchTextFiled->setText(QString(60, QLatin1Char('a')));
    // The text is cut in the field itself, so what the user sees is also what is searched.
    EXPECT_EQ(p.searchTextFiled->text().size(), 50);
    p.searchTextFiled->setText(QStringLiteral("李明"));
    QDir().mkpath(QStringLiteral(TESSEL_BINARY_DIR "/screenshots"));
    p.window()->grab().save(
        QStringLiteral(TESSEL_BINARY_DIR "/screenshots/select-person-search.png"));
}

TEST_F(SelectPersonWindowTest, PressesOnTheTabBarAndTheSearchBoxHideAndShowTheResults)
{
    open(0);
    SelectPersonViewController& p = content();
    p.searchTextFiled->setText(QStringLiteral("李"));
    ASSERT_TRUE(p.searchShowView->isVisible());
    // A press in another window changes nothing here.
    QWidget other;
    other.resize(200, 100);
    other.show();
    // The picker notices presses outside its result list. This one is in a window of its own and
    // must not be taken for a press on the tab bar.
    ViewEvents::clickAt(&other, QPoint(10, 10));
    EXPECT_TRUE(p.searchShowView->isVisible());
    ViewEvents::clickAt(p.switchBackView->buttons().at(3), QPoint(5, 5));
    // The results are hidden but the text stays, which is why a press on the search box can bring
    // them back without typing.
    EXPECT_FALSE(p.searchShowView->isVisible());
    ViewEvents::clickAt(p.searchTextFiled, QPoint(5, 5));
    EXPECT_TRUE(p.searchShowView->isVisible());
    p.searchTextFiled->clear();
    EXPECT_FALSE(p.searchShowView->isVisible());
    ViewEvents::clickAt(p.searchTextFiled, QPoint(5, 5));
    EXPECT_FALSE(p.searchShowView->isVisible()) << "no text, no results";
}

TEST_F(SelectPersonWindowTest, ANameChangedAfterItsLettersWereReadIsStillFound)
{
    open(0);
    SelectPersonViewController& p = content();
    // The letters of every name are read in the first slice, on the next turns of the loop.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    p.searchTextFiled->setText(QStringLiteral("zhao"));
    ASSERT_FALSE(p.searchShowView->data().isEmpty());
    // The name is written in Chinese characters and is matched through its reading in Latin
    // letters.
    EXPECT_EQ(p.contactResult.size(), 1) << "赵敏 by the pinyin of his name";
    // The record is changed in place and nothing is announced, so the search has to notice by
    // itself that the letters it read belong to an older name.
    min->nickName = QStringLiteral("Xavier");
    p.searchTextFiled->setText(QStringLiteral("xav"));
    ASSERT_EQ(p.contactResult.size(), 1);
    EXPECT_EQ(p.contactResult.first(), min);
    // The old letters must be gone too, not just joined by the new ones.
    p.searchTextFiled->setText(QStringLiteral("zhao"));
    EXPECT_TRUE(p.contactResult.isEmpty());
    // The record belongs to the fixture's directory, so its name is put back.
    min->nickName = QStringLiteral("赵敏");
}

// Records what a tab reports; refuses every pick when told to.
struct TabOwner : selectSessionTableDelegate, groupSelectTableDelegate
{
    // Stands for the size limit the real owner would apply: the tab asks before a pick, and false
    // should make it raise an alert and report nothing.
    bool canSelect = true;
    // Shared by both kinds of tab, in the order the reports come in.
    QStringList picked, unpicked;
    bool isCanSelectUser() override { return canSelect; }
    void didSessionSelectTableUser(const AppUserPtr& u) override { picked << u->Jid; }
    void cancelSessionSelectTableUser(const AppUserPtr& u) override { unpicked << u->Jid; }
    void didGroupListSelectTableGroup(const AppUserPtr& u) override { picked << u->Jid; }
    void cancelGroupListSelectTableGroup(const AppUserPtr& u) override { unpicked << u->Jid; }
};

TEST_F(SelectPersonWindowTest, TheGroupsTabTicksByJidAcrossRebuildsAndRefusesAtTheLimit)
{
    open(0);
    press(3, deptGroup->Jid);
    SelectGroupListViewController& groups = *content().groupVC;
    // Opening and picking may have rebuilt the table already, so the count is compared with this
    // starting value and not with a fixed number.
    const int rebuilds = groups.rebuildCount();
    NotificationCenter::defaultCenter().post(QStringLiteral("ReloadGroupTable"));
    EXPECT_EQ(groups.rebuildCount(), rebuilds + 1);
    // The rebuilt rows are new, so a tick that survives has to come from the jid and not from the
    // old cell.
    EXPECT_TRUE(markedIn(3, deptGroup->Jid));
    EXPECT_FALSE(markedIn(3, talkGroup->Jid));
    content().cancelBtnDown();

    QWidget host;
    host.resize(320, 400);
    // The second half uses a tab by itself, with a recorder in place of the picker. The host owns
    // the tab and deletes it.
    auto* tab = new SelectGroupListViewController(&host);
    tab->setGeometry(host.rect());
    TabOwner owner;
    owner.canSelect = false;
    tab->setDelegate(&owner);
    host.show();
    tab->reloadData();
    SelectContactCell* row = rowOf(tab->groupTableView(), talkGroup->Jid);
    ASSERT_NE(row, nullptr);
    ViewEvents::clickAt(row, QPoint(20, 15));
    EXPECT_EQ(takeAlerts(), QStringList{QStringLiteral("群人数已达上限，无法邀请更多成员")});
    EXPECT_TRUE(owner.picked.isEmpty());
    // The row is looked up again after the alert, as the table may have made new cells in the
    // meantime.
    EXPECT_FALSE(rowOf(tab->groupTableView(), talkGroup->Jid)->isSelected());
    owner.canSelect = true;
    ViewEvents::clickAt(rowOf(tab->groupTableView(), talkGroup->Jid), QPoint(20, 15));
    EXPECT_EQ(owner.picked, QStringList{talkGroup->Jid});
    // `owner` is declared after `host` and so destroyed before it. The tab would be left with a
    // dangling delegate until the host deletes it.
    tab->setDelegate(nullptr);
}

TEST_F(SelectPersonWindowTest, TheConversationsTabChecksByAccountAndLocksFixedUsers)
{
    QWidget host;
    host.resize(320, 400);
    auto* tab = new SelectSessionViewController(&host);
    tab->setGeometry(host.rect());
    TabOwner owner;
    tab->setDelegate(&owner);
    host.show();
    // A second record with 李娜's account but another name, to tell a match by account from a match
    // by object or by name.
    auto linaAgain = person(lina->account, QStringLiteral("李娜（另一条）"));
    // The three lists are the rows shown, the people already chosen and the people fixed in place.
    // Rows 0 to 2 start ticked, the first two for 李娜's account and the third because 陈晨 is fixed;
    // 100003 in row 3 starts free.
    tab->initDataWithListUsers({lina, linaAgain, chen, qiang}, {lina}, {chen});
    TableView* table = tab->sessionTableView();
    ASSERT_EQ(table->numberOfRows(), 4);
    // Asks the table for the cell each time, so a check after a click can't look at a cell that
    // has since been replaced.
    auto cellAt = [&](int row) { return qobject_cast<SelectContactCell*>(table->viewAtRow(row)); };
    EXPECT_TRUE(cellAt(0)->isSelected());
    EXPECT_TRUE(cellAt(1)->isSelected()) << "the same account is the same person";
    EXPECT_TRUE(cellAt(2)->isSelected());
    EXPECT_FALSE(cellAt(3)->isSelected());
    // A press on a fixed person is swallowed: no report reaches the owner and the tick stays.
    ViewEvents::clickAt(cellAt(2), QPoint(20, 15));
    EXPECT_TRUE(owner.unpicked.isEmpty()) << "a fixed user stays";
    EXPECT_TRUE(cellAt(2)->isSelected());
    owner.canSelect = false;
    ViewEvents::clickAt(cellAt(3), QPoint(20, 15));
    EXPECT_EQ(takeAlerts(), QStringList{QStringLiteral("群人数已达上限，无法邀请更多成员")});
    EXPECT_TRUE(owner.picked.isEmpty());
    // The refused row must not keep a tick from the press, or the list would show someone the
    // owner never accepted.
    EXPECT_FALSE(cellAt(3)->isSelected());
    owner.canSelect = true;
    ViewEvents::clickAt(cellAt(3), QPoint(20, 15));
    EXPECT_EQ(owner.picked, QStringList{qiang->Jid});
    ViewEvents::clickAt(cellAt(0), QPoint(20, 15));
    // Unpicking reports the record of the row pressed, and it is reported once although two rows
    // share the account.
    EXPECT_EQ(owner.unpicked, QStringList{lina->Jid});
    // Empty lists clear the table as well; rows from the earlier call must not stay behind.
    tab->initDataWithListUsers({}, {}, {});
    EXPECT_EQ(table->numberOfRows(), 0);
    tab->setDelegate(nullptr);
}

} // namespace
