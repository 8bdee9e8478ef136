/*
 * Turns flat lists of departments, members and organisations into one ordered list of tree nodes,
 * and makes hash look-ups over such a list. Building first groups members by department, then
 * places the root departments, then works down one level at a time, appending each department
 * directly before its members. A final stable sort brings the nodes of each organisation together
 * without disturbing that order. The look-ups hold positions in the list, so they are valid only
 * for the exact list they were made from.
 */
#include "Message/Main/Model/NBDeptTree.h"

#include "Base/Model/AppDepartment.h"
#include "Base/Model/AppOrganization.h"
#include "Base/Model/AppUser.h"
#include "Base/Model/Node.h"

#include <QtCore/QHash>
#include <QtCore/QSet>
#include <algorithm>

QList<NodePtr> NBDeptTree::build(const QList<std::shared_ptr<AppDepartment>>& departments,
                                 const QList<std::shared_ptr<AppUser>>& members,
                                 const QList<std::shared_ptr<AppOrganization>>& organizations,
                                 const StatusText& statusText, const QList<bool>& handedOver)
{
    // An organisation id that occurs twice keeps its first position, and a null entry is skipped
    // but still uses up its number.
    QHash<QString, int> orgPosition;
    for (int i = 0; i < organizations.size(); ++i) {
        if (organizations.at(i) && !orgPosition.contains(organizations.at(i)->orgId))
            orgPosition.insert(organizations.at(i)->orgId, i);
    }
    // With no first organisation this stays empty, and the tests below then list only the root
    // departments.
    const QString home = organizations.isEmpty() || !organizations.first()
                             ? QString()
                             : organizations.first()->orgId;

    // Grouped once, in store order, instead of scanning every list for every department.
    QHash<QString, QList<qsizetype>> membersOf;
    // Positions are stored rather than pointers because `handedOver` is looked up by the same
    // position.
    for (qsizetype i = 0; i < members.size(); ++i) {
        if (members.at(i))
            membersOf[members.at(i)->departmentId].append(i);
    }
    QHash<QString, QList<std::shared_ptr<AppDepartment>>> childrenOf;
    QList<std::shared_ptr<AppDepartment>> placed;
    QList<NodePtr> nodes;
    QSet<QString> done;

    // Appends the members straight after the department node just added, so callers must append
    // that node first.
    const auto addMembers = [&](const AppDepartment& dept, int depth, bool listed, int orderNum) {
        const auto group = membersOf.constFind(dept.departmentId);
        if (group == membersOf.constEnd())
            return;
        for (const qsizetype i : group.value()) {
            const std::shared_ptr<AppUser>& member = members.at(i);
            // `value` gives false past the end, so with the default empty list every member is
            // written.
            if (!handedOver.value(i))
                member->setStatusText(member->userType == 1 ? QStringLiteral("[手表]")
                                                            : statusText(member->Jid));
            NodePtr node = Node::initWithParentId(dept.departmentId, member->profileId,
                                                  member->nickName, depth, listed, Node::Member);
            node->nodeUser = member;
            node->orderNum = orderNum;
            nodes.append(std::move(node));
        }
    };

    for (const auto& dept : departments) {
        if (!dept)
            continue;
        // Children are only collected here, since a child may come before its parent in the input.
        // They are placed once all roots are known.
        if (dept->parentId != QLatin1String("0")) {
            childrenOf[dept->parentId].append(dept);
            continue;
        }
        if (done.contains(dept->departmentId))
            continue;
        done.insert(dept->departmentId);
        const bool inHome = !home.isEmpty() && dept->orgId == home;
        dept->level = 0;
        NodePtr node = Node::initWithParentId(dept->parentId, dept->departmentId, dept->name, 0,
                                              true, Node::Department);
        node->nodeDept = dept;
        node->isSpread = inHome;
        // A root whose organisation is not in the list gets 0 and so sorts among the first
        // organisation's nodes.
        node->orderNum = orgPosition.value(dept->orgId, 0);
        dept->orderNum = node->orderNum;
        nodes.append(node);
        placed.append(dept);
        addMembers(*dept, 1, inHome, node->orderNum);
    }

    // Each pass places the children of the previous pass: with A a root, B under A and C under B,
    // B gets level 1, C level 2, and the third pass finds nothing and ends the loop. `done` keeps
    // a repeated id from being placed twice.
    for (int level = 1; !placed.isEmpty(); ++level) {
        QList<std::shared_ptr<AppDepartment>> found;
        for (const auto& parent : std::as_const(placed)) {
            for (const auto& dept : childrenOf.value(parent->departmentId)) {
                if (done.contains(dept->departmentId))
                    continue;
                done.insert(dept->departmentId);
                dept->level = level;
                // The order comes from the parent, not from the department's own organisation, so
                // a whole subtree sorts with its root.
                dept->orderNum = parent->orderNum;
                const bool listed = level == 1 && !home.isEmpty() && dept->orgId == home;
                NodePtr node = Node::initWithParentId(dept->parentId, dept->departmentId,
                                                      dept->name, level, listed, Node::Department);
                node->nodeDept = dept;
                node->orderNum = dept->orderNum;
                nodes.append(node);
                found.append(dept);
                addMembers(*dept, level + 1, false, dept->orderNum);
            }
        }
        placed = found;
    }

    const auto before = [](const NodePtr& a, const NodePtr& b) {
        return a->orderNum < b->orderNum;
    };
    // Mostly in order already (one organisation, or the first placed first).
    if (!std::is_sorted(nodes.begin(), nodes.end(), before))
        std::stable_sort(nodes.begin(), nodes.end(), before);
    return nodes;
}

std::shared_ptr<const NBDeptTreeIndex>
NBDeptTree::index(std::shared_ptr<const QList<NodePtr>> nodes)
{
    auto made = std::make_shared<NBDeptTreeIndex>();
    // A null list becomes an empty one, so `nodes` in the result can always be dereferenced.
    made->nodes = nodes ? std::move(nodes) : std::make_shared<const QList<NodePtr>>();
    const QList<NodePtr>& list = *made->nodes;
    made->members.reserve(list.size());
    // A department's members follow one another: their parent is looked up once.
    const QString* lastParent = nullptr;
    QList<int>* lastChildren = nullptr;
    for (int i = 0; i < list.size(); ++i) {
        const Node* node = list.at(i).get();
        if (!node)
            continue;
        // The kept pointer into `children` stays valid because the hash gains a key only here,
        // where the pointer is fetched anew.
        if (!lastParent || node->parentId != *lastParent) {
            lastParent = &node->parentId;
            lastChildren = &made->children[node->parentId];
        }
        lastChildren->append(i);
        if (node->nodeType == Node::Department)
            made->departments.insert(node->nodeId, i);
        else if (node->nodeUser)
            made->members.insert(node->nodeUser->account, i);
    }
    return made;
}
