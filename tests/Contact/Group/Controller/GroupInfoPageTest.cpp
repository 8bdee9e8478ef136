// ctest-label: ui
#include "Contact/Group/Controller/GroupInfoPage.h"

#include "Base/Model/AppGroup.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/sqliteDB/StoreFixture.h"
#include "Base/Views/AppBaseChangeImageView.h"
#include "Base/Views/AppButton.h"
#include "Base/Views/AppImageView.h"
#include "Base/Views/WindowOpeners.h"
#include "Contact/Group/Controller/GroupInfoViewController.h"
#include "Contact/Group/Controller/MemberViewController.h"
#include "Contact/Group/Controller/SetOwnerViewController.h"
#include "Contact/Group/Controller/SetViewContrller.h"
#include "Frame/MainSideButton.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Message/groupChat/Controller/GroupDetailsViewController.h"
#include "Message/groupChat/Controller/GroupDetailsWindowController.h"
#include "Message/groupChat/Controller/GroupMemberInfoViewController.h"
#include "support/TestSupport.h"

#include <QtCore/QDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <gtest/gtest.h>

using TestSupport::pumpFor;
using TestSupport::waitUntil;

namespace {

// Runs the same checks on the two pages that show a group, one among the contacts and one beside
// the chat, through their common base class. A test creates a page with makePage, puts a group
// with chosen members into the store and the cache with storeGroup, and hands it over with show.
// The user's role in the cached member list then decides the buttons, the member grid and the
// settings page. Store, cache and window openers are shared by the whole process, so the fixture
// and the tests put back the openers they set.
const QString kGroupJid = QStringLiteral("g7@conference.q");

// The account also serves as profile id and gives the address, so "o1" becomes "o1@q". Calling
// this has a side effect: the member's presence is written to the shared cache under that address,
// replacing what an earlier call put there.
AppUserPtr groupMember(const QString& account, const QString& name, const QString& role,
                       bool online = false)
{
    auto u = std::make_shared<AppUser>();
    u->account = account;
    u->profileId = account;
    u->Jid = account + QStringLiteral("@q");
    u->nickName = name;
    u->affiliation = role;
    u->groupJid = kGroupJid;
    NBCacheManager::sharedInstance().setPresenceForJid(
        u->Jid, online ? QStringLiteral("0,(null),1,在线") : QStringLiteral("0,(null),0,(null)"));
    return u;
}

// Creates the folder when needed, so a test can save its picture without preparing anything.
QString shotPath(const QString& name)
{
    const QString dir = QStringLiteral(TESSEL_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name + QStringLiteral(".png");
}

enum class PageSide { Contacts, Chat };

// Extends the store fixture with one page at a time and a group that the user belongs to in a
// chosen role. The page must be created before show is called.
class GroupPageFixture : public StoreTest
{
protected:
    // What the create-group and avatar windows register at start-up.
    void SetUp() override
    {
        StoreTest::SetUp();
        // These openers do nothing when called; they only have to be present, since the tests look
        // at the buttons and open no such windows.
        WindowOpeners::setSetGroupWindowOpener(
            [](int, const QList<AppUserPtr>&, const std::shared_ptr<AppGroup>&) {});
        WindowOpeners::setAvatarChooserOpener([](const std::shared_ptr<AppGroup>&, int) {});
    }
    void TearDown() override
    {
        WindowOpeners::setSetGroupWindowOpener(nullptr);
        WindowOpeners::setAvatarChooserOpener(nullptr);
        // The page goes before the base class takes the store down, because it may still refer to
        // it.
        m_page.reset();
        // The list of windows is a copy, so deleting boxes inside the loop does not disturb it.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(w))
                delete w;
        StoreTest::TearDown();
    }

    // The group stored and cached with the user ("P-me") in `myRole` ("" leaves him out).
    std::shared_ptr<AppGroup> storeGroup(int type, const QString& myRole, int isAddMember = 0,
                                         const QString& name = QStringLiteral("读书会"))
    {
        auto g = std::make_shared<AppGroup>();
        g->Jid = kGroupJid;
        g->type = type;
        g->gName = name;
        g->isAddMember = isAddMember;
        // EXPECT is used because an ASSERT cannot return from a function that has a result.
        EXPECT_TRUE(store().insertGroup(g));
        NBCacheManager::sharedInstance().setAppGroup(g);
        // The base group has three people, one for each role. With the user added there are four;
        // with an empty role it stays at three and he is absent.
        QList<AppUserPtr> members{
            groupMember(QStringLiteral("o1"), QStringLiteral("群主"), QStringLiteral("owner")),
            groupMember(QStringLiteral("a1"), QStringLiteral("管理"), QStringLiteral("admin"),
                        true),
            groupMember(QStringLiteral("m1"), QStringLiteral("成员"), QStringLiteral("member"))};
        if (!myRole.isEmpty()) {
            // The user himself takes the role (an owner replaces the other owner).
            if (myRole == QLatin1String("owner"))
                members.first()->affiliation = QStringLiteral("admin");
            members << groupMember(QStringLiteral("P-me"), QStringLiteral("我"), myRole, true);
        }
        // Stored last, when the roles are settled; the page reads the user's role from this list.
        NBCacheManager::sharedInstance().setGroupMember(kGroupJid, members);
        return g;
    }

    // Replaces the page of an earlier call and destroys it, so a pointer returned before is no
    // longer valid. The fixture keeps ownership of the new one.
    GroupInfoPage* makePage(PageSide side)
    {
        if (side == PageSide::Contacts)
            m_page = std::make_unique<GroupInfoViewController>();
        else
            m_page = std::make_unique<GroupDetailsViewController>();
        m_page->resize(600, 540);
        m_page->show();
        return m_page.get();
    }

    // The two pages take a group through methods of different names. The cast in the second branch
    // is unchecked and relies on makePage creating no third kind of page.
    void show(const std::shared_ptr<AppGroup>& group)
    {
        if (auto* contacts = qobject_cast<GroupInfoViewController*>(m_page.get()))
            contacts->refresh(group);
        else
            static_cast<GroupDetailsViewController*>(m_page.get())->getInfo(group);
        pumpFor(1);
    }

    std::unique_ptr<GroupInfoPage> m_page;
};

// One row of the role table: the page and the role on one side, everything expected to follow from
// them on the other.
struct RoleCase
{
    PageSide side;
    const char* role;
    // The rename and avatar buttons, the grid's flags, which settings page got the group.
    bool managerControls;
    bool gridOwner;
    bool gridAdmin;
    int settingsItem; // -1: neither page got the group
    // Compared only when settingsItem is 0, as the owner's page gets no group in the other cases.
    bool ownerPageAdmin;
};

// Joins the fixture with GoogleTest's parameter interface, so that every row of the table runs as
// a test with its own SetUp and TearDown.
class GroupPageRoleTest : public GroupPageFixture, public ::testing::WithParamInterface<RoleCase>
{
};

TEST_P(GroupPageRoleTest, TheUsersRoleDecidesControlsAndSettings)
{
    const RoleCase c = GetParam();
    GroupInfoPage* page = makePage(c.side);
    // Read before the group is shown: a user who is not in the group must leave the settings on
    // whichever page they were.
    const int previousItem = page->setTabView()->currentIndex();
    const auto group = storeGroup(AppGroup::Custom, QString::fromLatin1(c.role));
    show(group);

    EXPECT_EQ(page->changeButton()->isVisible(), c.managerControls);
    EXPECT_EQ(page->changeGroupPhotoBtn()->isVisible(), c.managerControls);
    EXPECT_EQ(page->changeImageView()->isCanchange(), c.managerControls);
    EXPECT_EQ(page->memberViewController()->isOwner(), c.gridOwner);
    EXPECT_EQ(page->memberViewController()->isAdmin(), c.gridAdmin);
    EXPECT_EQ(page->memberViewController()->myGroup(), group);
    EXPECT_EQ(page->memberViewController()->data().size(),
              NBCacheManager::sharedInstance().getGroupMembers(kGroupJid)->size());
    // Owner and admin share page 0 and differ only in its admin flag; a plain member gets page 1.
    // The page that is not used must hold no group, so that it cannot act on one.
    if (c.settingsItem == 0) {
        EXPECT_EQ(page->ownerSettings()->myGroup(), group);
        EXPECT_EQ(page->ownerSettings()->isAdmin(), c.ownerPageAdmin);
        EXPECT_EQ(page->memberSettings()->myGroup(), nullptr);
        EXPECT_EQ(page->setTabView()->currentIndex(), 0);
    } else if (c.settingsItem == 1) {
        EXPECT_EQ(page->memberSettings()->myGroup(), group);
        EXPECT_EQ(page->ownerSettings()->myGroup(), nullptr);
        EXPECT_EQ(page->setTabView()->currentIndex(), 1);
    } else {
        EXPECT_EQ(page->ownerSettings()->myGroup(), nullptr);
        EXPECT_EQ(page->memberSettings()->myGroup(), nullptr);
        EXPECT_EQ(page->setTabView()->currentIndex(), previousItem);
    }
    // The grid's own controls follow the role it was handed.
    MemberViewController* grid = page->memberViewController();
    // Transfer is for the owner, deletion for owner and admin, and the invite button for the rest.
    // An admin thus sees deletion only, while an absent user sees the invite button like a member.
    EXPECT_EQ(grid->transferBtn()->isVisible(), c.gridOwner);
    EXPECT_EQ(grid->deleteBtn()->isVisible(), c.gridOwner || c.gridAdmin);
    EXPECT_EQ(grid->inviteBtn()->isVisible(), !c.gridOwner && !c.gridAdmin);
    EXPECT_EQ(page->currentTab(), GroupInfoPage::MembersTab);
    // The tiles fade in.
    pumpFor(TileGrid::FadeInMs + 100);
    // An empty role would leave a gap in the file name, so it is written as "absent", as in
    // group-page-chat-absent.png.
    page->grab().save(shotPath(
        QStringLiteral("group-page-%1-%2")
            .arg(c.side == PageSide::Contacts ? QStringLiteral("contacts") : QStringLiteral("chat"))
            .arg(QString::fromLatin1(c.role[0] ? c.role : "absent"))));
}

// Four roles on two pages make eight runs. The expectations for a role are the same on both sides,
// so a change to one page alone shows up here.
INSTANTIATE_TEST_SUITE_P(
    BothTwins, GroupPageRoleTest,
    ::testing::Values(RoleCase{PageSide::Contacts, "owner", true, true, false, 0, false},
                      RoleCase{PageSide::Contacts, "admin", true, false, true, 0, true},
                      RoleCase{PageSide::Contacts, "member", false, false, false, 1, false},
                      RoleCase{PageSide::Contacts, "", false, false, false, -1, false},
                      RoleCase{PageSide::Chat, "owner", true, true, false, 0, false},
                      RoleCase{PageSide::Chat, "admin", true, false, true, 0, true},
                      RoleCase{PageSide::Chat, "member", false, false, false, 1, false},
                      RoleCase{PageSide::Chat, "", false, false, false, -1, false}));

// The type counts as well as the flag: a custom group shows the code with the flag at 0, a
// department hides it with the flag at 1, and only for a discussion does the flag decide.
TEST_F(GroupPageFixture, TheQRTabAndShareFollowTheGroupType)
{
    const struct
    {
        int type;
        int isAddMember;
        bool qr;
    } cases[] = {{AppGroup::Custom, 0, true},
                 {AppGroup::Department, 1, false},
                 {AppGroup::Discussion, 1, true},
                 {AppGroup::Discussion, 0, false}};
    // Sharing goes through the recipient picker.
    WindowOpeners::setRecipientPickerOpener(
        [](int, QWidget*, std::function<void(const QList<AppUserPtr>&)>) {});
    for (PageSide side : {PageSide::Contacts, PageSide::Chat}) {
        for (const auto& c : cases) {
            // Puts type and flag into one number for the failure message; a type of value 2 with
            // the flag set reads 21.
            SCOPED_TRACE(c.type * 10 + c.isAddMember);
            GroupInfoPage* page = makePage(side);
            show(storeGroup(c.type, QStringLiteral("member"), c.isAddMember));
            EXPECT_EQ(page->QRCodeBtn()->isVisible(), c.qr);
            EXPECT_EQ(page->codeImg()->isVisible(), c.qr);
            // Only the contacts page has a share button, so the cast gives null for the chat page
            // and the check is skipped.
            if (auto* contacts = qobject_cast<GroupInfoViewController*>(page)) {
                EXPECT_EQ(contacts->shareBtn()->isVisible(), c.qr);
            }
        }
    }
    // With the opener gone, a custom group that had the share button above must show none. A new
    // page is made because the old ones were built while the opener was set.
    WindowOpeners::setRecipientPickerOpener(nullptr);
    GroupInfoViewController* page =
        static_cast<GroupInfoViewController*>(makePage(PageSide::Contacts));
    show(storeGroup(AppGroup::Custom, QStringLiteral("member")));
    EXPECT_FALSE(page->shareBtn()->isVisible()) << "no picker, no share button";
    EXPECT_TRUE(page->sendMsgBtn()->isVisible());
}

// The name may grow up to a limit that differs by page, and the button keeps 20 from its end: at
// 240 for the contacts page and at 170 for the chat page.
TEST_F(GroupPageFixture, ALongNameIsCutAndTheRenameButtonFollowsIt)
{
    const QString longName(40, QChar(0x7FA4));
    for (const auto& [side, limit] : {std::pair{PageSide::Contacts, 220}, {PageSide::Chat, 150}}) {
        GroupInfoPage* page = makePage(side);
        show(storeGroup(AppGroup::Custom, QStringLiteral("owner"), 0, longName));
        EXPECT_EQ(page->nameLabel()->width(), limit);
        EXPECT_EQ(page->changeButton()->x(), limit + 20);
        // The same page is used again, so the label has to shrink from the limit and take the
        // button back with it.
        show(storeGroup(AppGroup::Custom, QStringLiteral("owner"), 0, QStringLiteral("短")));
        EXPECT_LT(page->nameLabel()->width(), limit);
        EXPECT_EQ(page->changeButton()->x(), page->nameLabel()->width() + 20);
    }
}

TEST_F(GroupPageFixture, MemberEventsOfItsOwnGroupShowItAgainOthersAreIgnored)
{
    GroupInfoPage* page = makePage(PageSide::Contacts);
    show(storeGroup(AppGroup::Custom, QStringLiteral("member")));
    // Showing a group returns to the members tab. Moving to the settings first makes it visible
    // whether an event caused the page to be shown again.
    page->clickButton(GroupInfoPage::SettingsTab);
    ASSERT_EQ(page->tabView()->currentIndex(), 1);
    NBCacheManager::sharedInstance().groupMemberSingal().sendNext(
        QStringLiteral("other@conference.q"));
    // Nothing is expected to happen, so there is no condition to wait for; this just gives a wrong
    // reaction the time to appear.
    pumpFor(20);
    EXPECT_EQ(page->currentTab(), GroupInfoPage::SettingsTab);

    // The user was made admin elsewhere: the event shows the page for his new role.
    QList<AppUserPtr> members = *NBCacheManager::sharedInstance().getGroupMembers(kGroupJid);
    for (const AppUserPtr& m : members)
        if (m->account == QLatin1String("P-me"))
            m->affiliation = QStringLiteral("admin");
    NBCacheManager::sharedInstance().groupMemberSingal().sendNext(kGroupJid);
    EXPECT_TRUE(waitUntil([&] { return page->currentTab() == GroupInfoPage::MembersTab; }));
    EXPECT_EQ(page->decidedRole(), QStringLiteral("admin"));
    EXPECT_TRUE(page->changeButton()->isVisible());
    EXPECT_TRUE(page->memberViewController()->isAdmin());
}

// Opens the group on the contacts page and in the separate window, to check that one deletion
// closes both and that an update alone closes neither.
TEST_F(GroupPageFixture, AGroupGoneFromTheStoreClosesItsPages)
{
    const auto group = storeGroup(AppGroup::Custom, QStringLiteral("member"));
    GroupInfoPage* contacts = makePage(PageSide::Contacts);
    show(group);
    // Registers the opener that the next line calls; without it there would be no window for the
    // group.
    GroupDetailsWindowController::install();
    ASSERT_TRUE(WindowOpeners::openGroupPage(kGroupJid));
    GroupDetailsWindowController& details = GroupDetailsWindowController::shareInsdtance();
    ASSERT_TRUE(details.isVisible());
    EXPECT_EQ(details.contentViewController()->myGroup()->Jid, kGroupJid);

    // Still stored: nothing closes.
    XMPPManager::sharedInstance().updateCacheSingal().sendNext(
        QStringLiteral("刷新群组、讨论组table"));
    pumpFor(20);
    EXPECT_TRUE(contacts->isVisible());
    EXPECT_TRUE(details.isVisible());

    AppCenter::sharedInstance().deleteGroupIno(kGroupJid, false);
    // Waits for both in one condition, so the test does not depend on which of them closes first.
    EXPECT_TRUE(waitUntil([&] { return !contacts->isVisible() && !details.isVisible(); }));
    // The registration outlives this fixture, so it is taken back here and later tests start
    // without it.
    WindowOpeners::setGroupPageOpener(nullptr);
}

// Tabs are numbered from 1 and the stacked pages from 0, so tab 2, the settings, is page 1. The
// page starts on the members tab, which therefore comes last: each click really has to switch.
TEST_F(GroupPageFixture, TabsSwitchContentAndIndicators)
{
    GroupInfoPage* page = makePage(PageSide::Chat);
    show(storeGroup(AppGroup::Custom, QStringLiteral("owner")));
    for (int tag :
         {GroupInfoPage::SettingsTab, GroupInfoPage::QRCodeTab, GroupInfoPage::MembersTab}) {
        QPushButton* button = tag == 1   ? page->memberBtn()
                              : tag == 2 ? page->settingBtn()
                                         : page->QRCodeBtn();
        button->click();
        EXPECT_EQ(page->tabView()->currentIndex(), tag - 1);
        EXPECT_EQ(page->currentTab(), tag);
    }
}

} // namespace
