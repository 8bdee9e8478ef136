/*
 * Asks the server for the presence of a list of contacts, unless the same department or user was
 * probed within the last ten minutes; the time of each probe is kept in the cache under a key.
 */
#include "Base/Tools/Connection/NBTimeSyncService.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Requests/URLCenter.h"
#include "Message/Main/Model/NBCacheManager.h"

namespace {

constexpr qint64 SkipIntervalMs = 600 * 1000;

} // namespace

void XMPPManager::detectPresenceByJidArr(const QStringList& jids, const QString& type,
                                         const QString& objectId)
{
    if (jids.isEmpty())
        return;
    QString key;
    if (type == QLatin1String("dept"))
        key = QStringLiteral("dept:") + objectId;
    else if (type == QLatin1String("user"))
        key = QStringLiteral("user:") + objectId;
    // Probed at 10:00:00, a key is skipped up to and including 10:10:00 server time.
    const std::optional<QDateTime> last = NBCacheManager::sharedInstance().presenceProbeTime(key);
    // A time in the future skips the probe as well.
    if (last &&
        last->msecsTo(NBTimeSyncService::shareInstance().getCacheServerTime()) <= SkipIntervalMs)
        return;
    // The key travels with the request, so that the handler can note the time under it.
    sendIQRequestWithData(
        URLCenter::sharedInstance().detectPresenceWithUsers(jids), key,
        [](const XmppRequestPtr& request, bool) {
            if (!request)
                return;
            const auto* probeKey = std::any_cast<QString>(&request->additionalData);
            if (probeKey)
                NBCacheManager::sharedInstance().setPresenceProbeTime(
                    *probeKey, NBTimeSyncService::shareInstance().getCacheServerTime());
        });
}
