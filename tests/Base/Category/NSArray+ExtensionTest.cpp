/*
 * Tests the list helpers: reads that answer out-of-range indexes with nothing, edits that refuse
 * nil values or bad indexes, equality against identity, stack and queue use, reversing and
 * shuffling. The cases pin down return values as well as the list left behind. Several steps in a
 * test build on the list left by earlier ones, so their order matters.
 */
#include "Base/Category/NSArray+Extension.h"

#include <QtCore/QSet>
#include <gtest/gtest.h>

using namespace NSArrayExtension;
using namespace NSMutableArrayExtension;

namespace {

// Equality by id lets two separate objects be equal without being the same object, which the
// pointer tests rely on.
struct Item
{
    int id;
    bool operator==(const Item& other) const { return id == other.id; }
};

using ItemPtr = std::shared_ptr<Item>;

} // namespace

TEST(NSArrayExtension, BoundsSafeReads)
{
    const QList<int> list{1, 2, 3};
    EXPECT_EQ(objectOrNilAtIndex(list, 2), 3);
    EXPECT_EQ(objectOrNilAtIndex(list, 3), std::nullopt);
    EXPECT_EQ(objectOrNilAtIndex(list, -1), std::nullopt);
    EXPECT_EQ(firstObject(list), 1);
    EXPECT_EQ(firstObject(QList<int>{}), std::nullopt);
    EXPECT_EQ(randomObject(QList<int>{}), std::nullopt);
    EXPECT_TRUE(list.contains(*randomObject(list)));
    EXPECT_EQ(reverseedArray(list), (QList<int>{3, 2, 1}));
    EXPECT_EQ(fastestAddToArray(list), list);
}

TEST(NSArrayExtension, NilAndIndexGuardsOnEdits)
{
    QList<ItemPtr> list{std::make_shared<Item>(Item{1})};
    const ItemPtr none;
    EXPECT_FALSE(addObjectIfNotNil(list, none));
    EXPECT_FALSE(replaceObjectOrNilAtIndex(list, 0, none));
    EXPECT_FALSE(replaceObjectOrNilAtIndex(list, 1, std::make_shared<Item>(Item{9})));
    EXPECT_TRUE(replaceObjectOrNilAtIndex(list, 0, std::make_shared<Item>(Item{2})));
    EXPECT_EQ(list.at(0)->id, 2);

    QList<int> ints{1, 2};
    EXPECT_TRUE(insertObjectAtIndexIfNotNil(ints, 3, 2));
    EXPECT_EQ(ints, (QList<int>{1, 2, 3}));
    EXPECT_FALSE(insertObjectAtIndexIfNotNil(ints, 4, 4));
    EXPECT_FALSE(moveObjectAthIndex(ints, 1, 1));
    EXPECT_FALSE(moveObjectAthIndex(ints, 0, 3));
    // The target index applies after removal: taking 1 out of 1, 2, 3 leaves 2, 3, and inserting
    // at 2 gives 2, 3, 1.
    EXPECT_EQ(moveObjectAthIndex(ints, 0, 2), 1);
    EXPECT_EQ(ints, (QList<int>{2, 3, 1}));
    EXPECT_EQ(removeFirstObject(ints), 2);
    EXPECT_EQ(removeFirstObject(ints), 3);
    EXPECT_EQ(removeFirstObject(ints), 1);
    EXPECT_FALSE(removeFirstObject(ints));

    QList<QVariant> variants;
    EXPECT_FALSE(enqueue(variants, QVariant()));
    EXPECT_TRUE(variants.isEmpty());
}

TEST(NSArrayExtension, EqualAndIdenticalElements)
{
    const ItemPtr one = std::make_shared<Item>(Item{1});
    const ItemPtr otherOne = std::make_shared<Item>(Item{1});
    QList<ItemPtr> list{one};
    // Both pointers hold id 1, so the equality check refuses the second; the identity check below
    // accepts it because the object differs.
    EXPECT_FALSE(addNonEqualObjectIfNotNil(list, otherOne));
    EXPECT_FALSE(push(list, otherOne));
    EXPECT_FALSE(addNonIdenticalObjectIfNotNil(list, one));
    EXPECT_TRUE(addNonIdenticalObjectIfNotNil(list, otherOne));
    EXPECT_EQ(list.size(), 2);
    EXPECT_EQ(uniqueArray(list).size(), 1);

    // The first occurrence of each value stays, in the original order.
    EXPECT_EQ(uniqueArray(QList<int>{1, 2, 1, 3, 2}), (QList<int>{1, 2, 3}));
}

TEST(NSArrayExtension, StackAndQueue)
{
    QList<int> list;
    enqueue(list, 1);
    enqueue(list, 2);
    enqueue(list, 3);
    EXPECT_EQ(dequeue(list), 1);
    EXPECT_EQ(dequeue(list), 2);
    push(list, 4);
    // An equal element is already present, so this second push adds nothing.
    push(list, 4);
    EXPECT_EQ(list, (QList<int>{3, 4}));
    EXPECT_EQ(pop(list), 4);
    EXPECT_EQ(pop(list), 3);
    EXPECT_EQ(pop(list), std::nullopt);
}

TEST(NSArrayExtension, ReverseOddAndEven)
{
    // Lengths 0 to 5 cover the empty list, a single element, and longer lists with and without a
    // middle element.
    for (int n = 0; n < 6; ++n) {
        QList<int> list;
        for (int i = 0; i < n; ++i)
            list.append(i);
        QList<int> expected(list.rbegin(), list.rend());
        reverse(list);
        EXPECT_EQ(list, expected) << n;
    }
}

TEST(NSArrayExtension, ShuffleGivesEveryPermutationAlike)
{
    // A fixed seed makes the counts repeatable.
    QRandomGenerator random(42);
    QHash<QList<int>, int> counts;
    const int runs = 6000;
    for (int run = 0; run < runs; ++run)
        ++counts[shuffledArray(QList<int>{0, 1, 2}, &random)];
    ASSERT_EQ(counts.size(), 6);
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        // Each of the 6 orders is expected 1000 times and must land between 850 and 1150.
        EXPECT_GT(it.value(), runs / 6 * 0.85);
        EXPECT_LT(it.value(), runs / 6 * 1.15);
    }

    QList<int> big;
    for (int i = 0; i < 1000; ++i)
        big.append(i);
    QList<int> shuffled = shuffledArray(big, &random);
    EXPECT_NE(shuffled, big);
    // Sorting back to the starting list shows that no element was lost or doubled.
    std::sort(shuffled.begin(), shuffled.end());
    EXPECT_EQ(shuffled, big);

    QList<int> single{7};
    shuffle(single, &random);
    EXPECT_EQ(single, QList<int>{7});
}
