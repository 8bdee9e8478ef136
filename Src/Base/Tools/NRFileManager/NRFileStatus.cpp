/*
 * Sorts transfer states and picks the final one after a failure: with nothing stored, or a state
 * from before the end, the result is Failed.
 */
#include "Base/Tools/NRFileManager/NRFileStatus.h"

namespace {

bool beforeEnd(int state)
{
    return state == NRFileStatus::OnlineOffered || state == NRFileStatus::Idle ||
           state == NRFileStatus::OnlineOfferedLarge || state == NRFileStatus::Transferring;
}

} // namespace

bool NRFileStatus::isRunning(int state)
{
    return state == OnlineOffered || state == OnlineOfferedLarge || state == Transferring ||
           state == Switched;
}

bool NRFileStatus::isEnded(int state)
{
    return state >= Uploaded && state <= Downloaded;
}

// Stored 6 stays 6 when `own` is 2, but becomes 5 when `own` is 9.
int NRFileStatus::failedReceiveState(std::optional<int> stored, int own)
{
    if (!stored || beforeEnd(*stored) || own == Switched)
        return Failed;
    return *stored;
}

int NRFileStatus::failedOnlineSendState(std::optional<int> stored)
{
    if (!stored || beforeEnd(*stored))
        return Failed;
    return *stored;
}

// Stored 9 becomes 5 here, though an online send keeps it; 6 stays 6, and 3 becomes 7.
int NRFileStatus::failedHttpState(std::optional<int> stored)
{
    if (!stored || beforeEnd(*stored) || *stored == Switched)
        return Failed;
    return *stored == Cancelled ? Cancelled : Stopped;
}
