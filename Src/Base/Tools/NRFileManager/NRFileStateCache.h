#pragma once

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QVariantList>
#include <functional>
#include <memory>

class DispatchQueue;
class NBChatFileMsg;

// The last progress and speed of every running file transfer, by message id, so that a file
// cell made while a transfer runs shows its state at once. Writers never wait: every operation
// is queued on the cache's own serial queue, in the order it was called.
class NRFileStateCache
{
public:
    using RetHandle = std::function<void(const QString& speed, float progress)>;

    static NRFileStateCache& shareInstance();

    NRFileStateCache();
    ~NRFileStateCache();
    NRFileStateCache(const NRFileStateCache&) = delete;
    NRFileStateCache& operator=(const NRFileStateCache&) = delete;

    void addOrUpdateFileMsg(const std::shared_ptr<NBChatFileMsg>& message, float process,
                            const QString& speed);
    void addOrUpdateFileMsgWithId(qint64 msgId, float process, const QString& speed);
    void removeFileMsg(const std::shared_ptr<NBChatFileMsg>& message);
    void removeFileMsgWithID(qint64 msgId);
    // Calls `retHandle` on the cache's queue when an entry exists; otherwise not at all.
    void getFileMsgSpeedAndProcess(const std::shared_ptr<NBChatFileMsg>& message,
                                   RetHandle retHandle);

    // Key: the message id; value: [progress (float), speed text]. Only touch it on the queue.
    QHash<qint64, QVariantList>& fileTransStatusCache() { return m_cache; }
    DispatchQueue& fileTransCacheQueue() { return *m_queue; }
    const void* fileTransCacheQueueTag() const { return &m_queueTag; }

private:
    // Runs at once when already on the queue, else queues it.
    void perform(std::function<void()> work);

    std::unique_ptr<DispatchQueue> m_queue;
    const void* m_queueTag = nullptr;
    QHash<qint64, QVariantList> m_cache;
};
