/*
 * Runs blocks later through single-shot timers owned by the receiver, or at once on Qt's global
 * thread pool. Timer work is first brought to the receiver's thread, which needs a running event
 * loop for the timers to fire. unperformAll finds the pending timers again by the object name they
 * share.
 */
#include "Base/Category/NSObject+Extension.h"
#include "Platform/ThreadSetup.h"

#include <QtCore/QObject>
#include <QtCore/QThread>
#include <QtCore/QThreadPool>
#include <QtCore/QTimer>
#include <climits>
#include <cmath>

namespace NSObjectExtension {

namespace {

const QString& timerName()
{
    static const QString name = QStringLiteral("<-performBlock->");
    return name;
}

// A QTimer must be created, started and stopped on its own thread, hence the detour. On the
// receiver's thread `fn` runs immediately; from elsewhere it is queued, and Qt drops it if the
// receiver is destroyed first.
void onReceiverThread(QObject* receiver, std::function<void()> fn)
{
    if (receiver->thread() == QThread::currentThread())
        fn();
    else
        QMetaObject::invokeMethod(receiver, std::move(fn), Qt::QueuedConnection);
}

} // namespace

void performBlock(QObject* receiver, std::function<void()> block, double delaySeconds)
{
    if (!receiver || !block)
        return;
    // A NaN or infinite delay counts as 0. The range is checked before the cast, as converting a
    // double beyond int is undefined; 0.25 seconds becomes 250.
    const double ms = std::isfinite(delaySeconds) ? delaySeconds * 1000.0 : 0.0;
    const int delay = ms <= 0 ? 0 : ms >= double(INT_MAX) ? INT_MAX : int(std::lround(ms));
    onReceiverThread(receiver, [receiver, block = std::move(block), delay]() {
        // Being the receiver's child, the timer dies with it and its block never runs.
        auto* timer = new QTimer(receiver);
        timer->setObjectName(timerName());
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, block]() {
            // Scheduled before the block runs, because the block may destroy the receiver and this
            // timer with it.
            timer->deleteLater();
            fireBlockAfterDelay(block);
        });
        timer->start(delay);
    });
}

void performBlock(QObject* receiver, std::function<void()> block)
{
    performBlock(receiver, std::move(block), 0.0);
}

void performBlockOnBackground(QObject* receiver, std::function<void()> block)
{
    if (!receiver || !block)
        return;
    // The task holds only the block and uses no timer, so unperformAll does not reach it.
    QThreadPool::globalInstance()->start([block = std::move(block)]() {
        ThreadSetup::enter();
        fireBlockAfterDelay(block);
    });
}

void fireBlockAfterDelay(const std::function<void()>& block)
{
    if (block)
        block();
}

void unperformAll(QObject* receiver)
{
    if (!receiver)
        return;
    onReceiverThread(receiver, [receiver]() {
        const auto timers =
            receiver->findChildren<QTimer*>(timerName(), Qt::FindDirectChildrenOnly);
        for (QTimer* timer : timers) {
            // Stopping comes first: deleteLater acts only once control returns to the event loop,
            // and the timer could fire before that.
            timer->stop();
            timer->deleteLater();
        }
    });
}

} // namespace NSObjectExtension
