#pragma once

#include "Base/Tools/Connection/RequestTickSource.h"

#include <atomic>
#include <memory>

// A request timer that wakes only when the test moves the clock on.
class ManualTickSource : public RequestTickSource
{
public:
    void wakeAt(qint64 deadlineMs, std::function<void()> wake) override
    {
        m_deadline = deadlineMs;
        m_wake = std::move(wake);
        m_active = true;
    }
    void stop() override { m_active = false; }
    bool isActive() const override { return m_active; }
    qint64 deadline() const { return m_deadline; }
    // Wakes once when the deadline has come.
    void fire(qint64 nowMs)
    {
        if (!m_active || !m_wake || m_deadline > nowMs)
            return;
        m_active = false;
        const std::function<void()> wake = m_wake;
        wake();
    }

private:
    std::function<void()> m_wake;
    qint64 m_deadline = 0;
    bool m_active = false;
};

// While it lives, requests count their ticks on a clock that moves only by advance() and fire(),
// and pools that start their timer take a ManualTickSource; the real ones come back when it ends.
class ManualTicks
{
public:
    ManualTicks() : m_nowMs(RequestTickSource::nowMs())
    {
        RequestTickSource::setForTesting(
            [this] {
                auto source = std::make_unique<ManualTickSource>();
                last = source.get();
                return source;
            },
            [this] { return m_nowMs.load(); });
    }
    ~ManualTicks() { RequestTickSource::setForTesting(nullptr, nullptr); }
    ManualTicks(const ManualTicks&) = delete;
    ManualTicks& operator=(const ManualTicks&) = delete;

    qint64 nowMs() const { return m_nowMs; }
    // Moves the clock on by `ms`, waking the timer at each deadline passed on the way, as a real
    // one would.
    void advance(qint64 ms)
    {
        const qint64 end = m_nowMs + ms;
        while (last && last->isActive() && last->deadline() <= end) {
            const qint64 deadline = last->deadline();
            m_nowMs = qMax<qint64>(m_nowMs, deadline);
            last->fire(m_nowMs);
            if (last->isActive() && last->deadline() <= deadline)
                break;
        }
        m_nowMs = end;
        if (last)
            last->fire(m_nowMs);
    }
    // Moves the clock on without waking anything, as a main queue busy for that long.
    void stall(qint64 ms) { m_nowMs += ms; }
    // One second per tick.
    void fire(int times = 1)
    {
        for (int i = 0; i < times; ++i)
            advance(1000);
    }
    ManualTickSource* last = nullptr;

private:
    std::atomic<qint64> m_nowMs;
};
