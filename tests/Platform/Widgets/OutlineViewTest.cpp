// ctest-label: ui
#include "Platform/Widgets/OutlineView.h"
#include "Platform/Widgets/TableRowView.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <gtest/gtest.h>

namespace {

// Drives an OutlineView over a small in-memory tree and checks which rows, levels, selection and
// cell views result. Tree answers the view's questions as both data source and delegate, and logs
// expansions and collapses as text so the tests can check what was announced. Items wrap the
// shared pointers of the nodes, so a test names a row by wrapping the same node again. Each test
// builds its Tree, passes it to open() and only then expands, selects or clicks. The row heights
// of 30 and 40 are shared knowledge: the click positions are computed from them.
struct Node
{
    QString title;
    std::vector<std::shared_ptr<Node>> children;
    bool group = false;
};
using NodePtr = std::shared_ptr<Node>;

// Both roles read the same nodes, so changing roots after open() changes what the view is told the
// next time it asks.
class Tree : public OutlineViewDataSource, public OutlineViewDelegate
{
public:
    // Groups "部门0".. with `perGroup` members each; member 0 of each group has two members.
    Tree(int groups, int perGroup)
    {
        // Tree(3, 3) makes 3 groups, 9 members and 6 nodes below the first members, 18 in all.
        // Only the top level has the group flag.
        for (int g = 0; g < groups; ++g) {
            auto group = std::make_shared<Node>(Node{QStringLiteral("部门%1").arg(g), {}, true});
            for (int m = 0; m < perGroup; ++m) {
                auto member = std::make_shared<Node>(
                    Node{QStringLiteral("成员%1-%2").arg(g).arg(m), {}, false});
                if (m == 0) {
                    for (int k = 0; k < 2; ++k)
                        member->children.push_back(std::make_shared<Node>(
                            Node{QStringLiteral("小组%1-%2").arg(g).arg(k), {}, false}));
                }
                group->children.push_back(member);
            }
            roots.push_back(group);
        }
    }

    // A null item stands for the invisible root, so the top level and deeper levels take the same
    // path. The result is a reference into the tree and holds only while that node and its list
    // stay unchanged.
    const std::vector<NodePtr>& childrenOf(const OutlineItem& item) const
    {
        return item.isNull() ? roots : item.as<Node>()->children;
    }
    int outlineViewNumberOfChildrenOfItem(OutlineView*, const OutlineItem& item) override
    {
        return int(childrenOf(item).size());
    }
    OutlineItem outlineViewChildOfItem(OutlineView*, int index, const OutlineItem& item) override
    {
        return OutlineItem::of(childrenOf(item)[size_t(index)]);
    }
    bool outlineViewIsItemExpandable(OutlineView*, const OutlineItem& item) override
    {
        // With the trees used here this is true for the groups and for member 0 of each; other
        // nodes are leaves.
        return !item.as<Node>()->children.empty();
    }
    QWidget* outlineViewViewForItem(OutlineView* outline, const OutlineItem& item) override
    {
        const NodePtr node = item.as<Node>();
        // Headers and members use separate identifiers, so a reused header label never turns up as
        // a member cell or the other way round.
        const QString id = node->group ? QStringLiteral("HeaderCell") : QStringLiteral("UserCell");
        // The cast relies on each view stored under these identifiers being a QLabel, as the
        // branch below ensures. A null result stays null and leads to a new label.
        auto* label = static_cast<QLabel*>(outline->makeViewWithIdentifier(id, nullptr));
        if (!label) {
            label = new QLabel;
            TableView::setIdentifier(label, id);
        }
        // Set on both paths, because a reused label still shows the text of its previous row.
        label->setText(node->title);
        return label;
    }
    double outlineViewHeightOfRowByItem(OutlineView*, const OutlineItem& item) override
    {
        // clickAt positions depend on these heights; changing them moves the rows the click test
        // aims at.
        return item.as<Node>()->group ? 30 : 40;
    }
    bool outlineViewIsGroupItem(OutlineView*, const OutlineItem& item) override
    {
        return item.as<Node>()->group;
    }
    bool outlineViewShouldSelectItem(OutlineView*, const OutlineItem& item) override
    {
        return !item.as<Node>()->group;
    }
    bool outlineViewShouldExpandItem(OutlineView*, const OutlineItem& item) override
    {
        return item.as<Node>() != locked;
    }
    void outlineViewItemWillExpand(OutlineView*, const OutlineItem& item) override
    {
        events.append(QStringLiteral("will expand ") + item.as<Node>()->title);
    }
    void outlineViewItemDidExpand(OutlineView*, const OutlineItem& item) override
    {
        events.append(QStringLiteral("did expand ") + item.as<Node>()->title);
    }
    void outlineViewItemDidCollapse(OutlineView*, const OutlineItem& item) override
    {
        events.append(QStringLiteral("did collapse ") + item.as<Node>()->title);
    }

    std::vector<NodePtr> roots;
    // The one node that refuses to expand. It is null by default and then matches no node, so
    // expansion is allowed throughout.
    NodePtr locked;
    QStringList events;
};

class OutlineViewTest : public ::testing::Test
{
protected:
    // The fixed size of 300 by 400 bounds how many rows are in sight. Processing events lets the
    // show and layout take effect before a test clicks or asks for views.
    void open(Tree& tree)
    {
        outline.setDelegate(&tree);
        outline.setDataSource(&tree);
        outline.resize(300, 400);
        outline.show();
        QCoreApplication::processEvents();
    }

    // Reads the rows through the view's own interface, so it shows the flattened order that the
    // view holds, not the one in the tree.
    QStringList titles() const
    {
        QStringList result;
        for (int row = 0; row < outline.numberOfRows(); ++row)
            result.append(outline.itemAtRow(row).as<Node>()->title);
        return result;
    }

    // Sends a press with no release, so whatever the view does must happen on the press. sendEvent
    // delivers it before returning, so tests can check the result on the next line.
    void clickAt(int viewportX, int viewportY)
    {
        const QPointF at(viewportX, viewportY);
        QMouseEvent press(QEvent::MouseButtonPress, at, outline.viewport()->mapToGlobal(at),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(outline.viewport(), &press);
    }

    OutlineView outline;
};

TEST_F(OutlineViewTest, ExpandingAndCollapsingInsertsAndRemovesTheChildRows)
{
    Tree tree(3, 3);
    open(tree);
    EXPECT_EQ(titles(), (QStringList{"部门0", "部门1", "部门2"}));

    outline.expandItem(OutlineItem::of(tree.roots[1]));
    // The three children go in right after their parent at row 1, taking rows 2 to 4 and pushing
    // 部门2 from row 2 to row 5.
    EXPECT_EQ(titles(), (QStringList{"部门0", "部门1", "成员1-0", "成员1-1", "成员1-2", "部门2"}));
    EXPECT_EQ(outline.levelForRow(2), 1);
    EXPECT_EQ(outline.parentForItem(outline.itemAtRow(3)), OutlineItem::of(tree.roots[1]));
    EXPECT_EQ(outline.rowForItem(OutlineItem::of(tree.roots[2])), 5);

    const OutlineItem member = OutlineItem::of(tree.roots[1]->children[0]);
    outline.expandItem(member);
    // The first member brings two nodes of its own: 6 + 2 = 8.
    EXPECT_EQ(outline.numberOfRows(), 8);
    EXPECT_EQ(outline.levelForItem(OutlineItem::of(tree.roots[1]->children[0]->children[1])), 2);

    // The child stays expanded while its parent is closed, and across a reload.
    outline.collapseItem(OutlineItem::of(tree.roots[1]));
    EXPECT_EQ(outline.numberOfRows(), 3);
    EXPECT_TRUE(outline.isItemExpanded(member));
    outline.expandItem(OutlineItem::of(tree.roots[1]));
    EXPECT_EQ(outline.numberOfRows(), 8);
    outline.reloadData();
    EXPECT_EQ(outline.numberOfRows(), 8);

    // With the second argument true the collapse reaches the descendants as well, so the member
    // forgets its open state, unlike after the plain collapse above.
    outline.collapseItem(OutlineItem::of(tree.roots[1]), true);
    EXPECT_FALSE(outline.isItemExpanded(member));
    outline.expandItem(OutlineItem(), true);
    // A null item with true opens the whole tree: 3 groups, 9 members and 6 nodes below them make
    // 18 rows.
    EXPECT_EQ(outline.numberOfRows(), 3 + 3 * 3 + 3 * 2);

    EXPECT_EQ(tree.events.first(), QStringLiteral("will expand 部门1"));
    EXPECT_TRUE(tree.events.contains(QStringLiteral("did collapse 部门1")));
}

TEST_F(OutlineViewTest, ExpandingTheRootOpensEveryTopLevelItemOfAFreshTree)
{
    // The first expansion grows the row list far past its capacity: the items still named by the
    // later expansions must be the right ones.
    Tree tree(3, 40);
    open(tree);
    outline.expandItem(OutlineItem());
    // Without the second argument only the top level opens. The first members stay closed;
    // otherwise there would be 6 more rows than these 123.
    EXPECT_EQ(outline.numberOfRows(), 3 + 3 * 40);
    for (int g = 0; g < 3; ++g) {
        EXPECT_TRUE(outline.isItemExpanded(OutlineItem::of(tree.roots[size_t(g)])));
        EXPECT_TRUE(tree.events.contains(QStringLiteral("did expand 部门%1").arg(g)));
    }
}

TEST_F(OutlineViewTest, SelectionFollowsItsItemAndLeavesWithIt)
{
    Tree tree(3, 3);
    open(tree);
    outline.expandItem(OutlineItem::of(tree.roots[2]));
    const OutlineItem chosen = OutlineItem::of(tree.roots[2]->children[1]);
    // The chosen member is at row 4: three groups, then the second child of the last one.
    outline.selectRowIndexes(IndexSet{outline.rowForItem(chosen)}, false);

    outline.expandItem(OutlineItem::of(tree.roots[0]));
    // Three rows were inserted above, so the selection has to move from row 4 to row 7 to stay on
    // its item.
    EXPECT_EQ(outline.itemAtRow(outline.selectedRow()), chosen);
    outline.collapseItem(OutlineItem::of(tree.roots[0]));
    EXPECT_EQ(outline.itemAtRow(outline.selectedRow()), chosen);

    int changes = 0;
    // Connected only now, so the count covers just the collapse that removes the selected row, and
    // that must be announced exactly once.
    QObject::connect(&outline, &TableView::selectionDidChange, [&] { ++changes; });
    outline.collapseItem(OutlineItem::of(tree.roots[2]));
    EXPECT_EQ(outline.selectedRow(), -1);
    EXPECT_EQ(changes, 1);
}

TEST_F(OutlineViewTest, ARefusedExpansionChangesNothing)
{
    Tree tree(2, 2);
    tree.locked = tree.roots[0];
    open(tree);
    outline.expandItem(OutlineItem::of(tree.roots[0]));
    EXPECT_EQ(outline.numberOfRows(), 2);
    EXPECT_FALSE(outline.isItemExpanded(OutlineItem::of(tree.roots[0])));
    // Not even "will expand" is logged, so the refusal comes before the announcement.
    EXPECT_TRUE(tree.events.isEmpty());
    // Items that have no children and items not shown cannot expand.
    outline.expandItem(OutlineItem::of(tree.roots[1]->children[1]));
    EXPECT_EQ(outline.numberOfRows(), 2);
}

TEST_F(OutlineViewTest, ClickOnTheMarkTogglesAndElsewhereSelects)
{
    Tree tree(2, 3);
    open(tree);
    // The mark sits within the first indentation step, and 15 is the middle of the 30 high group
    // row.
    clickAt(outline.indentationPerLevel() / 2, 15); // the mark of 部门0
    EXPECT_TRUE(outline.isItemExpanded(OutlineItem::of(tree.roots[0])));
    EXPECT_EQ(outline.selectedRow(), -1);

    clickAt(100, 15); // the group row itself is not selectable
    EXPECT_EQ(outline.selectedRow(), -1);
    // The group row covers 0 to 30 and member 0 covers 30 to 70, so 90 is the middle of member 1.
    clickAt(100, 30 + 40 + 20); // 成员0-1
    EXPECT_EQ(outline.itemAtRow(outline.selectedRow()),
              OutlineItem::of(tree.roots[0]->children[1]));

    // Indented cells: level-1 rows start one indentation further right.
    QWidget* view = outline.viewAtRow(1);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->x(), 2 * outline.indentationPerLevel());
    outline.setIndentationPerLevel(20);
    ASSERT_NE(outline.viewAtRow(1), nullptr);
    EXPECT_EQ(outline.viewAtRow(1)->x(), 40);

    // With the indentation now 20, x = 10 is again the middle of the mark, so this click closes
    // the group and leaves two rows.
    clickAt(10, 15);
    EXPECT_EQ(outline.numberOfRows(), 2);
}

TEST_F(OutlineViewTest, AHundredThousandChildrenOpenWithViewsOnlyInSight)
{
    Tree tree(1, 100000);
    open(tree);
    outline.expandItem(OutlineItem::of(tree.roots[0]));
    EXPECT_EQ(outline.numberOfRows(), 100001);
    // A 400 high viewport shows about ten rows of 40, so the limit of 30 leaves some slack yet
    // fails if views are made for rows far out of sight.
    EXPECT_LT(outline.rowsWithViews().second, 30);
    const OutlineItem last = OutlineItem::of(tree.roots[0]->children.back());
    EXPECT_EQ(outline.rowForItem(last), 100000);
    outline.scrollRowToVisible(100000);
    ASSERT_NE(outline.viewAtRow(100000), nullptr);
    // The text is checked as well as the view, since a reused label could still carry another
    // row's title.
    EXPECT_EQ(qobject_cast<QLabel*>(outline.viewAtRow(100000))->text(),
              QStringLiteral("成员0-99999"));
}

TEST_F(OutlineViewTest, RendersForPeopleToLookAt)
{
    Tree tree(3, 3);
    open(tree);
    outline.expandItem(OutlineItem::of(tree.roots[0]));
    outline.expandItem(OutlineItem::of(tree.roots[0]->children[0]));
    outline.expandItem(OutlineItem::of(tree.roots[2]));
    outline.selectRowIndexes(
        IndexSet{outline.rowForItem(OutlineItem::of(tree.roots[0]->children[1]))}, false);
    const QString dir = QStringLiteral(TESSEL_BINARY_DIR "/screenshots");
    // Saving an image does not create missing folders, so the folder has to exist first.
    QDir().mkpath(dir);
    EXPECT_TRUE(outline.grab().toImage().save(dir + QStringLiteral("/OutlineView.png")));
}

} // namespace
