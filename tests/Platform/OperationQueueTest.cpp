/*
 * Checks that the queue never runs more operations at once than its width, keeps submission order
 * at width one, and finishes its work before waitForAll() or the destructor returns. The
 * concurrency tests raise an atomic counter on entry, lower it on exit and keep the highest value
 * seen, reading it only after waitForAll().
 */
#include "Platform/OperationQueue.h"

#include <QtCore/QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <vector>

namespace {

TEST(OperationQueueTest, WidthOneRunsInOrderOneAtATime)
{
    OperationQueue queue(1, QStringLiteral("inbound"));
    EXPECT_EQ(queue.maxConcurrent(), 1);
    EXPECT_EQ(queue.name(), QStringLiteral("inbound"));
    std::vector<int> order;
    std::atomic<int> running{0};
    std::atomic<int> peak{0};
    for (int i = 0; i < 300; ++i) {
        queue.addOperation([&, i] {
            const int now = ++running;
            peak = std::max(peak.load(), now);
            order.push_back(i); // safe only because width 1 allows no overlap
            --running;
        });
    }
    queue.waitForAll();
    ASSERT_EQ(order.size(), 300u);
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(order[i], i);
    EXPECT_EQ(peak.load(), 1);
}

TEST(OperationQueueTest, ConcurrencyReachesButNeverPassesTheLimit)
{
    struct Case
    {
        int width;
        int expectedPeak;
    } cases[] = {{3, 3}, {10, 10}};
    for (const Case& c : cases) {
        OperationQueue queue(c.width);
        std::atomic<int> running{0};
        std::atomic<int> peak{0};
        for (int i = 0; i < c.width * 4; ++i) {
            queue.addOperation([&] {
                const int now = ++running;
                int seen = peak.load();
                // A failed exchange reloads `seen`, so the loop ends once the stored peak is at
                // least `now`; a lower count never overwrites a higher one.
                while (now > seen && !peak.compare_exchange_weak(seen, now)) {
                }
                // The pause keeps operations open long enough to overlap; without it each could
                // end before the next began, and the peak would fall short of the width.
                QThread::msleep(15);
                --running;
            });
        }
        queue.waitForAll();
        EXPECT_EQ(peak.load(), c.expectedPeak) << c.width;
    }
}

TEST(OperationQueueTest, NonPositiveWidthMeansTheMachineDefault)
{
    OperationQueue queue(0);
    EXPECT_GE(queue.maxConcurrent(), 1);
}

TEST(OperationQueueTest, DestructionWaitsForEveryOperation)
{
    std::atomic<int> done{0};
    {
        OperationQueue queue(2);
        for (int i = 0; i < 20; ++i)
            queue.addOperation([&] {
                QThread::msleep(1);
                ++done;
            });
    }
    EXPECT_EQ(done.load(), 20);
}

} // namespace
