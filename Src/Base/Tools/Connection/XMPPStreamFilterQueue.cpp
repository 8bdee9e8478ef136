/*
 * Takes each stanza through its delegates' filters without blocking a thread: enqueue() adds a
 * job, and step() sends the front job to a delegate's queue and back once per filter. The job
 * stays at the front until its chain ends or a filter returns null, so a later stanza cannot
 * overtake it.
 */
#include "Base/Tools/Connection/XMPPStreamFilterQueue.h"

XMPPStreamFilterQueue::XMPPStreamFilterQueue(const QString& label) : m_queue(label) {}

XMPPStreamFilterQueue::~XMPPStreamFilterQueue() = default;

void XMPPStreamFilterQueue::enqueue(XMLElementPtr stanza, std::vector<Entry> chain, Filter filter,
                                    Done done)
{
    // Counted on the caller's thread, so isBusy() already covers a job that has not reached the
    // deque.
    ++m_pending;
    std::weak_ptr<XMPPStreamFilterQueue> weak = weak_from_this();
    m_queue.async([weak, job = Job{std::move(stanza), std::move(chain), std::move(filter),
                                   std::move(done)}]() mutable {
        const auto self = weak.lock();
        if (!self)
            return;
        self->m_jobs.push_back(std::move(job));
        if (!self->m_running)
            self->runFront();
    });
}

void XMPPStreamFilterQueue::runFront()
{
    if (m_jobs.empty()) {
        m_running = false;
        return;
    }
    m_running = true;
    step(0);
}

void XMPPStreamFilterQueue::step(size_t index)
{
    Job& job = m_jobs.front();
    // Skips delegates removed meanwhile.
    while (index < job.chain.size() && !job.chain[index].alive->load())
        ++index;
    if (!job.stanza || index >= job.chain.size()) {
        Job finished = std::move(job);
        m_jobs.pop_front();
        // The job has left the deque but still counts as pending, so isBusy() holds while done
        // runs.
        if (finished.done)
            finished.done(finished.stanza);
        --m_pending;
        runFront();
        return;
    }
    const Entry entry = job.chain[index];
    std::weak_ptr<XMPPStreamFilterQueue> weak = weak_from_this();
    entry.queue->async([weak, entry, index, stanza = job.stanza, filter = job.filter] {
        XMLElementPtr result = stanza;
        // Checked again because the delegate may have been removed while this block waited; the
        // stanza then goes on unchanged.
        if (entry.alive->load())
            result = filter(entry.delegate, stanza);
        const auto self = weak.lock();
        if (!self)
            return;
        self->m_queue.async([weak, index, result] {
            const auto again = weak.lock();
            if (!again || again->m_jobs.empty())
                return;
            again->m_jobs.front().stanza = result;
            again->step(index + 1);
        });
    });
}
