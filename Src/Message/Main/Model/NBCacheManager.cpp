#include "Message/Main/Model/NBCacheManager.h"

#include "Base/Model/AppGroup.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/sqliteDB/DBserver.h"

NBCacheManager& NBCacheManager::sharedInstance()
{
    static NBCacheManager manager;
    return manager;
}

void NBCacheManager::cacheData()
{
    // Read the store first: no lock of the cache is held while a store block runs.
    DBserver& store = DBserver::sharedInstance();
    const QList<AppUserPtr> friends = store.getAllFriends();
    const QMap<QString, AppUserPtr> users = store.loadAllUserInfo();
    const QMap<QString, QString> presences = store.getAllPresence();

    std::lock_guard lock(m_mutex);
    m_friends = friends;
    m_userInfoDic = users;
    for (auto it = presences.constBegin(); it != presences.constEnd(); ++it) {
        if (!m_presenceDic.contains(it.key()))
            m_presenceDic.insert(it.key(), it.value());
    }
}

void NBCacheManager::clearAllCacheData()
{
    std::lock_guard lock(m_mutex);
    m_friends.clear();
    m_groups.clear();
    m_groupMembers.clear();
}

QHash<QString, QString> NBCacheManager::presenceDic() const
{
    std::lock_guard lock(m_mutex);
    return m_presenceDic;
}

QString NBCacheManager::presenceForJid(const QString& jid) const
{
    std::lock_guard lock(m_mutex);
    return m_presenceDic.value(jid);
}

void NBCacheManager::setPresenceForJid(const QString& jid, const QString& presence)
{
    std::lock_guard lock(m_mutex);
    m_presenceDic.insert(jid, presence);
}

QList<AppUserPtr> NBCacheManager::friendsData() const
{
    std::lock_guard lock(m_mutex);
    return m_friends;
}

void NBCacheManager::setFriendsData(const QList<AppUserPtr>& friends)
{
    std::lock_guard lock(m_mutex);
    m_friends = friends;
}

AppUserPtr NBCacheManager::getUserInfo(const QString& account)
{
    {
        std::lock_guard lock(m_mutex);
        const AppUserPtr cached = m_userInfoDic.value(account);
        if (cached)
            return cached;
    }
    AppUserPtr stored = DBserver::sharedInstance().loadUserInfo(account);
    if (!stored)
        return nullptr;
    std::lock_guard lock(m_mutex);
    // Another thread may have cached it meanwhile; keep the first.
    auto it = m_userInfoDic.find(account);
    if (it != m_userInfoDic.end() && it.value())
        return it.value();
    m_userInfoDic.insert(account, stored);
    return stored;
}

QMap<QString, AppUserPtr> NBCacheManager::userInfoDic() const
{
    std::lock_guard lock(m_mutex);
    return m_userInfoDic;
}

void NBCacheManager::setAppGroup(const AppGroupPtr& group)
{
    if (!group)
        return;
    std::lock_guard lock(m_mutex);
    m_groups.insert(group->Jid, group);
}

AppGroupPtr NBCacheManager::appGroup(const QString& jid) const
{
    std::lock_guard lock(m_mutex);
    return m_groups.value(jid);
}

void NBCacheManager::setGroupMember(const QString& groupJid, const QList<AppUserPtr>& members)
{
    std::lock_guard lock(m_mutex);
    m_groupMembers.insert(groupJid, members);
}

QList<AppUserPtr> NBCacheManager::groupMember(const QString& groupJid) const
{
    std::lock_guard lock(m_mutex);
    return m_groupMembers.value(groupJid);
}
