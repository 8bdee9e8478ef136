/*
 * Holds the shared history as a bare atomic pointer, null until one is set.
 */
#include "NBNoticeHistory.h"

#include <atomic>

namespace {
std::atomic<NBNoticeHistory*> g_history{nullptr};
}

void NBNoticeHistory::setShared(NBNoticeHistory* history)
{
    g_history = history;
}

NBNoticeHistory* NBNoticeHistory::shared()
{
    return g_history.load();
}
