/*
 * Finds the display name of a mention on first request and prints a section as text.
 */
#include "Base/Model/NBMixMsgItem.h"

#include "Base/Model/AppUser.h"
#include "Base/Tools/sqliteDB/DBserver.h"

QString NBMixMsgItem::alertUserName()
{
    // A member missing from the store leaves the name empty, so the next call looks again.
    if (m_alertUserName.isEmpty() && type == Mention && !content.isEmpty()) {
        if (content == QLatin1String("all@q")) {
            m_alertUserName = QStringLiteral("全体成员");
        } else if (const AppUserPtr user =
                       DBserver::sharedInstance().loadUserInfoWithJid(content)) {
            m_alertUserName = user->nickName;
        }
    }
    return m_alertUserName;
}

QString NBMixMsgItem::description() const
{
    // Content and name go in with one arg call, so a "%3" inside the content is not replaced.
    return QStringLiteral("type = %1,content = %2 alertName = %3")
        .arg(type)
        .arg(content, m_alertUserName.isEmpty() ? QStringLiteral("(null)") : m_alertUserName);
}
