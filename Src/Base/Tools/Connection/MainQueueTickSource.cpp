/*
 * Supplies the clock and the wake-ups that request timing runs on. A factory and a clock set for
 * tests take precedence; otherwise the time is Clock::uptimeMs() and wakes come from a single-shot
 * QTimer. Each wakeAt() replaces the stored callback and restarts the same timer, so a source has
 * at most one wake pending. Arming and disarming also move a counter shared by these sources,
 * which armedTimers() reads.
 */
#include "Base/Tools/Connection/MainQueueTickSource.h"

#include "Platform/Clock.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <atomic>
#include <mutex>

namespace {

std::mutex testingMutex;
std::atomic<bool> testing{false};
std::atomic<int> armedCount{0};

RequestTickSource::Factory& factory()
{
    static RequestTickSource::Factory instance;
    return instance;
}

RequestTickSource::ClockFn& testClock()
{
    static RequestTickSource::ClockFn instance;
    return instance;
}

} // namespace

// The flag lets nowMs() and make() skip the mutex while no hook is set. Two empty functions bring
// back the real clock and timer.
void RequestTickSource::setForTesting(Factory f, ClockFn c)
{
    std::lock_guard lock(testingMutex);
    factory() = std::move(f);
    testClock() = std::move(c);
    testing = factory() || testClock();
}

qint64 RequestTickSource::nowMs()
{
    if (testing) {
        // Copied under the lock but called after its release, so a test clock may itself call
        // setForTesting().
        ClockFn fn;
        {
            std::lock_guard lock(testingMutex);
            fn = testClock();
        }
        if (fn)
            return fn();
    }
    return Clock::uptimeMs();
}

std::unique_ptr<RequestTickSource> RequestTickSource::make()
{
    if (testing) {
        std::lock_guard lock(testingMutex);
        if (factory())
            return factory()();
    }
    return std::make_unique<MainQueueTickSource>();
}

MainQueueTickSource::MainQueueTickSource() = default;

MainQueueTickSource::~MainQueueTickSource()
{
    setArmed(false);
}

int MainQueueTickSource::armedTimers()
{
    return armedCount;
}

void MainQueueTickSource::setArmed(bool armed)
{
    // Only a change moves the counter, so re-arming a pending timer, or stop() followed by the
    // destructor, is not counted twice.
    if (armed == m_armed)
        return;
    m_armed = armed;
    armedCount += armed ? 1 : -1;
}

void MainQueueTickSource::wakeAt(qint64 deadlineMs, std::function<void()> wake)
{
    m_wake = std::move(wake);
    if (!m_timer) {
        m_timer = std::make_unique<QTimer>();
        // Pools are made anywhere but tick on the main queue, which owns them.
        if (QCoreApplication* app = QCoreApplication::instance())
            m_timer->moveToThread(app->thread());
        m_timer->setSingleShot(true);
        m_timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(m_timer.get(), &QTimer::timeout, m_timer.get(), [this] {
            // Cleared before the wake runs, so that a wakeAt() made from inside it leaves the
            // source armed.
            setArmed(false);
            // The wake may ask for the next one.
            const std::function<void()> wakeNow = m_wake;
            if (wakeNow)
                wakeNow();
        });
    }
    // A deadline 120 ms ahead starts the timer with 170 ms, one already past with 50 ms. The cap
    // of one day keeps the value within int; a deadline further off wakes early.
    const qint64 delay = qMax<qint64>(0, deadlineMs - nowMs()) + CoalesceMs;
    m_timer->start(int(qMin<qint64>(delay, 24 * 3600 * 1000)));
    setArmed(true);
}

void MainQueueTickSource::stop()
{
    if (m_timer)
        m_timer->stop();
    setArmed(false);
}

bool MainQueueTickSource::isActive() const
{
    return m_armed;
}
