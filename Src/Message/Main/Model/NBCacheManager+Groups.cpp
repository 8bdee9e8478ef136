#include "Base/Model/AppGroup.h"
#include "Base/Model/Node.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Platform/DispatchQueue.h"

namespace {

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
        if (it != m_groupMembers.constEnd() && !it->isEmpty())
            return *it;
    }
    return reloadGroupMembers(groupJid);
}

std::optional<QList<AppUserPtr>> NBCacheManager::reloadGroupMembers(const QString& groupJid)
{
    if (groupJid.isEmpty())
        return std::nullopt;
    // Read outside the lock: the store may itself refresh the cache.
    const QList<AppUserPtr> members = DBserver::sharedInstance().loadGroupMember(groupJid);
    std::lock_guard lock(m_mutex);
    if (members.isEmpty()) {
        // A list kept from before would show members the store no longer has.
        m_groupMembers.remove(groupJid);
        return std::nullopt;
    }
    m_groupMembers.insert(groupJid, members);
    return members;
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
