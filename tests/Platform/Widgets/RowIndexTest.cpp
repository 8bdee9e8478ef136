// ctest-label: ui
#include "Platform/Widgets/IndexSet.h"
#include "Platform/Widgets/RowHeightIndex.h"

#include <QtCore/QRandomGenerator>
#include <gtest/gtest.h>
#include <numeric>

namespace {

// Checks every top and a row lookup at each row's first and last pixel against plain sums.
void expectMatchesNaive(const RowHeightIndex& index, const std::vector<int>& heights)
{
    ASSERT_EQ(index.count(), int(heights.size()));
    qint64 top = 0;
    for (int row = 0; row < int(heights.size()); ++row) {
        ASSERT_EQ(index.top(row), top) << "row " << row;
        // A row of height 0 has no pixel of its own, so no lookup can name it. With heights 10, 0,
        // 20 the tops are 0, 10, 10, and rowAt(10) must give row 2, not row 1.
        if (heights[size_t(row)] > 0) {
            ASSERT_EQ(index.rowAt(top), row);
            ASSERT_EQ(index.rowAt(top + heights[size_t(row)] - 1), row);
        }
        top += heights[size_t(row)];
    }
    EXPECT_EQ(index.total(), top);
}

TEST(RowHeightIndexTest, FollowsPlainSumsThroughEveryKindOfChange)
{
    // The fixed seed repeats the same changes on every run, so a failure can be reproduced.
    QRandomGenerator random(19);
    std::vector<int> heights(777);
    for (int& h : heights)
        h = 1 + random.bounded(120);
    RowHeightIndex index;
    index.reset(heights);
    expectMatchesNaive(index, heights);

    // Each step makes the same change to the plain vector and to the index. They are compared only
    // after the last step, so an error in any step has to survive to the end to be seen.
    for (int step = 0; step < 200; ++step) {
        const int op = random.bounded(4);
        const int n = int(heights.size());
        if (op == 0 && n > 0) {
            const int row = random.bounded(n);
            // May be 0, which neither the starting heights nor the inserted ones are; this is how
            // rows without pixels come in.
            heights[size_t(row)] = random.bounded(200);
            index.setHeight(row, heights[size_t(row)]);
        } else if (op == 1) {
            // The bound n + 1 lets `at` equal n, which appends.
            const int at = random.bounded(n + 1);
            std::vector<int> added(size_t(1 + random.bounded(5)), 7 + step);
            heights.insert(heights.begin() + at, added.begin(), added.end());
            index.insert(at, added);
        } else if (op == 2 && n > 5) {
            // `at` is at most n - 6 and `count` at most 5, so the range ends inside the list; n >
            // 5 keeps the bound positive.
            const int at = random.bounded(n - 5);
            const int count = 1 + random.bounded(5);
            heights.erase(heights.begin() + at, heights.begin() + at + count);
            index.remove(at, count);
        } else if (n > 1) {
            // `to` is the row's place once it has been taken out, not a gap in the old list:
            // moving 0 to 2 in 10, 20, 30 gives 20, 30, 10. Erasing before inserting gives the
            // vector the same meaning.
            const int from = random.bounded(n);
            const int to = random.bounded(n);
            const int moved = heights[size_t(from)];
            heights.erase(heights.begin() + from);
            heights.insert(heights.begin() + to, moved);
            index.move(from, to);
        }
    }
    expectMatchesNaive(index, heights);
}

// Moves over rows of one height with a few others among them: the sums are mended in place, and
// a move across a row of another height still shifts every top it passes.
TEST(RowHeightIndexTest, MovesAmongRowsOfOneHeightKeepThePlainSums)
{
    QRandomGenerator random(23);
    std::vector<int> heights(5000, 60);
    for (int i = 0; i < 20; ++i)
        heights[size_t(random.bounded(5000))] = 40 + random.bounded(100);
    RowHeightIndex index;
    index.reset(heights);
    for (int step = 0; step < 60; ++step) {
        const int n = int(heights.size());
        // Steps take turns: a row near the end to a random place, a random row to the top, then
        // both ends random. Long moves across many rows are thus certain to occur.
        const int from = step % 3 == 0 ? n - 1 - step : random.bounded(n);
        const int to = step % 3 == 1 ? 0 : random.bounded(n);
        const int moved = heights[size_t(from)];
        heights.erase(heights.begin() + from);
        heights.insert(heights.begin() + to, moved);
        index.move(from, to);
        // The top of the middle row is the sum of the 2500 heights above it, so it changes only
        // when a move carries different heights across the middle. Bringing a row of 100 up from
        // below pushes a row of 60 down over it, and this top grows by 40. The 0LL makes the sum
        // 64-bit.
        ASSERT_EQ(index.top(n / 2), std::accumulate(heights.begin(), heights.begin() + n / 2, 0LL))
            << "step " << step;
    }
    expectMatchesNaive(index, heights);
}

TEST(RowHeightIndexTest, LookupsOutsideTheRowsClampAndEmptyHasNoRow)
{
    RowHeightIndex index;
    EXPECT_EQ(index.rowAt(0), -1);
    EXPECT_EQ(index.total(), 0);
    index.reset({10, 20, 30});
    EXPECT_EQ(index.rowAt(-5), 0);
    // The heights add up to 60, so the last pixel is 59 and 60 is already past the end.
    EXPECT_EQ(index.rowAt(60), 2);
    EXPECT_EQ(index.rowAt(1000), 2);
    // The row count itself is a valid argument to top() and gives the total.
    EXPECT_EQ(index.top(3), 60);
}

TEST(IndexSetTest, ShiftsKeepNamingTheSameRows)
{
    struct Case
    {
        const char* what;
        IndexSet before;
        std::function<void(IndexSet&)> change;
        IndexSet after;
    };
    // An insert at a selected row pushes that row down, so 5 becomes 6. Removing rows 0 to 2 drops
    // the selected 1 and 2, while 3 becomes 0 and 10 becomes 7. Moving 0 to 3 takes the selection
    // along to 3 and pulls the old 3 up to 2; row 4 lies outside the move and stays.
    const std::vector<Case> cases{
        {"insert before", {2, 5}, [](IndexSet& s) { s.shiftForInsert(0, 3); }, {5, 8}},
        {"insert at a row", {2, 5}, [](IndexSet& s) { s.shiftForInsert(5, 1); }, {2, 6}},
        {"insert after", {2, 5}, [](IndexSet& s) { s.shiftForInsert(6, 4); }, {2, 5}},
        {"remove a selected row", {2, 5, 9}, [](IndexSet& s) { s.shiftForRemove(5, 1); }, {2, 8}},
        {"remove a range", {1, 2, 3, 10}, [](IndexSet& s) { s.shiftForRemove(0, 3); }, {0, 7}},
        {"move down", {0, 3, 4}, [](IndexSet& s) { s.shiftForMove(0, 3); }, {2, 3, 4}},
        {"move up", {1, 5}, [](IndexSet& s) { s.shiftForMove(5, 0); }, {0, 2}},
        {"move in place", {1}, [](IndexSet& s) { s.shiftForMove(1, 1); }, {1}},
    };
    for (const Case& c : cases) {
        IndexSet set = c.before;
        c.change(set);
        EXPECT_EQ(set.indexes(), c.after.indexes()) << c.what;
    }
}

TEST(IndexSetTest, StaysSortedAndUnique)
{
    IndexSet set{5, 1, 5, 3};
    EXPECT_EQ(set.indexes(), (std::vector<int>{1, 3, 5}));
    // The 3 is in both sets and must appear once in the union.
    set.add(IndexSet{0, 3, 9});
    EXPECT_EQ(set.indexes(), (std::vector<int>{0, 1, 3, 5, 9}));
    set.remove(3);
    EXPECT_FALSE(set.contains(3));
    EXPECT_EQ(set.first(), 0);
    EXPECT_EQ(set.last(), 9);
    EXPECT_EQ(IndexSet().first(), -1);
}

} // namespace
