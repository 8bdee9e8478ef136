#include "Message/Main/Model/NBSessionItem.h"

#include "Base/Model/AppMessage.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/sqliteDB/DBserver.h"

AppUserPtr NBSessionItem::toUser()
{
    if (!m_toUser && !jId.isEmpty()) {
        DBserver& store = DBserver::sharedInstance();
        m_toUser = jId.endsWith(QStringLiteral("service.q")) ? store.loadServiceUserInfoWithJid(jId)
                                                             : store.loadUserInfoWithJid(jId);
    }
    return m_toUser;
}

void NBSessionItem::setToUser(AppUserPtr user)
{
    m_toUser = std::move(user);
}
