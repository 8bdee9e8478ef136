#pragma once

#include "Base/Tools/Connection/RequestTickSource.h"

#include <memory>

// A request tick that fires only when the test says so; pools made while a ManualTicks lives use
// it, and the one-second timer comes back when it ends.
class ManualTickSource : public RequestTickSource
{
public:
    void start(std::function<void()> tick) override
    {
        m_tick = std::move(tick);
        m_active = true;
    }
    void stop() override { m_active = false; }
    bool isActive() const override { return m_active; }
    void fire()
    {
        if (m_active && m_tick)
            m_tick();
    }

private:
    std::function<void()> m_tick;
    bool m_active = false;
};

class ManualTicks
{
public:
    ManualTicks()
    {
        RequestTickSource::setFactoryForTesting([this] {
            auto source = std::make_unique<ManualTickSource>();
            last = source.get();
            return source;
        });
    }
    ~ManualTicks() { RequestTickSource::setFactoryForTesting(nullptr); }
    ManualTicks(const ManualTicks&) = delete;
    ManualTicks& operator=(const ManualTicks&) = delete;

    void fire(int times = 1)
    {
        for (int i = 0; i < times; ++i)
            last->fire();
    }
    ManualTickSource* last = nullptr;
};
