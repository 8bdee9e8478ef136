#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <functional>
#include <memory>

class AppDepartment;
class AppOrganization;
class AppUser;
class Node;
using NodePtr = std::shared_ptr<Node>;

// Look-ups over one built tree, made by the worker that built it. Nothing changes them once
// published, so every view shares them and the main thread only swaps them in.
struct NBDeptTreeIndex
{
    std::shared_ptr<const QList<NodePtr>> nodes;
    // The entries under each parent id, in list order.
    QHash<QString, QList<int>> children;
    // Each department's entry.
    QHash<QString, int> departments;
    // The member entries of each account (one per department he is listed in).
    QMultiHash<QString, int> members;
};

// The organisation tree as one flat list: each organisation's nodes together in the order of the
// user's organisation list; within one, each root with its members, then the first level of
// departments each followed by its members, then the next level. Departments whose parent is
// never placed are left out with their members.
class NBDeptTree
{
public:
    using StatusText = std::function<QString(const QString& jid)>;

    // `departments` in ascending weight, `members` carrying their `departmentId`, `organizations`
    // in display order (the first is the home organisation). Sets the members' status texts
    // ("[手表]" for a watch) and the departments' `level` and `orderNum`; a member whose entry
    // in `handedOver` (one per member) is true belongs to the main thread already and is not
    // written.
    static QList<NodePtr> build(const QList<std::shared_ptr<AppDepartment>>& departments,
                                const QList<std::shared_ptr<AppUser>>& members,
                                const QList<std::shared_ptr<AppOrganization>>& organizations,
                                const StatusText& statusText, const QList<bool>& handedOver = {});
    // The look-ups over `nodes`, which is kept with them.
    static std::shared_ptr<const NBDeptTreeIndex>
    index(std::shared_ptr<const QList<NodePtr>> nodes);
};
