// ctest-label: ui
#include "Message/groupChat/GroupChatViewController.h"

#include "Base/Model/AppGroup.h"
#include "Base/Model/AppMessage.h"
#include "Base/Model/AppUser.h"
#include "Base/Model/NBChatFileMsg.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/NRFileManager/NRFileManager.h"
#include "Base/Tools/sqliteDB/StoreFixture.h"
#include "Base/Views/AppButton.h"
#include "Base/Views/AppLabel.h"
#include "Base/Views/AppView.h"
#include "Base/Views/WindowHelpers.h"
#include "Contact/Group/GroupMemberTableView.h"
#include "Message/Main/Controller/GroupMessageTableViewController.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Message/Main/Model/NBSessionItem.h"
#include "Message/Main/Model/NBSessionMgr.h"
#include "Message/Main/ViewModel/NBChatMsgViewModel.h"
#include "Message/chat/FileTableViewCell.h"
#include "Message/chat/MyTextView.h"
#include "Message/groupChat/GroupChatSplitViewController.h"
#include "Message/groupChat/GroupInputViewController.h"
#include "Message/groupChat/GroupMemberCell.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Reachability.h"
#include "support/TestSupport.h"

#include <QtCore/QDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <gtest/gtest.h>

using TestSupport::pumpFor;
using TestSupport::waitUntil;

namespace {

// Tests the group chat page without a server. group() puts a group into the store and its members
// into the cache, open() loads it into the page, and the tests then read the page's lists, flags,
// menus and geometry. Some send notifications or click rows as a user would. File offers, drafts
// and the state of the member panel live in shared objects that outlast a page, so SetUp() clears
// them before it builds one.
const QString kOnline = QStringLiteral("0,(null),1,在线");
const QString kOffline = QStringLiteral("0,(null),0,(null)");

// Besides building the user, this writes their presence into the shared cache under the Jid, for
// example "a@q" for account "a". The page can then sort by presence, and a later call for the same
// account overwrites the earlier state.
AppUserPtr member(const QString& account, const QString& name, const QString& role, bool online)
{
    auto u = std::make_shared<AppUser>();
    u->account = account;
    u->profileId = account;
    u->Jid = account + QStringLiteral("@q");
    u->nickName = name;
    u->affiliation = role;
    NBCacheManager::sharedInstance().setPresenceForJid(u->Jid, online ? kOnline : kOffline);
    return u;
}

// Returns the path for a screenshot in the build tree and creates the directory first, because
// saving a picture does not create it.
QString shot(const QString& name)
{
    const QString dir = QStringLiteral(TESSEL_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name + QStringLiteral(".png");
}

// Turns a menu into strings so that one comparison covers order, separators and enabled state: a
// separator becomes "-", and a disabled entry gets "(x)" after its text.
QStringList menuTitles(QMenu* menu)
{
    QStringList titles;
    for (QAction* a : menu->actions())
        titles.append(a->isSeparator()
                          ? QStringLiteral("-")
                          : a->text() + (a->isEnabled() ? QString() : QStringLiteral("(x)")));
    return titles;
}

// Returns the visible message box marked as a program alert, or null. Callers wait on it, since
// the alert need not be open when the triggering call returns.
QMessageBox* openAlert()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(w);
            box && box->isVisible() && box->property(WindowHelpers::kAlertProperty).toBool())
            return box;
    }
    return nullptr;
}

// Fixture with one shown page of 800 by 600, the size on which the geometry checks rest. The
// helpers return a peer, an AppUser that stands for the group, because that is what loadData()
// takes.
class GroupPageTest : public StoreTest
{
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        // Cleared before the page exists, so that it cannot pick up offers, panel states or drafts
        // from an earlier test.
        NRFileManager::shareInstance().xmppGroupInFileMsgArray().clear();
        AppCenter::sharedInstance().groupIsSpreedDict().clear();
        AppCenter::sharedInstance().draftDic().clear();
        page = std::make_unique<GroupChatViewController>();
        page->resize(800, 600);
        page->show();
        pumpFor(1);
    }

    void TearDown() override
    {
        // The page goes first, while the store and the shared lists it works with are still there.
        page.reset();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(w))
                delete w;
        NRFileManager::shareInstance().xmppGroupInFileMsgArray().clear();
        StoreTest::TearDown();
    }

    // A group stored and cached with its members; the signed-in user is "P-me".
    AppUserPtr group(const QString& jid, int type, const QList<AppUserPtr>& members,
                     int isAddMember = 0)
    {
        auto g = std::make_shared<AppGroup>();
        g->Jid = jid;
        g->type = type;
        // The type is part of the name: a custom group is called 项目组2, which the header test
        // relies on.
        g->gName = QStringLiteral("项目组") + QString::number(type);
        g->isAddMember = isAddMember;
        g->eTag = QStringLiteral("2026-01-01 00:00:00.000");
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(store().insertGroup(g));
        // The group goes into both the store and the cache, while the members go into the cache
        // only, in the order given. Tests on sorting depend on that order.
        NBCacheManager::sharedInstance().setAppGroup(g);
        NBCacheManager::sharedInstance().setGroupMember(jid, members);
        // infoType 1 goes with the group's jid on each peer opened here, including the one whose
        // group is not stored.
        auto peer = std::make_shared<AppUser>();
        peer->Jid = jid;
        peer->account = jid;
        peer->infoType = 1;
        return peer;
    }

    static AppUserPtr me(const QString& role)
    {
        return member(QStringLiteral("P-me"), QStringLiteral("我"), role, true);
    }

    // Loads the peer and lets the event loop run briefly, so that work queued by the load is done
    // before a test looks.
    void open(const AppUserPtr& peer)
    {
        page->loadData(peer);
        pumpFor(1);
    }

    // Held by pointer so that TearDown() can destroy the page before the store is closed.
    std::unique_ptr<GroupChatViewController> page;
};

} // namespace

// Checks the order of the member list, the count in its heading and that a user missing from the
// list is not taken for the owner.
TEST_F(GroupPageTest, MembersOrderedByRoleThenPresence)
{
    const QList<AppUserPtr> members = {
        member(QStringLiteral("a"), QStringLiteral("甲"), QStringLiteral("member"), true),
        member(QStringLiteral("b"), QStringLiteral("乙"), QStringLiteral("admin"), false),
        member(QStringLiteral("c"), QStringLiteral("丙"), QStringLiteral("owner"), false),
        member(QStringLiteral("d"), QStringLiteral("丁"), QStringLiteral("member"), false),
        member(QStringLiteral("e"), QStringLiteral("戊"), QStringLiteral("admin"), true),
    };
    open(group(QStringLiteral("g1@conference.q"), AppGroup::Custom, members));
    QStringList order;
    for (const AppUserPtr& m : page->sortArray())
        order.append(m->account);
    // Owner c comes first, then the admins, then the ordinary members. The admins b and e keep the
    // order given, although b is offline and e online; presence decides between the ordinary
    // members, so online a precedes offline d.
    EXPECT_EQ(order, (QStringList{"c", "b", "e", "a", "d"}));
    EXPECT_EQ(page->memberHeadLabel()->text(), QStringLiteral("成员(5)"));
    EXPECT_EQ(page->memberTableView()->numberOfRows(), 5);
    EXPECT_FALSE(page->isOwner());

    // Two offline ordinary members keep the cache's order.
    open(group(
        QStringLiteral("g2@conference.q"), AppGroup::Discussion,
        {member(QStringLiteral("y"), QStringLiteral("己"), QStringLiteral("member"), false),
         member(QStringLiteral("x"), QStringLiteral("庚"), QStringLiteral("member"), false)}));
    // y stays before x, so equal members are not sorted by account.
    ASSERT_EQ(page->sortArray().size(), 2);
    EXPECT_EQ(page->sortArray()[0]->account, QStringLiteral("y"));
    EXPECT_EQ(page->memberHeadLabel()->text(), QStringLiteral("成员(2)"));
}

// Opens three groups in turn on one page. The flags carry over from one to the next, so each
// expectation depends on the groups opened before it.
TEST_F(GroupPageTest, OwnRoleIsReadFromTheListAndKeptWithoutAnEntry)
{
    open(group(QStringLiteral("g1@conference.q"), AppGroup::Custom,
               {me(QStringLiteral("admin")),
                member(QStringLiteral("c"), QStringLiteral("丙"), QStringLiteral("owner"), true)}));
    EXPECT_TRUE(page->isAdmin());
    EXPECT_FALSE(page->isOwner());
    // A discussion group has no admins of its own: the flag is left as it was.
    open(group(QStringLiteral("g2@conference.q"), AppGroup::Discussion,
               {me(QStringLiteral("owner"))}));
    // The user's own entry sets the owner flag here, while the admin flag is still the one from
    // g1.
    EXPECT_TRUE(page->isOwner());
    EXPECT_TRUE(page->isAdmin());
    open(group(QStringLiteral("g3@conference.q"), AppGroup::Discussion,
               {member(QStringLiteral("c"), QStringLiteral("丙"), QStringLiteral("owner"), true)}));
    // g3 has no entry for the user, so the flag that g2 set remains.
    EXPECT_TRUE(page->isOwner());
}

// Builds a group for each combination of kind, own role and target, right-clicks the target and
// compares the whole menu, disabled entries included.
TEST_F(GroupPageTest, RoleMenuFollowsKindAndRights)
{
    const auto owner = [] {
        return member(QStringLiteral("o"), QStringLiteral("主"), QStringLiteral("owner"), true);
    };
    const auto admin = [](const char* a) {
        return member(QString::fromLatin1(a), QStringLiteral("管"), QStringLiteral("admin"), true);
    };
    const auto plain = [] {
        return member(QStringLiteral("m"), QStringLiteral("员"), QStringLiteral("member"), true);
    };
    // Type 2 is a custom group, 1 a department and 0 a discussion group. extraAdmins counts on top
    // of a1, so 3 makes four admins and leaves promotion enabled, while 4 makes five and disables
    // it.
    const struct
    {
        const char* name;
        int type;
        const char* myRole;
        int extraAdmins;
        const char* target; // account of the right-clicked member
        QStringList menu;
    } cases[] = {
        {"owner on own row", 2, "owner", 0, "P-me", {"查看资料"}},
        {"owner on admin",
         2,
         "owner",
         0,
         "a1",
         {"发送消息", "查看资料", "取消管理员", "-", "移除该群"}},
        {"owner on member",
         2,
         "owner",
         0,
         "m",
         {"发送消息", "查看资料", "设为管理员", "-", "移除该群"}},
        {"owner on member, five admins",
         2,
         "owner",
         4,
         "m",
         {"发送消息", "查看资料", "设为管理员(x)", "-", "移除该群"}},
        {"owner on member, four admins",
         2,
         "owner",
         3,
         "m",
         {"发送消息", "查看资料", "设为管理员", "-", "移除该群"}},
        {"admin on own row", 2, "admin", 0, "P-me", {"查看资料"}},
        {"admin on owner", 2, "admin", 0, "o", {"发送消息", "查看资料"}},
        {"admin on admin", 2, "admin", 0, "a1", {"发送消息", "查看资料"}},
        {"admin on member", 2, "admin", 0, "m", {"发送消息", "查看资料", "-", "移除该群"}},
        {"member on member", 2, "member", 0, "m", {"发送消息", "查看资料"}},
        {"member on own row", 2, "member", 0, "P-me", {"查看资料"}},
        {"discussion owner on member",
         0,
         "owner",
         0,
         "m",
         {"发送消息", "查看资料", "-", "移除该群"}},
        {"discussion member on member",
         0,
         "member",
         0,
         "m",
         {"发送消息", "查看资料", "-", "移除该群(x)"}},
        {"discussion member on own row",
         0,
         "member",
         0,
         "P-me",
         {"发送消息(x)", "查看资料", "-", "移除该群(x)"}},
        {"department member on owner",
         1,
         "member",
         0,
         "o",
         {"发送消息", "查看资料", "-", "移除该群(x)"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The owner's role in the list decides; a missing owner entry keeps the last flag.
        QList<AppUserPtr> members = {me(QString::fromLatin1(c.myRole)), admin("a1"), plain()};
        // Adds an owner when the user is not one, so every group in the table has exactly one.
        if (QLatin1String(c.myRole) != QLatin1String("owner"))
            members.append(owner());
        for (int i = 0; i < c.extraAdmins; ++i)
            members.append(admin(QByteArray("x" + QByteArray::number(i)).constData()));
        open(group(QStringLiteral("menu%1@conference.q").arg(n++), c.type, members));
        // The row is looked up because sorting moves people. With the user as owner and three
        // extra admins, m is third in the list as built but ends at row 5, behind the owner and
        // four admins.
        qint64 row = -1;
        for (qsizetype i = 0; i < page->sortArray().size(); ++i)
            if (page->sortArray()[i]->account == QString::fromLatin1(c.target))
                row = i;
        ASSERT_GE(row, 0);
        // Rebuilds the menu for this row; the table view must then carry the very menu the page
        // returns.
        page->didRightMouseRow(row);
        EXPECT_EQ(page->memberTableView()->menu(), page->myMenu());
        EXPECT_EQ(menuTitles(page->myMenu()), c.menu);
    }
    // A click outside the rows leaves an empty menu rather than the one from the last row.
    page->didRightMouseRow(-1);
    EXPECT_TRUE(page->myMenu()->actions().isEmpty());
}

// Asks for a role change, presses cancel in the confirmation and expects the member's role to be
// unchanged.
TEST_F(GroupPageTest, CancelledConfirmationLeavesTheRoleAlone)
{
    // Pointing the check at the loopback address keeps it off outside networks. A machine that
    // still counts as unreachable skips the test.
    Reachability::sharedInstance().setTargets({QStringLiteral("127.0.0.1")});
    if (!Reachability::sharedInstance().isReachable())
        GTEST_SKIP() << "this machine's network state says unreachable";
    open(group(QStringLiteral("g1@conference.q"), AppGroup::Custom,
               {me(QStringLiteral("owner")), member(QStringLiteral("m"), QStringLiteral("员"),
                                                    QStringLiteral("member"), true)}));
    // setAdmin() takes no argument, so the member is chosen by the right click. Row 1 is m, as the
    // owner sorts to row 0.
    page->didRightMouseRow(1);
    page->setAdmin();
    ASSERT_TRUE(waitUntil([] { return openAlert() != nullptr; }));
    QMessageBox* box = openAlert();
    EXPECT_EQ(box->text(), QStringLiteral("您确定要更改成员的管理员身份吗？"));
    box->grab().save(shot(QStringLiteral("group-admin-confirm")));
    // value() gives null for a missing button instead of failing on the index. The text is checked
    // before the click, so a changed button order cannot confirm the change by accident.
    QAbstractButton* cancel = box->buttons().value(1);
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text(), QStringLiteral("取消"));
    cancel->click();
    pumpFor(1);
    EXPECT_EQ(page->sortArray()[1]->affiliation, QStringLiteral("member"));
}

// Checks when the invite button shows and where the detail button stands as a result.
TEST_F(GroupPageTest, HeaderFollowsTheGroupKind)
{
    // A department group shows no invite button, even to its owner with isAddMember set. In a
    // discussion group the owner has it, and a member only when isAddMember is 1. A member of a
    // custom group has it with isAddMember 0.
    const struct
    {
        const char* name;
        int type;
        const char* myRole;
        int isAddMember;
        bool invite;
    } cases[] = {
        {"department, owner", 1, "owner", 1, false},
        {"discussion, owner", 0, "owner", 0, true},
        {"discussion, member may invite", 0, "member", 1, true},
        {"discussion, owner only", 0, "member", 0, false},
        {"custom, member", 2, "member", 0, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AppUserPtr peer = group(QStringLiteral("h%1@conference.q").arg(n++), c.type,
                                      {me(QString::fromLatin1(c.myRole))}, c.isAddMember);
        open(peer);
        EXPECT_EQ(page->createBtn()->isVisibleTo(page.get()), c.invite);
        // The header is 65 high. Beside the invite button the detail button sits at (55, 29);
        // without it, it moves left to (20, 30).
        EXPECT_EQ(page->detailBtn()->geometry().topLeft(),
                  c.invite ? QPoint(55, 65 - 6 - 30) : QPoint(20, 65 - 5 - 30));
        EXPECT_EQ(page->nameLabel()->text(), QStringLiteral("项目组") + QString::number(c.type));
    }
    // A group the store does not know.
    auto unknown = std::make_shared<AppUser>();
    // Neither stored nor cached, so the page has no group name to show and falls back to the
    // general one.
    unknown->Jid = QStringLiteral("nobody@conference.q");
    unknown->infoType = 1;
    open(unknown);
    EXPECT_EQ(page->nameLabel()->text(), QStringLiteral("讨论组"));
    page->grab().save(shot(QStringLiteral("group-page-header")));
}

// The open or closed state of the member panel is kept per group jid, as "on" or "off", and
// applied when that group is loaded.
TEST_F(GroupPageTest, MemberPanelStateIsRestoredPerGroup)
{
    const AppUserPtr a =
        group(QStringLiteral("a@conference.q"), AppGroup::Custom, {me(QStringLiteral("member"))});
    const AppUserPtr b =
        group(QStringLiteral("b@conference.q"), AppGroup::Custom, {me(QStringLiteral("member"))});
    AppCenter::sharedInstance().groupIsSpreedDict().insert(a->Jid, QStringLiteral("on"));
    AppCenter::sharedInstance().groupIsSpreedDict().insert(b->Jid, QStringLiteral("off"));
    open(a);
    EXPECT_TRUE(page->tableBaseView()->isVisible());
    // With the panel open the conversation gets 800 - 149 = 651 of the width, and both parts start
    // below the header, at a height of 535.
    EXPECT_EQ(page->splitVC()->geometry(), QRect(0, 65, 800 - 149, 600 - 65));
    EXPECT_EQ(page->tableBaseView()->geometry(), QRect(800 - 149, 65, 149, 600 - 65));
    page->grab().save(shot(QStringLiteral("group-page-members-open")));
    open(b);
    EXPECT_FALSE(page->tableBaseView()->isVisible());
    EXPECT_EQ(page->splitVC()->geometry(), QRect(0, 65, 800, 600 - 65));
    // The member button's notifications open and close it.
    NotificationCenter::defaultCenter().post(QStringLiteral("ShowGroupMember"));
    // Checked without running the event loop, so the page has to react while the notification is
    // being posted.
    EXPECT_TRUE(page->tableBaseView()->isVisible());
    NotificationCenter::defaultCenter().post(QStringLiteral("HideGroupMember"));
    EXPECT_FALSE(page->tableBaseView()->isVisible());
}

// Follows file offers from the shared list into the side panel and back out, checking which ones
// are listed, how the window's width changes and what is stored after a refusal.
TEST_F(GroupPageTest, FilePanelListsTheOpenGroupsOffersAndWidensTheWindow)
{
    const AppUserPtr peer =
        group(QStringLiteral("g1@conference.q"), AppGroup::Custom, {me(QStringLiteral("member"))});
    // Builds an offer in the panel state, with msgShowArea 1. The uuid is derived from the sid
    // because the stored message is looked up by it at the end.
    const auto offer = [](const QString& from, const QString& sid) {
        auto m =
            std::static_pointer_cast<NBChatFileMsg>(AppMessage::appMsgWithType(AppMessage::File));
        m->msgType = QStringLiteral("groupchat");
        m->fromUser = from;
        m->fileSid = sid;
        m->msgUuid = QStringLiteral("uuid-") + sid;
        m->fileName = sid + QStringLiteral(".txt");
        m->fileSize = 2048;
        m->fileUrl = QStringLiteral("http://127.0.0.1:1/f/") + sid;
        m->msgShowArea = 1;
        return m;
    };
    // A reference to the shared list itself, so the checks at the end see what the page removed
    // from it.
    auto& list = NRFileManager::shareInstance().xmppGroupInFileMsgArray();
    // Three senders: the group's jid with the user's own resource appended, another group, and the
    // plain jid. The page must list the first and third, so the part after the slash may not
    // count.
    list.append(offer(peer->account + QStringLiteral("/") + AppCenter::sharedInstance().resource(),
                      QStringLiteral("s1")));
    list.append(offer(QStringLiteral("other@conference.q"), QStringLiteral("s2")));
    list.append(offer(peer->account, QStringLiteral("s3")));
    open(peer);
    ASSERT_TRUE(waitUntil([&] { return page->filrTansferView()->isVisible(); }));
    ASSERT_EQ(page->inComingFileArray().size(), 2);
    EXPECT_EQ(page->inComingFileArray()[0]->fileSid, QStringLiteral("s1"));
    EXPECT_EQ(page->inComingFileArray()[1]->fileSid, QStringLiteral("s3"));
    // The window grows by the panel's 280 instead of taking it from the conversation, which keeps
    // its 800.
    EXPECT_EQ(page->width(), 800 + 280);
    EXPECT_EQ(page->splitVC()->width(), 800);
    EXPECT_TRUE(page->msgVC()->memberBtn()->isHidden());
    // Several rebuilds never widen it twice.
    page->refreshFileArray();
    page->refreshFileArray();
    pumpFor(1);
    EXPECT_EQ(page->width(), 800 + 280);
    page->grab().save(shot(QStringLiteral("group-page-file-panel")));

    // Refusing both rows puts them back into the conversation, not downloaded.
    for (int i = 0; i < 2; ++i) {
        // Row 0 both times: refusing the first offer removes its row and the second moves up. The
        // cell is fetched anew because the old one may be gone after the rebuild.
        auto* cell = qobject_cast<FileTableViewCell*>(page->fileTableView()->viewAtRow(0));
        ASSERT_NE(cell, nullptr);
        cell->fileCancelButton()->click();
    }
    EXPECT_TRUE(page->inComingFileArray().isEmpty());
    // With no offers left the panel closes, the extra 280 is given back and the member button
    // returns.
    ASSERT_TRUE(waitUntil([&] { return !page->filrTansferView()->isVisible(); }));
    EXPECT_EQ(page->width(), 800);
    EXPECT_FALSE(page->msgVC()->memberBtn()->isHidden());
    for (const char* sid : {"s1", "s3"}) {
        const auto stored = std::dynamic_pointer_cast<NBChatFileMsg>(
            store().getMsgWithMsgUuid(QStringLiteral("uuid-") + QString::fromLatin1(sid)));
        ASSERT_NE(stored, nullptr) << sid;
        // Refused offers are stored with state 0 and msgShowArea 0, the value that places them in
        // the conversation instead of the panel.
        EXPECT_EQ(stored->fileStatus(), 0);
        EXPECT_EQ(stored->msgShowArea, 0);
    }
    // The other group's offer must survive, because refusing works on the open group only.
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0]->fileSid, QStringLiteral("s2"));
}

// Two listed offers must leave the shared list and be stored as failed as soon as the network is
// reported lost.
TEST_F(GroupPageTest, LosingTheNetworkFailsEveryListedOffer)
{
    const AppUserPtr peer =
        group(QStringLiteral("g1@conference.q"), AppGroup::Custom, {me(QStringLiteral("member"))});
    auto& list = NRFileManager::shareInstance().xmppGroupInFileMsgArray();
    for (const char* sid : {"n1", "n2"}) {
        auto m =
            std::static_pointer_cast<NBChatFileMsg>(AppMessage::appMsgWithType(AppMessage::File));
        m->msgType = QStringLiteral("groupchat");
        m->fromUser = peer->account;
        m->fileSid = QString::fromLatin1(sid);
        m->msgUuid = QStringLiteral("uuid-") + m->fileSid;
        m->fileName = QStringLiteral("a.txt");
        m->fileUrl = QStringLiteral("http://127.0.0.1:1/f/") + m->fileSid;
        list.append(m);
    }
    open(peer);
    // Wi-Fi or mobile data only rebuild the members.
    NotificationCenter::defaultCenter().post(QStringLiteral("Notification_networkReachable"), 1);
    EXPECT_EQ(list.size(), 2);
    // The value 2 reports the loss. The list is empty right after the post, so the offers are
    // handled within the notification and not on a later turn.
    NotificationCenter::defaultCenter().post(QStringLiteral("Notification_networkReachable"), 2);
    EXPECT_TRUE(list.isEmpty());
    for (const char* sid : {"n1", "n2"}) {
        const auto stored = std::dynamic_pointer_cast<NBChatFileMsg>(
            store().getMsgWithMsgUuid(QStringLiteral("uuid-") + QString::fromLatin1(sid)));
        ASSERT_NE(stored, nullptr) << sid;
        // State 7 marks these offers as failed and differs from the 0 that a refusal stores.
        EXPECT_EQ(stored->fileStatus(), 7);
    }
}

// Text typed in one group must be gone in the next and back on return.
TEST_F(GroupPageTest, DraftsSurviveSwitchingGroups)
{
    const AppUserPtr a =
        group(QStringLiteral("a@conference.q"), AppGroup::Custom, {me(QStringLiteral("member"))});
    const AppUserPtr b =
        group(QStringLiteral("b@conference.q"), AppGroup::Custom, {me(QStringLiteral("member"))});
    // Taken once, as the page keeps the same text view and only changes its content and group id.
    MyTextView* text = page->inputVC()->myTextView();
    open(a);
    EXPECT_EQ(text->groupId(), a->Jid);
    text->insertPlainText(QStringLiteral("给A组"));
    // Nothing saves the draft explicitly: switching must put the text aside under the old group
    // before the view gets the new group's id.
    open(b);
    EXPECT_TRUE(text->toPlainText().isEmpty());
    EXPECT_EQ(text->groupId(), b->Jid);
    open(a);
    EXPECT_EQ(text->toPlainText(), QStringLiteral("给A组"));
}

// An offer with no fileUrl cannot be fetched. Saving it hides the button, keeps the row and starts
// no download.
TEST_F(GroupPageTest, SavingAnOfferWithoutAddressOnlyHidesItsButton)
{
    const AppUserPtr peer =
        group(QStringLiteral("g1@conference.q"), AppGroup::Custom, {me(QStringLiteral("member"))});
    auto m = std::static_pointer_cast<NBChatFileMsg>(AppMessage::appMsgWithType(AppMessage::File));
    m->msgType = QStringLiteral("groupchat");
    m->fromUser = peer->account;
    m->fileSid = QStringLiteral("e1");
    m->fileName = QStringLiteral("b.txt");
    NRFileManager::shareInstance().xmppGroupInFileMsgArray().append(m);
    open(peer);
    ASSERT_TRUE(waitUntil([&] { return page->filrTansferView()->isVisible(); }));
    auto* cell = qobject_cast<FileTableViewCell*>(page->fileTableView()->viewAtRow(0));
    ASSERT_NE(cell, nullptr);
    cell->fileSaveButton()->click();
    EXPECT_TRUE(cell->fileSaveButton()->isHidden());
    EXPECT_EQ(page->inComingFileArray().size(), 1);
    // The dictionary of incoming downloads stays empty, which shows that none was begun.
    EXPECT_TRUE(NRFileManager::shareInstance().afnInComingDic().isEmpty());
    // A stale row number is ignored.
    cell->setCellTag(5);
    // The tag is the row number the cell acts on. With a single row, 5 is out of range, and the
    // offer must stay listed.
    cell->fileCancelButton()->click();
    EXPECT_EQ(page->inComingFileArray().size(), 1);
}

// A double click on another member opens a single chat with them, while one's own row and rows
// beyond the list open nothing.
TEST_F(GroupPageTest, DoubleClickOpensAnotherMembersConversation)
{
    open(group(QStringLiteral("g1@conference.q"), AppGroup::Custom,
               {me(QStringLiteral("owner")), member(QStringLiteral("m"), QStringLiteral("员"),
                                                    QStringLiteral("member"), true)}));
    // Collects every notification instead of the last one, so that a surplus one would show in the
    // count.
    QList<QVariantMap> opened;
    const quint64 token = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("DidMessageSend"),
        [&](const Notification& n) { opened.append(n.userInfo); });
    // One's own row only moves the selection to the first row.
    page->doubleClick(0);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(page->memberTableView()->selectedRow(), 0);
    page->doubleClick(1);
    // The group has two rows, so row 7 does not exist and must add no notification.
    page->doubleClick(7);
    NotificationCenter::defaultCenter().removeObserver(token);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].value(QStringLiteral("MsgType")).toString(), QStringLiteral("chatMsg"));
    // The new conversation stands at the top of the session list, and its id is the member's jid
    // rather than the group's.
    EXPECT_EQ(opened[0].value(QStringLiteral("row")).toInt(), 0);
    ASSERT_FALSE(NBSessionMgr::defaultMgr().nbSessionsArray().isEmpty());
    EXPECT_EQ(NBSessionMgr::defaultMgr().nbSessionsArray().first()->jId, QStringLiteral("m@q"));
}

// Two groups hold a stored file message with the same uuid but different states. A failed download
// in the open group must go by that group's record and leave the other untouched.
TEST_F(GroupPageTest, AFailedDownloadReadsTheStateOfItsOwnGroup)
{
    // A fresh directory for downloads, so that files from earlier runs cannot matter.
    AppCenter::sharedInstance().appUser()->fileSavePath =
        TestSupport::freshDir(QStringLiteral("group-downloads-own"));
    const AppUserPtr peer =
        group(QStringLiteral("g1@conference.q"), AppGroup::Custom, {me(QStringLiteral("member"))});
    const QString other = QStringLiteral("g2@conference.q");
    // Both messages share sid, uuid and address, and differ only in group and state. The address
    // points to port 1 of the local machine, so the download fails without any outside network.
    const auto stored = [](const QString& from, int status) {
        auto m =
            std::static_pointer_cast<NBChatFileMsg>(AppMessage::appMsgWithType(AppMessage::File));
        m->msgType = QStringLiteral("groupchat");
        m->fromUser = from;
        m->toUser = AppCenter::sharedInstance().appUser()->Jid;
        m->subUser = QStringLiteral("P-other");
        m->fileSid = QStringLiteral("dup");
        m->msgUuid = QStringLiteral("uuid-dup");
        m->fileName = QStringLiteral("d.txt");
        m->fileUrl = QStringLiteral("http://127.0.0.1:1/f/dup");
        m->setFileStatus(status);
        return m;
    };
    // Senders choose their uuids: another group stored this one first, in state 0.
    auto first = stored(other, 0);
    first->msgShowArea = 0;
    // Stored first, so a lookup by uuid alone could return this record with state 0 instead of the
    // open group's with state 9.
    ASSERT_TRUE(store().insertChatMsg(first));
    // In this group the sender had switched it to an offline transfer: a failed download then
    // joins the open list.
    const auto own = stored(peer->account, 9);
    own->msgShowArea = 1;
    ASSERT_TRUE(store().insertChatMsg(own));
    // The same object goes into the list, so the checks on it below see what the page changes.
    NRFileManager::shareInstance().xmppGroupInFileMsgArray().append(own);
    open(peer);
    // The panel can be visible before its row has a view, so the wait covers both.
    ASSERT_TRUE(waitUntil([&] {
        return page->filrTansferView()->isVisible() && page->fileTableView()->viewAtRow(0);
    }));
    auto* cell = qobject_cast<FileTableViewCell*>(page->fileTableView()->viewAtRow(0));
    ASSERT_NE(cell, nullptr);
    cell->fileSaveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return page->inComingFileArray().isEmpty(); }, 10000));
    // The failure resets state 9 to 0, and msgShowArea 0 moves the message from the panel to the
    // conversation.
    EXPECT_EQ(own->fileStatus(), 0);
    EXPECT_EQ(own->msgShowArea, 0);
    // The list takes it in on a later turn of the event loop.
    EXPECT_TRUE(waitUntil([&] { return page->chatMsgModel()->msgRecords().contains(own); }));
    // The group's jid is passed along with the uuid, because the uuid alone fits both records.
    const auto kept =
        std::dynamic_pointer_cast<NBChatFileMsg>(store().getMsgWithMsgUuid(own->msgUuid, other));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->fileStatus(), 0);
}
