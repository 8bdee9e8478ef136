/*
 * Replaces the log sink with one that appends to a mutex-guarded list, and puts the former sink
 * back on destruction. Captures that overlap must therefore end in reverse order.
 */
#pragma once

#include "Platform/Log.h"

#include <QtCore/QStringList>
#include <memory>
#include <mutex>

// Collects every log line written, from any thread, while it lives.
class LogCapture
{
public:
    LogCapture() : m_store(std::make_shared<Store>())
    {
        // The sink shares ownership of the store, so a line still being written on another thread
        // while the capture is destroyed has somewhere to go.
        m_previous = Log::setSink([store = m_store](LogLevel, const QString& line) {
            std::lock_guard lock(store->mutex);
            store->lines.append(line);
        });
    }
    ~LogCapture() { Log::setSink(m_previous); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const
    {
        std::lock_guard lock(m_store->mutex);
        return m_store->lines;
    }
    qsizetype count(const QString& needle) const
    {
        qsizetype n = 0;
        // Counts on the copy that lines() returns, so the lock is not held during the search.
        for (const QString& line : lines())
            n += line.contains(needle) ? 1 : 0;
        return n;
    }

private:
    struct Store
    {
        std::mutex mutex;
        QStringList lines;
    };
    std::shared_ptr<Store> m_store;
    Log::Sink m_previous;
};
