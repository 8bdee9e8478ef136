/*
 * Keeps the user records, the friend list and the presence probe times of the cache. User records
 * are tied to the store's ticket: it is read before the data and checked under the lock, so that
 * records from a database no longer selected are not cached. Friends are guarded by the generation
 * counter instead, and are read again when the signed-in user or the friend-list anchor changes.
 */
#include "Base/Model/AppUser.h"
#include "Base/Tools/UTPinYinHelper.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Platform/DispatchQueue.h"
#include "Platform/NotificationCenter.h"

namespace {

constexpr int ServiceAccountInfoType = 5;

} // namespace

void NBCacheManager::modifyUserInfoDic(const QList<AppUserPtr>& users, bool refresh)
{
    const quint64 store = DBserver::sharedInstance().currentDBTicket();
    {
        std::lock_guard lock(m_mutex);
        // False when the store changed after the ticket was read: these belong to the last account.
        const bool current = followStoreLocked(store);
        for (const AppUserPtr& user : users) {
            if (!current || !user)
                continue;
            // A record whose key is empty is left out, since no lookup could tell it from another
            // such record.
            const QString& key =
                user->infoType == ServiceAccountInfoType ? user->Jid : user->profileId;
            if (!key.isEmpty())
                m_userInfoDic.insert(key, user);
        }
    }
    preloadNamesOf(users);
    if (refresh)
        DispatchQueue::main().async(
            [] { NotificationCenter::defaultCenter().post(QStringLiteral("tableRefresh")); });
}

void NBCacheManager::cacheUserInfoData()
{
    DBserver& db = DBserver::sharedInstance();
    const quint64 store = db.currentDBTicket();
    // Read outside the lock: no lock of the cache is held while a store block runs.
    QMap<QString, AppUserPtr> users = db.loadAllUserInfo();
    // Read while the store changed: the records of neither account.
    if (db.currentDBTicket() != store)
        return;
    {
        std::lock_guard lock(m_mutex);
        if (!followStoreLocked(store))
            return;
        // Replaces the map whole, so a record the store no longer holds disappears from the cache
        // too.
        m_userInfoDic = users;
    }
    preloadNamesOf(users.values());
}

void NBCacheManager::preloadNamesOf(const QList<AppUserPtr>& users)
{
    // The searches go over these names: their readings are made before the first keystroke.
    QStringList names;
    // The names are collected on the calling thread, so the helper receives plain strings and not
    // the shared user records.
    names.reserve(users.size());
    for (const AppUserPtr& user : users) {
        if (user)
            names.append(user->nickName);
    }
    UTPinYinHelper::sharedPinYinHelper().preloadNames(std::move(names));
}

// The store is read on the calling thread, which waits for it; only the swap and the signal are
// left to the main thread.
void NBCacheManager::cacheFriendData(std::function<void()> completion)
{
    // Taken before the read: if it is 2 here and a sign-out makes it 3 before the main-thread
    // block runs, the friends read are dropped. The completion is called either way.
    const quint64 generation = m_generation;
    QList<AppUserPtr> friends = DBserver::sharedInstance().getAllFriends();
    DispatchQueue::main().async(
        [generation, friends = std::move(friends), completion = std::move(completion)] {
            NBCacheManager& cache = NBCacheManager::sharedInstance();
            if (cache.m_generation == generation) {
                cache.setFriendsData(friends);
                cache.m_friendsChanged.sendNext(int(friends.size()));
            }
            if (completion)
                completion();
        });
}

void NBCacheManager::followAppUser(const AppUserPtr& user)
{
    const QString anchor = user ? user->FriendListLastAnchor : QString();
    // m_followedAny lets the first call through even with no user signed in, when the null user
    // and empty anchor would otherwise equal the initial fields. Later calls refill only when the
    // user object or its anchor differs.
    if (m_followedAny && m_followedUser.lock() == user && m_followedAnchor == anchor)
        return;
    m_followedAny = true;
    m_followedUser = user;
    m_followedAnchor = anchor;
    cacheFriendData();
}

QHash<QString, QDateTime> NBCacheManager::getPresenceTimeDic() const
{
    std::lock_guard lock(m_mutex);
    return m_presenceTimeDic;
}

std::optional<QDateTime> NBCacheManager::presenceProbeTime(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_presenceTimeDic.constFind(key);
    // None means the key has no recorded probe, which a default QDateTime would not tell apart
    // from a stored invalid time.
    if (it == m_presenceTimeDic.constEnd())
        return std::nullopt;
    return *it;
}

void NBCacheManager::setPresenceProbeTime(const QString& key, const QDateTime& serverTime)
{
    std::lock_guard lock(m_mutex);
    m_presenceTimeDic.insert(key, serverTime);
}

void NBCacheManager::resetPresenceProbeTimes()
{
    std::lock_guard lock(m_mutex);
    m_presenceTimeDic.clear();
}
