// ctest-label: ui
#include "Base/Views/TileGridItem.h"
#include "Base/Tools/AppBundle.h"
#include "Base/Views/AppButton.h"
#include "Base/Views/AppImageView.h"
#include "Platform/Widgets/TileGrid.h"
#include "ViewEvents.h"

#include <QtCore/QAbstractAnimation>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtWidgets/QLabel>
#include <gtest/gtest.h>

namespace {

// Checks grid cells on their own and then inside a scrolling grid of 2000 members: geometry,
// layouts, click routing and reuse. Clicks turns each delegate call into text such as "head 6", so
// comparing one vector covers the kind, the index and the order of the calls. Members creates or
// refills cells and connects them to its Clicks, and MemberGrid puts it behind a real grid. Cells
// appear through the event loop, so after reloadData() the tests pump until some are visible and
// finish the animations before they touch a cell.
struct Clicks : UserDelegate
{
    void clickUserHead(qint64 index) override { events.push_back("head " + std::to_string(index)); }
    void deleteUser(qint64 index) override { events.push_back("delete " + std::to_string(index)); }
    void seleteUser(qint64 index, TileGridItem* item) override
    {
        events.push_back("pick " + std::to_string(index));
        picked = item;
    }
    std::vector<std::string> events;
    TileGridItem* picked = nullptr;
};

// A member grid as the group pages make one: 80 × 80 cells from one shared layout.
class Members : public TileGridDataSource
{
public:
    explicit Members(int count)
    {
        for (int i = 0; i < count; ++i)
            names.push_back(QStringLiteral("成员%1").arg(i));
    }
    // The count is read from names, so a test that removes a member must shorten names before it
    // tells the grid.
    qint64 gridViewNumberOfItemsInSection(TileGrid*, qint64) override { return names.size(); }
    TileGridItemBase* gridViewItemAtIndex(TileGrid* grid, qint64 index, qint64) override
    {
        // Null means no cell is waiting for reuse, and a new one is made. The cast holds because
        // this source makes nothing but TileGridItem under that identifier.
        auto* cell = static_cast<TileGridItem*>(
            grid->dequeueReusableItemWithIdentifier(TileGridItemBase::DefaultReuseIdentifier));
        if (!cell)
            cell = new TileGridItem(layout, TileGridItemBase::DefaultReuseIdentifier);
        // Everything that depends on the member is set on every call, since a reused cell still
        // carries the tag, name and button state of the member it showed before.
        cell->setDelegate(&clicks);
        // The offset keeps the tag apart from the grid index: item 6 gets 1006, so a click that
        // reported the tag would be noticed.
        cell->clickTag = index + 1000;
        cell->setName(names[index]);
        cell->deleteButton()->setVisible(deleting);
        return cell;
    }
    std::shared_ptr<TileGridItemLayout> layout = TileGridItemLayout::defaultLayout();
    QStringList names;
    Clicks clicks;
    bool deleting = false;
};

// Runs the event loop until the condition holds or five seconds have passed. The condition is
// evaluated once more at the end, so a timeout returns false.
template <typename Condition> bool pumpUntil(Condition condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return condition();
}

void finishAnimations(TileGrid& grid)
{
    // Jumping to the total duration ends each animation at once instead of waiting for it in real
    // time. Objects that were then marked with deleteLater() are deleted by the call after the
    // loop.
    for (auto* animation : grid.findChildren<QAbstractAnimation*>(Qt::FindDirectChildrenOnly))
        animation->setCurrentTime(animation->totalDuration());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(TileGridItem, HasItsPartsInTheirPlacesAndItsMarksHidden)
{
    TileGridItem cell;
    EXPECT_EQ(cell.reuseIdentifier(), QStringLiteral("TileGridItem"));
    // A cell has no index until setIndex() gives it one.
    EXPECT_EQ(cell.index(), TileGridItemBase::NotFound);
    EXPECT_EQ(cell.itemImage()->geometry(), QRect(5, 2, 65, 60));
    EXPECT_EQ(cell.deleteButton()->geometry(), QRect(60, 0, 20, 20));
    EXPECT_EQ(cell.seleteButton()->geometry(), QRect(60, 0, 20, 20));
    EXPECT_EQ(cell.nameLabel()->geometry(), QRect(5, 60, 65, 15));
    EXPECT_TRUE(cell.deleteButton()->isHidden());
    EXPECT_TRUE(cell.seleteButton()->isHidden());
    EXPECT_EQ(cell.itemImage()->image(), AppBundle::imageNamed(QStringLiteral("默认头像")));
    // The pictures are looked up by name first, so a missing one is reported by its name and not
    // just as a button without an image.
    for (const char* name : {"删除（普通状态）", "删除（点击状态）", "勾子为空"})
        EXPECT_FALSE(AppBundle::imageNamed(QString::fromUtf8(name)).isNull()) << name;
    EXPECT_FALSE(cell.deleteButton()->image().isNull());
    EXPECT_FALSE(cell.deleteButton()->alternateImage().isNull());
    EXPECT_FALSE(cell.seleteButton()->image().isNull());
    // A new cell has three looks of its own; one made with a layout shares it for all three.
    EXPECT_NE(cell.defaultLayout(), cell.selectionLayout());
    auto layout = TileGridItemLayout::defaultLayout();
    TileGridItem shared(layout, QStringLiteral("TileGridItem"));
    EXPECT_EQ(shared.defaultLayout(), layout);
    EXPECT_EQ(shared.hoverLayout(), layout);
    EXPECT_EQ(shared.selectionLayout(), layout);
    EXPECT_EQ(shared.currentLayout(), layout);
    EXPECT_EQ(layout->selectionRingLineWidth, 3.0);
    EXPECT_EQ(layout->contentInset, 3u);
    EXPECT_EQ(layout->itemBorderRadius, 5u);
}

TEST(TileGridItem, SelectionSwitchesTheLookAndHoverNeverShowsAndReuseResets)
{
    TileGridItem cell;
    cell.setSelectionLayout(TileGridItemLayout::defaultLayout());
    cell.setIndex(4);
    cell.setSelected(true);
    EXPECT_EQ(cell.currentLayout(), cell.selectionLayout());
    // A cell can't be handed out again while it is selected.
    EXPECT_FALSE(cell.isReuseable());
    cell.setSelected(false);
    EXPECT_EQ(cell.currentLayout(), cell.defaultLayout());
    // The request to hover is dropped, so the cell never reports it.
    cell.setHovered(true);
    EXPECT_FALSE(cell.isHovered());
    // Both flags are moved away from their defaults, so the reset has something to undo.
    cell.setSelected(true);
    cell.setSelectable(false);
    cell.prepareForReuse();
    EXPECT_EQ(cell.index(), TileGridItemBase::NotFound);
    EXPECT_FALSE(cell.isSelected());
    EXPECT_TRUE(cell.isSelectable());
}

TEST(TileGridItem, AReplacedAvatarIsDrawnNotTheOneScaledBefore)
{
    TileGridItem cell;
    cell.resize(80, 80);
    AppImageView* avatar = cell.itemImage();
    const QPoint middle = avatar->rect().center();
    // The same view gets three pictures at one size. A scaled copy kept from the first round would
    // still show red in the second.
    for (QColor colour : {QColor(Qt::red), QColor(Qt::blue), QColor(Qt::green)}) {
        QImage picture(200, 200, QImage::Format_ARGB32);
        picture.fill(colour);
        avatar->setImage(picture);
        EXPECT_EQ(avatar->grab().toImage().pixelColor(middle), colour);
    }
    // A new size needs a new scaled copy, and that must come from the latest picture.
    avatar->resize(30, 30);
    EXPECT_EQ(avatar->grab().toImage().pixelColor(QPoint(15, 15)), QColor(Qt::green));
}

TEST(TileGridItem, AClickWithoutDelegateDoesNothing)
{
    TileGridItem cell;
    cell.resize(80, 80);
    ViewEvents::click(cell.itemImage());
    // click() also works on a hidden button, so the handler runs although the delete mark isn't
    // showing. Reaching the end without a crash is the whole check.
    cell.deleteButton()->click();
    SUCCEED();
}

struct MemberGrid : testing::Test
{
    void SetUp() override
    {
        // Without a frame, the viewport gets the full 420 × 260.
        grid.setFrameShape(QFrame::NoFrame);
        grid.setItemSize({80, 80});
        grid.setBackgroundColor(Qt::white);
        grid.setDataSource(&members);
        grid.resize(420, 260);
        grid.show();
        grid.reloadData();
        // A fatal failure in SetUp() keeps the test body from running on an empty grid.
        ASSERT_TRUE(pumpUntil([&] { return grid.numberOfVisibleItems() > 0; }));
        finishAnimations(grid);
    }
    TileGridItem* cell(qint64 index) { return static_cast<TileGridItem*>(grid.itemAtIndex(index)); }

    // Declared before the grid and so destroyed after it: the grid and its cells hold pointers to
    // this source and its Clicks.
    Members members{2000};
    TileGrid grid;
};

TEST_F(MemberGrid, ClicksCarryTheGridIndexEvenAfterARemovalRenumbers)
{
    // The flag is read only when a cell is filled, so it takes effect with the reload.
    members.deleting = true;
    grid.reloadData();
    ASSERT_TRUE(pumpUntil([&] { return grid.numberOfVisibleItems() > 0; }));
    finishAnimations(grid);
    TileGridItem* sixth = cell(6);
    ASSERT_NE(sixth, nullptr);
    ViewEvents::click(sixth->itemImage());
    sixth->deleteButton()->click();
    sixth->seleteButton()->click();
    EXPECT_EQ(members.clicks.events, (std::vector<std::string>{"head 6", "delete 6", "pick 6"}));
    EXPECT_EQ(members.clicks.picked, sixth);

    members.clicks.events.clear();
    // The name goes first, so that the source already counts 1999 when the grid removes its item.
    members.names.removeAt(2);
    grid.removeItemAtIndexe(IndexSet({2}), true);
    finishAnimations(grid);
    // Item 6 becomes item 5 and keeps the same cell object: the grid renumbers cells and doesn't
    // rebuild them.
    EXPECT_EQ(cell(5), sixth);
    sixth->deleteButton()->click();
    EXPECT_EQ(members.clicks.events, (std::vector<std::string>{"delete 5"}));
    EXPECT_EQ(sixth->clickTag, 1006); // the page's own tag is left as it was
}

TEST_F(MemberGrid, ScrollingTwoThousandMembersReusesTheCellsAndShowsTheRightNames)
{
    const qint64 inSight = grid.numberOfVisibleItems();
    // Sixty steps of 211 cover 12660 pixels, about 158 row heights of 80. As 211 is no multiple of
    // 80, rows are cut at changing heights on the way.
    for (int step = 0; step <= 60; ++step)
        grid.scrollToOffset(step * 211.0);
    EXPECT_EQ(grid.numberOfVisibleItems(), inSight);
    // Cells waiting for reuse are counted too, hence twice the visible number; without reuse the
    // count would grow with the distance scrolled.
    EXPECT_LE(grid.viewport()->findChildren<TileGridItem*>().size(), 2 * inSight);
    const auto range = grid.visibleItemRange();
    // A reused cell that kept its old name would differ from the list here.
    for (qint64 index = range.location; index < range.location + range.length; ++index)
        EXPECT_EQ(cell(index)->name(), members.names[index]);

    // Item 1 has to be in view again before its cell is looked up below.
    grid.scrollToOffset(0);
    const QString dir = QStringLiteral(TESSEL_BINARY_DIR) + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    members.deleting = true;
    members.names[1] = QStringLiteral("一个很长很长的名字");
    grid.reloadData();
    ASSERT_TRUE(pumpUntil([&] { return grid.numberOfVisibleItems() > 0; }));
    finishAnimations(grid);
    // 0x2026 is the ellipsis character: the label cuts a name that is too long for it.
    EXPECT_TRUE(cell(1)->nameLabel()->text().endsWith(QChar(0x2026)));
    EXPECT_TRUE(grid.grab().save(dir + QStringLiteral("/TileGridMembers.png")));
}

} // namespace
