#pragma once

#include "Base/Tools/Connection/MulticastDelegate.h"
#include "Base/Tools/Connection/XMPPStreamDelegate.h"
#include "Platform/DispatchQueue.h"

#include <deque>
#include <functional>
#include <memory>
#include <vector>

// Takes stanzas one at a time through a chain of delegates' filters, in the order they came: a
// stanza starts its chain when the one before it has left its own. Each filter runs on its
// delegate's queue and its result comes back here, so no thread waits for a delegate.
class XMPPStreamFilterQueue : public std::enable_shared_from_this<XMPPStreamFilterQueue>
{
public:
    using Entry = MulticastDelegate<XMPPStreamDelegate>::Entry;
    using Filter =
        std::function<XMLElementPtr(XMPPStreamDelegate* delegate, const XMLElementPtr& stanza)>;
    // Runs on this queue with what the last filter returned; null when a filter dropped it.
    using Done = std::function<void(const XMLElementPtr& result)>;

    explicit XMPPStreamFilterQueue(const QString& label);
    ~XMPPStreamFilterQueue();
    XMPPStreamFilterQueue(const XMPPStreamFilterQueue&) = delete;
    XMPPStreamFilterQueue& operator=(const XMPPStreamFilterQueue&) = delete;

    // An empty chain passes the stanza on unchanged once those before it have left.
    void enqueue(XMLElementPtr stanza, std::vector<Entry> chain, Filter filter, Done done);
    // Whether a stanza is waiting or inside its chain; from any thread.
    bool isBusy() const { return m_pending > 0; }

private:
    struct Job
    {
        XMLElementPtr stanza;
        std::vector<Entry> chain;
        Filter filter;
        Done done;
    };
    void runFront();
    void step(size_t index);

    // Touched on m_queue only.
    std::deque<Job> m_jobs;
    bool m_running = false;
    std::atomic<int> m_pending{0};
    DispatchQueue m_queue;
};
