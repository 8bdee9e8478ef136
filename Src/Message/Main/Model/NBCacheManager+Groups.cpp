/*
 * Serves group records and member lists from memory, falling back to the store, and builds the
 * two-section group tree. A member lookup with nothing cached becomes a reload, which reads the
 * store, puts unchanged records back and swaps the list in while holding a lock of that group.
 * That lock is taken before m_mutex, which stays free during the read. A separate clock tells
 * member answers requested before a change from later ones. The tree is read on a worker and
 * published on the main thread.
 */
#include "Base/Model/AppGroup.h"
#include "Base/Model/AppUser.h"
#include "Base/Model/Node.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Platform/DispatchQueue.h"

namespace {

// Without groups not even the heading is added, so the section is absent from the tree. A group
// named "Ops" with 12 members is titled "Ops(12)" and hangs under the section's `id`.
void appendSection(QList<NodePtr>& nodes, const QString& id, const QString& title,
                   const QList<AppGroupPtr>& groups)
{
    if (groups.isEmpty())
        return;
    nodes.append(
        Node::initWithParentId(QStringLiteral("-1"), id, title, 0, true, Node::Department));
    for (const AppGroupPtr& group : groups) {
        if (!group)
            continue;
        nodes.append(Node::initWithParentId(
            id, group->orgId, group->gName + u'(' + QString::number(group->memberCount) + u')', 1,
            false, Node::Member));
    }
}

} // namespace

std::optional<QList<AppUserPtr>> NBCacheManager::getGroupMembers(const QString& groupJid)
{
    if (groupJid.isEmpty())
        return std::nullopt;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_groupMembers.constFind(groupJid);
        // An empty cached list counts as missing, so the store is asked again.
        if (it != m_groupMembers.constEnd() && !it->isEmpty())
            return *it;
    }
    return reloadGroupMembers(groupJid);
}

// Order and membership come from `fresh`; only the pointers change. If A and B were cached and
// only B differs now, A's earlier record goes back in and B keeps its new one.
void NBCacheManager::keepUnchangedMembers(QList<AppUserPtr>& fresh,
                                          const QList<AppUserPtr>& previous)
{
    if (previous.isEmpty())
        return;
    QHash<QString, AppUserPtr> byJid;
    byJid.reserve(previous.size());
    for (const AppUserPtr& member : previous) {
        if (member)
            byJid.insert(member->Jid, member);
    }
    // The fresh copies of unchanged members die here, on the reading thread, instead of the old
    // records dying on the main thread when its views let go of the list they showed.
    for (AppUserPtr& member : fresh) {
        if (!member)
            continue;
        const AppUserPtr kept = byJid.value(member->Jid);
        if (kept && kept->sameAs(*member))
            member = kept;
    }
}

std::optional<QList<AppUserPtr>> NBCacheManager::reloadGroupMembers(const QString& groupJid,
                                                                    bool readNames)
{
    if (groupJid.isEmpty())
        return std::nullopt;
    // A reload that read earlier must not swap its list in after one that read later. The store
    // read is outside m_mutex, which store blocks take themselves.
    std::shared_ptr<std::mutex> groupLock;
    {
        std::lock_guard lock(m_mutex);
        // The mutex is held by shared pointer so that it can be copied out and locked after
        // m_mutex is released, whatever happens to the map meanwhile.
        std::shared_ptr<std::mutex>& slot = m_memberReloadLocks[groupJid];
        if (!slot)
            slot = std::make_shared<std::mutex>();
        groupLock = slot;
    }
    std::lock_guard reloading(*groupLock);
    QList<AppUserPtr> members = DBserver::sharedInstance().loadGroupMember(groupJid);
    if (members.isEmpty()) {
        std::lock_guard lock(m_mutex);
        // A list kept from before would show members the store no longer has.
        m_groupMembers.remove(groupJid);
        return std::nullopt;
    }
    std::function<void(const QString&)> hook;
    {
        std::lock_guard lock(m_mutex);
        // Copied out so the hook runs without m_mutex and may call the cache's getters. The
        // group's reload lock is still held, so reloading the same group from the hook would
        // deadlock.
        hook = m_memberReadHook;
    }
    if (hook)
        hook(groupJid);
    // groupMember() locks m_mutex itself, and std::mutex is not recursive, so this call has to
    // stay outside the locked blocks.
    keepUnchangedMembers(members, groupMember(groupJid));
    {
        std::lock_guard lock(m_mutex);
        m_groupMembers.insert(groupJid, members);
    }
    if (readNames)
        preloadNamesOf(members);
    return members;
}

void NBCacheManager::setMemberReadHookForTesting(std::function<void(const QString&)> hook)
{
    std::lock_guard lock(m_mutex);
    m_memberReadHook = std::move(hook);
}

quint64 NBCacheManager::memberListStamp() const
{
    std::lock_guard lock(m_mutex);
    return m_memberClock;
}

void NBCacheManager::noteMemberChange(const QString& groupJid)
{
    if (groupJid.isEmpty())
        return;
    std::lock_guard lock(m_mutex);
    // With the clock at 4, a request sent now carries stamp 4. A change then records 5 for the
    // group, and 5 > 4 marks that answer outdated; a request sent afterwards carries 5 and passes.
    m_memberChangedAt.insert(groupJid, ++m_memberClock);
}

bool NBCacheManager::memberAnswerOutdated(const QString& groupJid, quint64 stamp) const
{
    std::lock_guard lock(m_mutex);
    // A group with no recorded change yields 0, which is never above a stamp.
    return m_memberChangedAt.value(groupJid) > stamp;
}

AppGroupPtr NBCacheManager::getAppGroup(const QString& jid)
{
    if (jid.isEmpty())
        return nullptr;
    if (AppGroupPtr cached = appGroup(jid))
        return cached;
    AppGroupPtr stored = DBserver::sharedInstance().loadGroupInfo(jid);
    if (!stored)
        return nullptr;
    std::lock_guard lock(m_mutex);
    // Another thread may have cached it meanwhile; keep the first.
    const auto it = m_groups.constFind(jid);
    if (it != m_groups.constEnd() && *it)
        return *it;
    m_groups.insert(jid, stored);
    return stored;
}

void NBCacheManager::cacheGroupTreeData(std::function<void()> completion)
{
    DispatchQueue::global().async([completion = std::move(completion)] {
        DBserver& store = DBserver::sharedInstance();
        QList<NodePtr> nodes;
        appendSection(nodes, QStringLiteral("0"), QStringLiteral("部门群"),
                      store.loadDepartmentGroupsAndCustomGroup());
        appendSection(nodes, QStringLiteral("1"), QStringLiteral("讨论组"),
                      store.loadDiscussionGroups());
        NodeList tree = std::make_shared<const QList<NodePtr>>(std::move(nodes));
        DispatchQueue::main().async([tree, completion] {
            NBCacheManager& cache = NBCacheManager::sharedInstance();
            {
                std::lock_guard lock(cache.m_mutex);
                cache.m_groupTree = tree;
            }
            // Sent after unlocking, so a subscriber can call groupTreeData() without deadlocking.
            cache.m_groupTreeChanged.sendNext(tree);
            if (completion)
                completion();
        });
    });
}

NBCacheManager::NodeList NBCacheManager::groupTreeData() const
{
    std::lock_guard lock(m_mutex);
    return m_groupTree;
}
