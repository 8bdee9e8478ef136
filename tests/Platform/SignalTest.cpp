/*
 * Exercises a subject that passes each sent value to its subscribers, and the handles that end
 * those subscriptions. Plain subscribers run inside sendNext, on the sending thread, so their
 * results are checked without running an event loop. Subscribers on main get their values later
 * from the main thread's event loop, so those tests must pump it before they check what arrived.
 * Callbacks capture locals by reference, so each test finishes its deliveries before it returns.
 */
#include "Platform/Signal.h"

#include "support/TestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>
#include <gtest/gtest.h>
#include <memory>

using TestSupport::waitUntil;

namespace {

TEST(SignalTest, SubscribersGetEveryValueUntilDisposed)
{
    Subject<QString> subject;
    QStringList first;
    QStringList second;
    Disposable a = subject.subscribe([&](const QString& v) { first << v; });
    Disposable b = subject.signal().subscribe([&](const QString& v) { second << v; });
    subject.sendNext(QStringLiteral("一"));
    a.dispose();
    EXPECT_TRUE(a.isDisposed());
    EXPECT_FALSE(b.isDisposed());
    subject.sendNext(QStringLiteral("二"));
    // A second dispose of the same handle must change nothing: the other subscriber still holds
    // both values below.
    a.dispose();

    EXPECT_EQ(first, QStringList{QStringLiteral("一")});
    EXPECT_EQ(second, (QStringList{QStringLiteral("一"), QStringLiteral("二")}));
}

TEST(SignalTest, CopiesOfADisposableShareTheirState)
{
    Subject<int> subject;
    int count = 0;
    Disposable original = subject.subscribe([&](const int&) { ++count; });
    Disposable copy = original;
    copy.dispose();
    EXPECT_TRUE(original.isDisposed());
    subject.sendNext(1);
    EXPECT_EQ(count, 0);
}

TEST(SignalTest, SubscriberMayDisposeItselfWhileReceiving)
{
    Subject<int> subject;
    int count = 0;
    // The callback needs the handle that subscribe has yet to return, so both share a heap slot
    // that is filled by the assignment.
    auto self = std::make_shared<Disposable>();
    *self = subject.subscribe([&, self](const int&) {
        ++count;
        self->dispose();
    });
    subject.sendNext(1);
    subject.sendNext(2);
    EXPECT_EQ(count, 1);
}

TEST(SignalTest, DisposingAfterTheSubjectIsGoneIsHarmless)
{
    Disposable d;
    {
        Subject<int> subject;
        d = subject.subscribe([](const int&) {});
    }
    d.dispose();
    EXPECT_TRUE(d.isDisposed());
}

TEST(SignalTest, SubscribeOnMainDeliversLaterOnTheMainThread)
{
    Subject<int> subject;
    QList<int> got;
    QThread* seen = nullptr;
    Disposable d = subject.subscribeOnMain([&](const int& v) {
        got << v;
        seen = QThread::currentThread();
    });

    QThread* sender = QThread::create([&] {
        for (int i = 0; i < 5; ++i)
            subject.sendNext(i);
    });
    sender->start();
    // Waiting here blocks the main thread without running its event loop, so the five values stay
    // pending. The sixth is then sent from the main thread itself, which must not deliver inline
    // either.
    sender->wait();
    delete sender;
    subject.sendNext(5);
    EXPECT_TRUE(got.isEmpty()) << "never inside sendNext";

    ASSERT_TRUE(waitUntil([&] { return got.size() == 6; }));
    EXPECT_EQ(got, (QList<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(seen, QCoreApplication::instance()->thread());
}

TEST(SignalTest, DisposedBeforeMainDeliveryDropsTheValue)
{
    Subject<int> subject;
    int count = 0;
    Disposable d = subject.subscribeOnMain([&](const int&) { ++count; });
    subject.sendNext(1);
    d.dispose();
    // Without running the loop the count would be zero even if the pending value had survived the
    // dispose.
    TestSupport::pumpFor(30);
    EXPECT_EQ(count, 0);
}

TEST(SignalTest, SendingFromManyThreadsReachesEverySubscriber)
{
    Subject<int> subject;
    // Atomic because the callbacks run on four sending threads at once.
    std::atomic<int> sum{0};
    QList<Disposable> subscriptions;
    for (int s = 0; s < 3; ++s)
        subscriptions << subject.subscribe([&](const int& v) { sum += v; });
    QList<QThread*> threads;
    for (int t = 0; t < 4; ++t) {
        threads << QThread::create([&] {
            for (int i = 0; i < 250; ++i) {
                subject.sendNext(1);
                // Subscribing and disposing meanwhile must not disturb delivery.
                subject.subscribe([](const int&) {}).dispose();
            }
        });
        threads.last()->start();
    }
    for (QThread* t : threads) {
        t->wait();
        delete t;
    }
    // Three subscribers each add 1 for 250 sends from four threads, which makes 3000.
    EXPECT_EQ(sum.load(), 3 * 4 * 250);
}

} // namespace
