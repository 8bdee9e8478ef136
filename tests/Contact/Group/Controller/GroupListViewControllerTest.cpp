// ctest-label: ui store
#include "Contact/Group/Controller/GroupListViewController.h"
#include "Base/Model/AppGroup.h"
#include "Base/Model/ListNode.h"
#include "Base/Tools/sqliteDB/StoreFixture.h"
#include "Contact/ContactPanels.h"
#include "Contact/Group/Controller/GroupCell.h"
#include "Contact/ListHeaderCellView.h"
#include "Frame/Controller/ContactInfoViewController.h"
#include "Frame/Controller/ContactSplitViewController.h"
#include "Frame/Controller/ContactViewController.h"
#include "Frame/MainSideButton.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Platform/NotificationCenter.h"
#include "support/TestSupport.h"

#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStackedWidget>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

// Runs the groups page of the contacts tab against a real store and checks which rows it shows,
// which one is selected and which group it hands on. Groups go into the store, refill() carries
// them into the cache, and open() builds the tab and reaches the page through its button;
// shownRows() and clickRow() then read and drive the table. StubPanels stands in for the shared
// panels and records the groups passed to refreshGroup(), which is how a test sees that a click
// arrived. The tests call refill() before open(), so that the page starts from their own store
// contents.
class StubPanels : public ContactPanels
{
public:
    QWidget card;
    QList<AppGroupPtr> shownGroups;

    QWidget* personCard() override { return &card; }
    void refreshUserInfo(const QVariant&) override {}
    QWidget* makeGroupPage(QWidget* parent) override { return new QWidget(parent); }
    void refreshGroup(QWidget*, const AppGroupPtr& group) override { shownGroups.append(group); }
};

// The type picks the section in the tests below: 1 and 2 are listed under the first section row, 0
// under the second.
AppGroupPtr makeGroup(const QString& jid, int type, const QString& name, int members)
{
    auto group = std::make_shared<AppGroup>();
    group->Jid = jid;
    group->type = type;
    group->gName = name;
    group->memberCount = members;
    return group;
}

// The contacts tab as the program builds it, its groups page shown.
class GroupListViewControllerTest : public StoreTest
{
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        // Set before open() builds the tab, so that the tab finds the stub and not the program's
        // panels.
        ContactPanels::setShared(&panels);
        m_notReload = NotificationCenter::defaultCenter().addObserver(
            QStringLiteral("NotReloadTable"), [this](const Notification&) { ++notReloadPosts; });
    }
    void TearDown() override
    {
        // The observer captures this fixture, so it goes before anything else is taken down.
        NotificationCenter::defaultCenter().removeObserver(m_notReload);
        tab.reset();
        ContactPanels::setShared(nullptr);
        // Needs the store, hence its place before StoreTest::TearDown(); the cache is a shared
        // instance that outlives this test.
        refill();
        StoreTest::TearDown();
    }
    // The cache's lists from the store, as after a group synchronisation.
    static void refill()
    {
        bool done = false;
        // The cache reports through a callback; waiting for it lets the caller go on as if the
        // call were synchronous.
        NBCacheManager::sharedInstance().cacheGroupData([&] { done = true; });
        waitUntil([&] { return done; });
    }
    GroupListViewController* open()
    {
        tab = std::make_unique<ContactSplitViewController>();
        tab->resize(890, 617);
        tab->show();
        ContactViewController* column = tab->contactVC();
        column->groupBtn->click();
        // Read after the click that shows the groups page. The cast gives null for a controller of
        // another type, which the first test asserts against.
        auto* list = qobject_cast<GroupListViewController*>(column->groupVC);
        TestSupport::pumpFor(50);
        return list;
    }
    // The names the rows show, section rows as "[name count]".
    static QStringList shownRows(GroupListViewController* list)
    {
        QStringList rows;
        for (int i = 0; i < list->groupTable->numberOfRows(); ++i) {
            // A row without a view, or with one of an unknown kind, becomes "?" so that list
            // positions stay equal to table rows.
            QWidget* view = list->groupTable->viewAtRow(i);
            if (auto* header = qobject_cast<ListHeaderCellView*>(view))
                rows << QStringLiteral("[%1 %2]").arg(header->nameLabel->text(),
                                                      header->numLabel->text());
            else if (auto* cell = qobject_cast<GroupCell*>(view))
                rows << cell->nameLabel->text() + (cell->memberNumLabel->isHidden()
                                                       ? QString()
                                                       : cell->memberNumLabel->text());
            else
                rows << QStringLiteral("?");
        }
        return rows;
    }
    static void clickRow(GroupListViewController* list, int row)
    {
        // The row's rectangle is used as viewport coordinates, which is also where the events are
        // sent.
        const QPoint at = list->groupTable->rectOfRow(row).center();
        QWidget* viewport = list->groupTable->viewport();
        QMouseEvent press(QEvent::MouseButtonPress, at, viewport->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &press);
        // Qt's buttons() holds the state after the event, so the left button is the cause here but
        // no longer among those held down.
        QMouseEvent release(QEvent::MouseButtonRelease, at, viewport->mapToGlobal(at),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &release);
    }

    StubPanels panels;
    std::unique_ptr<ContactSplitViewController> tab;
    int notReloadPosts = 0;
    quint64 m_notReload = 0;
};

} // namespace

TEST_F(GroupListViewControllerTest, WithoutGroupsBothSectionsStandOpenAndEmpty)
{
    refill();
    GroupListViewController* list = open();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(tab->contactVC()->tabView->currentWidget(), list);
    // The two rows are the section rows themselves, which stay although they have no groups below
    // them.
    ASSERT_EQ(list->groupTable->numberOfRows(), 2);
    EXPECT_EQ(list->data->size(), 2);
    // std::get throws if a row holds a group instead of a section, so this also checks the kind of
    // the row.
    for (const ListRow& row : *list->data)
        EXPECT_TRUE(std::get<std::shared_ptr<ListNode>>(row)->isSpread);
    EXPECT_EQ(std::get<std::shared_ptr<ListNode>>(list->data->at(0))->name,
              GroupListViewController::kGroupsSection);
    EXPECT_EQ(std::get<std::shared_ptr<ListNode>>(list->data->at(1))->orderNum, 0u);
}

TEST_F(GroupListViewControllerTest, AClickShowsTheStoredGroupAndItStaysSelectedAcrossRebuilds)
{
    ASSERT_TRUE(store().insertGroup(
        makeGroup(QStringLiteral("p1@conference.q"), 1, QStringLiteral("研发部"), 12)));
    ASSERT_TRUE(store().insertGroup(
        makeGroup(QStringLiteral("c1@conference.q"), 2, QStringLiteral("读书会"), 3)));
    ASSERT_TRUE(store().insertGroup(
        makeGroup(QStringLiteral("d1@conference.q"), 0, QStringLiteral("午饭"), 0)));
    refill();
    GroupListViewController* list = open();
    // Two section rows and three groups: row 0 is a section, 1 and 2 its groups, 3 the second
    // section, 4 its group.
    ASSERT_TRUE(waitUntil([&] { return list->groupTable->numberOfRows() == 5; }));
    EXPECT_EQ(shownRows(list).mid(1, 2),
              (QStringList{QStringLiteral("研发部(12)"), QStringLiteral("读书会(3)")}));
    EXPECT_EQ(shownRows(list).value(4), QStringLiteral("午饭")) << "no count for no members";

    // A section row opens and closes itself and reaches nobody.
    clickRow(list, 3);
    // Closing the second section hides its one group, 5 - 1 = 4 rows.
    EXPECT_EQ(list->groupTable->numberOfRows(), 4);
    EXPECT_TRUE(panels.shownGroups.isEmpty());
    EXPECT_EQ(list->selectedRow, 0u);
    clickRow(list, 3);
    EXPECT_EQ(list->groupTable->numberOfRows(), 5);

    clickRow(list, 2);
    ASSERT_EQ(panels.shownGroups.size(), 1);
    EXPECT_EQ(panels.shownGroups.first()->Jid, QStringLiteral("c1@conference.q"));
    EXPECT_EQ(panels.shownGroups.first()->gName, QStringLiteral("读书会"));
    EXPECT_TRUE(tab->infoVC()->groupInfoView()->isVisible());
    EXPECT_EQ(list->selectedRow, 2u);

    // A new department group comes first: the selection follows the group, not the index.
    ASSERT_TRUE(store().insertGroup(
        makeGroup(QStringLiteral("p0@conference.q"), 1, QStringLiteral("市场部"), 4)));
    // Counts from here, so that posts made while the page opened or was clicked don't satisfy the
    // check below.
    notReloadPosts = 0;
    refill();
    ASSERT_TRUE(waitUntil([&] { return list->groupTable->numberOfRows() == 6; }));
    // The new group takes row 1 and pushes the selected one from row 2 to row 3.
    EXPECT_EQ(list->groupTable->selectedRowIndexes(), IndexSet{3});
    EXPECT_EQ(shownRows(list).value(3), QStringLiteral("读书会(3)"));
    EXPECT_GE(notReloadPosts, 1);

    // Members invited: the list rebuilds on "ReloadGroupTable" and the reused row shows counts.
    auto grown = store().loadGroupInfo(QStringLiteral("d1@conference.q"));
    grown->memberCount = 2;
    ASSERT_TRUE(store().insertGroup(grown));
    refill();
    NotificationCenter::defaultCenter().post(QStringLiteral("ReloadGroupTable"));
    ASSERT_TRUE(waitUntil([&] { return shownRows(list).value(5) == QStringLiteral("午饭(2)"); }));

    // The group went: nothing is selected instead of whatever took its row.
    ASSERT_TRUE(store().deleteGroup(QStringLiteral("c1@conference.q")));
    refill();
    // Six rows less the deleted group. The count alone would not show whether the selection moved
    // to a neighbour, hence the next check.
    ASSERT_TRUE(waitUntil([&] { return list->groupTable->numberOfRows() == 5; }));
    EXPECT_TRUE(list->groupTable->selectedRowIndexes().isEmpty());
    // Still the one group from the click: neither the rebuilds nor the lost selection handed a
    // group to the panels.
    EXPECT_EQ(panels.shownGroups.size(), 1);
}
