#pragma once

#include "Platform/DispatchQueue.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// Delegates, each called asynchronously on its own queue in the order they were added.
// A call already posted is dropped when its delegate is removed before it runs.
template <typename T> class MulticastDelegate
{
public:
    struct Entry
    {
        T* delegate = nullptr;
        DispatchQueue* queue = nullptr;
        std::shared_ptr<std::atomic<bool>> alive;
        // What the owner wants to know of the delegate without asking it on its queue.
        unsigned flags = 0;
    };

    void add(T* delegate, DispatchQueue* queue, unsigned flags = 0)
    {
        if (!delegate || !queue)
            return;
        std::lock_guard lock(m_mutex);
        m_entries.push_back({delegate, queue, std::make_shared<std::atomic<bool>>(true), flags});
    }

    // The entries with any of `flags`, in the order they were added.
    std::vector<Entry> entries(unsigned flags) const
    {
        std::lock_guard lock(m_mutex);
        std::vector<Entry> out;
        for (const Entry& entry : m_entries) {
            if (entry.flags & flags)
                out.push_back(entry);
        }
        return out;
    }

    bool contains(const T* delegate, const DispatchQueue* queue) const
    {
        std::lock_guard lock(m_mutex);
        for (const Entry& entry : m_entries) {
            if (entry.delegate == delegate && (!queue || entry.queue == queue))
                return true;
        }
        return false;
    }

    // With no queue, removes the delegate from every queue.
    void remove(T* delegate, DispatchQueue* queue = nullptr)
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            if (it->delegate == delegate && (!queue || it->queue == queue)) {
                it->alive->store(false);
                it = m_entries.erase(it);
            } else {
                ++it;
            }
        }
    }

    std::vector<Entry> entries() const
    {
        std::lock_guard lock(m_mutex);
        return m_entries;
    }

    bool isEmpty() const
    {
        std::lock_guard lock(m_mutex);
        return m_entries.empty();
    }

    void invoke(const std::function<void(T*)>& call) const
    {
        for (const Entry& entry : entries()) {
            T* delegate = entry.delegate;
            auto alive = entry.alive;
            entry.queue->async([delegate, alive, call] {
                if (alive->load())
                    call(delegate);
            });
        }
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
};
