#include "Base/Tools/Connection/NBTimeSyncService.h"

#include "Platform/Clock.h"
#include "Platform/DispatchQueue.h"

#include <cmath>

NBTimeSyncService& NBTimeSyncService::shareInstance()
{
    // Lives to the end of the process: its queue's thread can't be stopped after the application
    // object is gone.
    static NBTimeSyncService* service = new NBTimeSyncService;
    return *service;
}

NBTimeSyncService::NBTimeSyncService()
    : m_queue(std::make_unique<DispatchQueue>(QStringLiteral("NBTimeSyncService")))
{}

NBTimeSyncService::~NBTimeSyncService() = default;

DispatchQueue& NBTimeSyncService::queue() const
{
    return *m_queue;
}

void NBTimeSyncService::onQueue(const std::function<void()>& work)
{
    if (m_queue->isCurrent()) {
        work();
    } else {
        m_queue->sync(work);
    }
}

QDateTime NBTimeSyncService::getCacheServerTime()
{
    qint64 ms = 0;
    onQueue([&] {
        if (m_known) {
            ms = m_serverMs + (Clock::uptimeMs() - m_uptimeAtServerMs);
        } else {
            ms = static_cast<qint64>(std::floor(Clock::now() * 1000.0));
        }
    });
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

void NBTimeSyncService::setServerTime(const QDateTime& serverTime)
{
    onQueue([&] {
        m_known = serverTime.isValid();
        m_serverMs = m_known ? serverTime.toMSecsSinceEpoch() : 0;
        m_uptimeAtServerMs = Clock::uptimeMs();
    });
}
