#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

// Tells whether an element handed to the stream was written: signalled once, as success when the
// socket took the element's last byte, as failure when it never will.
class XMPPElementReceipt
{
public:
    // Waits at most `timeoutSeconds` (without limit when below 0); true when the write completed.
    bool wait(double timeoutSeconds);
    bool isSignalled() const;

    // The first signal counts; later ones change nothing.
    void signalSuccess();
    void signalFailure();

private:
    void signal(bool ok);

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_signalled = false;
    bool m_ok = false;
};

using XMPPElementReceiptPtr = std::shared_ptr<XMPPElementReceipt>;
