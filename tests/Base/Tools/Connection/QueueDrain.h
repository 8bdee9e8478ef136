#pragma once

#include "Base/Tools/Connection/XMPPStream.h"
#include "Platform/DispatchQueue.h"
#include "support/TestSupport.h"

// Lets what the main queue already holds run, so a test can check that something did not happen
// without waiting a fixed time.
inline void drainMainQueue()
{
    bool reached = false;
    DispatchQueue::main().async([&reached] { reached = true; });
    TestSupport::waitUntil([&reached] { return reached; });
}

// The same for a stream's queue and the main queue, twice over, for work that one posts to the
// other.
inline void drain(XMPPStream* stream)
{
    for (int round = 0; round < 2; ++round) {
        stream->xmppQueue().sync([] {});
        drainMainQueue();
    }
}
