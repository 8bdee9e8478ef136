// ctest-label: ui
#include "Platform/Widgets/TileGrid.h"
#include "Platform/NotificationCenter.h"

#include <QtCore/QAbstractAnimation>
#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>
#include <gtest/gtest.h>

namespace {

// Runs a real TileGrid against a counting data source that is also its delegate, and reads the
// results from the item widgets, the selection and a log of delegate calls. Items may arrive from
// the event loop after a reload or an insertion, so tests pump events until they are there and
// then push the animations to their end instead of waiting. The fixture aims at a viewport of 500
// by 300 with 80 pixel items, which gives 6 columns, an inset of 10 and 30 items at a time. Tests
// that insert or remove change the source's count before they tell the grid.
class Items : public TileGridDataSource, public TileGridDelegate
{
public:
    explicit Items(qint64 count) : count(count) {}

    qint64 gridViewNumberOfItemsInSection(TileGrid*, qint64) override { return count; }
    TileGridItemBase* gridViewItemAtIndex(TileGrid* grid, qint64 index, qint64) override
    {
        ++fetched;
        // The pool is asked first and a widget is built only when it has none to give. So fetched
        // counts requests, made counts widgets, and the gap between them is the reuse.
        TileGridItemBase* item =
            grid->dequeueReusableItemWithIdentifier(TileGridItemBase::DefaultReuseIdentifier);
        if (!item) {
            item = new TileGridItemBase;
            ++made;
        }
        // Set on recycled items too, which still hold their former index. Tests compare it with
        // the item's own index to see that the data belongs to the cell.
        item->setRepresentedObject(index);
        return item;
    }
    void gridViewDidSelectItemAtIndex(TileGrid*, qint64 index, qint64) override
    {
        events.push_back("select " + std::to_string(index));
    }
    void gridViewDidDeselectItemAtIndex(TileGrid*, qint64 index, qint64) override
    {
        events.push_back("deselect " + std::to_string(index));
    }
    void gridViewDidClickItemAtIndex(TileGrid*, qint64 index, qint64) override
    {
        events.push_back("click " + std::to_string(index));
    }
    void gridViewDidDoubleClickItemAtIndex(TileGrid*, qint64 index, qint64) override
    {
        events.push_back("double " + std::to_string(index));
    }
    void gridViewDidDeselectAllItems(TileGrid*) override { events.push_back("deselect all"); }

    qint64 count;
    int fetched = 0;
    int made = 0;
    // Delegate calls in the order they came, so that one comparison covers the kind of call, the
    // index and the sequence.
    std::vector<std::string> events;
};

// Gives up after 5 seconds and returns the condition's state at that moment, so a result from the
// last round still counts. The condition runs at least twice and should have no side effects.
template <typename Condition> bool pumpUntil(Condition condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return condition();
}

// Runs every animation the grid started to its end, as if its time had passed.
void finishAnimations(TileGrid& grid)
{
    // Setting the time to the end completes each animation at once, without real waiting. Objects
    // that were handed to deleteLater go only with the DeferredDelete events sent afterwards.
    for (auto* animation : grid.findChildren<QAbstractAnimation*>(Qt::FindDirectChildrenOnly))
        animation->setCurrentTime(animation->totalDuration());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

struct GridFixture : testing::Test
{
    void open(qint64 count, QSize size = {500, 300})
    {
        items = std::make_unique<Items>(count);
        grid = std::make_unique<TileGrid>();
        grid->setFrameShape(QFrame::NoFrame);
        grid->setItemSize({80, 80});
        grid->setUseCenterAlignment(true);
        grid->setDataSource(items.get());
        grid->setDelegate(items.get());
        // Room for the vertical scroll bar is added so that the full 500 pixels remain for items.
        // Otherwise the column count and the inset would depend on how wide the style draws the
        // bar.
        grid->resize(size + QSize(grid->verticalScrollBar()->sizeHint().width(), 0));
        grid->show();
        grid->reloadData();
        // With a count of 0 there is nothing to wait for and the condition holds at once. A failed
        // ASSERT leaves only this method; the calling test goes on.
        ASSERT_TRUE(pumpUntil([&] { return grid->numberOfVisibleItems() > 0 || count == 0; }));
        finishAnimations(*grid);
    }
    qint64 indexOf(TileGridItemBase* item) { return item->representedObject().toLongLong(); }

    // Declared before the grid and therefore destroyed after it, because the grid is given a plain
    // pointer to this object as source and delegate.
    std::unique_ptr<Items> items;
    std::unique_ptr<TileGrid> grid;
};

TEST_F(GridFixture, OnlyTheItemsInSightOfAHundredThousandAreWidgets)
{
    open(100000);
    const qint64 columns = grid->columnsInGridView();
    // One spare row is kept beyond the rows in sight: 6 × 4 + 6 = 30 items.
    const qint64 inSight = columns * grid->visibleRowsInGridView() + columns;
    EXPECT_EQ(grid->numberOfVisibleItems(), inSight);
    EXPECT_EQ(items->made, inSight);
    // The integer division rounds up: 100005 / 6 gives 16667 rows, the last of them holding only 4
    // items.
    EXPECT_DOUBLE_EQ(grid->contentHeight(), 2 * 10 + 80.0 * ((100000 + columns - 1) / columns));

    // Scrolling far and back makes no new widgets once the pool holds a screenful.
    for (double offset : {80.5, 4000.0, 800000.0, grid->contentHeight(), 0.0})
        grid->scrollToOffset(offset);
    const int madeAfterWarmUp = items->made;
    for (int step = 0; step < 50; ++step)
        grid->scrollToOffset(step * 37.0);
    EXPECT_EQ(items->made, madeAfterWarmUp);
    EXPECT_LE(madeAfterWarmUp, 2 * inSight);
    EXPECT_EQ(grid->numberOfVisibleItems(), inSight);
    EXPECT_LE(grid->viewport()->findChildren<TileGridItemBase*>().size(), 2 * inSight);

    grid->scrollToOffset(800000);
    const auto range = grid->visibleItemRange();
    EXPECT_GT(range.location, 50000);
    for (qint64 index = range.location; index < range.location + range.length; ++index) {
        TileGridItemBase* item = grid->itemAtIndex(index);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->index(), index);
        EXPECT_EQ(indexOf(item), index);
        EXPECT_EQ(item->gridFrame(), grid->rectForItemAtIndex(index));
        // The grid frame is in content coordinates and the widget's geometry in viewport
        // coordinates, so the offset is subtracted; the cast drops the fraction.
        EXPECT_EQ(item->geometry().top(), int(item->gridFrame().top() - grid->scrollOffset()));
    }
}

TEST_F(GridFixture, AReloadFetchesAnewAndFadesIn)
{
    open(40);
    const int fetched = items->fetched;
    grid->reloadData();
    ASSERT_TRUE(pumpUntil([&] { return items->fetched > fetched; }));
    // Of the 40 items only the 30 in range are fetched. Opacity is read before finishAnimations
    // runs, while the fade is still under way.
    EXPECT_EQ(items->fetched - fetched, 30);
    for (TileGridItemBase* item : grid->visibleAllItems())
        EXPECT_LT(item->opacity(), 1);
    finishAnimations(*grid);
    for (TileGridItemBase* item : grid->visibleAllItems())
        EXPECT_EQ(item->opacity(), 1);
    EXPECT_EQ(grid->dequeueReusableItemWithIdentifier(QStringLiteral("Other")), nullptr);
}

TEST_F(GridFixture, AnEmptyGridFetchesNothing)
{
    open(0);
    EXPECT_EQ(items->fetched, 0);
    EXPECT_DOUBLE_EQ(grid->contentHeight(), 2 * grid->layout().contentInset());
}

TEST_F(GridFixture, SingleSelectionFollowsTheClickAndCommandTakesItBack)
{
    open(40);
    grid->selectItemAtIndex(5, {});
    grid->selectItemAtIndex(2, {});
    EXPECT_EQ(grid->selectedIndexes(), IndexSet({2}));
    EXPECT_FALSE(grid->itemAtIndex(5)->isSelected());
    EXPECT_TRUE(grid->itemAtIndex(2)->isSelected());
    grid->selectItemAtIndex(2, Qt::ControlModifier);
    EXPECT_TRUE(grid->selectedIndexes().isEmpty());
    // Moving a single selection reports the old item as deselected before the new one as selected.
    // The last entry comes from the Control click on the selected item.
    EXPECT_EQ(items->events,
              (std::vector<std::string>{"select 5", "deselect 5", "select 2", "deselect 2"}));
}

TEST_F(GridFixture, MultipleSelectionExtendsWithShiftAndDeselectAllReportsOnlyWhenNeeded)
{
    open(40);
    grid->setAllowsMultipleSelection(true);
    grid->deselectAllItems();
    EXPECT_TRUE(items->events.empty());
    grid->selectItemAtIndex(7, {});
    grid->selectItemAtIndex(3, Qt::ShiftModifier);
    // The range takes a start and a length: Shift from 7 back to 3 covers items 3 to 7, five in
    // all.
    EXPECT_EQ(grid->selectedIndexes(), IndexSet::range(3, 5));
    grid->selectItemAtIndex(10, Qt::ControlModifier);
    EXPECT_EQ(grid->selectedIndexes().count(), 6);
    grid->selectItemAtIndex(1, {});
    EXPECT_EQ(grid->selectedIndexes(), IndexSet({1}));
    EXPECT_FALSE(grid->itemAtIndex(7)->isSelected());
}

TEST_F(GridFixture, ADeselectAllClearsOnlyItsOwnGridsItems)
{
    open(40);
    // This item belongs to no grid. It would lose its state if deselecting reached items outside
    // the grid that was asked.
    TileGridItemBase other;
    other.setSelected(true);
    grid->setAllowsMultipleSelection(true);
    grid->selectItemAtIndex(4, {});
    grid->deselectAllItems();
    EXPECT_FALSE(grid->itemAtIndex(4)->isSelected());
    EXPECT_TRUE(other.isSelected());
}

TEST_F(GridFixture, ASelectedItemSurvivesScrollingWhileTheOthersAreRecycled)
{
    open(100000);
    grid->selectItemAtIndex(3, {});
    TileGridItemBase* selected = grid->itemAtIndex(3);
    const qint64 inSight = grid->numberOfVisibleItems();
    for (int step = 1; step <= 40; ++step)
        grid->scrollToOffset(step * 500.0);
    EXPECT_EQ(grid->itemAtIndex(3), selected);
    EXPECT_TRUE(selected->isSelected());
    // The extra widget is item 3. It is kept because it is selected, although 40 steps of 500
    // pixels have taken it far out of sight.
    EXPECT_EQ(grid->numberOfVisibleItems(), inSight + 1);
    grid->scrollToOffset(0);
    EXPECT_EQ(grid->selectedIndexes(), IndexSet({3}));
}

TEST_F(GridFixture, SelectingAllMakesNoWidgetsAndItemsFetchedLaterShowIt)
{
    open(100000);
    const int made = items->made;
    grid->selectAllItems();
    // Selecting by index needs no widgets, so the count of made ones stays put. Items take on
    // their selected state when they are fetched, as the jump to 400000 checks.
    EXPECT_EQ(items->made, made);
    EXPECT_EQ(grid->selectedIndexes().count(), 100000);
    EXPECT_TRUE(grid->itemAtIndex(0)->isSelected());
    grid->scrollToOffset(400000);
    const auto range = grid->visibleItemRange();
    EXPECT_TRUE(grid->itemAtIndex(range.location)->isSelected());
    EXPECT_LE(grid->viewport()->findChildren<TileGridItemBase*>().size(), 3 * 30);
}

TEST_F(GridFixture, ASelectionByIndexOutlivesAReload)
{
    open(40);
    grid->selectItemAtIndex(4, {});
    grid->reloadData();
    ASSERT_TRUE(pumpUntil([&] { return grid->itemAtIndex(4) != nullptr; }));
    EXPECT_TRUE(grid->itemAtIndex(4)->isSelected());
    EXPECT_EQ(grid->selectedItems(), QList<TileGridItemBase*>{grid->itemAtIndex(4)});
    // The next click elsewhere deselects the item now at that index.
    grid->selectItemAtIndex(9, {});
    EXPECT_FALSE(grid->itemAtIndex(4)->isSelected());
    EXPECT_EQ(grid->selectedIndexes(), IndexSet({9}));
}

TEST_F(GridFixture, ClicksPairIntoDoubleClicksOnOneItem)
{
    open(40);
    struct Case
    {
        std::vector<qint64> clicks;
        std::vector<std::string> events;
    };
    // Two clicks in a row on one item become a double click that replaces both single ones, and a
    // third adds nothing. A click on another item in between breaks the pair. NotFound gives no
    // event at all.
    const Case cases[] = {
        {{4}, {"click 4"}},
        {{4, 4}, {"double 4"}},
        {{4, 5}, {"click 4", "click 5"}},
        {{4, 4, 4}, {"double 4"}},
        {{4, 4, 5}, {"double 4", "click 5"}},
        {{5, 4, 4}, {"click 5", "double 4"}},
        {{4, 5, 4}, {"click 4", "click 5", "click 4"}},
        {{TileGrid::NotFound}, {}},
    };
    for (const auto& c : cases) {
        items->events.clear();
        grid->handleClicks(c.clicks);
        EXPECT_EQ(items->events, c.events);
    }
}

TEST_F(GridFixture, RemovingAnItemSlidesTheFollowingOnesUpWithoutFetching)
{
    open(10);
    std::vector<TileGridItemBase*> before;
    for (qint64 i = 0; i < 10; ++i)
        before.push_back(grid->itemAtIndex(i));
    const int fetched = items->fetched;
    // The source and the notice have to agree: the source is down to 9 items before the grid hears
    // that index 4 is gone.
    items->count = 9;
    grid->removeItemAtIndexe(IndexSet({4}), true);
    EXPECT_EQ(grid->numberOfItems(), 9);
    EXPECT_EQ(grid->numberOfVisibleItems(), 9);
    for (qint64 i = 4; i < 9; ++i) {
        EXPECT_EQ(grid->itemAtIndex(i), before[size_t(i + 1)]);
        EXPECT_EQ(grid->itemAtIndex(i)->index(), i);
    }
    // The slide starts from the old cell and ends in the new one.
    EXPECT_EQ(grid->itemAtIndex(8)->gridFrame(), grid->rectForItemAtIndex(9));
    // A QPointer becomes null when its object is destroyed, so the later check shows that the
    // removed widget was deleted with the animation's end and not kept for reuse.
    QPointer<TileGridItemBase> removed = before[4];
    finishAnimations(*grid);
    for (qint64 i = 0; i < 9; ++i)
        EXPECT_EQ(grid->itemAtIndex(i)->gridFrame(), grid->rectForItemAtIndex(i));
    EXPECT_TRUE(removed.isNull());
    EXPECT_EQ(items->fetched, fetched);
    EXPECT_EQ(grid->visibleAllItems().size(), 9);

    // Removing the last one renumbers nothing.
    items->count = 8;
    grid->removeItemAtIndexe(IndexSet({8}), false);
    for (qint64 i = 0; i < 8; ++i)
        EXPECT_EQ(grid->itemAtIndex(i)->index(), i);
    EXPECT_EQ(grid->itemAtIndex(8), nullptr);
}

TEST_F(GridFixture, RemovalCarriesTheSelectionToTheItemsNewIndex)
{
    open(10);
    grid->selectItemAtIndex(6, {});
    TileGridItemBase* selected = grid->itemAtIndex(6);
    items->count = 9;
    grid->removeItemAtIndexe(IndexSet({2}), false);
    // The item at 6 moves up to 5, and both the index set and the widget's selection follow it.
    EXPECT_EQ(grid->selectedIndexes(), IndexSet({5}));
    EXPECT_EQ(grid->selectedItems(), QList<TileGridItemBase*>{selected});
}

TEST_F(GridFixture, InsertingMovesTheFollowingItemsAndFetchesTheNewOneFadingIn)
{
    open(10);
    TileGridItemBase* second = grid->itemAtIndex(2);
    const int fetched = items->fetched;
    items->count = 11;
    grid->insertItemAtIndex(2, true);
    // Renumbering is done by the time the call returns, but the new item may still be on its way,
    // hence the wait before index 2 is looked at.
    EXPECT_EQ(grid->itemAtIndex(3), second);
    EXPECT_EQ(second->index(), 3);
    ASSERT_TRUE(pumpUntil([&] { return grid->itemAtIndex(2) != nullptr; }));
    EXPECT_EQ(items->fetched, fetched + 1);
    EXPECT_LT(grid->itemAtIndex(2)->opacity(), 1);
    finishAnimations(*grid);
    EXPECT_EQ(grid->itemAtIndex(2)->opacity(), 1);
    EXPECT_EQ(second->gridFrame(), grid->rectForItemAtIndex(3));
    EXPECT_EQ(grid->numberOfItems(), 11);
}

TEST_F(GridFixture, ReloadingSomeItemsFetchesThemAnew)
{
    open(10);
    QPointer<TileGridItemBase> old = grid->itemAtIndex(3);
    const int fetched = items->fetched;
    grid->reloadItemsAtIndexes(IndexSet({3}), false);
    ASSERT_TRUE(pumpUntil([&] { return grid->itemAtIndex(3) != nullptr; }));
    EXPECT_EQ(items->fetched, fetched + 1);
    // The replaced widget lives until its deferred deletion is delivered. Only then can the null
    // check show that reloading an item discards its old widget.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull());
}

TEST_F(GridFixture, HoverIsReportedAndEscapeAbortsTheSelectionBand)
{
    open(10);
    std::vector<QString> names;
    auto& center = NotificationCenter::defaultCenter();
    const quint64 token =
        center.addObserver(QStringLiteral("TileGridWillHoverItem"), [&](const Notification& note) {
            names.push_back(note.name);
            EXPECT_EQ(note.userInfo.value("gridViewItemIndex").toULongLong(), 3u);
        });
    grid->hoverItemAtIndex(3);
    // The observer holds a reference to the local vector, so it is removed before that vector goes
    // out of scope.
    center.removeObserver(token);
    // Exactly one name also proves that the index check inside the observer has run.
    EXPECT_EQ(names.size(), 1u);
    EXPECT_EQ(grid->lastHoveredIndex(), 3);
    EXPECT_TRUE(grid->itemAtIndex(3)->isHovered());
    grid->unHoverItemAtIndex(3);
    EXPECT_FALSE(grid->itemAtIndex(3)->isHovered());

    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(grid.get(), &escape);
    EXPECT_TRUE(grid->abortSelection());
}

TEST_F(GridFixture, DraggingABandMarksTheItemsItCoversAndNoneWithoutWidth)
{
    open(40);
    QWidget* viewport = grid->viewport();
    // Events go directly to the viewport, so the marks can be read right after each call.
    auto mouse = [&](QEvent::Type type, QPointF at, Qt::MouseButtons held) {
        QMouseEvent event(type, at, viewport->mapToGlobal(at), Qt::LeftButton, held,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &event);
    };
    // Off unless both switches are on.
    mouse(QEvent::MouseButtonPress, {20, 20}, Qt::LeftButton);
    mouse(QEvent::MouseMove, {200, 120}, Qt::LeftButton);
    EXPECT_EQ(grid->selectionFrameView(), nullptr);

    grid->setAllowsMultipleSelection(true);
    grid->setAllowsMultipleSelectionWithDrag(true);
    mouse(QEvent::MouseButtonPress, {20, 20}, Qt::LeftButton);
    mouse(QEvent::MouseMove, {20, 20}, Qt::LeftButton);
    // Straight down from the starting point the band has no width. The frame exists but marks
    // nothing, even though it reaches into the second row.
    mouse(QEvent::MouseMove, {20, 150}, Qt::LeftButton);
    ASSERT_NE(grid->selectionFrameView(), nullptr);
    EXPECT_TRUE(grid->indexesMarkedBySelectionFrame().isEmpty());

    mouse(QEvent::MouseMove, {200, 120}, Qt::LeftButton);
    // Inset 10: the band from (20, 20) to (200, 120) covers columns 1 to 3 of rows 1 and 2.
    EXPECT_EQ(grid->indexesMarkedBySelectionFrame(), IndexSet({0, 1, 2, 6, 7, 8}));
    EXPECT_TRUE(grid->itemAtIndex(7)->isSelected());
    EXPECT_TRUE(grid->selectedIndexes().isEmpty()); // the band leaves the selection alone

    // Shrinking the band takes marks back: from (20, 20) to (60, 60) it lies wholly inside item 0,
    // whose cell ends at 90.
    mouse(QEvent::MouseMove, {60, 60}, Qt::LeftButton);
    EXPECT_EQ(grid->indexesMarkedBySelectionFrame(), IndexSet({0}));
    EXPECT_FALSE(grid->itemAtIndex(7)->isSelected());

    // Escape stops the band for good.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(grid.get(), &escape);
    // The same move marked six items earlier. After Escape it changes nothing, and the mark from
    // the last accepted move stays.
    mouse(QEvent::MouseMove, {200, 120}, Qt::LeftButton);
    EXPECT_EQ(grid->indexesMarkedBySelectionFrame(), IndexSet({0}));
}

} // namespace
