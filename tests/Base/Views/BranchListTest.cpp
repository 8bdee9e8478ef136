// ctest-label: ui
#include "Base/Views/BranchList.h"
#include "Base/Model/AppUser.h"
#include "Base/Views/BranchListBadgeView.h"
#include "Base/Views/BranchListDataSource.h"
#include "Base/Views/BranchListDelegate.h"
#include "Base/Views/BranchListDelegateDataSourceProxy.h"
#include "Base/Views/BranchListItem.h"
#include "Base/Views/BranchListTableCellView.h"
#include "Base/Views/RightClickDelegate.h"
#include "Platform/Widgets/TableRowView.h"

#include <QtCore/QDir>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <gtest/gtest.h>

namespace {

// Two departments of members; "固定" groups never collapse.
class Client : public BranchListDataSource, public BranchListDelegate
{
public:
    QList<BranchListItemPtr> groups;
    // respondsToViewForItem answers with this flag, so one client can turn from cell-based to
    // view-based rows in the middle of a test.
    bool viewBased = false;
    QStringList heard;
    // Kept as bare addresses because a test only compares them with the list it made.
    QList<const void*> heightAsked;
    // Keyed by item title: a title that is missing here means the row has no badge, and two items
    // with the same title would share one.
    QHash<QString, qint64> badges;

    // Makes one group per entry and as many members as the entry says: {2, 3} gives 部门0 with 成员0-0
    // and 成员0-1, and 部门1 with three members. An entry of 0 gives a group without children.
    explicit Client(const QList<int>& sizes)
    {
        for (int g = 0; g < sizes.size(); ++g) {
            auto group = BranchListItem::itemWithTitle(QStringLiteral("部门%1").arg(g),
                                                       QStringLiteral("g%1").arg(g));
            for (int m = 0; m < sizes.at(g); ++m)
                group->addChildItem(BranchListItem::itemWithTitle(
                    QStringLiteral("成员%1-%2").arg(g).arg(m), QStringLiteral("m")));
            groups << group;
        }
    }

    // Callers use the result without a check, so the item must not be null; childrenOf tests for
    // that first.
    static BranchListItemPtr of(const OutlineItem& item) { return item.as<BranchListItem>(); }
    QList<BranchListItemPtr> childrenOf(const OutlineItem& item) const
    {
        // The null item stands for the root of the outline, whose children are the groups.
        return item.isNull() ? groups : of(item)->children();
    }
    int sourceListNumberOfChildrenOfItem(BranchList*, const OutlineItem& item) override
    {
        return int(childrenOf(item).size());
    }
    OutlineItem sourceListChildOfItem(BranchList*, int index, const OutlineItem& item) override
    {
        // QList::value gives a default-constructed pointer for an index out of range, where at()
        // would assert.
        return OutlineItem::of(childrenOf(item).value(index));
    }
    bool sourceListIsItemExpandable(BranchList*, const OutlineItem& item) override
    {
        return of(item)->hasChildren();
    }
    QVariant sourceListObjectValueForItem(BranchList*, const OutlineItem& item) override
    {
        return of(item)->title;
    }
    bool sourceListItemHasBadge(BranchList*, const OutlineItem& item) override
    {
        return badges.contains(of(item)->title);
    }
    std::optional<qint64> sourceListBadgeValueForItem(BranchList*, const OutlineItem& item) override
    {
        // An unknown title gives 0 and not an empty optional, so the answer means something only
        // after sourceListItemHasBadge has said yes.
        return badges.value(of(item)->title);
    }
    bool sourceListIsGroupAlwaysExpanded(BranchList*, const OutlineItem& item) override
    {
        return of(item)->title.startsWith(QStringLiteral("固定"));
    }
    bool respondsToViewForItem() const override { return viewBased; }
    QWidget* sourceListViewForItem(BranchList* list, const OutlineItem& item) override
    {
        // The list may hand back a cell built earlier; the cast gives null when there is none or
        // it is of another type, and then a new one is built.
        auto* cell = qobject_cast<BranchListTableCellView*>(
            list->makeViewWithIdentifier(QStringLiteral("UserCell"), nullptr));
        if (!cell) {
            cell = new BranchListTableCellView;
            cell->groMbTextfield = new QLabel(cell);
            cell->groMbTextfield->setGeometry(0, 0, 150, 30);
            cell->badgeView = new BranchListBadgeView(cell);
            // Must be the same identifier as the one asked for above, since a cell is looked up by
            // it.
            TableView::setIdentifier(cell, QStringLiteral("UserCell"));
        }
        // Text and badge are set on each call, because a reused cell still shows those of its
        // former row.
        cell->groMbTextfield->setText(of(item)->title);
        // The length of the title serves as a handy badge number: 成员0-0 has five characters and
        // shows 5.
        cell->badgeView->setBadgeValue(quint64(of(item)->title.size()));
        return cell;
    }
    double sourceListHeightOfRowByItem(BranchList* list, const OutlineItem& item) override
    {
        heightAsked << list;
        // Two different heights let a test tell from a row's rectangle whether the list took it
        // for a group or a member.
        return list->isGroupItem(item) ? 26 : 32;
    }
    void sourceListSelectionDidChange(const Notification&) override { heard << "didChange"; }
    void sourceListItemWillExpand(const Notification& note) override
    {
        // The expanding item travels in the notification's userInfo as an OutlineItem; its title
        // goes into the record, so the order of expansions can be checked.
        heard
            << QStringLiteral("willExpand ") +
                   of(note.userInfo.value(QStringLiteral("NSObject")).value<OutlineItem>())->title;
    }
    void sourceListItemDidCollapse(const Notification&) override { heard << "didCollapse"; }
    void sourceListDeleteKeyPressedOnRows(const Notification& note) override
    {
        // Joins the reported rows into one entry: rows 1 and 5 become "delete 1,5".
        QStringList rows;
        for (const QVariant& row : note.userInfo.value(QStringLiteral("rows")).toList())
            rows << row.toString();
        heard << QStringLiteral("delete ") + rows.join(QLatin1Char(','));
    }
};

class BranchListTest : public ::testing::Test
{
protected:
    // Connects the client and opens the groups, so that tests can address member rows by number.
    // The expansions land in client.heard, which is why a test that looks at the whole record
    // clears it first.
    void show(BranchList& list, Client& client)
    {
        list.resize(260, 400);
        list.setDelegate(&client);
        list.setDataSource(&client);
        for (int group = 0; group < list.numberOfGroups(); ++group)
            list.expandItem(client.sourceListChildOfItem(&list, group, {}));
        list.show();
        QCoreApplication::processEvents();
    }
    static void key(BranchList& list, int code, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        // sendEvent delivers before it returns, so the event can live on the stack and the caller
        // can check the result at once.
        QKeyEvent press(QEvent::KeyPress, code, mods);
        QApplication::sendEvent(&list, &press);
    }
    static void click(BranchList& list, int row)
    {
        // rectOfRow counts from the top of the content, while mouse events count from the top of
        // the viewport, hence the scroll offset is taken off.
        const QPoint at(120, int(list.rectOfRow(row).center().y() - list.scrollOffset()));
        QMouseEvent press(QEvent::MouseButtonPress, at, list.viewport()->mapToGlobal(at),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        // A press alone is sent, with no release: selection is expected to change on the press.
        QApplication::sendEvent(list.viewport(), &press);
    }
    static void move(BranchList& list, QPoint at)
    {
        // No button is held, which makes this a hover and not a drag.
        QMouseEvent moved(QEvent::MouseMove, at, list.viewport()->mapToGlobal(at), Qt::NoButton,
                          Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(list.viewport(), &moved);
    }
    static void save(QWidget& widget, const QString& name)
    {
        const QString dir = QStringLiteral(TESSEL_BINARY_DIR) + QStringLiteral("/screenshots");
        // mkpath also succeeds when the directory is already there, so tests can save in any
        // order.
        QDir().mkpath(dir);
        widget.grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
};

TEST_F(BranchListTest, GroupsExpandAndCollapseUnlessAlwaysExpanded)
{
    Client client({2, 3});
    // The title has to change before the list is connected, because the client decides from its
    // prefix whether the group is always expanded.
    client.groups[0]->title = QStringLiteral("固定部门");
    BranchList list;
    list.resize(260, 400);
    list.setDelegate(&client);
    list.setDataSource(&client);
    // Only the always-expanded group opens by itself, without a disclosure mark.
    EXPECT_EQ(list.numberOfRows(), 4);
    // Rows are now 0 固定部门, 1-2 its members and 3 the closed 部门1.
    EXPECT_TRUE(list.isGroupAlwaysExpanded(list.itemAtRow(0)));
    EXPECT_TRUE(list.frameOfOutlineCellAtRow(0).isEmpty());
    EXPECT_FALSE(list.frameOfOutlineCellAtRow(3).isEmpty());
    // The request is refused without a notification: the record below holds a single didCollapse,
    // from the other group.
    list.collapseItem(list.itemAtRow(0));
    EXPECT_EQ(list.numberOfRows(), 4);

    list.expandItem(list.itemAtRow(3));
    // The four rows from before plus the three members of 部门1.
    EXPECT_EQ(list.numberOfRows(), 7);
    list.collapseItem(list.itemAtRow(3));
    EXPECT_EQ(list.numberOfRows(), 4);
    // The first entry comes from the automatic opening, so that group announces itself although
    // nobody called expandItem for it.
    EXPECT_EQ(client.heard,
              QStringList({QStringLiteral("willExpand 固定部门"),
                           QStringLiteral("willExpand 部门1"), QStringLiteral("didCollapse")}));

    list.reloadData();
    EXPECT_TRUE(list.isItemExpanded(list.itemAtRow(0)));
    EXPECT_EQ(list.numberOfGroups(), 2);
}

TEST_F(BranchListTest, GroupRowsAreNeverSelected)
{
    Client client({2, 3});
    BranchList list;
    show(list, client);
    // Rows: 0 group, 1-2 members, 3 group, 4-6 members.
    click(list, 1);
    EXPECT_EQ(list.selectedRow(), 1);
    click(list, 3);
    // A click on a group keeps the earlier selection; it does not clear it.
    EXPECT_EQ(list.selectedRow(), 1);
    // Both rows are groups, so nothing is left to select and row 1 stays.
    list.selectRowIndexes(IndexSet{0, 3}, false);
    EXPECT_EQ(list.selectedRow(), 1);
    list.setAllowsMultipleSelection(true);
    list.selectRowIndexes(IndexSet{0, 2, 3, 5}, false);
    // A mixed set loses its group rows 0 and 3 and keeps the rest. Row 1 is gone too, since the
    // new set replaces the old one.
    EXPECT_EQ(list.selectedRowIndexes(), (IndexSet{2, 5}));
    // One for the click on row 1 and one for the set {2, 5}; the two refused attempts are not
    // reported.
    EXPECT_EQ(client.heard.count(QStringLiteral("didChange")), 2);
}

TEST_F(BranchListTest, ReloadMovesASelectionOffAGroupRow)
{
    // The first department empties: the selected row 1 becomes the second department's row,
    // with only a group above it.
    Client client({2, 3});
    BranchList list;
    show(list, client);
    list.selectRowIndexes(IndexSet{1}, false);
    // The list does not learn of a change in the items by itself; it reads them again in
    // reloadData.
    client.groups[0]->setChildren({});
    list.reloadData();
    EXPECT_TRUE(list.selectedRowIndexes().isEmpty());

    // Rows 0 部门0, 1-2 members, 3 部门1, 4 成员1-0, 5 部门2, 6 成员2-0. A member of the first
    // department goes: the selected row 4 becomes 部门2's row, with 成员1-0 above it.
    Client other({2, 1, 1});
    show(list, other);
    list.selectRowIndexes(IndexSet{4}, false);
    // Index 1 is 成员0-1. Every row below it moves up by one, so 成员1-0 goes from 4 to 3 and 部门2 from
    // 5 to 4.
    other.groups[0]->removeChildItemAtIndex(1);
    list.reloadData();
    // Confirms that the kept row number really points at a group now; otherwise the next check
    // would prove nothing.
    ASSERT_TRUE(list.isGroupItem(list.itemAtRow(4)));
    EXPECT_EQ(list.selectedRowIndexes(), IndexSet{3});
    list.setDataSource(nullptr);
}

TEST_F(BranchListTest, ArrowKeysSkipGroupsAndDeleteReportsTheRows)
{
    Client client({2, 3});
    BranchList list;
    show(list, client);
    // Drops the entries made while the groups opened, so an empty record shows that Backspace
    // without a selection reports nothing.
    client.heard.clear();
    key(list, Qt::Key_Backspace);
    EXPECT_TRUE(client.heard.isEmpty());
    list.selectRowIndexes(IndexSet{2}, false);
    key(list, Qt::Key_Down);
    // Row 3 is a group, so Down from row 2 lands on 4 and Up comes back to 2.
    EXPECT_EQ(list.selectedRow(), 4);
    key(list, Qt::Key_Up);
    EXPECT_EQ(list.selectedRow(), 2);
    key(list, Qt::Key_Up);
    key(list, Qt::Key_Up);
    // No ordinary row above the first: the selection stays.
    EXPECT_EQ(list.selectedRow(), 1);
    list.setAllowsMultipleSelection(true);
    list.selectRowIndexes(IndexSet{1, 5}, false);
    key(list, Qt::Key_Delete);
    // Only the last entry is compared, because the selection changes before it were recorded as
    // well.
    EXPECT_EQ(client.heard.last(), QStringLiteral("delete 1,5"));
}

TEST_F(BranchListTest, PointerRowIsReportedOncePerRowInsideTheArea)
{
    // Records each reported row in order, which shows repeats that a single last value would hide.
    struct Hover : RightClickDelegate
    {
        QList<qint64> rows;
        void didRightMouseRow(qint64 row) override { rows << row; }
    } hover;
    Client client({2});
    BranchList list;
    show(list, client);
    list.setRightDelegate(&hover);
    EXPECT_EQ(list.cutRow(), -1);
    const int y = list.rectOfRow(1).center().y();
    move(list, {20, y});
    // Row 1 is 32 high, so two pixels below its centre is still the same row and adds no second
    // report.
    move(list, {40, y + 2});
    move(list, {20, 380}); // below the last row
    // Over row 0 by height, but far to the right. This still counts as no row, and as -1 was
    // reported just before, nothing is added.
    move(list, {230, list.rectOfRow(0).center().y()});
    EXPECT_EQ(hover.rows, QList<qint64>({1, -1}));
    EXPECT_EQ(list.cutRow(), -1);
    list.setRightDelegate(nullptr);
}

TEST_F(BranchListTest, RowFramesBadgesAndIcons)
{
    // The frame moves left by 18 but not past 6, and a frame already left of 6 stays. The width
    // grows by the distance moved, which keeps the right edge in place: x 10 goes to 6 and the
    // width from 100 to 104.
    const struct
    {
        int x, expectedX, widening;
    } shifts[] = {{30, 12, 18}, {24, 6, 18}, {10, 6, 4}, {5, 5, 0}};
    for (const auto& s : shifts) {
        const QRect shifted = BranchList::shiftedFrame(QRect(s.x, 3, 100, 20));
        EXPECT_EQ(shifted, QRect(s.expectedX, 3, 100 + s.widening, 20)) << s.x;
    }

    BranchListBadgeCell cell;
    cell.badgeValue = 7;
    EXPECT_EQ(cell.text(), QStringLiteral("7"));
    cell.badgeValue = 12345;
    // Measured with the cell's own font, so the check holds whatever font the platform supplies;
    // 10 is the room around the digits.
    const int textWidth = QFontMetrics(BranchListBadgeCell::font()).horizontalAdvance("12345");
    EXPECT_EQ(cell.cellSize().width(), textWidth + 10);

    Client client({2});
    client.badges = {{QStringLiteral("成员0-0"), 7}, {QStringLiteral("成员0-1"), 12345}};
    BranchList list;
    show(list, client);
    // A single digit is narrower than the smallest badge, so the width is 22. For 12345 the text
    // width plus 10 is used if that is larger.
    EXPECT_EQ(list.sizeOfBadgeAtRow(1), QSize(22, 14));
    EXPECT_EQ(list.sizeOfBadgeAtRow(2), QSize(std::max(textWidth + 10, 22), 14));
    // A row without a badge gives the default QSize, which is invalid and not zero by zero.
    EXPECT_EQ(list.sizeOfBadgeAtRow(0), QSize());
    // The client itself would answer 0 for this title, so the list has to tell "no badge" apart
    // from a badge of 0.
    EXPECT_EQ(list.badgeValueForItem(list.itemAtRow(0)), BranchList::kNotFound);
    list.setRowHeight(20);
    list.setIconSize(QSize(32, 32));
    // The icon size is limited by the row height of 20; 16 fits and is taken as it is.
    EXPECT_EQ(list.iconSize(), QSize(20, 20));
    list.setIconSize(QSize(16, 16));
    EXPECT_EQ(list.iconSize(), QSize(16, 16));
    save(list, QStringLiteral("branchlist-cells"));
}

TEST_F(BranchListTest, ProxyHandsTheClientItsOwnQuestions)
{
    Client client({2, 1});
    BranchList list;
    show(list, client);
    // Heights are asked of the client with the list.
    ASSERT_FALSE(client.heightAsked.isEmpty());
    // all_of is true for an empty range, so the assertion that heights were asked for at all has
    // to come first.
    EXPECT_TRUE(std::all_of(client.heightAsked.cbegin(), client.heightAsked.cend(),
                            [&](const void* asked) { return asked == &list; }));
    EXPECT_EQ(list.rectOfRow(0).height(), 26);
    EXPECT_EQ(list.rectOfRow(1).height(), 32);
    // Cell-based: the list shows the client's values.
    auto* value = qobject_cast<QLabel*>(list.viewAtRow(1));
    ASSERT_TRUE(value);
    EXPECT_EQ(value->text(), QStringLiteral("成员0-0"));
    EXPECT_FALSE(list.isViewBased());

    // The flag alone changes nothing that is already shown; the reload makes the list ask for
    // views.
    client.viewBased = true;
    list.reloadData();
    EXPECT_TRUE(list.isViewBased());
    auto* cell = qobject_cast<BranchListTableCellView*>(list.viewAtRow(1));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->groMbTextfield->text(), QStringLiteral("成员0-0"));
    // The badge sits at the cell's right edge, centred.
    EXPECT_EQ(cell->badgeView->geometry().right(), cell->width() - 1);
    // The client's badges are empty, so the answer is no, even though the view carries a badge
    // view of its own.
    EXPECT_FALSE(list.itemHasBadge(list.itemAtRow(1)));
    save(list, QStringLiteral("branchlist-views"));

    // A replaced delegate hears nothing more; the new one hears each change once.
    Client other({});
    list.setDelegate(&other);
    client.heard.clear();
    list.selectRowIndexes(IndexSet{1}, false);
    list.selectRowIndexes(IndexSet{2}, false);
    EXPECT_TRUE(client.heard.isEmpty());
    EXPECT_EQ(other.heard, QStringList({QStringLiteral("didChange"), QStringLiteral("didChange")}));
    // other is declared after list and so is destroyed before it; the list has to let go of it
    // first.
    list.setDelegate(nullptr);
}

TEST(BranchListItem, ChildrenAreCopiedInAndOut)
{
    auto root = BranchListItem::itemWithTitle(QStringLiteral("根"), QStringLiteral("root"));
    auto a = BranchListItem::itemWithTitle(QStringLiteral("a"), QString());
    auto b = BranchListItem::itemWithTitle(QStringLiteral("b"), QString());
    QList<BranchListItemPtr> given{a};
    root->setChildren(given);
    // Changes the caller's list after it was handed over; the item must keep its single child.
    given << b;
    EXPECT_EQ(root->children().size(), 1);
    // children() returns a copy, so this appends to a temporary and the item does not change.
    root->children().append(b);
    EXPECT_EQ(root->children().size(), 1);
    // The indexes pair up with the items and apply one after the other: b at 0 turns {a} into {b,
    // a}, then a at 2 goes to the end.
    root->insertChildItems({b, a}, {0, 2});
    EXPECT_EQ(root->children(), (QList<BranchListItemPtr>{b, a, a}));
    // Removes both places where a stands, not just the first.
    root->removeChildItems({a});
    EXPECT_EQ(root->children(), QList<BranchListItemPtr>{b});
    EXPECT_TRUE(root->hasChildren());
}

} // namespace
