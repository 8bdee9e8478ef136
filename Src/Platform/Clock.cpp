/*
 * Reads wall time and uptime from the system, or from functions a test has installed. Readers look
 * at an atomic flag first; when it is set they copy the function under the mutex and call the copy
 * after unlocking, so a source may itself use this clock's setters without deadlock.
 */
#include "Platform/Clock.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <time.h>

namespace {

struct Source
{
    std::function<double()> now;
    std::function<qint64()> uptimeMs;
};

std::mutex gMutex;
Source gSource;
// Lets the usual path skip the mutex while no test source is installed.
std::atomic<bool> gOverridden{false};

double systemNow()
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

qint64 systemUptimeMs()
{
    // CLOCK_BOOTTIME counts time spent suspended, and CLOCK_MONOTONIC stands in if it can't be
    // read. 12 s and 345678901 ns give 12345 ms.
    timespec ts{};
    if (clock_gettime(CLOCK_BOOTTIME, &ts) != 0)
        clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

} // namespace

namespace Clock {

double now()
{
    if (gOverridden.load(std::memory_order_acquire)) {
        std::function<double()> fn;
        {
            std::lock_guard lock(gMutex);
            fn = gSource.now;
        }
        // An empty function means no override for this reading, so the system value is used.
        if (fn)
            return fn();
    }
    return systemNow();
}

qint64 uptimeMs()
{
    if (gOverridden.load(std::memory_order_acquire)) {
        std::function<qint64()> fn;
        {
            std::lock_guard lock(gMutex);
            fn = gSource.uptimeMs;
        }
        if (fn)
            return fn();
    }
    return systemUptimeMs();
}

void setSourceForTesting(std::function<double()> nowFn, std::function<qint64()> uptimeFn)
{
    std::lock_guard lock(gMutex);
    gSource = Source{std::move(nowFn), std::move(uptimeFn)};
    gOverridden.store(true, std::memory_order_release);
}

void resetForTesting()
{
    std::lock_guard lock(gMutex);
    gSource = Source{};
    gOverridden.store(false, std::memory_order_release);
}

} // namespace Clock
