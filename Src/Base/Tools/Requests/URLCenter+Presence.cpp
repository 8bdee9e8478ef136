/*
 * Builds one probe asking for the presence of several users, one table row per JID; an empty list
 * leaves only the header.
 */
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Requests/RequestText.h"
#include "Base/Tools/Requests/URLCenter.h"

QString URLCenter::detectPresenceWithUsers(const QStringList& jids) const
{
    const AppCenter& center = AppCenter::sharedInstance();
    QString rows;
    for (const QString& jid : jids)
        rows += QStringLiteral("<r>%1</r>").arg(RequestText::tableValue(jid));
    // The id is generated here and not returned separately, so a caller can only find it in the
    // text.
    return QStringLiteral(
               "<iq id='%1' type='get' to='%2'><presence xmlns='presence.vane' "
               "oper='probe'><item><table><h>userJid</h>%3</table></item></presence></iq>")
        .arg(RequestText::escape(center.getRequestID()),
             RequestText::escape(QStringLiteral("presence.") + center.domain()), rows);
}
