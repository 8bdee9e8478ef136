#pragma once

#include <functional>
#include <memory>

// The one-second tick that ages every pending request of a pool. Tests put in a source they fire
// by hand, so twenty ticks take no time.
class RequestTickSource
{
public:
    virtual ~RequestTickSource() = default;
    // Calls `tick` on the main queue once a second until stop().
    virtual void start(std::function<void()> tick) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;

    // The source for pools made from now on; null restores the one-second timer.
    using Factory = std::function<std::unique_ptr<RequestTickSource>()>;
    static void setFactoryForTesting(Factory factory);
    static std::unique_ptr<RequestTickSource> make();
};
