/*
 * Lets one thread wait for a write whose outcome another thread reports, with a mutex guarding
 * both flags.
 */
#include "Base/Tools/Connection/XMPPElementReceipt.h"

#include <chrono>

bool XMPPElementReceipt::wait(double timeoutSeconds)
{
    std::unique_lock lock(m_mutex);
    // The predicate covers a signal sent before the wait began and spurious wakeups.
    if (timeoutSeconds < 0)
        m_changed.wait(lock, [this] { return m_signalled; });
    else
        m_changed.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                           [this] { return m_signalled; });
    // A timeout also gives false; isSignalled tells it from a reported failure.
    return m_signalled && m_ok;
}

bool XMPPElementReceipt::isSignalled() const
{
    std::lock_guard lock(m_mutex);
    return m_signalled;
}

void XMPPElementReceipt::signalSuccess()
{
    signal(true);
}

void XMPPElementReceipt::signalFailure()
{
    signal(false);
}

void XMPPElementReceipt::signal(bool ok)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_signalled)
            return;
        m_signalled = true;
        m_ok = ok;
    }
    m_changed.notify_all();
}
