/*
 * Takes server answers on settings, file-transfer proxies and upgrade offers, and passes them to
 * AppCenter's setters or to an upgrade window. An upgrade offer goes through an address check,
 * then its mode decides whether the force flag is set and which arguments the stored opener
 * callback gets. That callback has to be set before an offer arrives, since an offer is not kept
 * for a later one. The callback is the state shared under m_mutex. One further reader only returns
 * the offer's fields and leaves AppCenter unchanged.
 */
#include "Base/Model/ServerValue.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Requests/ReplyReaders.h"
#include "Platform/HttpClient.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"
#include "Platform/XMLElement.h"

#include <QtCore/QUrl>

namespace {

XMLElementPtr payloadItem(const XMLElementPtr& iq)
{
    const XMLElementPtr payload = ReplyReaders::payload(iq);
    return payload ? payload->elementForName(QStringLiteral("item")) : nullptr;
}

// An offer may name only a web address for the window to open; an empty one opens nothing.
bool isRefusedAddress(const QString& address)
{
    // Strict parsing makes a malformed address an invalid URL, where Qt's default mode would try
    // to repair it first.
    return !address.isEmpty() && !HttpClient::isFetchable(QUrl(address, QUrl::StrictMode));
}

} // namespace

void AppCenter::parseFileProxy(const XMLElementPtr& iq)
{
    const XMLElementPtr payload = ReplyReaders::payload(iq);
    // An answer without a payload still calls the setter, with an empty list.
    setFileProxyArray(payload ? payload->elementsForName(QStringLiteral("streamhost"))
                              : QList<XMLElementPtr>());
}

void AppCenter::parseSystemConfiguration(const XMLElementPtr& iq)
{
    const XMLElementPtr payload = ReplyReaders::payload(iq);
    if (!payload)
        return;
    for (const XMLElementPtr& child : payload->children()) {
        const QString name = child->attribute(QStringLiteral("name"));
        const qint64 value =
            qint64(ServerValue::toUInt64(child->attribute(QStringLiteral("value"))));
        // Children with other names are passed over, and a setting the answer leaves out keeps its
        // value because no setter runs for it.
        if (name == QLatin1String("conferenceMaxMember"))
            setGroupMaxMembersNum(value);
        else if (name == QLatin1String("atmax-count"))
            setAtMaxCount(value);
    }
}

void AppCenter::setUpgradeWindowOpener(UpgradeWindowOpener opener)
{
    std::lock_guard lock(m_mutex);
    m_upgradeWindowOpener = std::move(opener);
}

void AppCenter::parseUpdateInfo(const XMLElementPtr& iq)
{
    const XMLElementPtr item = payloadItem(iq);
    if (!item)
        return;
    const QString url = ServerValue::childText(item, QStringLiteral("url"));
    // The check comes before the mode is read, so a refused offer neither sets the force flag nor
    // reaches the window.
    if (isRefusedAddress(url)) {
        TLOG_WARN(
            QStringLiteral("upgrade offer ignored: its address is not an http or https address"));
        return;
    }
    const QString desc = ServerValue::childText(item, QStringLiteral("desc"));
    const qint64 upgradeMode =
        ServerValue::toInt64(ServerValue::childText(item, QStringLiteral("upgrade-mode")));
    // The opener is copied under the lock and called after its release; a callback that sets a new
    // opener would otherwise want a mutex its own thread still holds.
    UpgradeWindowOpener opener;
    {
        std::lock_guard lock(m_mutex);
        opener = m_upgradeWindowOpener;
    }
    // Mode 0 is the forced upgrade. With the main window online the notification goes out first,
    // the opener gets (0, true), and the return keeps the call below from opening a second window.
    // Otherwise the opener gets (0, false).
    if (upgradeMode == 0) {
        setForceUpdate(true);
        if (isOnlineOnMainWindow()) {
            NotificationCenter::defaultCenter().post(
                QStringLiteral("Notification_addBuildGroupGroupGrayView"), QVariant(),
                QVariantMap{{QStringLiteral("update"), QStringLiteral("updateInfo")}});
            if (opener)
                opener(url, desc, 0, true);
            return;
        }
    }
    // Every mode but 0 reaches the opener as 1, so an offer with mode 3 arrives as (1, false).
    if (opener)
        opener(url, desc, upgradeMode == 0 ? 0 : 1, false);
    else
        TLOG_INFO(QStringLiteral("upgrade offered, no upgrade window to show it"));
}

// An offer counts only with both an address and a description; otherwise the map is empty. The
// mode stays text for the caller to read.
QVariantMap AppCenter::parseUpgradeInfo(const XMLElementPtr& iq)
{
    const XMLElementPtr item = payloadItem(iq);
    const QString url = ServerValue::childText(item, QStringLiteral("url"));
    const QString desc = ServerValue::childText(item, QStringLiteral("desc"));
    if (url.isEmpty() || desc.isEmpty())
        return {};
    return {{QStringLiteral("url"), url},
            {QStringLiteral("desc"), desc},
            {QStringLiteral("upgrade-mode"),
             ServerValue::childText(item, QStringLiteral("upgrade-mode"))}};
}
