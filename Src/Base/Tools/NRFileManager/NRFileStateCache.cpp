/*
 * Keeps progress and speed per message id in a hash that is read and written on one serial queue,
 * so it needs no lock. The calls taking a message reduce it to its id and, like those taking an
 * id, hand a closure to perform(). A lookup therefore sees the writes queued before it, and
 * answers through its callback instead of a return value.
 */
#include "Base/Tools/NRFileManager/NRFileStateCache.h"

#include "Base/Model/NBChatFileMsg.h"
#include "Platform/DispatchQueue.h"

NRFileStateCache& NRFileStateCache::shareInstance()
{
    // Never destroyed: its queue would have to stop after the application is gone.
    static NRFileStateCache* cache = new NRFileStateCache;
    return *cache;
}

NRFileStateCache::NRFileStateCache()
    : m_queue(std::make_unique<DispatchQueue>(QStringLiteral("com.NRFileStateCache.queue")))
{
    // The member holds its own address, which no other live object can share.
    m_queueTag = &m_queueTag;
    // Queued first, so it runs ahead of any write and cannot wipe an entry.
    m_queue->async([this] { m_cache.clear(); });
}

NRFileStateCache::~NRFileStateCache()
{
    // Runs what is still queued before the dictionary goes.
    m_queue.reset();
}

void NRFileStateCache::perform(std::function<void()> work)
{
    // Work started from inside a callback on the queue runs inline, ahead of whatever is already
    // waiting.
    if (m_queue->isCurrent())
        work();
    else
        m_queue->async(std::move(work));
}

void NRFileStateCache::addOrUpdateFileMsg(const std::shared_ptr<NBChatFileMsg>& message,
                                          float process, const QString& speed)
{
    if (message)
        addOrUpdateFileMsgWithId(message->msgId.load(), process, speed);
}

void NRFileStateCache::addOrUpdateFileMsgWithId(qint64 msgId, float process, const QString& speed)
{
    perform([this, msgId, process, speed] {
        m_cache.insert(msgId, QVariantList{QVariant::fromValue(process), speed});
    });
}

void NRFileStateCache::removeFileMsg(const std::shared_ptr<NBChatFileMsg>& message)
{
    if (message)
        removeFileMsgWithID(message->msgId.load());
}

void NRFileStateCache::removeFileMsgWithID(qint64 msgId)
{
    perform([this, msgId] { m_cache.remove(msgId); });
}

void NRFileStateCache::getFileMsgSpeedAndProcess(const std::shared_ptr<NBChatFileMsg>& message,
                                                 RetHandle retHandle)
{
    if (!message || !retHandle)
        return;
    const qint64 msgId = message->msgId.load();
    perform([this, msgId, retHandle = std::move(retHandle)] {
        const auto it = m_cache.constFind(msgId);
        if (it == m_cache.constEnd() || it->size() < 2)
            return;
        // The stored order is the reverse of the callback's: [0.5, speed] arrives as (speed, 0.5).
        retHandle(it->at(1).toString(), it->at(0).toFloat());
    });
}
