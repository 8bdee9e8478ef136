#pragma once

#include <QtCore/QDateTime>
#include <functional>
#include <memory>
#include <optional>

class DispatchQueue;
struct Error;

// The estimated server clock: the last server time learnt plus the uptime that passed since. While
// no server time is known, the machine's own clock. All state lives on the service's serial queue.
class NBTimeSyncService
{
public:
    static NBTimeSyncService& shareInstance();

    QDateTime getCacheServerTime();
    // Remembers the server's time as of now; an invalid date forgets it.
    void setServerTime(const QDateTime& serverTime);
    bool isSynchronised();

    // The estimate at once when synchronised, else after asking the server. The handler (may be
    // none) runs on the service's queue: an invalid date and an error when the request failed,
    // an invalid date and none when the answer held no readable time.
    using ResultBlock =
        std::function<void(const QDateTime& date, const std::optional<Error>& error)>;
    void getServerTimeWithResultBlock(ResultBlock block);
    void clearTimeCache();
    // "yyyyMMddHHmmssSSS" in the local time zone; invalid when the text is not of that form.
    static QDateTime parseServerTime(const QString& text);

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
