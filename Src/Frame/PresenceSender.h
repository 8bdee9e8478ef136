#pragma once

#include <functional>

// Sends the presence of a selector's tag: 0 online ("chat"), 1 busy ("dnd"), 2 away ("away").
class PresenceSender
{
public:
    enum Tag { Online = 0, Busy = 1, Away = 2 };

    static void send(int tag);
    // Replaces the session manager as the receiver (empty puts it back); for tests.
    static void setSenderForTesting(std::function<void(int tag)> sender);
};
