/*
 * Builds small sets of departments, members and organisations by hand, flattens them with
 * NBDeptTree::build and compares the node list as short strings. The input helpers derive names
 * and addresses from one id, so a row in a failed comparison points straight back to its input.
 * The order of the organisations passed to build decides what comes first and what starts open,
 * and the status text comes from a callback. NBDeptTree::index then makes lookups whose values are
 * positions in that finished list, so they mean something only together with it.
 */
#include "Message/Main/Model/NBDeptTree.h"

#include "Base/Model/AppDepartment.h"
#include "Base/Model/AppOrganization.h"
#include "Base/Model/AppUser.h"
#include "Base/Model/Node.h"

#include <gtest/gtest.h>

namespace {

AppDepartmentPtr dept(const QString& id, const QString& parent, const QString& org)
{
    auto d = std::make_shared<AppDepartment>();
    d->departmentId = id;
    d->parentId = parent;
    d->orgId = org;
    d->name = QStringLiteral("D-") + id;
    return d;
}

AppUserPtr member(const QString& id, const QString& department, int userType = 0)
{
    auto u = std::make_shared<AppUser>();
    u->profileId = id;
    u->nickName = id;
    u->Jid = id + QStringLiteral("@q");
    u->departmentId = department;
    u->userType = userType;
    return u;
}

std::shared_ptr<AppOrganization> org(const QString& id)
{
    auto o = std::make_shared<AppOrganization>();
    o->orgId = id;
    return o;
}

// Passed to build as the status callback. Its result contains the address it was given, so a test
// can tell which member it was called for.
QString online(const QString& jid)
{
    return QStringLiteral("在线 ") + jid;
}

// "id depth listed open" per node, for one readable comparison.
QStringList shape(const QList<NodePtr>& nodes)
{
    // A flag adds text only when it is set: a closed, unlisted member at depth 1 reads "a 1", an
    // open root reads "R 0 listed open".
    QStringList out;
    for (const NodePtr& n : nodes)
        out << QStringLiteral("%1 %2%3%4")
                   .arg(n->nodeId)
                   .arg(n->depth)
                   .arg(n->expand ? QStringLiteral(" listed") : QString())
                   .arg(n->isSpread ? QStringLiteral(" open") : QString());
    return out;
}

TEST(NBDeptTreeTest, RootMembersThenEachLevelWithItsMembers)
{
    // C1 stands before its parent R, so build cannot rely on parents coming first in the input.
    const QList<AppDepartmentPtr> departments{dept("C1", "R", "o1"), dept("R", "0", "o1"),
                                              dept("C2", "R", "o1"), dept("G", "C1", "o1")};
    const QList<AppUserPtr> members{member("a", "R"), member("c", "C1"), member("b", "R"),
                                    member("d", "C2"), member("g", "G")};
    const QList<NodePtr> home = NBDeptTree::build(departments, members, {org("o1")}, online);
    // The list runs level by level, not branch by branch: G is a child of C1 but follows C2 and d,
    // because depth 2 starts only after depth 1 is done. Within a level, each department is
    // followed at once by its own members.
    EXPECT_EQ(shape(home), (QStringList{"R 0 listed open", "a 1 listed", "b 1 listed",
                                        "C1 1 listed", "c 2", "C2 1 listed", "d 2", "G 2", "g 3"}));
    EXPECT_EQ(home.at(3)->parentId, QStringLiteral("R"));
    EXPECT_EQ(home.at(4)->nodeUser->storedStatusText(), online(QStringLiteral("c@q")));
    EXPECT_EQ(home.at(7)->nodeDept->level, 2);

    // Not the home organisation: only the roots are listed, nothing is open.
    const QList<NodePtr> other =
        NBDeptTree::build(departments, members, {org("o0"), org("o1")}, online);
    // The first organisation passed is now o0, which has no departments here, so o1 loses the
    // place that opened its root above. Its position in that list is 1, the orderNum checked
    // below.
    EXPECT_EQ(shape(other), (QStringList{"R 0 listed", "a 1", "b 1", "C1 1", "c 2", "C2 1", "d 2",
                                         "G 2", "g 3"}));
    for (const NodePtr& n : other)
        EXPECT_EQ(n->orderNum, 1);
}

TEST(NBDeptTreeTest, OrganisationsFollowTheUsersOrderAndOrphansAreLeftOut)
{
    // B comes first in the input but belongs to o2, so A must overtake it. X names a parent that
    // does not exist, which drops both X and its member x.
    const QList<AppDepartmentPtr> departments{dept("B", "0", "o2"), dept("A", "0", "o1"),
                                              dept("X", "missing", "o1"), dept("B1", "B", "o2")};
    const QList<AppUserPtr> members{member("x", "X"), member("b1", "B1"), member("w", "A", 1)};
    const QList<NodePtr> nodes =
        NBDeptTree::build(departments, members, {org("o1"), org("o2")}, online);
    EXPECT_EQ(shape(nodes),
              (QStringList{"A 0 listed open", "w 1 listed", "B 0 listed", "B1 1", "b1 2"}));
    // A member of user type 1 gets this fixed text in place of what the callback returns.
    EXPECT_EQ(nodes.at(1)->nodeUser->storedStatusText(), QStringLiteral("[手表]"));
    // Members alone produce no rows: without a department there is nothing to hang them on.
    EXPECT_TRUE(NBDeptTree::build({}, members, {org("o1")}, online).isEmpty());
}

TEST(NBDeptTreeTest, TheIndexFindsChildrenDepartmentsAndEveryRowOfAPerson)
{
    const QList<AppDepartmentPtr> departments{dept("R", "0", "o1"), dept("C1", "R", "o1"),
                                              dept("C2", "R", "o1"), dept("G", "C1", "o1")};
    // "p" is listed in two departments, each with a record of its own.
    QList<AppUserPtr> members{member("a", "R"), member("p", "C1"), member("p", "G"),
                              member("d", "C2")};
    for (const AppUserPtr& m : members)
        m->account = m->profileId;
    const auto nodes = std::make_shared<const QList<NodePtr>>(
        NBDeptTree::build(departments, members, {org("o1")}, online));
    const auto index = NBDeptTree::index(nodes);
    ASSERT_EQ(index->nodes, nodes) << "the index keeps the list it was made over";

    // Turns positions from the index back into node ids, so the expectations can be read without
    // counting rows.
    const auto ids = [&](const QList<int>& entries) {
        QStringList out;
        for (int i : entries)
            out << nodes->at(i)->nodeId;
        return out;
    };
    EXPECT_EQ(ids(index->children.value("0")), QStringList{"R"});
    // Members and departments share one child list, in the order of the node list: the member a
    // before the departments C1 and C2.
    EXPECT_EQ(ids(index->children.value("R")), (QStringList{"a", "C1", "C2"}));
    EXPECT_EQ(ids(index->children.value("C1")), (QStringList{"p", "G"}));
    EXPECT_EQ(ids(index->children.value("G")), QStringList{"p"});
    EXPECT_FALSE(index->children.contains("d")) << "a member has no children";
    ASSERT_EQ(index->departments.size(), 4);
    for (const QString id : {"R", "C1", "C2", "G"}) {
        const NodePtr& node = nodes->at(index->departments.value(id, -1));
        EXPECT_EQ(node->nodeType, Node::Department);
        EXPECT_EQ(node->nodeId, id);
    }
    QStringList rowsOfP;
    for (int i : index->members.values("p"))
        rowsOfP << nodes->at(i)->parentId;
    // The order of several rows under one key is not part of what is checked, so the parents are
    // sorted before comparing.
    rowsOfP.sort();
    EXPECT_EQ(rowsOfP, (QStringList{"C1", "G"}));
    // Rows are counted, not people: a, d and p twice.
    EXPECT_EQ(index->members.size(), 4);

    // A null list still yields an index with a list that exists and is empty, so a caller can read
    // it without a null check.
    const auto none = NBDeptTree::index(nullptr);
    ASSERT_TRUE(none->nodes);
    EXPECT_TRUE(none->nodes->isEmpty());
    EXPECT_TRUE(none->children.isEmpty() && none->members.isEmpty());
}

} // namespace
