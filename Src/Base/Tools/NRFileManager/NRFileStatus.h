#pragma once

#include <optional>

// The transfer states of a file message and the rules every writer follows.
class NRFileStatus
{
public:
    enum : int {
        OnlineOffered = -1, // offer to an online desktop client, below 50 MiB
        Idle = 0,
        OnlineOfferedLarge = 1,
        Transferring = 2,
        Uploaded = 3,
        OnlineFinished = 4,
        Failed = 5,
        Cancelled = 6,
        Stopped = 7,
        Downloaded = 8,
        Switched = 9,
    };

    // -1, 1, 2 and 9.
    static bool isRunning(int state);
    // 3 to 8.
    static bool isEnded(int state);

    // The final state after a failure, decided from the stored copy of the message so that a
    // cancel or a network loss recorded meanwhile wins. `stored` is none when nothing is stored.
    // A failed receive or the peer's cancel; `own` is the in-memory message's state.
    static int failedReceiveState(std::optional<int> stored, int own);
    static int failedOnlineSendState(std::optional<int> stored);
    // A failed upload or download through the file server.
    static int failedHttpState(std::optional<int> stored);
};
