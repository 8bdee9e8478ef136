#include "Base/Tools/Requests/URLCenter.h"

#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Requests/RequestText.h"

URLCenter& URLCenter::sharedInstance()
{
    static URLCenter instance;
    return instance;
}

QString URLCenter::getServerCurrentTime() const
{
    const AppCenter& center = AppCenter::sharedInstance();
    return serverCurrentTime(center.getRequestID(), center.domain());
}

QString URLCenter::serverCurrentTime(const QString& requestId, const QString& domain)
{
    return QStringLiteral("<iq to='system.%1' id='%2' type='get'><systemConfig "
                          "xmlns='systemConfig.vane' p='$time'></systemConfig></iq> ")
        .arg(RequestText::escape(domain), RequestText::escape(requestId));
}

QString URLCenter::detectPresenceWithUsers(const QStringList& jids) const
{
    return detectPresence(AppCenter::sharedInstance().getRequestID(), jids);
}

QString URLCenter::detectPresence(const QString& requestId, const QStringList& jids)
{
    QString rows;
    for (const QString& jid : jids)
        rows += QStringLiteral("<r>") + RequestText::escape(jid) + QStringLiteral("</r>");
    return QStringLiteral("<iq id='%1' type='get' to='presence.q'><presence xmlns='presence.vane' "
                          "oper='probe'><item><table><h>userJid</h>%2</table></item></presence>"
                          "</iq>")
        .arg(RequestText::escape(requestId), rows);
}
