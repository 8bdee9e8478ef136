/*
 * Turns flat department lists into trees whose nodes hold members and sub-departments.
 * loadDataListDepartment() builds on a background queue from copies of the two callbacks, then
 * hops to the main queue, where the new roots are appended to the object's result and reported.
 * buildTree() does the work in two passes: it sorts departments into levels downwards, then
 * creates nodes upwards.
 */
#include "Base/Tools/LoadOrgDataObject.h"

#include "Base/Model/AppDepartment.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Platform/DispatchQueue.h"

#include <QtCore/QSet>

LoadOrgDataObject::LoadOrgDataObject()
    : LoadOrgDataObject(
          [](const QString& id) { return DBserver::sharedInstance().loadDepartmentMember(id); }, {})
{}

LoadOrgDataObject::LoadOrgDataObject(MemberLoader loadMembers, StatusText statusText)
    : m_loadMembers(std::move(loadMembers)), m_statusText(std::move(statusText)),
      m_alive(std::make_shared<bool>(true))
{}

LoadOrgDataObject::~LoadOrgDataObject() = default;

// Appends a node's id before those of its descendants; a person listed in two departments appears
// twice, which duplicateRemoval() then settles.
void LoadOrgDataObject::findUserInArray(const QList<RADataObjectPtr>& nodes, QStringList& loadTo)
{
    for (const RADataObjectPtr& node : nodes) {
        if (!node)
            continue;
        if (node->isUser)
            loadTo.append(node->profileID);
        findUserInArray(node->children, loadTo);
    }
}

QStringList LoadOrgDataObject::duplicateRemoval(const QStringList& ids)
{
    QStringList out;
    QSet<QString> seen;
    for (const QString& id : ids)
        if (!seen.contains(id)) {
            seen.insert(id);
            out.append(id);
        }
    return out;
}

QList<RADataObjectPtr>
LoadOrgDataObject::buildTree(const QList<std::shared_ptr<AppDepartment>>& departments,
                             const MemberLoader& loadMembers, const StatusText& statusText)
{
    // Levels from the top; each department is placed once, so a parent loop in the data ends.
    QList<QList<std::shared_ptr<AppDepartment>>> levels;
    QSet<const AppDepartment*> placed;
    QList<std::shared_ptr<AppDepartment>> level;
    // Roots have the parent id "0". A department whose chain of parents never reaches one is left
    // out of the tree.
    for (const auto& dep : departments)
        if (dep && dep->parentId == QLatin1String("0") && !placed.contains(dep.get())) {
            placed.insert(dep.get());
            level.append(dep);
        }
    while (!level.isEmpty()) {
        levels.append(level);
        QSet<QString> parents;
        for (const auto& dep : std::as_const(level))
            parents.insert(dep->departmentId);
        QList<std::shared_ptr<AppDepartment>> next;
        for (const auto& dep : departments)
            if (dep && !placed.contains(dep.get()) && parents.contains(dep->parentId)) {
                placed.insert(dep.get());
                next.append(dep);
            }
        level = next;
    }

    QList<RADataObjectPtr> below;
    // Bottom-up, so that `below` already holds the finished nodes of the next deeper level. With 1
    // under "0", 2 under 1 and 3 under 2, the nodes are made in the order 3, 2, 1.
    for (qsizetype l = levels.size() - 1; l >= 0; --l) {
        QList<RADataObjectPtr> nodes;
        for (const auto& dep : std::as_const(levels[l])) {
            QList<RADataObjectPtr> children;
            const auto members =
                loadMembers ? loadMembers(dep->departmentId) : QList<std::shared_ptr<AppUser>>();
            for (const auto& member : members) {
                if (!member)
                    continue;
                // Members of type 1 get a fixed label, even when a presence source is set.
                if (member->userType == 1)
                    member->setStatusText(QStringLiteral("[手表]"));
                else if (statusText)
                    member->setStatusText(statusText(member->Jid));
                children.append(RADataObject::dataObjectWithUser(member, {}));
            }
            for (const RADataObjectPtr& child : std::as_const(below))
                if (child->department && child->department->parentId == dep->departmentId)
                    children.append(child);
            auto node = RADataObject::dataObjectWithDepartment(dep, children);
            node->isSpread = true;
            QStringList ids;
            findUserInArray(children, ids);
            // Children carry their whole subtrees, so this counts distinct members at every depth:
            // one person in this department and in a sub-department counts once.
            dep->memberNum = duplicateRemoval(ids).size();
            nodes.append(node);
        }
        below = nodes;
    }
    return below;
}

void LoadOrgDataObject::loadDataListDepartment(
    const QList<QList<std::shared_ptr<AppDepartment>>>& departmentLists,
    std::function<void(const QList<RADataObjectPtr>&)> returnBlock)
{
    // Expires when the object is destroyed, as only the object owns the flag. `data` may be
    // touched only after that check, on the main queue; destroy the object on the main thread so
    // that it can't vanish between check and use.
    std::weak_ptr<bool> alive = m_alive;
    DispatchQueue::global().async([this, alive, departmentLists, loadMembers = m_loadMembers,
                                   statusText = m_statusText,
                                   returnBlock = std::move(returnBlock)]() {
        QList<RADataObjectPtr> roots;
        for (const auto& departments : departmentLists)
            roots += buildTree(departments, loadMembers, statusText);
        DispatchQueue::main().async([this, alive, roots, returnBlock]() {
            if (!alive.expired())
                data += roots;
            // Results of repeated calls add up, so the callback gets the earlier roots too; once
            // the object is gone it gets only this call's.
            if (returnBlock)
                returnBlock(alive.expired() ? roots : data);
        });
    });
}
