/*
 * Estimates the server's clock from one learnt time and the machine uptime at that moment, so
 * later changes to the system clock don't shift the estimate. The state is touched only on the
 * service's serial queue. A fetch sends a request through XMPPManager, returns to that queue with
 * the answer, parses it, stores it and then calls the handler.
 */
#include "Base/Tools/Connection/NBTimeSyncService.h"

#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Requests/URLCenter.h"
#include "Platform/Clock.h"
#include "Platform/DispatchQueue.h"
#include "Platform/Error.h"
#include "Platform/Log.h"

#include <QtCore/QRegularExpression>
#include <cmath>

NBTimeSyncService& NBTimeSyncService::shareInstance()
{
    // Lives to the end of the process: its queue's thread can't be stopped after the application
    // object is gone.
    static NBTimeSyncService* service = new NBTimeSyncService;
    return *service;
}

NBTimeSyncService::NBTimeSyncService()
    : m_queue(std::make_unique<DispatchQueue>(QStringLiteral("com.NBTimeSyncService.queue")))
{}

NBTimeSyncService::~NBTimeSyncService() = default;

DispatchQueue& NBTimeSyncService::queue() const
{
    return *m_queue;
}

// Runs the work directly when already on the queue, where waiting for the queue would block
// forever. This lets queued tasks call the public getters and setters. The work is done on return,
// so it may capture the caller's locals by reference.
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
            // A server time of 1,000,000 ms learnt at uptime 5,000 reads as 1,003,000 at uptime
            // 8,000.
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

bool NBTimeSyncService::isSynchronised()
{
    bool known = false;
    // An uptime below the stored one means that the count has restarted, so the elapsed time can't
    // be worked out.
    onQueue([&] { known = m_known && Clock::uptimeMs() >= m_uptimeAtServerMs; });
    return known;
}

void NBTimeSyncService::clearTimeCache()
{
    // Returns before the values are cleared, but work queued afterwards sees them cleared.
    m_queue->async([this] {
        m_known = false;
        m_serverMs = 0;
        m_uptimeAtServerMs = 0;
    });
}

QDateTime NBTimeSyncService::parseServerTime(const QString& text)
{
    // "20240131235959123" stands for 23:59:59.123 on 31 January 2024. Seventeen digits with an
    // impossible month pass this test and are caught by the validity check below.
    static const QRegularExpression form(QStringLiteral("^\\d{17}$"));
    if (!form.match(text).hasMatch())
        return {};
    QDateTime date = QDateTime::fromString(text, QStringLiteral("yyyyMMddHHmmsszzz"));
    date.setTimeSpec(Qt::LocalTime);
    return date.isValid() ? date.toUTC() : QDateTime();
}

void NBTimeSyncService::getServerTimeWithResultBlock(ResultBlock block)
{
    m_queue->async([this, block = std::move(block)]() mutable {
        if (isSynchronised()) {
            if (block)
                block(getCacheServerTime(), std::nullopt);
            return;
        }
        const QString iq = URLCenter::sharedInstance().getServerCurrentTime();
        XMPPManager::sharedInstance().sendIQRequestWithData(
            iq, std::any(),
            [this, block = std::move(block)](const XmppRequestPtr& request, bool ok) {
                const XMLElementPtr answer = request ? request->myIQ : XMLElementPtr();
                // The reply handler may run elsewhere, so the result is brought back to the
                // service's queue before any state changes.
                m_queue->async([this, block, ok, answer] {
                    if (!ok) {
                        TLOG_WARN(QStringLiteral("server time not fetched"));
                        if (block)
                            block(QDateTime(), Error());
                        return;
                    }
                    const QDateTime date =
                        parseServerTime(AppCenter::parseGetServerCurrenttime(answer));
                    // An unreadable answer gives an invalid date here, which also marks the server
                    // time as unknown.
                    setServerTime(date);
                    if (block)
                        block(date, std::nullopt);
                });
            });
    });
}
