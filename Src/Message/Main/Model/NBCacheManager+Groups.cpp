#include "Base/Tools/sqliteDB/DBserver.h"
#include "Message/Main/Model/NBCacheManager.h"

void NBCacheManager::reloadGroupMembers(const QString& groupJid)
{
    // Read outside the lock: the store may itself refresh the cache.
    const QList<AppUserPtr> members = DBserver::sharedInstance().loadGroupMember(groupJid);
    setGroupMember(groupJid, members);
}
