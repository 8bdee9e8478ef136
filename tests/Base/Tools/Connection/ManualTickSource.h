#pragma once

#include "Base/Tools/Connection/RequestTickSource.h"

#include <QtCore/QList>
#include <atomic>
#include <memory>
#include <mutex>

class ManualTickSource;

// The sources a ManualTicks made that still live.
struct ManualTickRegistry
{
    std::mutex mutex;
    QList<ManualTickSource*> sources;
};

// A request timer that wakes only when the test moves the clock on.
class ManualTickSource : public RequestTickSource
{
public:
    ManualTickSource() = default;
    explicit ManualTickSource(std::weak_ptr<ManualTickRegistry> registry)
        : m_registry(std::move(registry))
    {}
    ~ManualTickSource() override
    {
        if (auto registry = m_registry.lock()) {
            std::lock_guard lock(registry->mutex);
            registry->sources.removeAll(this);
        }
    }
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
    std::weak_ptr<ManualTickRegistry> m_registry;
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
                auto source = std::make_unique<ManualTickSource>(m_registry);
                {
                    std::lock_guard lock(m_registry->mutex);
                    m_registry->sources.append(source.get());
                }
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
    // Moves the clock on by `ms`, waking every timer made here whose deadline comes on the way,
    // earliest first, as real timers would; `last` may be any of them.
    void advanceAll(qint64 ms)
    {
        const qint64 end = m_nowMs + ms;
        const ManualTickSource* previous = nullptr;
        qint64 previousDeadline = 0;
        while (ManualTickSource* due = earliestDue(end)) {
            // A timer that sets itself again for a time already passed would never let go.
            if (due == previous && due->deadline() <= previousDeadline)
                break;
            previous = due;
            previousDeadline = due->deadline();
            m_nowMs = qMax<qint64>(m_nowMs, previousDeadline);
            due->fire(m_nowMs);
        }
        m_nowMs = end;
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
    ManualTickSource* earliestDue(qint64 endMs) const
    {
        std::lock_guard lock(m_registry->mutex);
        ManualTickSource* earliest = nullptr;
        for (ManualTickSource* source : std::as_const(m_registry->sources)) {
            if (source->isActive() && source->deadline() <= endMs &&
                (!earliest || source->deadline() < earliest->deadline()))
                earliest = source;
        }
        return earliest;
    }

    std::shared_ptr<ManualTickRegistry> m_registry = std::make_shared<ManualTickRegistry>();
    std::atomic<qint64> m_nowMs;
};
