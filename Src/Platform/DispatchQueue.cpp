#include "Platform/DispatchQueue.h"

#include "Platform/Log.h"
#include "Platform/ThreadSetup.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QObject>
#include <QtCore/QThread>
#include <QtCore/QThreadPool>
#include <QtCore/QTimer>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

namespace {

thread_local const DispatchQueue* tRunningConcurrent = nullptr;

// Marks the calling pool thread as running work of a concurrent queue, for isCurrent().
struct ConcurrentScope
{
    const DispatchQueue* previous;
    explicit ConcurrentScope(const DispatchQueue* queue) : previous(tRunningConcurrent)
    {
        tRunningConcurrent = queue;
    }
    ~ConcurrentScope() { tRunningConcurrent = previous; }
};

QThread* startThread(const QString& label)
{
    auto* thread = new QThread;
    thread->setObjectName(label);
    QObject::connect(thread, &QThread::started, thread, &ThreadSetup::enter, Qt::DirectConnection);
    thread->start();
    return thread;
}

} // namespace

struct DispatchQueue::Private
{
    Kind kind = Kind::Serial;
    QString label;
    QThread* thread = nullptr; // the thread of context; owned for serial and concurrent queues
    QObject* context = nullptr;
    QThreadPool* pool = nullptr;
};

DispatchQueue& DispatchQueue::main()
{
    // Never destroyed: work may still be posted while the process ends.
    static DispatchQueue* queue = new DispatchQueue(Kind::Main, QStringLiteral("main"));
    return *queue;
}

DispatchQueue& DispatchQueue::global()
{
    static DispatchQueue* queue = new DispatchQueue(Kind::Concurrent, QStringLiteral("global"));
    return *queue;
}

DispatchQueue::DispatchQueue(const QString& label) : DispatchQueue(Kind::Serial, label) {}

DispatchQueue::DispatchQueue(Kind kind, const QString& label) : d(std::make_unique<Private>())
{
    d->kind = kind;
    d->label = label;
    d->context = new QObject;
    d->context->setObjectName(label);
    if (kind == Kind::Main) {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            qFatal("DispatchQueue::main() needs a QCoreApplication");
        d->thread = app->thread();
    } else {
        // The concurrent queue's thread only hosts its context and timers.
        d->thread = startThread(kind == Kind::Serial ? label : label + QStringLiteral(".timers"));
        if (kind == Kind::Concurrent) {
            d->pool = new QThreadPool;
            d->pool->setObjectName(label);
            d->pool->setMaxThreadCount(qMax(4, QThread::idealThreadCount()));
        }
    }
    d->context->moveToThread(d->thread);
}

DispatchQueue::~DispatchQueue()
{
    if (d->kind == Kind::Main)
        return;
    if (d->pool) {
        d->pool->waitForDone();
        delete d->pool;
    }
    QThread* thread = d->thread;
    QObject* context = d->context;
    if (!QCoreApplication::instance()) {
        // A queue that outlives the application (a function-local static at exit) can no longer
        // have events delivered; stop its loop directly instead of waiting for a posted quit.
        thread->quit();
        if (!thread->wait(2000))
            TLOG_WARN(QStringLiteral("queue %1 did not stop at exit").arg(d->label));
        return;
    }
    // Quit through the queue so that work queued before still runs.
    QMetaObject::invokeMethod(
        context,
        [context, thread] {
            delete context;
            thread->quit();
        },
        Qt::QueuedConnection);
    if (QThread::currentThread() == thread) {
        TLOG_ERROR(QStringLiteral("queue %1 destroyed from its own thread").arg(d->label));
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        return;
    }
    thread->wait();
    delete thread;
}

void DispatchQueue::async(std::function<void()> work)
{
    if (!work)
        return;
    if (d->kind == Kind::Concurrent) {
        d->pool->start([this, work = std::move(work)] {
            ThreadSetup::enter();
            ConcurrentScope scope(this);
            work();
        });
        return;
    }
    QMetaObject::invokeMethod(d->context, std::move(work), Qt::QueuedConnection);
}

void DispatchQueue::sync(const std::function<void()>& work)
{
    if (!work)
        return;
    if (isCurrent()) {
        if (d->kind == Kind::Concurrent) {
            // Cannot deadlock: another pool thread would run it just the same.
            work();
            return;
        }
#ifndef NDEBUG
        TLOG_ERROR(QStringLiteral("sync onto the current queue %1 would deadlock").arg(d->label));
        std::abort();
#else
        TLOG_ERROR(QStringLiteral("sync onto the current queue %1 would deadlock; running directly")
                       .arg(d->label));
        work();
        return;
#endif
    }
    if (d->kind != Kind::Concurrent && !QCoreApplication::instance()) {
        // Without the application no event reaches a queue's loop any more: the work would be
        // dropped unrun and the wait would never end.
        TLOG_ERROR(QStringLiteral("sync onto queue %1 after the application ended: not run")
                       .arg(d->label));
        return;
    }
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    async([&] {
        work();
        std::lock_guard lock(mutex);
        finished = true;
        done.notify_one();
    });
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return finished; });
}

void DispatchQueue::after(int milliseconds, std::function<void()> work)
{
    if (!work)
        return;
    QObject* context = d->context;
    auto fire = [this, work = std::move(work)]() mutable {
        if (d->kind == Kind::Concurrent)
            async(std::move(work));
        else
            work();
    };
    QMetaObject::invokeMethod(
        context,
        [context, milliseconds, fire = std::move(fire)]() mutable {
            QTimer::singleShot(qMax(0, milliseconds), context, std::move(fire));
        },
        Qt::QueuedConnection);
}

bool DispatchQueue::isCurrent() const
{
    if (d->kind == Kind::Concurrent)
        return tRunningConcurrent == this;
    return QThread::currentThread() == d->thread;
}

QObject* DispatchQueue::context() const
{
    return d->context;
}

QString DispatchQueue::label() const
{
    return d->label;
}
