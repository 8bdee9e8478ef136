#pragma once

#include <QtCore/QDateTime>
#include <functional>
#include <memory>

class DispatchQueue;

// The estimated server clock: the last server time learnt plus the uptime that passed since. While
// no server time is known, the machine's own clock. All state lives on the service's serial queue.
class NBTimeSyncService
{
public:
    static NBTimeSyncService& shareInstance();

    QDateTime getCacheServerTime();
    // Remembers the server's time as of now; an invalid date forgets it.
    void setServerTime(const QDateTime& serverTime);

    DispatchQueue& queue() const;

private:
    NBTimeSyncService();
    ~NBTimeSyncService();
    NBTimeSyncService(const NBTimeSyncService&) = delete;
    NBTimeSyncService& operator=(const NBTimeSyncService&) = delete;

    void onQueue(const std::function<void()>& work);

    std::unique_ptr<DispatchQueue> m_queue;
    bool m_known = false;
    qint64 m_serverMs = 0;
    qint64 m_uptimeAtServerMs = 0;
};
