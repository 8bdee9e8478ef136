#pragma once

#include <QtCore/QHash>
#include <QtCore/QString>
#include <functional>
#include <memory>
#include <mutex>

class DispatchQueue;

// Presence reports written behind the presence cache: each contact's latest string waits here
// and every waiting one is written in one batch, a moment after the first arrived, as soon as
// enough are waiting, or at flush().
class PresenceWriteQueue
{
public:
    // Writes the contact -> presence map; false when it was not stored.
    using Writer = std::function<bool(const QHash<QString, QString>& presences)>;

    PresenceWriteQueue(Writer writer, int delayMs, qsizetype batchSize);
    ~PresenceWriteQueue();
    PresenceWriteQueue(const PresenceWriteQueue&) = delete;
    PresenceWriteQueue& operator=(const PresenceWriteQueue&) = delete;

    // A later report for the same contact replaces the one still waiting.
    void enqueue(const QString& jid, const QString& presence);
    // Writes what is waiting now, after a batch being written; true when nothing failed.
    bool flush();
    // Writes this report now, with whatever waits; true when it was stored.
    bool write(const QString& jid, const QString& presence);
    qsizetype pendingCount() const;

private:
    QHash<QString, QString> takePending();
    bool writeBatch(const QHash<QString, QString>& batch);

    Writer m_writer;
    const int m_delayMs;
    const qsizetype m_batchSize;
    std::unique_ptr<DispatchQueue> m_queue;

    mutable std::mutex m_mutex;
    QHash<QString, QString> m_pending;
    bool m_timerSet = false;
    bool m_batchSet = false;
    // Held from taking a batch to its commit, so an older batch never lands after a newer one.
    std::mutex m_writeMutex;
};
