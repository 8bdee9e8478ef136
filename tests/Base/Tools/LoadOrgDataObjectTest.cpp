/*
 * Checks how LoadOrgDataObject turns flat department lists and a member lookup into a tree of
 * nodes. The first test builds the tree directly, the second goes through the background load and
 * its callback, and the third covers collecting profile ids and removing repeats. The first two
 * share a fixture whose departments are out of order and contain a loop.
 */
#include "Base/Tools/LoadOrgDataObject.h"

#include "Base/Model/AppDepartment.h"
#include "Base/Model/AppUser.h"
#include "support/TestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QHash>
#include <QtCore/QThread>
#include <gtest/gtest.h>

namespace {

AppDepartmentPtr department(const char* id, const char* parent, const char* name)
{
    auto dep = std::make_shared<AppDepartment>();
    dep->departmentId = QString::fromLatin1(id);
    dep->parentId = QString::fromLatin1(parent);
    // Names hold Chinese text and need UTF-8, while the ids are plain ASCII.
    dep->name = QString::fromUtf8(name);
    return dep;
}

// Everything else is derived from the profile id: "u1" gets the nickname "user u1" and the Jid
// "u1@q".
AppUserPtr member(const char* profileId, int userType = 0)
{
    auto user = std::make_shared<AppUser>();
    user->profileId = QString::fromLatin1(profileId);
    user->nickName = QStringLiteral("user ") + user->profileId;
    user->Jid = user->profileId + QStringLiteral("@q");
    user->userType = userType;
    return user;
}

QStringList childNames(const RADataObjectPtr& node)
{
    QStringList out;
    for (const auto& child : node->children)
        out.append(child->name);
    return out;
}

struct Fixture
{
    // Children may come before their parents, as "4" does here. Departments 8 and 9 name each
    // other as parent, so no path leads to them from a root.
    QList<AppDepartmentPtr> departments{
        department("4", "2", "测试组"), department("1", "0", "总部"),
        department("2", "1", "研发部"), department("3", "1", "市场部"),
        department("8", "9", "loop a"), department("9", "8", "loop b"),
    };
    // u3 belongs to both 2 and 4, which lets the test tell people from memberships. Department 3
    // has no entry, and value() gives an empty list for it.
    QHash<QString, QList<AppUserPtr>> members{
        {QStringLiteral("1"), {member("u1")}},
        {QStringLiteral("2"), {member("u2"), member("u3")}},
        {QStringLiteral("4"), {member("u3"), member("u4", 1)}},
    };
    // The loader captures this, so the fixture must outlive whatever uses it.
    LoadOrgDataObject::MemberLoader loader()
    {
        return [this](const QString& id) { return members.value(id); };
    }
    static QString status(const QString& jid) { return QStringLiteral("online:") + jid; }
};

} // namespace

TEST(LoadOrgDataObject, BuildsDepartmentsWithMembersAndCounts)
{
    Fixture f;
    const auto roots = LoadOrgDataObject::buildTree(f.departments, f.loader(), &Fixture::status);
    // Only department 1 has parent "0" and becomes a root. The loop of 8 and 9 yields none and
    // doesn't hang the build.
    ASSERT_EQ(roots.size(), 1);
    const RADataObjectPtr root = roots.at(0);
    EXPECT_EQ(root->name, QStringLiteral("总部"));
    EXPECT_TRUE(root->isSpread);
    EXPECT_FALSE(root->isUser);
    EXPECT_FALSE(root->isChecked);
    // Members come before subdepartments, and subdepartments keep their order from the input list.
    EXPECT_EQ(childNames(root), (QStringList{QStringLiteral("user u1"), QStringLiteral("研发部"),
                                             QStringLiteral("市场部")}));

    const RADataObjectPtr rd = root->children.at(1);
    EXPECT_EQ(childNames(rd), (QStringList{QStringLiteral("user u2"), QStringLiteral("user u3"),
                                           QStringLiteral("测试组")}));
    const RADataObjectPtr test = rd->children.at(2);
    const RADataObjectPtr watch = test->children.at(1);
    EXPECT_TRUE(watch->isUser);
    EXPECT_EQ(watch->profileID, QStringLiteral("u4"));
    EXPECT_EQ(watch->userType, 1);
    // User type 1 shows a fixed text in place of what the status function returns.
    EXPECT_EQ(watch->user->statusText(), QStringLiteral("[手表]"));
    EXPECT_EQ(root->children.at(0)->user->statusText(), QStringLiteral("online:u1@q"));

    EXPECT_EQ(test->department->memberNum, 2);
    // Counts take in the departments below but count a person once: u2 and u3 here plus u3 and u4
    // in department 4 make 3. With u1 the root has 4.
    EXPECT_EQ(rd->department->memberNum, 3);
    EXPECT_EQ(root->department->memberNum, 4);
    EXPECT_EQ(root->children.at(2)->department->memberNum, 0);
}

TEST(LoadOrgDataObject, LoadsOnABackgroundQueueAndAnswersOnMain)
{
    Fixture f;
    auto second = QList<AppDepartmentPtr>{department("10", "0", "分公司")};
    LoadOrgDataObject builder(f.loader(), &Fixture::status);
    QList<RADataObjectPtr> result;
    bool called = false;
    bool onMain = false;
    // Three lists go in, the last one empty, and they give two roots. The callback writes to
    // locals by reference, so the test has to wait for it before returning.
    builder.loadDataListDepartment({f.departments, second, {}}, [&](const auto& roots) {
        called = true;
        onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
        result = roots;
    });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return called; }));
    EXPECT_TRUE(onMain);
    ASSERT_EQ(result.size(), 2);
    EXPECT_EQ(result.at(1)->name, QStringLiteral("分公司"));
    EXPECT_EQ(builder.data.size(), 2);
}

TEST(LoadOrgDataObject, ProfileIdsAreCountedOnce)
{
    // "a" appears at the top level and again inside the department. The null node must be passed
    // over.
    const QList<RADataObjectPtr> nodes{
        RADataObject::dataObjectWithUser(member("a"), {}),
        RADataObject::dataObjectWithDepartment(department("1", "0", "d"),
                                               {RADataObject::dataObjectWithUser(member("a"), {}),
                                                RADataObject::dataObjectWithUser(member("b"), {})}),
        nullptr,
    };
    QStringList ids;
    LoadOrgDataObject::findUserInArray(nodes, ids);
    // Collecting keeps repeats in the order met; only duplicateRemoval drops them, keeping the
    // first.
    EXPECT_EQ(ids, (QStringList{QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(LoadOrgDataObject::duplicateRemoval(ids),
              (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}
