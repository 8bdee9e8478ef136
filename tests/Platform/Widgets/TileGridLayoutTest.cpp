// ctest-label: ui
#include "Platform/Widgets/TileGridLayout.h"

#include <gtest/gtest.h>

namespace {

// Checks the grid arithmetic on plain values: one factory builds a layout from clip size, item
// size, item count and alignment, and tables of cases compare what the layout derives from them.
// Many cases use 80 pixel items in a 500 wide clip, which gives 6 columns with 20 pixels over;
// centring turns those into an inset of 10 on each side.
TileGridLayout grid(double clipW, double clipH, double itemW, double itemH, qint64 count,
                    bool centre = false)
{
    TileGridLayout layout;
    layout.clipSize = {clipW, clipH};
    layout.itemSize = {itemW, itemH};
    layout.numberOfItems = count;
    layout.useCenterAlignment = centre;
    return layout;
}

struct GeometryCase
{
    const char* name;
    TileGridLayout layout;
    qint64 columns;
    qint64 rows;
    double inset;
    double height;
    qint64 probe;
    QRectF probeRect;
};

TEST(TileGridLayout, ColumnsInsetRowsAndCellsFollowTheClipAndTheItems)
{
    // The inset is half of what the columns leave over, and 0 when an item is wider than the clip.
    // It counts at the top and the bottom of the height: 4 × 80 + 2 × 10 = 340. An empty grid
    // keeps both insets and still has a rectangle for index 0.
    const GeometryCase cases[] = {
        {"centred 500/80", grid(500, 300, 80, 80, 20, true), 6, 4, 10, 340, 0, {10, 10, 80, 80}},
        {"centred second row",
         grid(500, 300, 80, 80, 20, true),
         6,
         4,
         10,
         340,
         7,
         {90, 90, 80, 80}},
        {"not centred", grid(500, 300, 80, 80, 20), 6, 4, 0, 320, 7, {80, 80, 80, 80}},
        {"narrower than an item",
         grid(50, 300, 80, 80, 3, true),
         1,
         3,
         0,
         240,
         2,
         {0, 160, 80, 80}},
        {"no items", grid(500, 300, 80, 80, 0, true), 6, 0, 10, 20, 0, {10, 10, 80, 80}},
        {"default item size",
         grid(700, 500, 310, 225, 5, true),
         2,
         3,
         40,
         755,
         3,
         {350, 265, 310, 225}},
        {"exact fit", grid(480, 300, 80, 80, 12, true), 6, 2, 0, 160, 11, {400, 80, 80, 80}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.layout.columns(), c.columns);
        EXPECT_EQ(c.layout.allOverRows(), c.rows);
        EXPECT_DOUBLE_EQ(c.layout.contentInset(), c.inset);
        EXPECT_DOUBLE_EQ(c.layout.contentHeight(), c.height);
        EXPECT_EQ(c.layout.rectForItemAtIndex(c.probe), c.probeRect);
    }
}

TEST(TileGridLayout, VisibleRangeIsTheRowsInSightPlusOneSpareRow)
{
    struct Case
    {
        const char* name;
        TileGridLayout layout;
        double clipTop;
        TileGridLayout::Range range;
    };
    // 6 columns of 80, 4 rows in a 300 high clip: 4 × 6 + 6 items.
    const Case cases[] = {
        {"top", grid(500, 300, 80, 80, 1000), 0, {0, 30}},
        {"exactly one item down", grid(500, 300, 80, 80, 1000), 80, {0, 30}},
        {"a little further", grid(500, 300, 80, 80, 1000), 80.5, {6, 30}},
        {"far down", grid(500, 300, 80, 80, 1000), 8000, {594, 30}},
        {"near the end", grid(500, 300, 80, 80, 1000), 13100, {978, 22}},
        {"fewer items than fit", grid(500, 300, 80, 80, 7), 0, {0, 7}},
        {"none", grid(500, 300, 80, 80, 0), 0, {0, 0}},
        {"100,000 items", grid(500, 300, 80, 80, 100000), 800000, {59994, 30}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.layout.visibleItemRange(c.clipTop), c.range);
    }
}

TEST(TileGridLayout, PointsMapToIndexesAndIndexesToColumnsAndRows)
{
    const TileGridLayout layout = grid(500, 300, 80, 80, 20, true);
    struct Case
    {
        QPointF point;
        qint64 index;
    };
    // The inset is taken off before whole cells are counted: (250, 170) lies in column 3 of row 2,
    // both from zero, so its index is 2 × 6 + 3 = 15. An edge between two cells belongs to the
    // later one.
    const Case cases[] = {
        {{10, 10}, 0},
        {{89.9, 10}, 0},
        {{90, 10}, 1},
        {{489, 89}, 5},
        {{489, 90}, 11},
        {{490, 10}, 5},                        // on the right edge of the last column
        {{491, 10}, TileGridLayout::NotFound}, // right of the last column
        {{250, 170}, 15},
        {{170, 170}, 14},
        {{90, 330}, TileGridLayout::NotFound}, // row 4 would hold index 19 onwards: past the end
        {{5, 50}, TileGridLayout::NotFound},   // in the left inset
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.point.x() << "," << c.point.y());
        EXPECT_EQ(layout.indexForItemAtLocation(c.point), c.index);
    }
    // Columns and rows count from 1 while indexes count from 0: 19 is 3 × 6 + 1, hence column 2 of
    // row 4.
    EXPECT_EQ(layout.locationForItemAtIndex(0), (TileGridLayout::Location{1, 1}));
    EXPECT_EQ(layout.locationForItemAtIndex(5), (TileGridLayout::Location{6, 1}));
    EXPECT_EQ(layout.locationForItemAtIndex(6), (TileGridLayout::Location{1, 2}));
    EXPECT_EQ(layout.locationForItemAtIndex(19), (TileGridLayout::Location{2, 4}));
}

TEST(TileGridLayout, TheSelectionBandStaysInsideTheClipAndLeftOfTheLastColumnsEdge)
{
    // 6 columns of 80 without inset: the grid is 480 wide.
    const TileGridLayout layout = grid(500, 300, 80, 80, 100);
    const QRectF clip(0, 100, 500, 300);
    struct Case
    {
        const char* name;
        QPointF initial;
        QPointF pointer;
        QRectF frame;
    };
    // The pointer is held inside the clip, y 100 to 400, and at x 479, one short of the grid's
    // width. Half pixels round up here: 10.5 becomes 11, which leaves a width of 89.
    const Case cases[] = {
        {"down and right", {10, 120}, {100, 200}, {10, 120, 90, 80}},
        {"up and left", {100, 200}, {10.5, 150.5}, {11, 151, 89, 49}},
        {"past the last column", {400, 120}, {495, 150}, {400, 120, 79, 30}},
        {"below the clip", {10, 350}, {20, 450}, {10, 350, 10, 50}},
        {"above the clip", {10, 150}, {20, 50}, {10, 100, 10, 50}},
        {"no width", {10, 120}, {10, 200}, {10, 120, 0, 80}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(layout.selectionFrame(c.initial, c.pointer, clip), c.frame);
    }
    // This lookup returns an index even for places beyond the last item. The point (81, 161) gives
    // 2 × 6 + 1 = 13.
    EXPECT_EQ(layout.boundIndexForItemAtLocation({0, 0}), 0);
    EXPECT_EQ(layout.boundIndexForItemAtLocation({479, 79}), 5);
    EXPECT_EQ(layout.boundIndexForItemAtLocation({480, 79}), 5); // the right edge, not row 2
    EXPECT_EQ(layout.boundIndexForItemAtLocation({81, 161}), 13);
    EXPECT_EQ(layout.boundIndexForItemAtLocation({81, 80000}), 6001); // not limited by the count
}

} // namespace
