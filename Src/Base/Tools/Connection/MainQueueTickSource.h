#pragma once

#include "Base/Tools/Connection/RequestTickSource.h"

class QTimer;

// A single-shot timer on the main thread, moved to each wake the pool asks for.
class MainQueueTickSource : public RequestTickSource
{
public:
    // A wake may come this much after its deadline, so that requests made close together share one
    // wake-up; well inside the tolerance of a request's tick.
    static constexpr int CoalesceMs = 50;

    MainQueueTickSource();
    ~MainQueueTickSource() override;

    void wakeAt(qint64 deadlineMs, std::function<void()> wake) override;
    void stop() override;
    bool isActive() const override;

    // Timers of every source armed now, across all pools.
    static int armedTimers();

private:
    void setArmed(bool armed);

    std::unique_ptr<QTimer> m_timer;
    std::function<void()> m_wake;
    bool m_armed = false;
};
