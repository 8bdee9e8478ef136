/*
 * Builds the requests to the helper, service, proxy, system, upgrade and collection services,
 * along with two history queries. Most builders work out the target from service() and the sender
 * from myJid(), and escape the values they insert. The two history queries are static and take
 * both addresses from the caller instead. Some builders accept a request id and others draw one
 * from AppCenter, in which case the id is found only in the returned text. The three version
 * requests share appVersion().
 */
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Requests/RequestText.h"
#include "Base/Tools/Requests/URLCenter.h"

#include <QtCore/QCoreApplication>

namespace {

// Joins a service name and the current domain with a dot: "sec" and the domain "x.y" give
// "sec.x.y". The domain is read on each call, so a changed domain takes effect with the next
// request. Callers escape the result.
QString service(const char* name)
{
    return QString::fromLatin1(name) + QLatin1Char('.') + AppCenter::sharedInstance().domain();
}

QString myJid()
{
    return XMPPManager::sharedInstance().myJID();
}

} // namespace

QString URLCenter::getHelperDetailbyRequestID(const QString& requestId) const
{
    return QStringLiteral("<iq to='%1' from='%2' id='%3' type='get'><sec xmlns='sec.vane' "
                          "action='getconfig'><item type='1'></item></sec></iq>")
        .arg(RequestText::escape(service("sec")), RequestText::escape(myJid()),
             RequestText::escape(requestId));
}

// from and to are used exactly as given, so the caller must supply the full history service
// address. Unlike the item-based history requests, jid, sequences and role sit directly in the
// query. An empty sequences still produces an empty element; use getMaxSysHistory to send no range
// at all.
QString URLCenter::getSysMessageHistory(const QString& from, const QString& to,
                                        const QString& requestId, const QString& orgId,
                                        const QString& orgJid, const QString& sequences)
{
    return QStringLiteral("<iq from='%1' to='%2' id='%3' type='get'><query xmlns='history.vane' "
                          "orgid='%4'><jid>%5</jid><sequences>%6</sequences><role>receiver</role>"
                          "</query></iq>")
        .arg(RequestText::escape(from), RequestText::escape(to), RequestText::escape(requestId),
             RequestText::escape(orgId), RequestText::escape(orgJid),
             RequestText::escape(sequences));
}

// The same query as getSysMessageHistory without the sequences element, so no range is named. Keep
// the rest of the two templates in step.
QString URLCenter::getMaxSysHistory(const QString& from, const QString& to,
                                    const QString& requestId, const QString& orgId,
                                    const QString& orgJid)
{
    return QStringLiteral("<iq from='%1' to='%2' id='%3' type='get'><query xmlns='history.vane' "
                          "orgid='%4'><jid>%5</jid><role>receiver</role></query></iq>")
        .arg(RequestText::escape(from), RequestText::escape(to), RequestText::escape(requestId),
             RequestText::escape(orgId), RequestText::escape(orgJid));
}

// Sends the etag stored on the user. With no user or no stored value the attribute is present but
// empty.
QString URLCenter::getServiceConfig(const QString& requestId) const
{
    const AppUserPtr user = AppCenter::sharedInstance().appUser();
    return QStringLiteral("<iq from ='%1' to ='%2' type='get' id='%3'><service "
                          "xmlns='service.vane' oper='getAllServiceConfig' etag = '%4'></service>"
                          "</iq>")
        .arg(RequestText::escape(myJid()), RequestText::escape(service("service")),
             RequestText::escape(requestId),
             RequestText::escape(user ? user->serviceETag : QString()));
}

// Uses its own etag, adETag, placed on the item rather than on the service element, so it does not
// mix with the one getServiceConfig sends.
QString URLCenter::getAdSpaceDetail(const QString& requestId) const
{
    const AppUserPtr user = AppCenter::sharedInstance().appUser();
    return QStringLiteral("<iq from='%1' to='%2' type='get' id='%3'><service xmlns='service.vane' "
                          "oper='getAdSpaceDetail'><item location='011' etag = '%4'></item>"
                          "</service></iq>")
        .arg(RequestText::escape(myJid()), RequestText::escape(service("service")),
             RequestText::escape(requestId), RequestText::escape(user ? user->adETag : QString()));
}

QString URLCenter::getFileProxy() const
{
    return QStringLiteral("<iq to='%1' id='%2' type='get' from='%3' xmlns='jabber:client'><query "
                          "xmlns='proxy.file.vane'/></iq>")
        .arg(RequestText::escape(service("proxy")),
             RequestText::escape(AppCenter::sharedInstance().getRequestID()),
             RequestText::escape(myJid()));
}

QString URLCenter::getSystemConfiguration() const
{
    // The setting names form one comma-separated attribute value. The adjacent literals are joined
    // by the compiler with nothing between them, so each line but the last must end in its comma,
    // or two names would merge into one.
    return QStringLiteral(
               "<iq to='%1' id='%2' type='get'><systemConfig xmlns='systemConfig.vane' "
               "p='conferenceMaxMember,iOSPayHidden,atmax-count,registerInvitation-title,"
               "registerInvitation-content,registerInvitation-pic,registerInvitation-url,"
               "eggs-url'></systemConfig></iq>")
        .arg(RequestText::escape(service("system")),
             RequestText::escape(AppCenter::sharedInstance().getRequestID()));
}

QString URLCenter::checkUpdateInfo(const QString& requestId) const
{
    // Always reports type M, whatever the resource is, and sends no from attribute.
    // getUpgradeInfoRequestID is the variant that chooses the type and sets the manual flag.
    return QStringLiteral("<iq to ='%1' type='get' id='%2'><upgrade xmlns='upgrade.vane' "
                          "oper='getUpgradeInfo'><type>M</type><version>%3</version></upgrade>"
                          "</iq>")
        .arg(RequestText::escape(service("upgrade")), RequestText::escape(requestId),
             RequestText::escape(appVersion()));
}

QString URLCenter::uploadAppVersion(const QString& requestId) const
{
    // Terminal type and channel are fixed in the template; only the addresses, the id and the
    // version vary.
    return QStringLiteral("<iq from ='%1' to ='%2' type='set' id='%3'><collection "
                          "xmlns='collection.vane' oper='report'><terminal-type>M</terminal-type>"
                          "<app-version>%4</app-version><channelId>guanwang</channelId>"
                          "</collection></iq>")
        .arg(RequestText::escape(myJid()), RequestText::escape(service("collection")),
             RequestText::escape(requestId), RequestText::escape(appVersion()));
}

QString URLCenter::getUpgradeInfoRequestID(const QString& requestId) const
{
    // The comparison is exact and case-sensitive: the resource "mac" gives M, while anything else,
    // "Mac" or an empty text included, gives W.
    const QString type = AppCenter::sharedInstance().resource() == QLatin1String("mac")
                             ? QStringLiteral("M")
                             : QStringLiteral("W");
    // Same operation as checkUpdateInfo, but sent as type set and with manual true. The type
    // letter needs no escaping because it is one of two constants.
    return QStringLiteral("<iq from='%1' to='%2' type='set' id='%3'><upgrade xmlns='upgrade.vane' "
                          "oper='getUpgradeInfo'><type>%4</type><version>%5</version><manual>"
                          "true</manual></upgrade></iq>")
        .arg(RequestText::escape(myJid()), RequestText::escape(service("upgrade")),
             RequestText::escape(requestId), type, RequestText::escape(appVersion()));
}

// Reads the value Qt holds at the time of the call, so a version set with setApplicationVersion
// must be in place before any of these requests is built.
QString URLCenter::appVersion()
{
    return QCoreApplication::applicationVersion();
}
