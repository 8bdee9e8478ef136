/*
 * Gathers reports under one mutex and hands them to the writer under another. The write mutex is
 * taken first and the pending one only briefly inside it, so enqueue() doesn't wait for a write in
 * progress. Timer, full batch and direct calls all end in writeBatch().
 */
#include "Base/Tools/sqliteDB/DBModel/PresenceWriteQueue.h"

#include "Platform/DispatchQueue.h"
#include "Platform/Log.h"

PresenceWriteQueue::PresenceWriteQueue(Writer writer, int delayMs, qsizetype batchSize)
    : m_writer(std::move(writer)), m_delayMs(delayMs), m_batchSize(batchSize),
      m_queue(std::make_unique<DispatchQueue>(QStringLiteral("com.tessel.presence.write")))
{}

PresenceWriteQueue::~PresenceWriteQueue()
{
    flush();
}

void PresenceWriteQueue::enqueue(const QString& jid, const QString& presence)
{
    bool startTimer = false;
    bool startBatch = false;
    {
        std::lock_guard lock(m_mutex);
        m_pending.insert(jid, presence);
        if (!m_timerSet) {
            m_timerSet = true;
            startTimer = true;
        }
        // Counts distinct contacts: with a batch size of 2000, repeats for 1999 contacts start
        // nothing; the 2000th contact does, once until the next take.
        if (m_pending.size() >= m_batchSize && !m_batchSet) {
            m_batchSet = true;
            startBatch = true;
        }
    }
    if (startTimer)
        m_queue->after(m_delayMs, [this] { flush(); });
    if (startBatch)
        m_queue->async([this] { flush(); });
}

bool PresenceWriteQueue::flush()
{
    std::lock_guard writing(m_writeMutex);
    return writeBatch(takePending());
}

bool PresenceWriteQueue::write(const QString& jid, const QString& presence)
{
    // Under the write lock, so that a timer's flush cannot take this report and leave the caller
    // an empty batch that reads as stored.
    std::lock_guard writing(m_writeMutex);
    QHash<QString, QString> batch = takePending();
    // Inserted after the take, so it replaces an older waiting report for the same contact.
    batch.insert(jid, presence);
    return writeBatch(batch);
}

QHash<QString, QString> PresenceWriteQueue::takePending()
{
    QHash<QString, QString> batch;
    std::lock_guard lock(m_mutex);
    batch.swap(m_pending);
    // Cleared together with the swap, or later reports would start no timer. A timer already
    // running still fires and may find nothing.
    m_timerSet = false;
    m_batchSet = false;
    return batch;
}

bool PresenceWriteQueue::writeBatch(const QHash<QString, QString>& batch)
{
    if (batch.isEmpty())
        return true;
    if (m_writer && m_writer(batch))
        return true;
    // The batch is not put back into the waiting reports; only the result tells the caller.
    TLOG_ERROR(QStringLiteral("%1 presences not stored").arg(batch.size()));
    return false;
}

qsizetype PresenceWriteQueue::pendingCount() const
{
    std::lock_guard lock(m_mutex);
    return m_pending.size();
}
