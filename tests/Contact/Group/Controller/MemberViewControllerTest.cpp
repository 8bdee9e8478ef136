// ctest-label: ui
#include "Contact/Group/Controller/MemberViewController.h"

#include "Base/Model/AppGroup.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/sqliteDB/StoreFixture.h"
#include "Base/Views/AppButton.h"
#include "Base/Views/AppImageView.h"
#include "Base/Views/WindowOpeners.h"
#include "Contact/Group/View/MemberGridViewItem.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Message/groupChat/Controller/GroupMemberInfoViewController.h"
#include "Platform/NotificationCenter.h"
#include "support/TestSupport.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <gtest/gtest.h>

using TestSupport::pumpFor;
using TestSupport::waitUntil;

namespace {

// The group under test and its cache entry share this JID, which is how a notification carrying it
// leads a grid to the members that showAs stored.
const QString kJid = QStringLiteral("g9@conference.q");

// Builds a member whose account, profile id and nickname are the same text. Presence is not kept
// in the record: it goes into the shared cache under the JID, with 1 or 0 as the third field, so
// making a person also changes what the grid finds for that JID.
AppUserPtr person(const QString& account, const QString& role, bool online, int sex = 1)
{
    auto u = std::make_shared<AppUser>();
    u->account = account;
    u->profileId = account;
    u->Jid = account + QStringLiteral("@q");
    u->nickName = account;
    u->affiliation = role;
    u->sex = sex;
    NBCacheManager::sharedInstance().setPresenceForJid(
        u->Jid, online ? QStringLiteral("0,(null),1,在线") : QStringLiteral("0,(null),0,(null)"));
    return u;
}

// Keeps the order of the list, so comparisons with it check the sorting as well as who is there.
QStringList accounts(const QList<AppUserPtr>& list)
{
    QStringList out;
    for (const AppUserPtr& u : list)
        out << u->account;
    return out;
}

// Runs the member grid without a server. showAs plays the part of the page: it fills the member
// cache, sets the role flags and the group, and hands over the list. The tests then call the
// grid's actions or post notifications and look at its buttons, tiles and picks. The cache, the
// notification centre and the window opener are shared beyond the grid, so tests that refresh from
// the cache rely on showAs having filled it first.
class MemberGridTest : public StoreTest
{
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        // What the create-group window registers at start-up.
        WindowOpeners::setSetGroupWindowOpener(
            [](int, const QList<AppUserPtr>&, const std::shared_ptr<AppGroup>&) {});
        // The opener is registered before the grid exists because the add and invite buttons
        // depend on it: with no opener they stay hidden, as the last test shows.
        grid = std::make_unique<MemberViewController>();
        grid->resize(560, 400);
        grid->show();
    }
    // The opener is global and may hold references to a test's local variables, so it is cleared
    // before anything else. Message boxes left open are top-level widgets that the grid's reset
    // need not take along, so they are deleted here and can't reach the next test.
    void TearDown() override
    {
        WindowOpeners::setSetGroupWindowOpener(nullptr);
        grid.reset();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(w))
                delete w;
        StoreTest::TearDown();
    }

    // Makes a new group object on each call, always with the same JID, so several grids can show
    // one group without sharing an object.
    std::shared_ptr<AppGroup> group(int type, int isAddMember = 0)
    {
        auto g = std::make_shared<AppGroup>();
        g->Jid = kJid;
        g->type = type;
        g->isAddMember = isAddMember;
        return g;
    }

    // The user (P-me) with `role`, shown by the grid as the page hands it over.
    void showAs(const QString& role, int type, QList<AppUserPtr> others = {}, int isAddMember = 0)
    {
        // The default cast has one of each kind: an owner, an online admin, an online member and
        // an offline member. With P-me added below, the grid shows five people.
        if (others.isEmpty())
            others = {person(QStringLiteral("o"), QStringLiteral("owner"), false),
                      person(QStringLiteral("a"), QStringLiteral("admin"), true),
                      person(QStringLiteral("m"), QStringLiteral("member"), true),
                      person(QStringLiteral("n"), QStringLiteral("member"), false)};
        // A group has one owner, so when P-me takes that role the first entry is demoted. A caller
        // passing its own list with the role "owner" should therefore put the old owner first; the
        // record is shared, so the caller's copy changes too.
        if (role == QLatin1String("owner"))
            others.first()->affiliation = QStringLiteral("member");
        others << person(QStringLiteral("P-me"), role, true);
        // The cache gets the same list as the grid, so a later reload from the cache finds the
        // same five people or however many were passed.
        NBCacheManager::sharedInstance().setGroupMember(kJid, others);
        grid->setIsOwner(role == QLatin1String("owner"));
        grid->setIsAdmin(role == QLatin1String("admin"));
        grid->setMyGroup(group(type, isAddMember));
        // The list goes in last, when the role flags and the group are already set for it.
        grid->refreshRemberListView(others);
        pumpFor(1);
    }

    // Looks the account up in the current order, so it stays right after a re-sort. Null means
    // that the account is not listed.
    MemberGridViewItem* tileOf(const QString& account)
    {
        for (qsizetype i = 0; i < grid->data().size(); ++i)
            if (grid->data().at(i)->account == account)
                return grid->tileAt(i);
        return nullptr;
    }
    // The same lookup for tests that need the position itself, with -1 for an account that is not
    // listed.
    qint64 indexOf(const QString& account)
    {
        for (qsizetype i = 0; i < grid->data().size(); ++i)
            if (grid->data().at(i)->account == account)
                return i;
        return -1;
    }
    // Stands in for a click on the member's tile. The account has to be in the grid, since the
    // index is passed on unchecked.
    void pick(const QString& account)
    {
        const qint64 i = indexOf(account);
        grid->seleteUser(i, grid->tileAt(i));
    }

    std::unique_ptr<MemberViewController> grid;
};

// The order is owner, admins, online members, offline members. B comes before E although E is the
// one online, so presence does not rank admins; among plain members it does, which puts A before
// D.
TEST_F(MemberGridTest, OwnerThenAdminsThenOnlineThenOfflineMembers)
{
    const QList<AppUserPtr> input{person(QStringLiteral("A"), QStringLiteral("member"), true),
                                  person(QStringLiteral("B"), QStringLiteral("admin"), false),
                                  person(QStringLiteral("C"), QStringLiteral("owner"), false),
                                  person(QStringLiteral("D"), QStringLiteral("member"), false),
                                  person(QStringLiteral("E"), QStringLiteral("admin"), true)};
    // The sort is static and is checked on its own first; the grid is then given the unsorted
    // input.
    EXPECT_EQ(accounts(MemberViewController::sortArrayForOnline(input)),
              (QStringList{"C", "B", "E", "A", "D"}));
    grid->setMyGroup(group(AppGroup::Custom));
    grid->refreshRemberListView(input);
    EXPECT_EQ(grid->numberTextField()->text(), QStringLiteral("人数: 5"));
    EXPECT_EQ(grid->gridView()->numberOfItems(), 5);
    // An empty list has to bring both the label and the view back to zero, not leave the five
    // earlier tiles.
    grid->refreshRemberListView({});
    EXPECT_EQ(grid->numberTextField()->text(), QStringLiteral("人数: 0"));
    EXPECT_EQ(grid->gridView()->numberOfItems(), 0);
}

// Each row gives a group type, a role and the isAddMember flag, with the exact set of buttons they
// should bring up. One grid goes through all the rows, so a button left over from the row before
// fails the next one.
TEST_F(MemberGridTest, TheButtonsFollowGroupTypeAndRole)
{
    const struct
    {
        int type;
        const char* role;
        int isAddMember;
        // Object names exactly as the widgets carry them, odd spelling included, because they are
        // compared as text.
        QStringList shown;
        // In this table 85 goes with a visible delete button and 14 with the add button standing
        // alone. -1 means that the value is not compared.
        int rightConstraint;
    } cases[] = {
        {AppGroup::Discussion, "owner", 0, {"addBtn", "deleteBtn"}, 85},
        {AppGroup::Discussion, "owner", 1, {"addBtn"}, 14},
        {AppGroup::Discussion, "member", 1, {"addBtn"}, 14},
        {AppGroup::Discussion, "member", 0, {}, -1},
        {AppGroup::Department, "owner", 0, {"addBtn", "deleteBtn"}, 85},
        {AppGroup::Custom, "owner", 0, {"addBtn", "deleteBtn", "transferBtn", "setAdminBth"}, 85},
        {AppGroup::Custom, "admin", 0, {"addBtn", "deleteBtn"}, 85},
        {AppGroup::Custom, "member", 1, {"inviteBtn"}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2 %3")
                         .arg(c.type)
                         .arg(QLatin1String(c.role))
                         .arg(c.isAddMember)
                         .toStdString());
        showAs(QString::fromLatin1(c.role), c.type, {}, c.isAddMember);
        QStringList shown;
        // Looks at all the push buttons under the grid, so an extra one fails too. isVisibleTo
        // asks whether the button would show inside the grid, whatever the state of the window
        // around it.
        for (QPushButton* b : grid->findChildren<QPushButton*>())
            if (b->isVisibleTo(grid.get()))
                shown << b->objectName();
        // Both sides are sorted because findChildren does not follow the table's order.
        shown.sort();
        QStringList expected = c.shown;
        expected.sort();
        EXPECT_EQ(shown, expected);
        if (c.rightConstraint > 0) {
            EXPECT_EQ(grid->rightConstraint(), c.rightConstraint);
        }
    }
}

// Runs the same cast once as owner and once as admin, on one grid, so leaving delete mode at the
// end of the first round is also what makes the second one start clean.
TEST_F(MemberGridTest, DeleteModeMarksOnlyWhomTheRoleMayRemove)
{
    for (const char* role : {"owner", "admin"}) {
        SCOPED_TRACE(role);
        showAs(QString::fromLatin1(role), AppGroup::Custom);
        grid->deleteAction();
        const bool owner = QLatin1String(role) == QLatin1String("owner");
        for (const AppUserPtr& u : grid->data()) {
            MemberGridViewItem* tile = tileOf(u->account);
            ASSERT_NE(tile, nullptr);
            // As owner P-me may remove o, a, m and n, since showAs has turned o into a plain
            // member. As admin that shrinks to m and n: the owner is out of reach, and so are
            // admins, P-me among them.
            const bool removable = u->affiliation == QLatin1String("owner")   ? false
                                   : u->affiliation == QLatin1String("admin") ? owner
                                                                              : true;
            EXPECT_EQ(tile->deleteButton()->isVisibleTo(tile), removable)
                << u->account.toStdString();
            // Role badges are off for every tile in this mode, including those that can't be
            // removed.
            EXPECT_FALSE(tile->hasBadge());
        }
        EXPECT_TRUE(grid->cancleBtn()->isVisibleTo(grid.get()));
        EXPECT_FALSE(grid->addBtn()->isVisibleTo(grid.get()));
        grid->cancleAction();
        EXPECT_EQ(grid->mode(), MemberViewController::Mode::Browse);
        EXPECT_TRUE(grid->addBtn()->isVisibleTo(grid.get()));
    }
}

// The choice starts with the user's own entry in transforArray, and the picked successor follows
// it. Picking someone else replaces the successor, and picking the same one again changes nothing,
// so the array never grows past two here.
TEST_F(MemberGridTest, TransferIsOneChoiceThatMovesAndIsNeverWithdrawn)
{
    showAs(QStringLiteral("owner"), AppGroup::Custom);
    grid->transferAction();
    ASSERT_EQ(grid->mode(), MemberViewController::Mode::Transfer);
    EXPECT_EQ(accounts(grid->transforArray()), QStringList{"P-me"});
    // The owner can't hand the group to himself, so his own tile offers no pick button.
    EXPECT_FALSE(tileOf(QStringLiteral("P-me"))->seleteButton()->isVisibleTo(grid.get()));
    pick(QStringLiteral("m"));
    EXPECT_TRUE(tileOf(QStringLiteral("m"))->pickImageOn());
    pick(QStringLiteral("m"));
    EXPECT_TRUE(tileOf(QStringLiteral("m"))->pickImageOn()) << "a second click keeps the choice";
    pick(QStringLiteral("a"));
    EXPECT_FALSE(tileOf(QStringLiteral("m"))->pickImageOn());
    EXPECT_TRUE(tileOf(QStringLiteral("a"))->pickImageOn());
    // Still two entries after three clicks: m was replaced by a, not joined by him.
    EXPECT_EQ(accounts(grid->transforArray()), (QStringList{"P-me", "a"}));
    // The records themselves carry no mark.
    for (const AppUserPtr& u : grid->data())
        EXPECT_FALSE(u->isSelected);
}

// Existing admins count towards the limit of five. With three of them already there, two picks
// fill it and a third has no effect until someone is withdrawn.
TEST_F(MemberGridTest, SetAdminAllowsFiveAdminsInAllAndKeepsPicksAcrossScrolling)
{
    QList<AppUserPtr> many{person(QStringLiteral("o"), QStringLiteral("owner"), true)};
    for (int i = 0; i < 3; ++i)
        many << person(QStringLiteral("a%1").arg(i), QStringLiteral("admin"), true);
    // Names are padded to two digits, m00 to m59, and the even ones are online. That puts m00, m02
    // and m04 ahead of the offline members, near the top of a list of 65, long enough to scroll.
    for (int i = 0; i < 60; ++i)
        many << person(QStringLiteral("m%1").arg(i, 2, 10, QLatin1Char('0')),
                       QStringLiteral("member"), i % 2 == 0);
    showAs(QStringLiteral("owner"), AppGroup::Custom, many);
    grid->setAdminAction();
    // Entering the mode loads the three present admins as picks; the owner is not counted.
    EXPECT_EQ(grid->transforArray().size(), 3);
    pick(QStringLiteral("m00"));
    pick(QStringLiteral("m02"));
    pick(QStringLiteral("m04"));
    // 3 + 2 = 5, so m04 would have been the sixth and is left out.
    EXPECT_EQ(grid->transforArray().size(), 5) << "a sixth pick is ignored";
    EXPECT_FALSE(grid->isPicked(grid->data().at(indexOf(QStringLiteral("m04")))));
    // Picking an existing admin again withdraws him. That leaves four, so m04 now fits as the
    // fifth, where the same click was ignored before.
    pick(QStringLiteral("a0"));
    pick(QStringLiteral("m04"));
    EXPECT_TRUE(grid->isPicked(grid->data().at(indexOf(QStringLiteral("m04")))));

    // Tiles scrolled away are reused for other members; coming back they show the picks of
    // their own members.
    grid->gridView()->scrollToOffset(grid->gridView()->contentHeight());
    pumpFor(20);
    // Each visible tile is checked against the member at its own index, so a mark carried over
    // from the tile's former member would show up here.
    for (TileGridItemBase* item : grid->gridView()->visibleAllItems()) {
        auto* tile = qobject_cast<MemberGridViewItem*>(item);
        EXPECT_EQ(tile->pickImageOn(), grid->isPicked(grid->data().at(item->index())));
    }
    // Back at the top the three kinds of pick are checked: m00 was added, a0 withdrawn and a1 was
    // an admin from the start.
    grid->gridView()->scrollToOffset(0);
    pumpFor(20);
    EXPECT_TRUE(tileOf(QStringLiteral("m00"))->pickImageOn());
    EXPECT_FALSE(tileOf(QStringLiteral("a0"))->pickImageOn());
    EXPECT_TRUE(tileOf(QStringLiteral("a1"))->pickImageOn());
}

// The notification sets a flag for a short time. A refresh during that time drops the picks but
// keeps the mode's buttons; a refresh after it has run out puts the normal buttons back.
TEST_F(MemberGridTest, ARefreshRightAfterNotReloadTableOnlyClearsThePicks)
{
    showAs(QStringLiteral("owner"), AppGroup::Custom);
    grid->transferAction();
    pick(QStringLiteral("m"));
    NotificationCenter::defaultCenter().post(QStringLiteral("NotReloadTable"));
    // Refreshes with the list showAs stored, so the members are the same and the changes seen
    // below come from the refresh alone.
    grid->refreshRemberListView(*NBCacheManager::sharedInstance().getGroupMembers(kJid));
    EXPECT_FALSE(grid->isTransforOwner());
    EXPECT_TRUE(grid->transforArray().isEmpty());
    EXPECT_TRUE(grid->finishBtn()->isVisibleTo(grid.get())) << "the buttons stay";
    EXPECT_FALSE(tileOf(QStringLiteral("m"))->pickImageOn());
    // The flag falls by itself, without another call, so the test has to let events run before the
    // second refresh.
    EXPECT_TRUE(waitUntil([&] { return !grid->isNotRefresh(); }, 2000));
    grid->refreshRemberListView(*NBCacheManager::sharedInstance().getGroupMembers(kJid));
    EXPECT_FALSE(grid->finishBtn()->isVisibleTo(grid.get()));
}

// Shows an owner at index 0 and then a plain member at the same index. What the first one set on
// the tile, the badge and the isOwner mark, must not remain for the second.
TEST_F(MemberGridTest, AReusedTileShowsOnlyItsOwnMembersBadge)
{
    const QList<AppUserPtr> first{person(QStringLiteral("o"), QStringLiteral("owner"), true)};
    grid->setMyGroup(group(AppGroup::Custom));
    grid->refreshRemberListView(first);
    pumpFor(1);
    ASSERT_NE(grid->tileAt(0), nullptr);
    ASSERT_TRUE(grid->tileAt(0)->hasBadge());
    EXPECT_EQ(grid->tileAt(0)->badgeName(), QStringLiteral("群主图标.png"));
    // This member differs from the first in role, presence and sex, so any of these left from the
    // owner would matter.
    grid->refreshRemberListView({person(QStringLiteral("x"), QStringLiteral("member"), false, 0)});
    pumpFor(1);
    MemberGridViewItem* tile = grid->tileAt(0);
    ASSERT_NE(tile, nullptr);
    EXPECT_FALSE(tile->hasBadge());
    EXPECT_FALSE(tile->isOwner);
    // x is offline, and his picture is expected at 0.4 opacity.
    EXPECT_DOUBLE_EQ(tile->itemImage()->alphaValue(), 0.4);
}

// Two grids show the same group, one on the chat side and one on the contacts side. The first half
// checks which of them reacts to the admin notification, the second what the add button passes to
// the window opener.
TEST_F(MemberGridTest, TheTwinsHearEachOthersAdminChangeAndInviteOpensTheWindow)
{
    auto chat = std::make_unique<GroupMemberInfoViewController>();
    showAs(QStringLiteral("owner"), AppGroup::Custom);
    chat->setMyGroup(group(AppGroup::Custom));
    // Emptied after showAs has filled the cache, so the five members seen after the notification
    // can have come from nowhere but the cache.
    chat->refreshRemberListView({});
    ASSERT_EQ(chat->data().size(), 0);
    NotificationCenter::defaultCenter().post(QStringLiteral("groupSetInfoAdmim_Notification"), {},
                                             {{QStringLiteral("groupJid"), kJid}});
    EXPECT_EQ(chat->data().size(), 5) << "the chat grid hears the contacts grid";
    // The contacts grid is emptied in the same way. The same notification leaves it at 0, where
    // the chat grid went back to 5.
    grid->refreshRemberListView({});
    NotificationCenter::defaultCenter().post(QStringLiteral("groupSetInfoAdmim_Notification"), {},
                                             {{QStringLiteral("groupJid"), kJid}});
    EXPECT_EQ(grid->data().size(), 0) << "its own it applies itself";

    // Both start at -1, values the opener would not report here, so a click that opens nothing
    // fails the checks.
    int openedType = -1;
    qsizetype fore = -1;
    // The lambda writes to local variables by reference, so it must not stay registered after this
    // test; it is replaced by null further down and cleared again in TearDown.
    WindowOpeners::setSetGroupWindowOpener(
        [&](int type, const QList<AppUserPtr>& foreSelected, const std::shared_ptr<AppGroup>& g) {
            openedType = type;
            fore = foreSelected.size();
            EXPECT_EQ(g->Jid, kJid);
        });
    showAs(QStringLiteral("owner"), AppGroup::Custom);
    grid->addBtn()->click();
    // The type passed to the window depends on the kind of group: 7 for a custom group, 2 for a
    // discussion. The list handed over holds all five current members, the user included.
    EXPECT_EQ(openedType, 7);
    EXPECT_EQ(fore, 5);
    showAs(QStringLiteral("owner"), AppGroup::Discussion);
    grid->addBtn()->click();
    EXPECT_EQ(openedType, 2);

    // Without the window there is nothing to invite with.
    WindowOpeners::setSetGroupWindowOpener(nullptr);
    // The group is shown again because the buttons are worked out when a list is shown. Delete
    // needs no window, so it stays while add goes.
    showAs(QStringLiteral("owner"), AppGroup::Custom);
    EXPECT_FALSE(grid->addBtn()->isVisibleTo(grid.get()));
    EXPECT_TRUE(grid->deleteBtn()->isVisibleTo(grid.get()));
    // A plain member of a custom group would get the invite button in place of add, and it depends
    // on the opener in the same way.
    showAs(QStringLiteral("member"), AppGroup::Custom);
    EXPECT_FALSE(grid->inviteBtn()->isVisibleTo(grid.get()));
}

} // namespace
