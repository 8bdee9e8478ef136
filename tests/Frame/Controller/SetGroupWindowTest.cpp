// ctest-label: ui
#include "Frame/Controller/SetGroupFixture.h"

#include "Base/Model/Node.h"
#include "Base/Views/ViewEvents.h"
#include "Base/Views/WindowOpeners.h"
#include "Contact/Organization/View/TreeTableView.h"
#include "Frame/Controller/SearchContactView.h"
#include "Frame/Controller/SetGroupChoiceTable.h"
#include "Frame/Controller/SetGroupTitleViewController.h"
#include "Frame/Controller/SetGroupViewController.h"
#include "Frame/Controller/SetGroupWindowController.h"
#include "Frame/View/ContactsCell.h"
#include "Frame/View/SelectContactCell.h"
#include "Frame/View/SelectOrgMemberCell.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QWindow>
#include <QtTest/qtestspontaneevent.h>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

using TestSupport::waitUntil;

namespace {

// Sends the events straight to the widget, so it needs neither keyboard focus nor an active
// window. Plain characters come with key 0 and their text; Backspace comes with its key code and
// no text.
void keyInto(QWidget* widget, int key, const QString& text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &release);
}

// A null user shows up as "?", so a hole in a list fails the comparison readably instead of
// crashing the test.
QStringList accountsOf(const QList<AppUserPtr>& users)
{
    QStringList out;
    for (const auto& user : users)
        out << (user ? user->account : QStringLiteral("?"));
    return out;
}

// Drives the real window through clicks and key presses and reads the result from its lists, the
// recorded requests and three notification observers. The window is one shared instance that lives
// on between tests, so a test has to leave it closed, and a second open() inside a test meets the
// state of the first.
class SetGroupWindowTest : public SetGroupFixture
{
protected:
    void SetUp() override
    {
        // The base goes first, so the database, the cache and the request hooks are in place
        // before the window controller is installed.
        SetGroupFixture::SetUp();
        SetGroupWindowController::install();
        // The observers only record: the tests compare how many conversations were opened, how
        // often the group table was told to reload and how often the cover was lifted.
        m_notes.push_back(NotificationCenter::defaultCenter().addObserver(
            QStringLiteral("DidMessageSend"),
            [this](const Notification& n) { opened << n.userInfo.value(QStringLiteral("row")); }));
        m_notes.push_back(NotificationCenter::defaultCenter().addObserver(
            QStringLiteral("ReloadGroupTable"), [this](const Notification&) { ++groupReloads; }));
        m_notes.push_back(NotificationCenter::defaultCenter().addObserver(
            QStringLiteral("Notification_cancleBuildGroupGroupGrayView"),
            [this](const Notification&) { ++coversRemoved; }));
    }
    void TearDown() override
    {
        // The observers capture this fixture, so they go before it does. Removing them before the
        // window closes also keeps that close out of the counters.
        for (quint64 token : m_notes)
            NotificationCenter::defaultCenter().removeObserver(token);
        // Closed while the database and the request hooks still exist, since the base TearDown
        // takes them away.
        if (window().isVisible())
            window().close();
        QCoreApplication::processEvents();
        SetGroupFixture::TearDown();
    }

    static SetGroupWindowController& window() { return SetGroupWindowController::shareInsdtance(); }
    static SetGroupViewController& content() { return *window().contentViewController(); }

    // In these tests type 0 creates a discussion group, 2 invites into the given group, 6 creates
    // a custom group and 7 works on an existing one. The fore-selected users start with the
    // signed-in user; they count towards the limits but are not part of the choice.
    void open(int type, const QList<AppUserPtr>& fore, const AppGroupPtr& group = nullptr)
    {
        ASSERT_TRUE(WindowOpeners::openSetGroupWindow(type, fore, group));
        ASSERT_TRUE(waitUntil([] { return window().isVisible(); }));
        QCoreApplication::processEvents();
    }

    // The friends tab's row of a person.
    SelectContactCell* friendRow(const AppUserPtr& user)
    {
        // Switches to the friends tab as a side effect, so a test that was in the organisation tab
        // has to go back with openDepartment.
        content().btnClick(1);
        QCoreApplication::processEvents();
        TableView* table = content().friendVC->friendTable();
        for (int row = 0; row < table->numberOfRows(); ++row) {
            // Each row is scrolled into view before its cell is asked for, so a person further
            // down the list is found as well. Rows with another kind of cell are passed over, and
            // a person without a row gives null.
            table->scrollRowToVisible(row);
            auto* cell = qobject_cast<SelectContactCell*>(table->viewAtRow(row));
            auto shown = cell ? std::dynamic_pointer_cast<AppUser>(cell->chatUser()) : nullptr;
            if (shown && shown->account == user->account)
                return cell;
        }
        return nullptr;
    }
    // A press toggles: the first one picks the person, the next one unpicks.
    void pressFriend(const AppUserPtr& user)
    {
        SelectContactCell* cell = friendRow(user);
        ASSERT_NE(cell, nullptr) << user->nickName.toStdString();
        ViewEvents::clickAt(cell, QPoint(20, 15));
        QCoreApplication::processEvents();
    }

    // The organisation tab: opens departments by name and presses member rows by account.
    TreeTableView* tree() { return content().orgVC->treeView(); }
    // The index in tempData is also the table row. The first match from the given start wins, so
    // with both of his departments open a search from 0 gives the upper of 王强's two rows; -1 means
    // there is no such row.
    int orgRow(const QString& label, int from = 0)
    {
        const auto& rows = tree()->tempData();
        for (int i = from; i < rows.size(); ++i) {
            const NodePtr& node = rows.at(i);
            if ((node->nodeDept && node->nodeDept->name == label) ||
                (node->nodeUser && node->nodeUser->account == label))
                return i;
        }
        return -1;
    }
    void pressOrgRow(int row)
    {
        // Stops here on the -1 of orgRow, before it is used as a row.
        ASSERT_GE(row, 0);
        tree()->scrollRowToVisible(row);
        // rectOfRow counts from the top of the whole list, so the scroll offset is taken off to
        // get a viewport position. It has to be read after the scrolling above. With an offset of
        // 120, a row spanning 300 to 340 is pressed at about 200.
        const QPointF at =
            tree()->rectOfRow(row).translated(0, -int(tree()->scrollOffset())).center();
        QMouseEvent press(QEvent::MouseButtonPress, at, tree()->viewport()->mapToGlobal(at),
                          Qt::LeftButton, Qt::LeftButton, {});
        QApplication::sendEvent(tree()->viewport(), &press);
        // A release reports the buttons still held afterwards, hence NoButton here and LeftButton
        // in the press.
        QMouseEvent release(QEvent::MouseButtonRelease, at, tree()->viewport()->mapToGlobal(at),
                            Qt::LeftButton, Qt::NoButton, {});
        QApplication::sendEvent(tree()->viewport(), &release);
        QCoreApplication::processEvents();
    }
    void openDepartment(const QString& name)
    {
        content().btnClick(0);
        const int row = orgRow(name);
        ASSERT_GE(row, 0) << name.toStdString();
        // A department that is already open is left alone, so calling this twice for the same name
        // keeps its members listed.
        if (!tree()->tempData().at(row)->isSpread)
            pressOrgRow(row);
    }
    // Asks for the mark on the cell and the flag on the node together, so a cell that was not
    // redrawn after a change counts as unchecked. A person without a row gives false too.
    bool orgRowChecked(const QString& account, int from = 0)
    {
        const int row = orgRow(account, from);
        if (row < 0)
            return false;
        tree()->scrollRowToVisible(row);
        auto* cell = qobject_cast<SelectOrgMemberCell*>(tree()->viewAtRow(row));
        return cell && cell->isChecked() && tree()->tempData().at(row)->isChecked;
    }
    void search(const QString& text)
    {
        QLineEdit* field = content().searchTextField;
        // With the old text selected, the first character replaces it and the others follow one by
        // one, so "zm" reaches the window as "z" and then "zm". For an empty text, Backspace
        // deletes the selection.
        field->selectAll();
        if (text.isEmpty())
            keyInto(field, Qt::Key_Backspace);
        for (const QChar c : text)
            keyInto(field, 0, QString(c));
        QCoreApplication::processEvents();
    }
    // Row 0 is not a person: in the first test the only hit sits in row 1. Null means that there
    // is no search list yet or that the row holds another kind of cell.
    SelectContactCell* searchRow(int row)
    {
        SearchContactView* list = content().searchShowView();
        return list ? qobject_cast<SelectContactCell*>(list->searchTable()->viewAtRow(row))
                    : nullptr;
    }
    QStringList chosen() { return accountsOf(content().setGroupChoiceTable->listData); }

    QVariantList opened;
    int groupReloads = 0;
    int coversRemoved = 0;

private:
    std::vector<quint64> m_notes;
};

TEST_F(SetGroupWindowTest, OnePickIsKeptInStepInEveryListWhereverItWasMade)
{
    open(0, {me});
    EXPECT_EQ(content().searchTextField->text(), QString());
    EXPECT_FALSE(content().creatBtn->isEnabled());
    // The friends tab: in pinyin order, without the little helper.
    QStringList friends;
    for (const auto& user : content().friendVC->allFriend())
        friends << user->nickName;
    EXPECT_EQ(friends, (QStringList{QStringLiteral("李娜"), QStringLiteral("王强"),
                                    QStringLiteral("赵敏")}));

    pressFriend(lina);
    EXPECT_EQ(chosen(), QStringList{lina->account});
    EXPECT_FALSE(content().creatBtn->isEnabled()) << "one pick beside the user is not a group";
    openDepartment(QStringLiteral("研发"));
    EXPECT_TRUE(orgRowChecked(lina->account)) << "a friend picked shows checked in the tree";

    // The organisation tab: 王强 sits in two departments.
    openDepartment(QStringLiteral("产品"));
    pressOrgRow(orgRow(qiang->account));
    EXPECT_EQ(chosen(), (QStringList{lina->account, qiang->account}));
    EXPECT_TRUE(content().creatBtn->isEnabled());
    // The cell is looked up again after each change instead of being kept, because friendRow
    // switches tabs and scrolls the table.
    ASSERT_NE(friendRow(qiang), nullptr);
    EXPECT_TRUE(friendRow(qiang)->isSelected());

    // The search list: 赵敏 by the initials of her name.
    search(QStringLiteral("zm"));
    SearchContactView* list = content().searchShowView();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->isVisible());
    ASSERT_EQ(accountsOf(list->resultUsers()), QStringList{min->account});
    EXPECT_TRUE(list->hasMoreRow());
    ASSERT_NE(searchRow(1), nullptr);
    ViewEvents::clickAt(searchRow(1), QPoint(20, 15));
    EXPECT_EQ(chosen(), (QStringList{lina->account, qiang->account, min->account}));
    // The content view, the organisation tab, the friends tab and the search list each hold their
    // own list of picks. All must agree, in the order of picking: 100002, 100003, 100004,
    // whichever list the pick was made in.
    EXPECT_EQ(accountsOf(content().selectedUsers), chosen());
    EXPECT_EQ(accountsOf(content().orgVC->SelectedUsers), chosen());
    EXPECT_EQ(accountsOf(content().friendVC->SelectedUsers), chosen());
    EXPECT_EQ(accountsOf(list->selectedUsers), chosen());

    // Unpicking in one list unpicks everywhere; a second pick of the same person adds nothing.
    search(QString());
    EXPECT_FALSE(list->isVisible()) << "an empty text takes the list away";
    pressFriend(qiang);
    EXPECT_EQ(chosen(), (QStringList{lina->account, min->account}));
    openDepartment(QStringLiteral("研发"));
    EXPECT_FALSE(orgRowChecked(qiang->account));
    // Called directly, because pressing the row of lina, who is already chosen, would unpick her.
    content().didSelectOrgTableUser(lina);
    EXPECT_EQ(chosen(), (QStringList{lina->account, min->account}));
    content().cancelSelectTableUser(chen);
    EXPECT_EQ(chosen(), (QStringList{lina->account, min->account}))
        << "an unpick of someone not chosen changes nothing";
}

TEST_F(SetGroupWindowTest, TheChosenListsRemoveButtonsUnpickEverywhere)
{
    open(0, {me});
    pressFriend(lina);
    pressFriend(min);
    ASSERT_EQ(chosen(), (QStringList{lina->account, min->account}));
    // Brings the search list into being, so that the removal can be checked in its selection as
    // well.
    search(QStringLiteral("李"));
    auto* table = content().setGroupChoiceTable;
    // The chosen table keeps the order of picking, so row 0 is lina.
    table->scrollRowToVisible(0);
    auto* cell = qobject_cast<ContactsCell*>(table->viewAtRow(0));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->textField->text(), QStringLiteral("李娜"));
    // The picture is for people to look at; the test does not depend on it.
    window().grab().save(TestSupport::freshDir(QStringLiteral("screenshots")) +
                         QStringLiteral("/set-group-window.png"));
    ViewEvents::clickAt(cell->removeButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(chosen(), QStringList{min->account});
    EXPECT_EQ(accountsOf(content().friendVC->SelectedUsers), QStringList{min->account});
    EXPECT_EQ(accountsOf(content().orgVC->SelectedUsers), QStringList{min->account});
    EXPECT_EQ(accountsOf(content().searchShowView()->selectedUsers), QStringList{min->account});
    ASSERT_NE(friendRow(lina), nullptr);
    EXPECT_FALSE(friendRow(lina)->isSelected());
    EXPECT_FALSE(content().creatBtn->isEnabled()) << "one pick left of the two a group needs";
}

TEST_F(SetGroupWindowTest, PicksStopAtTheLimitOfEachModeAndUnchecksAreNeverBlocked)
{
    struct Case
    {
        int type;
        qint64 serverMax;
        int fore; // fore-selected users, the user first
        // How many of the three tries are accepted. In the last row 497 + 1 reaches 498, so the
        // second and third picks are refused although the server would allow 1000.
        int allowed;
    } cases[] = {
        {0, 6, 1, 3},   // 1 + picks <= 6 - 2
        {2, 6, 2, 2},   // the group's members count too
        {7, 6, 496, 2}, // a custom group: 498 whatever the server says
        {6, 1000, 497, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        AppCenter::sharedInstance().setGroupMaxMembersNum(c.serverMax);
        // The filler ids run from 900001 upwards, so they cannot collide with the fixture's
        // people. They only have to be counted and are not stored in the database.
        QList<AppUserPtr> fore{me};
        for (int i = 1; i < c.fore; ++i)
            fore << person(QStringLiteral("9%1").arg(i, 5, 10, QLatin1Char('0')),
                           QStringLiteral("成员%1").arg(i));
        open(c.type, fore, std::make_shared<AppGroup>());
        const QList<AppUserPtr> order{lina, qiang, min};
        for (int i = 0; i < 3; ++i)
            pressFriend(order.at(i));
        EXPECT_EQ(chosen().size(), std::min(c.allowed, 3));
        const QStringList alerts = takeAlerts();
        // One alert for each refused pick: with 2 allowed, the third pick gives one; with 1
        // allowed, there are two.
        EXPECT_EQ(alerts.size(), 3 - std::min(c.allowed, 3));
        for (const QString& alert : alerts)
            EXPECT_EQ(alert, QStringLiteral("群人数已达上限，无法邀请更多成员"));
        if (c.allowed < 3) {
            // At the limit, the organisation tab refuses a check but lets an uncheck through.
            openDepartment(QStringLiteral("产品"));
            const AppUserPtr first = order.at(0);
            // The first person who was refused: min when 2 are allowed, qiang when 1 is. Both sit
            // in 产品, while lina, the pick to be undone, sits in 研发, which is why the two
            // departments are opened in turn.
            const AppUserPtr unpicked = order.at(c.allowed);
            pressOrgRow(orgRow(unpicked->account));
            EXPECT_EQ(takeAlerts().size(), 1);
            EXPECT_FALSE(accountsOf(content().selectedUsers).contains(unpicked->account));
            openDepartment(QStringLiteral("研发"));
            pressOrgRow(orgRow(first->account));
            EXPECT_TRUE(takeAlerts().isEmpty());
            EXPECT_FALSE(accountsOf(content().selectedUsers).contains(first->account));
        }
        // Ends the case with a real close, so the next open() begins without these picks.
        content().closeWindow();
        QCoreApplication::processEvents();
    }
}

TEST_F(SetGroupWindowTest, TheCreateButtonNeedsTwoPicksFromTheMenuAndOneFromAChat)
{
    // Only the user is fixed here, so two picks are needed; with a chat partner fixed as well, one
    // is enough. Either way the group has at least three people.
    open(0, {me});
    pressFriend(lina);
    EXPECT_FALSE(content().creatBtn->isEnabled());
    pressFriend(qiang);
    EXPECT_TRUE(content().creatBtn->isEnabled());
    pressFriend(qiang);
    EXPECT_FALSE(content().creatBtn->isEnabled());
    content().closeWindow();
    EXPECT_EQ(coversRemoved, 1);

    // The same window instance opens again, now with lina fixed. She shows as selected in the
    // friends tab but is not in the chosen list, and pressing her changes neither.
    open(0, {me, lina});
    EXPECT_TRUE(chosen().isEmpty()) << "a kept window forgets the previous picks";
    ASSERT_NE(friendRow(lina), nullptr);
    EXPECT_TRUE(friendRow(lina)->isSelected());
    pressFriend(lina);
    EXPECT_TRUE(chosen().isEmpty()) << "the chat partner is fixed";
    pressFriend(min);
    EXPECT_TRUE(content().creatBtn->isEnabled());
}

TEST_F(SetGroupWindowTest, ADiscussionGroupIsNamedSentAndOpenedOnceEvenWhenSomeoneWasLeftOut)
{
    open(0, {me, lina});
    pressFriend(min);
    // For a discussion group the button opens the name window first; the request goes out from
    // there.
    ViewEvents::clickAt(content().creatBtn);
    SetGroupTitleViewController* title = content().setGroupChoiceTable->setTitleWC();
    ASSERT_TRUE(waitUntil([&] { return title->isVisible(); }));
    // The proposed name joins the user, the chat partner and the picks, with a comma after each
    // name, the last one included.
    EXPECT_EQ(title->titleTextField->text(), QStringLiteral("张伟,李娜,赵敏,"));
    // The name holds characters that are markup in XML. Reading the same text back from the parsed
    // request shows that they were escaped on the way out.
    title->titleTextField->setText(QStringLiteral("周会<&>"));
    ViewEvents::clickAt(title->createButton);
    EXPECT_FALSE(title->isVisible()) << "the name window closes before the answer";
    ASSERT_EQ(requests.sent.size(), 1);
    const XMLElementPtr iq = XMLElement::parse(requests.sent.at(0).iq);
    ASSERT_TRUE(iq);
    const XMLElementPtr x = iq->children().value(0);
    ASSERT_TRUE(x);
    EXPECT_EQ(x->attribute(QStringLiteral("action")), QStringLiteral("create"));
    EXPECT_EQ(x->elementForName(QStringLiteral("subject"))->stringValue(),
              QStringLiteral("周会<&>"));
    QStringList members;
    for (const auto& item : x->elementsForName(QStringLiteral("item")))
        members << item->attribute(QStringLiteral("jid"));
    // The chat partner and the pick are listed as members; the user who creates the group is not.
    EXPECT_EQ(members, (QStringList{QStringLiteral("100002@q"), QStringLiteral("100004@q")}));

    // The items of the answer are the people who could not join. 100004@q is known and shown as
    // 赵敏; x,y@q is unknown and shown by the part before the @.
    requests.answer(0, true,
                    QStringLiteral("<iq type='result'><x xmlns='conference.vane' action='create'>"
                                   "<roomjid>g9@conference.q</roomjid><item jid='100004@q'/>"
                                   "<item jid='x,y@q'/></x></iq>"));
    EXPECT_TRUE(window().isVisible()) << "nothing closes before the groups were pulled again";
    // Only now does the window close, and the alert, the reload and the opening of the
    // conversation follow from the finished sync.
    requests.finishSyncs();
    QCoreApplication::processEvents();
    EXPECT_EQ(takeAlerts(), QStringList{QStringLiteral("部分成员未能加入：赵敏、x,y")})
        << "a JID with a comma is one person";
    EXPECT_EQ(opened.size(), 1) << "the conversation opens once";
    EXPECT_EQ(groupReloads, 1);
    EXPECT_FALSE(window().isVisible());
}

TEST_F(SetGroupWindowTest, AFailedOrCancelledDiscussionGroup)
{
    open(0, {me, lina});
    pressFriend(min);
    ViewEvents::clickAt(content().creatBtn);
    SetGroupTitleViewController* title = content().setGroupChoiceTable->setTitleWC();
    ASSERT_TRUE(waitUntil([&] { return title->isVisible(); }));
    ViewEvents::clickAt(title->cancelButton);
    EXPECT_TRUE(requests.sent.isEmpty());
    EXPECT_TRUE(window().isVisible()) << "cancel leaves the window open";

    // After a cancel the same picks can be used again without reopening the window.
    ViewEvents::clickAt(content().creatBtn);
    ASSERT_TRUE(waitUntil([&] { return title->isVisible(); }));
    ViewEvents::clickAt(title->createButton);
    ASSERT_EQ(requests.sent.size(), 1);
    // A failure without an answer gives the network text and closes the window, unlike a custom
    // group, which keeps it open.
    requests.answer(0, false, QString());
    QCoreApplication::processEvents();
    EXPECT_EQ(takeAlerts(), QStringList{QStringLiteral("创建讨论组失败，请检查网络")});
    EXPECT_FALSE(window().isVisible());
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(SetGroupWindowTest, AnInvitationHoldsOnlyTheChosenPeople)
{
    auto group = std::make_shared<AppGroup>();
    group->Jid = QStringLiteral("g5@conference.q");
    group->type = 0;
    // The fore-selected users are the group's present members, so lina must be missing from the
    // request below.
    open(2, {me, lina}, group);
    pressFriend(qiang);
    pressFriend(min);
    ViewEvents::clickAt(content().creatBtn);
    ASSERT_EQ(requests.sent.size(), 1);
    const XMLElementPtr x = XMLElement::parse(requests.sent.at(0).iq)->children().value(0);
    EXPECT_EQ(x->attribute(QStringLiteral("action")), QStringLiteral("memmanage"));
    EXPECT_EQ(x->elementForName(QStringLiteral("roomjid"))->stringValue(), group->Jid);
    QStringList members;
    for (const auto& item : x->elementsForName(QStringLiteral("item")))
        members << item->attribute(QStringLiteral("jid"));
    EXPECT_EQ(members, (QStringList{QStringLiteral("100003@q"), QStringLiteral("100004@q")}));
    requests.answer(0, true, QStringLiteral("<iq type='result'/>"));
    // An invitation closes the window on the answer itself, while the reload of the group table
    // waits for the sync. Creating a discussion group holds both back until then.
    EXPECT_FALSE(window().isVisible());
    EXPECT_EQ(groupReloads, 0);
    requests.finishSyncs();
    EXPECT_EQ(groupReloads, 1);

    open(2, {me, lina}, group);
    pressFriend(qiang);
    ViewEvents::clickAt(content().creatBtn);
    ASSERT_EQ(requests.sent.size(), 2);
    // Here the failure comes with an answer, so the alert shows the text of its desp attribute
    // instead of the network message.
    requests.answer(1, false,
                    QStringLiteral("<iq type='error'><error code='0020401' status='403' "
                                   "desp='没有邀请权限'/></iq>"));
    EXPECT_FALSE(window().isVisible());
    EXPECT_EQ(takeAlerts(), QStringList{QStringLiteral("没有邀请权限")});
}

// The create window is still open from a chat when a group page's member grid asks to invite:
// the invitation starts with no pick, and only what is picked for it is invited.
TEST_F(SetGroupWindowTest, AnInvitationOverAnOpenCreateWindowStartsWithItsOwnChoice)
{
    open(0, {me, lina});
    pressFriend(qiang);
    ASSERT_EQ(chosen(), QStringList{qiang->account});

    auto group = std::make_shared<AppGroup>();
    group->Jid = QStringLiteral("g6@conference.q");
    group->type = 0;
    // Opened without closing the first, so the shared window has to drop the pick of qiang itself
    // when it changes from creating to inviting.
    open(2, {me, lina}, group);
    EXPECT_EQ(content().titleLabel->text(), QStringLiteral("邀请新成员"));
    EXPECT_TRUE(chosen().isEmpty()) << "the chat's pick is carried into the invitation";
    ASSERT_NE(friendRow(qiang), nullptr);
    EXPECT_FALSE(friendRow(qiang)->isSelected());
    EXPECT_FALSE(content().creatBtn->isEnabled());
    pressFriend(min);
    ViewEvents::clickAt(content().creatBtn);
    ASSERT_EQ(requests.sent.size(), 1);
    const XMLElementPtr x = XMLElement::parse(requests.sent.at(0).iq)->children().value(0);
    QStringList members;
    for (const auto& item : x->elementsForName(QStringLiteral("item")))
        members << item->attribute(QStringLiteral("jid"));
    // Neither the pick left over from the create window nor the present member lina may be sent.
    EXPECT_EQ(members, QStringList{QStringLiteral("100004@q")});
}

// The window manager's close is the close button's: the cover goes and the picks are forgotten.
TEST_F(SetGroupWindowTest, TheWindowManagersCloseLiftsTheCoverAndForgetsThePicks)
{
    open(0, {me, lina});
    pressFriend(qiang);
    ASSERT_FALSE(chosen().isEmpty());
    // The native window exists once the widget has been shown; the close event is sent to it and
    // not to the widget.
    ASSERT_TRUE(window().windowHandle());
    QCloseEvent close;
    // Marks the event as coming from the window system, so Qt treats it like a user closing the
    // window and not like a call of close().
    QSpontaneKeyEvent::setSpontaneous(&close);
    QCoreApplication::sendEvent(window().windowHandle(), &close);
    EXPECT_FALSE(window().isVisible());
    EXPECT_EQ(coversRemoved, 1);
    EXPECT_TRUE(chosen().isEmpty());
    EXPECT_TRUE(content().selectedUsers.isEmpty());
}

TEST_F(SetGroupWindowTest, TheCreateActionRefusesGroupsOverTheServerLimit)
{
    AppCenter::sharedInstance().setGroupMaxMembersNum(100);
    open(0, {me});
    SetGroupChoiceTable* table = content().setGroupChoiceTable;
    // The list is filled directly, because picking by hand would stop earlier, at 1 + 97 = 98 for
    // a limit of 100. The user and these 99 make exactly 100, which the create action still
    // accepts.
    for (int i = 0; i < 99; ++i)
        table->listData << person(QStringLiteral("8%1").arg(i), QStringLiteral("人%1").arg(i));
    table->didClickCreateGroup(nullptr);
    EXPECT_TRUE(takeAlerts().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return table->setTitleWC()->isVisible(); }));
    // Cancelled so that no request goes out and the name window is gone before the next try.
    table->setTitleWC()->cancelBtn();
    // The hundredth pick makes 101 with the user, one over the limit.
    table->listData << person(QStringLiteral("8x"), QStringLiteral("人x"));
    table->didClickCreateGroup(nullptr);
    EXPECT_EQ(takeAlerts(), QStringList{QStringLiteral("群人数超出上限100，无法邀请更多成员")});

    // Turns the table into the mode of an existing custom group without reopening the window. 400
    // members and 98 picks make 498, which passes although the server limit is still 100, and the
    // request goes out without a name window.
    table->type = 7;
    table->group = std::make_shared<AppGroup>();
    table->ForeSelectedUsers.clear();
    for (int i = 0; i < 400; ++i)
        table->ForeSelectedUsers << person(QStringLiteral("7%1").arg(i), QString());
    table->listData = table->listData.mid(0, 98);
    table->didClickCreateGroup(nullptr);
    EXPECT_TRUE(takeAlerts().isEmpty());
    EXPECT_EQ(requests.sent.size(), 1) << "498 in all is sent";
}

TEST_F(SetGroupWindowTest, ACustomGroupFailureKeepsTheWindowAndItsChoice)
{
    open(6, {me});
    // The name and the audit setting are given to the content view before the button is pressed;
    // they come out as the name element and the needaudit attribute.
    content().customGroupName = QStringLiteral("读书会");
    content().auditType = 1;
    pressFriend(lina);
    pressFriend(qiang);
    ViewEvents::clickAt(content().creatBtn);
    ASSERT_EQ(requests.sent.size(), 1);
    const XMLElementPtr x = XMLElement::parse(requests.sent.at(0).iq)->children().value(0);
    EXPECT_EQ(x->attribute(QStringLiteral("createtype")), QStringLiteral("2"));
    EXPECT_EQ(x->attribute(QStringLiteral("needaudit")), QStringLiteral("1"));
    EXPECT_EQ(x->elementForName(QStringLiteral("name"))->stringValue(), QStringLiteral("读书会"));
    requests.answer(0, false, QString());
    EXPECT_EQ(takeAlerts(), QStringList{QStringLiteral("创建自建群失败，请检查网络")});
    // The window and both picks stay after a failed request, so the user can try again at once.
    EXPECT_TRUE(window().isVisible());
    EXPECT_EQ(chosen(), (QStringList{lina->account, qiang->account}));
}

TEST_F(SetGroupWindowTest, SearchKeepsToItsTextAndPagesTheDirectory)
{
    open(0, {me});
    // One character more than the field takes; the last one is dropped.
    search(QString(51, QLatin1Char('a')));
    EXPECT_EQ(content().searchTextField->text().size(), 50);
    search(QStringLiteral("张"));
    SearchContactView* list = content().searchShowView();
    // The only local match for 张 is the user himself, so the list comes up empty with its label
    // and the button for the directory search.
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->resultUsers().isEmpty()) << "the user never finds himself";
    EXPECT_TRUE(list->showLabel()->isVisible());
    ASSERT_TRUE(list->searchBtn()->isVisible());
    ViewEvents::clickAt(list->searchBtn());
    ASSERT_EQ(requests.searches.size(), 1);
    EXPECT_EQ(requests.searches.at(0).key, QStringLiteral("张"));
    EXPECT_EQ(requests.searches.at(0).start, 0);
    QList<AppUserPtr> page;
    // Ten people are made, the user is added as the eleventh and 张9 is taken out, which leaves a
    // full page of ten that holds the user and nine others.
    for (int i = 0; i < 10; ++i)
        page << person(QStringLiteral("5%1").arg(i), QStringLiteral("张%1").arg(i));
    page << me;
    page.removeAt(9);
    // Kept to be called after the text has changed.
    auto first = requests.searches.at(0).done;

    // A later text makes the older answer stale.
    search(QStringLiteral("王"));
    first(true, page);
    EXPECT_EQ(accountsOf(list->resultUsers()), QStringList{qiang->account});
    search(QStringLiteral("张"));
    ViewEvents::clickAt(list->searchBtn());
    ASSERT_EQ(requests.searches.size(), 2);
    requests.searches.at(1).done(true, page);
    // The user is dropped from the shown rows but still counts in the page: ten received keep the
    // more-row and move the next start to 10, although only nine are listed.
    EXPECT_EQ(list->resultUsers().size(), 9) << "every answer but the user himself";
    EXPECT_FALSE(accountsOf(list->resultUsers()).contains(me->account));
    EXPECT_TRUE(list->hasMoreRow()) << "a full page of ten keeps the more-row";
    EXPECT_EQ(list->searchIndext(), 10);
    list->groupSearchBtnClick();
    ASSERT_EQ(requests.searches.size(), 3);
    EXPECT_EQ(requests.searches.at(2).start, 10);
    // A page of one is shorter than ten, so the directory has no more and the more-row goes. The
    // row is added to the nine already shown.
    requests.searches.at(2).done(true, {person(QStringLiteral("600"), QStringLiteral("张三"))});
    EXPECT_EQ(list->resultUsers().size(), 10);
    EXPECT_FALSE(list->hasMoreRow());

    search(QStringLiteral("a,b"));
    list->groupSearchBtnClick();
    ASSERT_EQ(requests.searches.size(), 4);
    EXPECT_EQ(requests.searches.at(3).key, QStringLiteral("ab")) << "commas never reach the row";
}

TEST_F(SetGroupWindowTest, ASearchFindsTheSamePeopleBeforeAndAfterTheLettersOfTheirNamesAreRead)
{
    open(0, {me});
    auto found = [&](const QString& key) {
        // The "-" goes first so that the key is searched from scratch and not narrowed down from
        // the hits of the previous key.
        content().searchTextChanged(QStringLiteral("-"));
        content().searchTextChanged(key);
        return accountsOf(content().contactResult);
    };
    for (const bool read : {false, true}) {
        SCOPED_TRACE(read ? "letters read" : "letters not read yet");
        content().reloadGroupLocalContactData();
        // The letters are read in later rounds of the event loop after a reload. Searching at once
        // covers the time before, and five rounds cover the time after.
        if (read)
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents();
        EXPECT_EQ(found(QStringLiteral("cc")), QStringList{chen->account});
        EXPECT_EQ(found(QStringLiteral("CHEN")), QStringList{chen->account});
        // A match may begin at a later character of the name: q is the initial of 强, the second
        // one in 王强.
        EXPECT_EQ(found(QStringLiteral("q")), QStringList{qiang->account});
        EXPECT_EQ(found(QStringLiteral("wq")), QStringList{qiang->account});
        EXPECT_EQ(found(QStringLiteral("陈")), QStringList{chen->account});
        EXPECT_EQ(found(QStringLiteral("晨")), QStringList{chen->account});
        EXPECT_EQ(found(QStringLiteral("王强")), QStringList{qiang->account});
        // Characters have to follow the order of the name, and a character followed by a letter,
        // as in 陈c, does not match 陈晨.
        EXPECT_TRUE(found(QStringLiteral("强王")).isEmpty());
        EXPECT_TRUE(found(QStringLiteral("陈c")).isEmpty());
        // The little helper's name begins with 小, whose initial is x, so an empty result also
        // shows that the helper is left out of the search.
        EXPECT_TRUE(found(QStringLiteral("x")).isEmpty());
        EXPECT_TRUE(found(QStringLiteral("zw")).isEmpty()) << "the user never finds himself";
    }
    // A name changed after its letters were read is matched as it is now.
    chen->nickName = QStringLiteral("Chen Lee 李");
    EXPECT_EQ(found(QStringLiteral("lee")), QStringList{chen->account});
    EXPECT_EQ(found(QStringLiteral("李")), (QStringList{lina->account, chen->account}));
    EXPECT_TRUE(found(QStringLiteral("cc")).isEmpty());
}

TEST_F(SetGroupWindowTest, TypingOnFindsWhatASearchFromTheStartFinds)
{
    open(0, {me});
    QList<AppUserPtr> more;
    // 单 and 重 have more than one reading, which is why the keys below try both dantf and stf,
    // chongq and zhongq. The other names mix in Latin letters, an accent, digits and signs.
    const char* names[] = {"李小龙", "单田芳",  "重庆",   "Tom张",
                           "Zoë",    "Anna_Li", "100%王", "张3丰"};
    for (int i = 0; i < int(std::size(names)); ++i)
        more << person(QStringLiteral("2000%1").arg(i), QString::fromUtf8(names[i]));
    NBCacheManager::sharedInstance().modifyUserInfoDic(more, false);
    // Each hit with the characters its highlight colours.
    auto hits = [&] {
        QStringList out;
        for (const auto& user : std::as_const(content().contactResult)) {
            QString marked;
            if (user->atributeStr)
                for (const auto& run : user->atributeStr->runs)
                    marked += user->atributeStr->string.mid(run.location, run.length);
            out << user->account + QLatin1Char(':') + marked;
        }
        return out;
    };
    // No expected hits are listed: a key may find nobody, as long as both ways of searching agree.
    const char* keys[] = {"lixiaol", "lxl", "dantf",  "stf", "chongq", "zhongq", "tomzh",
                          "Zoë",     "zoe", "anna_l", "a_",  "100%w",  "10%",    "z3f",
                          "wq",      "w强", "王强",   "李x", "LIN",    "c"};
    for (const bool read : {false, true}) {
        SCOPED_TRACE(read ? "letters read" : "letters not read yet");
        content().reloadGroupLocalContactData();
        if (read)
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents();
        for (const char* key : keys) {
            const QString text = QString::fromUtf8(key);
            content().searchTextChanged(QStringLiteral("-"));
            // Each beginning of the key is searched twice, once typed on from the shorter text and
            // once from the start after a "-". For "lxl" these are l, lx and lxl. The second
            // search leaves the field text as it was, so the next round types on from there.
            for (qsizetype n = 1; n <= text.size(); ++n) {
                const QString typed = text.left(n);
                SCOPED_TRACE(typed.toStdString());
                content().searchTextChanged(typed);
                const QStringList typedOn = hits();
                content().searchTextChanged(QStringLiteral("-"));
                content().searchTextChanged(typed);
                EXPECT_EQ(typedOn, hits());
            }
        }
    }
    // A hit renamed between two keys is matched as it is named now.
    content().searchTextChanged(QStringLiteral("l"));
    ASSERT_TRUE(accountsOf(content().contactResult).contains(lina->account));
    // Renamed while she is among the hits for "l". The longer key must be matched against the new
    // name and not against the letters read from the old one, and the highlight keeps the capital
    // of the name: Lis.
    lina->nickName = QStringLiteral("Lisa");
    content().searchTextChanged(QStringLiteral("lis"));
    EXPECT_EQ(hits(), QStringList{lina->account + QStringLiteral(":Lis")});
}

} // namespace
