#pragma once

#include <QtCore/QtGlobal>
#include <functional>
#include <memory>

// The clock and the timer that age the pending requests of a pool and pace the reconnection's
// attempts. Tests put in a clock and a timer they move by hand, so twenty seconds take none.
class RequestTickSource
{
public:
    virtual ~RequestTickSource() = default;
    // Calls `wake` once on the main queue when the clock has reached `deadlineMs` (never before),
    // replacing a wake asked for earlier.
    virtual void wakeAt(qint64 deadlineMs, std::function<void()> wake) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;

    // Milliseconds on the clock every request counts its ticks by, from any thread.
    static qint64 nowMs();

    // The timer for pools that start ticking from now on and the clock for requests made from
    // now on; nulls restore the main-queue timer and the monotonic clock.
    using Factory = std::function<std::unique_ptr<RequestTickSource>()>;
    using ClockFn = std::function<qint64()>;
    static void setForTesting(Factory factory, ClockFn clock);
    static std::unique_ptr<RequestTickSource> make();
};
