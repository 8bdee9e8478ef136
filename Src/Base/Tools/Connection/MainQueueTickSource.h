#pragma once

#include "Base/Tools/Connection/RequestTickSource.h"

class QTimer;

// A repeating one-second timer on the main thread.
class MainQueueTickSource : public RequestTickSource
{
public:
    MainQueueTickSource();
    ~MainQueueTickSource() override;

    void start(std::function<void()> tick) override;
    void stop() override;
    bool isActive() const override;

private:
    std::unique_ptr<QTimer> m_timer;
    std::function<void()> m_tick;
};
