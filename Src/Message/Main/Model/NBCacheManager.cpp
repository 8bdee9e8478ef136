/*
 * Holds the process-wide directory data and rebuilds it from the store. The tree and group lists
 * are read on a worker, then swapped in under m_mutex on the main thread and announced once the
 * lock is free. A rebuild notes m_generation at its start and publishes nothing if a sign-out has
 * raised it since. User records follow the database ticket instead, and conversation models stay
 * on the main thread. Session tokens and changes of the signed-in user trigger the refills.
 */
#include "Message/Main/Model/NBCacheManager.h"

#include "Message/Main/ViewModel/NBChatMsgViewModel.h"

#include "Base/Model/AppDepartment.h"
#include "Base/Model/AppGroup.h"
#include "Base/Model/AppMessage.h"
#include "Base/Model/AppOrganization.h"
#include "Base/Model/AppUser.h"
#include "Base/Model/Node.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/AppUserChanges.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/UTPinYinHelper.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Message/Main/Model/NBDeptTree.h"
#include "Message/Main/ViewModel/NBChatMsgViewModel.h"
#include "Platform/DispatchQueue.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"

namespace {

// Tokens are matched by their exact text, so these must stay equal to what the session manager
// sends; any other token is ignored.
const QString TreeToken = QStringLiteral("刷新组织table");
const QString GroupsToken = QStringLiteral("刷新群组、讨论组table");

} // namespace

NBCacheManager& NBCacheManager::sharedInstance()
{
    // Never destroyed: queue threads may still use it while the process ends.
    static NBCacheManager& manager = *new NBCacheManager;
    static std::once_flag observing;
    // Started from the main queue: the cache is first used on store workers too, and the session
    // manager it follows belongs to the main thread.
    std::call_once(observing,
                   [] { DispatchQueue::main().async([] { manager.startObserving(); }); });
    return manager;
}

void NBCacheManager::startObserving()
{
    // The subscriptions are kept in m_observations, a member of the never-destroyed instance, so
    // they last as long as the process.
    m_observations.push_back(XMPPManager::sharedInstance().updateCacheSingal().subscribe(
        [](const QString& token) { NBCacheManager::sharedInstance().handleUpdateToken(token); }));
    AppCenter& center = AppCenter::sharedInstance();
    m_observations.push_back(AppUserChanges::signal().subscribeOnMain(
        [](const AppUserPtr& user) { NBCacheManager::sharedInstance().followAppUser(user); }));
    // Follows the user already set at this point, without waiting for the next change signal.
    followAppUser(center.appUser());
}

void NBCacheManager::handleUpdateToken(const QString& token)
{
    if (token == TreeToken) {
        // The completion runs on the main thread after the new tree was swapped in, so views
        // reloading on this notification read the new one.
        cacheDeptTreeDataBlock([] {
            DispatchQueue::main().async(
                [] { NotificationCenter::defaultCenter().post(QStringLiteral("ReloadOrgTable")); });
        });
    } else if (token == GroupsToken) {
        cacheGroupData();
    }
}

// The tree and the groups are only queued here and arrive later, while friends, user records and
// presences are read from the store on the calling thread, which waits for them.
void NBCacheManager::cacheData()
{
    cacheDeptTreeDataBlock();
    cacheGroupData();
    cacheFriendData();
    cacheUserInfoData();
    // Read the store first: no lock of the cache is held while a store block runs.
    const QMap<QString, QString> presences = DBserver::sharedInstance().getAllPresence();

    std::lock_guard lock(m_mutex);
    for (auto it = presences.constBegin(); it != presences.constEnd(); ++it) {
        // A presence already in the map may have been set while the store was being read, so the
        // stored one only fills gaps.
        if (!m_presenceDic.contains(it.key())) {
            m_presenceDic.insert(it.key(), it.value());
            ++m_presenceGeneration;
        }
    }
}

void NBCacheManager::clearAllCacheData()
{
    // Raised before anything is emptied, so a rebuild already under way fails its comparison and
    // cannot bring the old lists back.
    ++m_generation;
    m_memberRecords.clear();
    std::lock_guard lock(m_mutex);
    m_friends.clear();
    m_groups.clear();
    m_groupMembers.clear();
    m_presenceDic.clear();
    ++m_presenceGeneration;
    // The views are told on the main thread, like after a rebuild.
    DispatchQueue::main().async([] {
        NBCacheManager& cache = NBCacheManager::sharedInstance();
        // An index made from no tree stands for the empty one; a null index would crash
        // publishTree() and deptTreeData(), which dereference it.
        cache.publishTree(NBDeptTree::index(nullptr));
        cache.publishGroups(std::make_shared<const QList<AppGroupPtr>>(),
                            std::make_shared<const QList<AppGroupPtr>>());
        cache.m_friendsChanged.sendNext(0);
        // The models are cleared in this block because their map has no lock and belongs to the
        // main thread.
        cache.m_chatViewModels.clear();
    });
}

std::shared_ptr<NBChatMsgViewModel> NBCacheManager::getChatViewModelByUser(const AppUserPtr& peer)
{
    if (!peer)
        return nullptr;
    // A reference into the map: an unknown JID gets an empty slot here, and the assignment at the
    // end fills it.
    std::shared_ptr<NBChatMsgViewModel>& kept = m_chatViewModels[peer->Jid];
    if (kept) {
        const QList<AppMessagePtr>& records = kept->msgRecords();
        const qint64 newest =
            records.isEmpty() || !records.first() ? 0 : records.first()->msgId.load();
        // With newest record 120 and a network maximum of 120 the model is reused; with a maximum
        // of 125 it lacks messages and is replaced. A model without records counts as 0, so it is
        // reused only while the peer's maximum is 0 too.
        if (newest == peer->maxMsgIDFromNet) {
            kept->hasInCache = true;
            return kept;
        }
        // Whoever still holds the replaced model sees that it no longer counts as cached.
        kept->hasInCache = false;
    }
    kept = std::make_shared<NBChatMsgViewModel>(peer);
    return kept;
}

// Departments, member records and organisations are read and built into a tree with its index on a
// worker. The main thread then resets the reused records and publishes. The completion is called
// even when a sign-out made the result void.
void NBCacheManager::cacheDeptTreeDataBlock(std::function<void()> completion)
{
    const quint64 generation = m_generation;
    DispatchQueue::global().async([generation, completion = std::move(completion)] {
        NBCacheManager& manager = NBCacheManager::sharedInstance();
        DBserver& store = DBserver::sharedInstance();
        const QList<AppDepartmentPtr> departments = store.loadDepartment();
        TLOG_DEBUG(QStringLiteral("departments: %1").arg(departments.size()));
        const NBDeptMemberRecords::Loaded members = manager.m_memberRecords.load(store);
        const QList<AppOrganizationPtr> organizations = store.loadMYOrgBySort();
        const AppCenter& center = AppCenter::sharedInstance();
        auto tree = std::make_shared<const QList<NodePtr>>(NBDeptTree::build(
            departments, members.members, organizations,
            [&center](const QString& jid) { return center.getStatusTextWithJid(jid); },
            members.handedOver));
        // Records of an earlier tree keep what the main thread wrote on them; it sets their
        // status text afresh when it takes the tree, as a new record's would be.
        QList<AppUserPtr> kept;
        kept.reserve(members.members.size());
        for (qsizetype i = 0; i < members.members.size(); ++i) {
            if (members.handedOver.value(i))
                kept.append(members.members.at(i));
        }
        // The views' look-ups are made here too: the main thread only swaps them in.
        DeptTreeIndex index = NBDeptTree::index(std::move(tree));
        // Records read before a sign-out must not refill the set that clearAllCacheData() emptied.
        if (manager.m_generation == generation)
            manager.m_memberRecords.keep(members);
        DispatchQueue::main().async(
            [generation, index = std::move(index), kept = std::move(kept), completion] {
                NBCacheManager& cache = NBCacheManager::sharedInstance();
                if (cache.m_generation == generation) {
                    // Done before publishing, so subscribers that draw the new tree at once find
                    // the fresh status text.
                    for (const AppUserPtr& member : kept) {
                        // Empty: the record reads the presence when shown.
                        member->setStatusText(member->userType == 1 ? QStringLiteral("[手表]")
                                                                    : QString());
                    }
                    cache.publishTree(index);
                }
                if (completion)
                    completion();
            });
    });
}

void NBCacheManager::cacheGroupData(std::function<void()> completion)
{
    // Taken on the caller's thread before queuing, so a sign-out that comes while the work still
    // waits in the queue voids it as well.
    const quint64 generation = m_generation;
    DispatchQueue::global().async([generation, completion = std::move(completion)] {
        DBserver& store = DBserver::sharedInstance();
        GroupList discussion =
            std::make_shared<const QList<AppGroupPtr>>(store.loadDiscussionGroups());
        GroupList department =
            std::make_shared<const QList<AppGroupPtr>>(store.loadDepartmentGroupsAndCustomGroup());
        DispatchQueue::main().async([generation, department, discussion, completion] {
            NBCacheManager& cache = NBCacheManager::sharedInstance();
            if (cache.m_generation == generation)
                cache.publishGroups(department, discussion);
            if (completion)
                completion();
        });
    });
}

void NBCacheManager::publishTree(DeptTreeIndex index)
{
    {
        std::lock_guard lock(m_mutex);
        m_deptTreeIndex = index;
    }
    // Sent outside the lock, because a subscriber that calls deptTreeData() would otherwise
    // deadlock on m_mutex.
    m_deptTreeChanged.sendNext(index->nodes);
}

void NBCacheManager::publishGroups(GroupList department, GroupList discussion)
{
    QStringList names;
    for (const GroupList& list : {department, discussion}) {
        // A null list is treated as an empty one here, though the getters would then hand out
        // null.
        for (const AppGroupPtr& group : list ? *list : QList<AppGroupPtr>()) {
            if (group)
                names.append(group->gName);
        }
    }
    UTPinYinHelper::sharedPinYinHelper().preloadNames(std::move(names));
    {
        std::lock_guard lock(m_mutex);
        // Both lists change under one lock, but each getter locks on its own, so a caller reading
        // both may see a replacement fall in between.
        m_deptGroups = std::move(department);
        m_discussGroups = std::move(discussion);
    }
    // The 0 carries no data; receivers fetch the lists through deptGroupData() and
    // discussGroupData().
    m_groupsChanged.sendNext(0);
}

NBCacheManager::NodeList NBCacheManager::deptTreeData() const
{
    std::lock_guard lock(m_mutex);
    return m_deptTreeIndex->nodes;
}

NBCacheManager::DeptTreeIndex NBCacheManager::deptTreeIndex() const
{
    std::lock_guard lock(m_mutex);
    return m_deptTreeIndex;
}

NBCacheManager::GroupList NBCacheManager::deptGroupData() const
{
    std::lock_guard lock(m_mutex);
    // Handing out the shared pointer keeps this list alive and unchanged for its reader even after
    // a rebuild replaces it.
    return m_deptGroups;
}

NBCacheManager::GroupList NBCacheManager::discussGroupData() const
{
    std::lock_guard lock(m_mutex);
    return m_discussGroups;
}

QHash<QString, QString> NBCacheManager::presenceDic() const
{
    std::lock_guard lock(m_mutex);
    return m_presenceDic;
}

QString NBCacheManager::presenceForJid(const QString& jid) const
{
    std::lock_guard lock(m_mutex);
    // An unknown JID gives an empty string.
    return m_presenceDic.value(jid);
}

void NBCacheManager::setPresenceForJid(const QString& jid, const QString& presence)
{
    std::lock_guard lock(m_mutex);
    m_presenceDic.insert(jid, presence);
    // Raised under the same lock as the write, and even when the presence is the same as before,
    // so an equal number proves that nothing was set in between.
    ++m_presenceGeneration;
}

quint64 NBCacheManager::presenceGeneration() const
{
    std::lock_guard lock(m_mutex);
    return m_presenceGeneration;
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

// Looks in the cache, then in the store with the lock released, and caches what it found only if
// the ticket is still the one read at the start. Null means neither has the account.
AppUserPtr NBCacheManager::getUserInfo(const QString& account)
{
    DBserver& db = DBserver::sharedInstance();
    const quint64 store = db.currentDBTicket();
    {
        std::lock_guard lock(m_mutex);
        if (followStoreLocked(store)) {
            const AppUserPtr cached = m_userInfoDic.value(account);
            if (cached)
                return cached;
        }
    }
    AppUserPtr stored = db.loadUserInfo(account);
    if (!stored)
        return nullptr;
    // A record read while the store changed belongs to neither account's cache.
    if (db.currentDBTicket() != store)
        return stored;
    std::lock_guard lock(m_mutex);
    if (!followStoreLocked(store))
        return stored;
    // Another thread may have cached it meanwhile; keep the first.
    auto it = m_userInfoDic.find(account);
    // Returning the record cached first gives callers one shared object per account, not two
    // copies that could drift apart.
    if (it != m_userInfoDic.end() && it.value())
        return it.value();
    m_userInfoDic.insert(account, stored);
    return stored;
}

QMap<QString, AppUserPtr> NBCacheManager::userInfoDic() const
{
    const quint64 store = DBserver::sharedInstance().currentDBTicket();
    std::lock_guard lock(m_mutex);
    // Records of another store are not handed out, even before anything replaces them.
    return store == m_userInfoStore ? m_userInfoDic : QMap<QString, AppUserPtr>();
}

// With records of ticket 3, a caller holding 2 is refused, one holding 3 goes on, and one holding
// 4 empties the map and moves it to 4. The caller must hold m_mutex from this check through its
// own read or write.
bool NBCacheManager::followStoreLocked(quint64 store)
{
    // Tickets only grow: a smaller one was read before a switch that another caller has seen.
    if (store < m_userInfoStore)
        return false;
    if (store > m_userInfoStore) {
        m_userInfoDic.clear();
        m_userInfoStore = store;
    }
    return true;
}

void NBCacheManager::setAppGroup(const AppGroupPtr& group)
{
    if (!group)
        return;
    std::lock_guard lock(m_mutex);
    // Replaces a group already cached, unlike getAppGroup(), which keeps the one it finds.
    m_groups.insert(group->Jid, group);
}

AppGroupPtr NBCacheManager::appGroup(const QString& jid) const
{
    std::lock_guard lock(m_mutex);
    return m_groups.value(jid);
}

// Stores the list as given, without the group's reload lock and without putting unchanged records
// back as a reload does.
void NBCacheManager::setGroupMember(const QString& groupJid, const QList<AppUserPtr>& members)
{
    {
        std::lock_guard lock(m_mutex);
        m_groupMembers.insert(groupJid, members);
    }
    // The mention list searches the members' names.
    preloadNamesOf(members);
}

QList<AppUserPtr> NBCacheManager::groupMember(const QString& groupJid) const
{
    std::lock_guard lock(m_mutex);
    // An unknown group and one with an empty list both give an empty list; getGroupMembers() is
    // the call that goes on to the store.
    return m_groupMembers.value(groupJid);
}
