/*
 * Exercises serial, main and global queues through async, sync and after, recording order, thread
 * and isCurrent from inside the posted blocks. The blocks write to locals captured by reference,
 * so a test has to wait for them, by sync, by destroying the queue or by waitUntil, before it
 * reads the results or lets the locals go. Work for the main queue runs on the thread that runs
 * the tests, which therefore has to keep waiting in waitUntil rather than block. Sync onto the
 * queue already running depends on the build: with NDEBUG it logs an error and runs the block
 * directly, otherwise the process aborts.
 */
#include "Platform/DispatchQueue.h"

#include "Platform/Log.h"
#include "support/TestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QObject>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <latch>
#include <mutex>
#include <unistd.h>
#include <vector>

using TestSupport::waitUntil;

namespace {

// Asks the application object for its thread, so an application must exist when this is called.
QThread* mainThread()
{
    return QCoreApplication::instance()->thread();
}

TEST(DispatchQueueTest, SerialQueueRunsInOrderOnItsOwnThread)
{
    DispatchQueue queue(QStringLiteral("com.test.serial"));
    EXPECT_EQ(queue.label(), QStringLiteral("com.test.serial"));
    EXPECT_FALSE(queue.isCurrent());

    // Guards order and seen, which the blocks write on the queue's thread and the test reads on
    // its own.
    std::mutex mutex;
    std::vector<int> order;
    std::atomic<bool> wrongThread{false};
    std::atomic<bool> notCurrent{false};
    QThread* seen = nullptr;
    for (int i = 0; i < 500; ++i) {
        // The index is captured by value because the loop has moved on by the time a block runs.
        queue.async([&, i] {
            if (QThread::currentThread() == mainThread())
                wrongThread = true;
            if (!queue.isCurrent())
                notCurrent = true;
            std::lock_guard lock(mutex);
            if (!seen)
                seen = QThread::currentThread();
            else if (seen != QThread::currentThread())
                wrongThread = true;
            order.push_back(i);
        });
    }
    // An empty sync serves as a barrier: it returns only after the 500 blocks queued before it, so
    // order is complete when it is read.
    queue.sync([] {});
    std::lock_guard lock(mutex);
    ASSERT_EQ(order.size(), 500u);
    for (int i = 0; i < 500; ++i)
        ASSERT_EQ(order[i], i);
    EXPECT_FALSE(wrongThread);
    EXPECT_FALSE(notCurrent);
    EXPECT_EQ(queue.context()->thread(), seen);
}

TEST(DispatchQueueTest, SyncWaitsForTheWorkAndForWhatCameBefore)
{
    DispatchQueue queue(QStringLiteral("sync"));
    int value = 0;
    queue.async([&] {
        QThread::msleep(20);
        value = 1;
    });
    // The sleep makes it likely that this call arrives while the first block is still running. In
    // order the result is 1 * 10 = 10; if sync overtook the block, 0 * 10 followed by the
    // assignment would leave 1.
    queue.sync([&] { value *= 10; });
    EXPECT_EQ(value, 10);
}

TEST(DispatchQueueTest, SyncBetweenTwoQueuesDoesNotDeadlock)
{
    DispatchQueue a(QStringLiteral("a"));
    DispatchQueue b(QStringLiteral("b"));
    bool ranOnB = false;
    // Queue a is still busy with the outer block while the inner one runs, yet only b may count as
    // current there.
    a.sync([&] { b.sync([&] { ranOnB = b.isCurrent() && !a.isCurrent(); }); });
    EXPECT_TRUE(ranOnB);
}

TEST(DispatchQueueTest, DestructionRunsQueuedWorkFirst)
{
    std::atomic<int> done{0};
    {
        // The inner scope destroys the queue, and the count is read straight afterwards without a
        // wait, so the destructor itself has to finish all 50 blocks.
        DispatchQueue queue(QStringLiteral("short-lived"));
        for (int i = 0; i < 50; ++i)
            queue.async([&] { ++done; });
    }
    EXPECT_EQ(done.load(), 50);
}

TEST(DispatchQueueTest, MainQueueRunsLaterOnTheMainThread)
{
    DispatchQueue& main = DispatchQueue::main();
    EXPECT_TRUE(main.isCurrent());
    EXPECT_EQ(main.context()->thread(), mainThread());

    bool ran = false;
    // A plain bool is enough here, because the block runs on this same thread during waitUntil.
    main.async([&] { ran = true; });
    EXPECT_FALSE(ran) << "must not run inside the call";
    EXPECT_TRUE(waitUntil([&] { return ran; }));

    DispatchQueue worker(QStringLiteral("worker"));
    std::atomic<bool> onMain{false};
    worker.async([&] {
        DispatchQueue::main().async([&] {
            onMain = QThread::currentThread() == mainThread() && DispatchQueue::main().isCurrent();
        });
    });
    EXPECT_TRUE(waitUntil([&] { return onMain.load(); }));
}

TEST(DispatchQueueTest, SyncOntoMainFromAWorker)
{
    DispatchQueue worker(QStringLiteral("worker"));
    std::atomic<bool> ranOnMain{false};
    std::atomic<bool> returned{false};
    // The worker stays blocked in sync until the main thread serves the block. Waiting for the
    // worker with a blocking call here would leave both threads stuck.
    worker.async([&] {
        DispatchQueue::main().sync([&] { ranOnMain = QThread::currentThread() == mainThread(); });
        returned = true;
    });
    EXPECT_TRUE(waitUntil([&] { return returned.load(); }));
    EXPECT_TRUE(ranOnMain);
}

TEST(DispatchQueueTest, AfterWaitsAtLeastTheDelay)
{
    struct Case
    {
        DispatchQueue* queue;
        int ms;
    };
    DispatchQueue serial(QStringLiteral("timers"));
    const Case cases[] = {{&serial, 60},
                          {&DispatchQueue::main(), 60},
                          {&DispatchQueue::global(), 60},
                          {&serial, 0},
                          {&serial, -5}};
    for (const Case& c : cases) {
        QElapsedTimer clock;
        clock.start();
        // Minus one means not fired yet, since 0 is a possible elapsed time for the cases without
        // a delay.
        std::atomic<qint64> firedAt{-1};
        std::atomic<bool> current{false};
        c.queue->after(c.ms, [&] {
            // Stored before firedAt, because the test stops waiting as soon as firedAt is set and
            // then reads this flag.
            current = c.queue->isCurrent();
            firedAt = clock.elapsed();
        });
        ASSERT_TRUE(waitUntil([&] { return firedAt.load() >= 0; }))
            << c.queue->label().toStdString();
        // A negative delay counts as 0, and one millisecond of slack allows for rounding to whole
        // milliseconds: 60 requires at least 59, while 0 and -5 both give a bound of -1.
        EXPECT_GE(firedAt.load(), qMax(0, c.ms) - 1) << c.queue->label().toStdString();
        EXPECT_TRUE(current) << c.queue->label().toStdString();
    }
}

TEST(DispatchQueueTest, ContextHostsTimersOnTheQueueThread)
{
    DispatchQueue queue(QStringLiteral("ctx"));
    std::atomic<QThread*> timerThread{nullptr};
    queue.async([&] {
        // Created inside the block because a QObject must live in the thread of its parent and a
        // timer must be started from its own thread.
        auto* timer = new QTimer(queue.context());
        timer->setSingleShot(true);
        // The timeout comes after the block has returned, so the queue's thread has to process
        // events between blocks. The pointer is captured by value because the local variable is
        // gone by then.
        QObject::connect(timer, &QTimer::timeout, timer, [&, timer] {
            timerThread = QThread::currentThread();
            timer->deleteLater();
        });
        timer->start(1);
    });
    ASSERT_TRUE(waitUntil([&] { return timerThread.load() != nullptr; }));
    EXPECT_EQ(timerThread.load(), queue.context()->thread());
    EXPECT_NE(timerThread.load(), mainThread());
}

TEST(DispatchQueueTest, GlobalQueueRunsWorkConcurrently)
{
    // Three blocks that each wait for the others can only finish when they run at the same time.
    std::latch together(3);
    std::atomic<int> finished{0};
    std::atomic<int> current{0};
    for (int i = 0; i < 3; ++i) {
        DispatchQueue::global().async([&] {
            together.arrive_and_wait();
            if (DispatchQueue::global().isCurrent())
                ++current;
            // Counted last, so that once three blocks have finished, current has its final value.
            ++finished;
        });
    }
    EXPECT_TRUE(waitUntil([&] { return finished.load() == 3; }));
    EXPECT_EQ(current.load(), 3);
    EXPECT_FALSE(DispatchQueue::global().isCurrent());

    // Nested sync on a concurrent queue cannot deadlock, so it simply runs.
    std::atomic<bool> nested{false};
    DispatchQueue::global().sync([&] { DispatchQueue::global().sync([&] { nested = true; }); });
    EXPECT_TRUE(nested);
}

#ifdef NDEBUG
TEST(DispatchQueueTest, SyncOntoTheCurrentQueueLogsAndRunsDirectly)
{
    QStringList errors;
    // The sink refers to the local list, so the previous sink must be put back before this test
    // returns.
    Log::Sink previous = Log::setSink([&](LogLevel level, const QString& line) {
        if (level == LogLevel::Error)
            errors.append(line);
    });
    DispatchQueue queue(QStringLiteral("reentrant"));
    bool inner = false;
    // The inner sync logs from the queue's thread, but the outer sync waits for it, so the list is
    // not touched from two threads at once.
    queue.sync([&] { queue.sync([&] { inner = true; }); });
    bool onMain = false;
    DispatchQueue::main().sync([&] { onMain = true; });
    Log::setSink(previous);

    EXPECT_TRUE(inner);
    EXPECT_TRUE(onMain);
    ASSERT_EQ(errors.size(), 2);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("reentrant")));
    EXPECT_TRUE(errors[1].contains(QStringLiteral("main")));
}
#else
TEST(DispatchQueueDeathTest, SyncOntoTheCurrentQueueAborts)
{
    // This style starts the child by running the test program afresh instead of going on from a
    // bare fork, which matters where threads are in use.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            DispatchQueue queue(QStringLiteral("reentrant"));
            queue.sync([&] { queue.sync([] {}); });
        },
        "would deadlock");
    // The test already runs on the main thread, so a single sync is re-entrant here, where the
    // serial queue needs two nested ones.
    EXPECT_DEATH(DispatchQueue::main().sync([] {}), "would deadlock");
}
#endif

// A function-local static that owns a queue is destroyed after main returned: a sync it makes
// then can no longer be served and must not wait for ever.
TEST(DispatchQueueDeathTest, SyncAfterTheApplicationEndedReturnsUnrun)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The queue is left on the heap so that its destructor plays no part. If sync hangs, the alarm
    // kills the child by a signal, which fails the exit code check instead of stalling the whole
    // run. Leaving through _Exit skips static destructors and the normal end of main, where the
    // application would be destroyed a second time.
    EXPECT_EXIT(
        {
            auto* queue = new DispatchQueue(QStringLiteral("late"));
            // The child never returns to main, whose application this ends.
            QCoreApplication::instance()->~QCoreApplication();
            alarm(10);
            bool ran = false;
            queue->sync([&] { ran = true; });
            std::fputs(ran ? "ran\n" : "returned unrun\n", stderr);
            std::_Exit(ran ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "returned unrun");
}

} // namespace
