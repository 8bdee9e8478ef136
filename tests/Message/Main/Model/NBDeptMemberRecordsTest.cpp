// ctest-label: store
#include "Base/Tools/sqliteDB/StoreFixture.h"

#include "Base/Model/AppDepartment.h"
#include "Base/Model/AppUser.h"
#include "Base/Model/Node.h"
#include "Base/Tools/AppCenter.h"
#include "Message/Main/Model/NBCacheManager.h"

#include "support/TestSupport.h"

namespace {

// The tree rebuilt through the store and published, as the tree token does.
NBCacheManager::NodeList rebuiltTree()
{
    bool done = false;
    NBCacheManager::sharedInstance().cacheDeptTreeDataBlock([&] { done = true; });
    if (!TestSupport::waitUntil([&] { return done; }))
        return nullptr;
    return NBCacheManager::sharedInstance().deptTreeData();
}

// The records of `profileId`'s entries, in tree order.
QList<AppUserPtr> recordsOf(const NBCacheManager::NodeList& tree, const QString& profileId)
{
    QList<AppUserPtr> records;
    for (const NodePtr& node : tree ? *tree : QList<NodePtr>()) {
        if (node->nodeType == Node::Member && node->nodeUser &&
            node->nodeUser->profileId == profileId)
            records.append(node->nodeUser);
    }
    return records;
}

AppUserPtr memberOf(const NBCacheManager::NodeList& tree, const QString& profileId)
{
    return recordsOf(tree, profileId).value(0);
}

} // namespace

// The tree lists the departments of the signed-in user's organisations: "P-me" signed in, a
// member of "o1", whose root department is "d0".
class DeptMemberRecordsTest : public StoreTest
{
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        m_before = AppCenter::sharedInstance().appUser();
        AppCenter::sharedInstance().setAppUser(user(QStringLiteral("P-me")));
        sql(QStringLiteral("INSERT INTO org_member (_memberId, _orgId, _profileId) VALUES ('me', "
                           "'o1', 'P-me')"));
        auto root = std::make_shared<AppDepartment>();
        root->orgId = QStringLiteral("o1");
        root->departmentId = QStringLiteral("d0");
        root->parentId = QStringLiteral("0");
        root->name = QStringLiteral("总部");
        ASSERT_TRUE(store().insertDepartmentUseTransaction({root}));
    }

    void TearDown() override
    {
        AppCenter::sharedInstance().setAppUser(m_before);
        StoreTest::TearDown();
    }

    // A member of "d0".
    static void addMember(const QString& id, const QString& name, int userType)
    {
        sql(QStringLiteral("INSERT OR REPLACE INTO user_info (_profileId, _jid, _name, _userType) "
                           "VALUES (?, ?, ?, ?)"),
            {id, QString(id + QStringLiteral("@q")), name, userType});
        sql(QStringLiteral("INSERT INTO org_member (_memberId, _orgId, _profileId) VALUES (?, "
                           "'o1', ?)"),
            {QString(QStringLiteral("m") + id), id});
        sql(QStringLiteral("INSERT INTO org_member_department (_memberDeptId, _orgId, _memberId, "
                           "_profileId, _departmentId) VALUES (?, 'o1', ?, ?, 'd0')"),
            {QString(QStringLiteral("l") + id), QString(QStringLiteral("m") + id), id});
    }

private:
    AppUserPtr m_before;
};

// A rebuild hands out the record of an unchanged row again (with the status text a new one
// would have), a new record for a changed row without touching the old one, and nothing of a
// store emptied meanwhile.
TEST_F(DeptMemberRecordsTest, TreeRebuildKeepsTheRecordsOfUnchangedRows)
{
    addMember(QStringLiteral("P-1"), QStringLiteral("甲"), 0);
    addMember(QStringLiteral("P-2"), QStringLiteral("乙"), 0);
    addMember(QStringLiteral("P-w"), QStringLiteral("手表"), 1);

    const NBCacheManager::NodeList first = rebuiltTree();
    const AppUserPtr kept = memberOf(first, QStringLiteral("P-1"));
    const AppUserPtr renamed = memberOf(first, QStringLiteral("P-2"));
    const AppUserPtr watch = memberOf(first, QStringLiteral("P-w"));
    ASSERT_TRUE(kept && renamed && watch);
    EXPECT_EQ(watch->storedStatusText(), QStringLiteral("[手表]"));
    // What a presence change writes on the main thread.
    kept->setStatusText(QStringLiteral("[手机在线]"));
    watch->setStatusText(QStringLiteral("[手机在线]"));
    sql(QStringLiteral("UPDATE user_info SET _name = '丙' WHERE _profileId = 'P-2'"));

    const NBCacheManager::NodeList second = rebuiltTree();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_EQ(memberOf(second, QStringLiteral("P-1")), kept);
    EXPECT_EQ(memberOf(second, QStringLiteral("P-w")), watch);
    // Set afresh: the watch's text again, the other reads the presence when shown.
    EXPECT_EQ(watch->storedStatusText(), QStringLiteral("[手表]"));
    EXPECT_TRUE(kept->storedStatusText().isEmpty());
    const AppUserPtr changed = memberOf(second, QStringLiteral("P-2"));
    ASSERT_TRUE(changed);
    EXPECT_NE(changed, renamed);
    EXPECT_EQ(changed->nickName, QStringLiteral("丙"));
    EXPECT_EQ(renamed->nickName, QStringLiteral("乙")) << "a handed-out record is never rewritten";

    // Emptied (a logout): the next tree has records of its own.
    NBCacheManager::sharedInstance().clearAllCacheData();
    const NBCacheManager::NodeList third = rebuiltTree();
    ASSERT_TRUE(third);
    const AppUserPtr after = memberOf(third, QStringLiteral("P-1"));
    ASSERT_TRUE(after);
    EXPECT_NE(after, kept);
}

// A record is reused only when every column of its row is as before: a text moved from one
// column to the next, or a missing text made empty, still makes a new record.
TEST_F(DeptMemberRecordsTest, TreeRebuildMakesANewRecordForEveryChangedRow)
{
    struct Case
    {
        const char* name;
        QString before;
        QString after;
        std::function<void(const AppUser&)> check;
    };
    const QList<Case> cases = {
        {"a text moved across neighbouring columns",
         QStringLiteral("UPDATE user_info SET _portrait = 'ab', _name = 'c'"),
         QStringLiteral("UPDATE user_info SET _portrait = 'a', _name = 'bc'"),
         [](const AppUser& u) {
             EXPECT_EQ(u.portrait, QStringLiteral("a"));
             EXPECT_EQ(u.nickName, QStringLiteral("bc"));
         }},
        {"a missing text made empty", QStringLiteral("UPDATE user_info SET _school = NULL"),
         QStringLiteral("UPDATE user_info SET _school = ''"),
         [](const AppUser& u) { EXPECT_TRUE(u.school.isEmpty()); }},
        {"a number past one byte", QStringLiteral("UPDATE org_member_department SET _weight = 1"),
         QStringLiteral("UPDATE org_member_department SET _weight = 129"),
         [](const AppUser& u) { EXPECT_EQ(u.weight, 129); }},
    };
    addMember(QStringLiteral("P-1"), QStringLiteral("甲"), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sql(c.before);
        const AppUserPtr old = memberOf(rebuiltTree(), QStringLiteral("P-1"));
        ASSERT_TRUE(old);
        EXPECT_EQ(memberOf(rebuiltTree(), QStringLiteral("P-1")), old) << "nothing changed yet";
        sql(c.after);
        const AppUserPtr changed = memberOf(rebuiltTree(), QStringLiteral("P-1"));
        ASSERT_TRUE(changed);
        EXPECT_NE(changed, old);
        c.check(*changed);
    }
}

// Rows that come back in another order, or fewer of them, still find their records, also after a
// rebuild that found every row in its place; two equal rows keep a record each.
TEST_F(DeptMemberRecordsTest, TreeRebuildFindsUnchangedRowsInAnyOrder)
{
    for (const char* id : {"P-1", "P-2", "P-3"})
        addMember(QString::fromLatin1(id), QString::fromLatin1(id), 0);
    // A second entry of P-3 in the same department: its row reads the same.
    sql(QStringLiteral("INSERT INTO org_member_department (_memberDeptId, _orgId, _memberId, "
                       "_profileId, _departmentId) VALUES ('again', 'o1', 'mP-3', 'P-3', 'd0')"));
    const NBCacheManager::NodeList first = rebuiltTree();
    const AppUserPtr two = memberOf(first, QStringLiteral("P-2"));
    const QList<AppUserPtr> threes = recordsOf(first, QStringLiteral("P-3"));
    ASSERT_TRUE(two);
    ASSERT_EQ(threes.size(), 2);
    EXPECT_NE(threes.at(0), threes.at(1)) << "each entry has a record of its own";

    const auto dropLink = [](const QString& linkId) {
        sql(QStringLiteral("DELETE FROM org_member_department WHERE _memberDeptId = ?"), {linkId});
    };
    // The rows after a dropped one move up; then all come back in place; then again one fewer.
    dropLink(QStringLiteral("lP-1"));
    const NBCacheManager::NodeList moved = rebuiltTree();
    EXPECT_EQ(memberOf(moved, QStringLiteral("P-2")), two);
    EXPECT_EQ(recordsOf(moved, QStringLiteral("P-3")), threes);
    const NBCacheManager::NodeList same = rebuiltTree();
    EXPECT_EQ(memberOf(same, QStringLiteral("P-2")), two);
    EXPECT_EQ(recordsOf(same, QStringLiteral("P-3")), threes);
    dropLink(QStringLiteral("lP-2"));
    const NBCacheManager::NodeList fewer = rebuiltTree();
    EXPECT_TRUE(recordsOf(fewer, QStringLiteral("P-2")).isEmpty());
    EXPECT_EQ(recordsOf(fewer, QStringLiteral("P-3")), threes);
}
