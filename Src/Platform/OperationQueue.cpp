/*
 * Puts each operation on the pool behind a ThreadSetup::enter() call, which runs again for every
 * operation, whichever pool thread takes it.
 */
#include "Platform/OperationQueue.h"

#include "Platform/ThreadSetup.h"

#include <QtCore/QThread>
#include <QtCore/QThreadPool>

struct OperationQueue::Private
{
    QThreadPool pool;
    int width = 1;
};

OperationQueue::OperationQueue(int maxConcurrent, const QString& name)
    : d(std::make_unique<Private>())
{
    // Zero or less asks for one thread per core, with a floor of 1.
    d->width = maxConcurrent > 0 ? maxConcurrent : qMax(1, QThread::idealThreadCount());
    d->pool.setObjectName(name);
    d->pool.setMaxThreadCount(d->width);
}

OperationQueue::~OperationQueue()
{
    d->pool.waitForDone();
}

void OperationQueue::addOperation(std::function<void()> operation)
{
    // Calling an empty function would throw on the pool thread.
    if (!operation)
        return;
    d->pool.start([operation = std::move(operation)] {
        ThreadSetup::enter();
        operation();
    });
}

void OperationQueue::waitForAll()
{
    d->pool.waitForDone();
}

int OperationQueue::maxConcurrent() const
{
    return d->width;
}

QString OperationQueue::name() const
{
    return d->pool.objectName();
}
