/*
 * Checks that blocks queued for a receiver object run later from its event loop and not inside the
 * queuing call. The tests queue work, pump events through TestSupport, then look at counters or
 * flags captured by reference. The receiver ties it together: it picks the thread for
 * performBlock, and cancelling or destroying it drops what is still pending.
 */
#include "Base/Category/NSObject+Extension.h"

#include "support/TestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace NSObjectExtension;

TEST(NSObjectExtension, BlocksRunLaterNeverInsideTheCall)
{
    QObject receiver;
    QList<int> order;
    performBlock(
        &receiver, [&] { order.append(2); }, 0.05);
    performBlock(&receiver, [&] { order.append(1); });
    // No events have been pumped yet, so even the undelayed block must still be waiting. It later
    // overtakes the block queued before it with a 0.05 delay, which gives {1, 2}.
    EXPECT_TRUE(order.isEmpty());
    EXPECT_TRUE(TestSupport::waitUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (QList<int>{1, 2}));
}

TEST(NSObjectExtension, UnperformAllCancelsPendingBlocks)
{
    QObject receiver;
    QObject other;
    int ran = 0;
    int otherRan = 0;
    performBlock(
        &receiver, [&] { ++ran; }, 0.02);
    performBlock(&receiver, [&] { ++ran; });
    performBlock(
        &other, [&] { ++otherRan; }, 0.02);
    unperformAll(&receiver);
    // The other receiver's block has the same 0.02 delay, so its run shows that the cancelled one
    // has had its time too.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return otherRan == 1; }));
    TestSupport::pumpFor(50);
    EXPECT_EQ(ran, 0);

    // Cancelling covers only what was pending; the receiver still accepts new blocks.
    performBlock(&receiver, [&] { ++ran; });
    EXPECT_TRUE(TestSupport::waitUntil([&] { return ran == 1; }));
}

TEST(NSObjectExtension, DestroyedReceiverDropsItsBlocks)
{
    int ran = 0;
    {
        QObject receiver;
        performBlock(
            &receiver, [&] { ++ran; }, 0.01);
    }
    TestSupport::pumpFor(40);
    EXPECT_EQ(ran, 0);
}

TEST(NSObjectExtension, CallFromAnotherThreadRunsOnTheReceiversThread)
{
    QObject receiver;
    std::atomic<bool> onMain{false};
    std::atomic<bool> done{false};
    std::thread caller([&] {
        performBlock(&receiver, [&] {
            onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
            done = true;
        });
    });
    // The join would hang if performBlock waited for the block, since this thread pumps no events
    // before waitUntil.
    caller.join();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return done.load(); }));
    EXPECT_TRUE(onMain);

    std::atomic<bool> background{false};
    performBlockOnBackground(&receiver, [&] {
        background = QThread::currentThread() != QCoreApplication::instance()->thread();
    });
    EXPECT_TRUE(TestSupport::waitUntil([&] { return background.load(); }));
}
