/*
 * Runs a process-wide hook once per thread, and again after a different one is set.
 */
#include "Platform/ThreadSetup.h"

#include <atomic>

namespace {

std::atomic<ThreadSetup::Hook> g_hook{nullptr};
thread_local ThreadSetup::Hook t_ran = nullptr;

} // namespace

void ThreadSetup::setHook(Hook hook)
{
    g_hook.store(hook, std::memory_order_release);
}

void ThreadSetup::enter()
{
    const Hook hook = g_hook.load(std::memory_order_acquire);
    if (!hook || t_ran == hook)
        return;
    // Marked before the call, so a hook that calls enter() does not recurse.
    t_ran = hook;
    hook();
}
