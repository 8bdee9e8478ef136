#pragma once

// A running online transfer or HTTP operation held by the file-transfer manager.
class NRFileTask
{
public:
    virtual ~NRFileTask() = default;
    // Stops the work and releases its sockets, timers or request; no handler of it runs after.
    virtual void cancel() = 0;
};
