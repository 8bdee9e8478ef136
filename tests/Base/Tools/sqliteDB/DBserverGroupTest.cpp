// ctest-label: store
#include "Base/Model/AppGroup.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "StoreFixture.h"

namespace {

// Without a name the jid doubles as the group's name.
AppGroupPtr group(const QString& jid, int type, const QString& name = {}, const QString& orgId = {})
{
    auto g = std::make_shared<AppGroup>();
    g->Jid = jid;
    g->type = type;
    g->gName = name.isEmpty() ? jid : name;
    g->orgId = orgId;
    return g;
}

// Keeps the order of the list, so a comparison also checks how the store sorted it.
QStringList jids(const QList<AppGroupPtr>& groups)
{
    QStringList out;
    for (const AppGroupPtr& g : groups)
        out.append(g->Jid);
    return out;
}

QStringList accounts(const QList<AppUserPtr>& members)
{
    QStringList out;
    for (const AppUserPtr& m : members)
        out.append(m->profileId);
    return out;
}

// Tests here look at both the tables and the group cache, since a write has to leave the two in
// agreement whether it succeeds or fails.
class GroupStoreTest : public StoreTest
{
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        // The cache is a singleton that outlives a single test; a group left in it by an earlier
        // test could satisfy or break the cache checks of the next one.
        NBCacheManager::sharedInstance().clearAllCacheData();
    }

    // A member of `groupJid` with a stored profile unless `withProfile` is false.
    AppUserPtr member(const QString& profileId, const QString& role,
                      const QString& groupJid = QStringLiteral("g1@conference.q"),
                      bool withProfile = true)
    {
        AppUserPtr m = user(profileId, QStringLiteral("name-") + profileId);
        if (withProfile) {
            // EXPECT and not ASSERT, because a fatal assertion returns without a value and does
            // not compile in a function that returns one.
            EXPECT_TRUE(store().insertUserInfo(m));
        }
        m->groupJid = groupJid;
        m->affiliation = role;
        return m;
    }

    // Makes every insert of `table` whose `column` equals `value` fail.
    void failInsertsOf(const QString& table, const QString& column, const QString& value)
    {
        // ABORT undoes only the failing statement, so rows written earlier in the same batch
        // vanish only if the store rolls its transaction back. The trigger stays for the rest of
        // the test and is named after the table, so a second call for the same table would clash
        // with the first.
        sql(QStringLiteral("CREATE TRIGGER refuse_%1 BEFORE INSERT ON %1 WHEN NEW.%2 = '%3' "
                           "BEGIN SELECT RAISE(ABORT, 'refused'); END")
                .arg(table, column, value));
    }
};

// The second insert of the same jid asks for another kind. The row has to keep Discussion while
// name, member count, switches and eTag take the new values.
TEST_F(GroupStoreTest, UpsertKeepsTheKindAndRefreshesTheCache)
{
    const QString jid = QStringLiteral("g1@conference.q");
    ASSERT_TRUE(store().insertGroup(group(jid, AppGroup::Discussion, QStringLiteral("first"))));
    AppGroupPtr changed = group(jid, AppGroup::Custom, QStringLiteral("renamed"));
    changed->memberCount = 8;
    changed->needAudit = true;
    changed->isMsgNoticed = false;
    changed->eTag = QStringLiteral("e2");
    ASSERT_TRUE(store().insertGroup(changed));

    EXPECT_EQ(count(QStringLiteral("group_info")), 1);
    const AppGroupPtr stored = store().loadGroupInfo(jid);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->type, AppGroup::Discussion);
    EXPECT_EQ(stored->gName, QStringLiteral("renamed"));
    EXPECT_EQ(stored->memberCount, 8);
    EXPECT_TRUE(stored->needAudit);
    EXPECT_FALSE(stored->isMsgNoticed);
    EXPECT_EQ(stored->eTag, QStringLiteral("e2"));
    // Compares pointers: the cache holds the very object handed to the second insert, not one
    // built from the row.
    EXPECT_EQ(NBCacheManager::sharedInstance().appGroup(jid), changed);
    EXPECT_FALSE(store().loadGroupInfo(QStringLiteral("none@conference.q")));
}

TEST_F(GroupStoreTest, ListsByKindAndOrganisation)
{
    // loadAllGroups takes no organisation and uses that of the signed-in user, so it has to be set
    // before the lists are loaded.
    AppCenter::sharedInstance().appUser()->orgId = QStringLiteral("O1");
    // Kinds and organisations are interleaved, so a list grouped by kind cannot come from the
    // insertion order alone. Within one kind the expected lists do follow that order, as with y
    // before y2.
    ASSERT_TRUE(store().insertGroupUseTransaction({
        group(QStringLiteral("x"), AppGroup::Custom, {}, QStringLiteral("O1")),
        group(QStringLiteral("y"), AppGroup::Department, {}, QStringLiteral("O1")),
        group(QStringLiteral("d1"), AppGroup::Discussion, {}, QStringLiteral("O2")),
        group(QStringLiteral("z"), AppGroup::Custom, {}, QStringLiteral("O2")),
        group(QStringLiteral("d2"), AppGroup::Discussion, {}, QStringLiteral("O1")),
        group(QStringLiteral("y2"), AppGroup::Department, {}, QStringLiteral("O2")),
    }));
    const struct
    {
        const char* name;
        // Filled while the array is initialised, so all five queries have run before the first
        // comparison.
        QList<AppGroupPtr> got;
        QStringList expected;
    } cases[] = {
        {"departments, then custom groups",
         store().loadDepartmentGroupsAndCustomGroup(),
         {"y", "y2", "x", "z"}},
        {"discussion groups", store().loadDiscussionGroups(), {"d1", "d2"}},
        {"groups of the user's organisation", store().loadAllGroups(), {"x", "y", "d2"}},
        {"discussion groups of O2", store().loadDiscussionGroups(QStringLiteral("O2")), {"d1"}},
        {"department groups of O1", store().loadDepartmentGroups(QStringLiteral("O1")), {"y"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(jids(c.got), c.expected) << c.name;
    EXPECT_TRUE(NBCacheManager::sharedInstance().appGroup(QStringLiteral("z")));
}

// "good" is written before "bad" is refused, so an empty table afterwards shows that the whole
// batch was undone and not just its failing row.
TEST_F(GroupStoreTest, RolledBackBatchLeavesTableAndCacheAlone)
{
    failInsertsOf(QStringLiteral("group_info"), QStringLiteral("_jid"), QStringLiteral("bad"));
    EXPECT_FALSE(
        store().insertGroupUseTransaction({group(QStringLiteral("good"), AppGroup::Discussion),
                                           group(QStringLiteral("bad"), AppGroup::Discussion)}));
    EXPECT_EQ(count(QStringLiteral("group_info")), 0);
    // A cached "good" would be a group that the table does not have, so the cache may only show a
    // batch that was committed.
    EXPECT_FALSE(NBCacheManager::sharedInstance().appGroup(QStringLiteral("good")));
    EXPECT_FALSE(store().insertGroup(group(QStringLiteral("bad"), AppGroup::Discussion)));
    EXPECT_FALSE(NBCacheManager::sharedInstance().appGroup(QStringLiteral("bad")));
}

TEST_F(GroupStoreTest, DeleteGroupRemovesItsRows)
{
    ASSERT_TRUE(store().insertGroup(group(QStringLiteral("g"), AppGroup::Discussion)));
    EXPECT_TRUE(store().deleteGroup(QStringLiteral("g")));
    EXPECT_FALSE(store().loadGroupInfo(QStringLiteral("g")));
    // Deleting a group that is already gone is a success; false is left for real failures.
    EXPECT_TRUE(store().deleteGroup(QStringLiteral("g")));
}

// The roles are inserted out of order, so the listing has to sort them: one owner, five members,
// two admins. Only the roles are compared, which leaves the order among equals open, except that
// the first must be "o".
TEST_F(GroupStoreTest, MembersComeOwnersFirstAndAdminsLast)
{
    QList<AppUserPtr> members = {member(QStringLiteral("m1"), QStringLiteral("member")),
                                 member(QStringLiteral("a1"), QStringLiteral("admin")),
                                 member(QStringLiteral("m2"), QStringLiteral("member")),
                                 member(QStringLiteral("o"), QStringLiteral("owner")),
                                 member(QStringLiteral("m3"), QStringLiteral("member")),
                                 member(QStringLiteral("a2"), QStringLiteral("admin")),
                                 member(QStringLiteral("m4"), QStringLiteral("member")),
                                 member(QStringLiteral("m5"), QStringLiteral("member"))};
    // An owner of another group: if the jid filter failed, nine entries with two owners would come
    // back instead of eight.
    members.append(member(QStringLiteral("other"), QStringLiteral("owner"),
                          QStringLiteral("g2@conference.q")));
    ASSERT_TRUE(store().insertGroupMemberUseTransaction(members));

    const QList<AppUserPtr> listed = store().loadGroupMember(QStringLiteral("g1@conference.q"));
    QStringList roles;
    for (const AppUserPtr& m : listed) {
        roles.append(m->affiliation);
        EXPECT_EQ(m->groupJid, QStringLiteral("g1@conference.q"));
        EXPECT_EQ(m->nickName, QStringLiteral("name-") + m->profileId);
    }
    EXPECT_EQ(roles, QStringList({"owner", "member", "member", "member", "member", "member",
                                  "admin", "admin"}));
    EXPECT_EQ(listed.first()->profileId, QStringLiteral("o"));
}

// The member row is accepted without a profile but stays out of the list until one exists. Storing
// the profile is enough; the membership is not written again.
TEST_F(GroupStoreTest, MemberWithoutProfileIsListedOnceTheProfileIsStored)
{
    const QString g = QStringLiteral("g1@conference.q");
    AppUserPtr absent = member(QStringLiteral("late"), QStringLiteral("member"), g, false);
    ASSERT_TRUE(store().insertGroupMemberUseTransaction(
        {member(QStringLiteral("here"), QStringLiteral("owner")), absent}));
    EXPECT_EQ(accounts(store().loadGroupMember(g)), QStringList({"here"}));

    ASSERT_TRUE(store().insertUserInfo(user(QStringLiteral("late"), QStringLiteral("Late"))));
    // The external name takes precedence over the stored nickname, so the member is listed under
    // it and not as "Late".
    AppCenter::sharedInstance().setExternalName(QStringLiteral("late"), QStringLiteral("家长"));
    const QList<AppUserPtr> listed = store().loadGroupMember(g);
    ASSERT_EQ(accounts(listed), QStringList({"here", "late"}));
    EXPECT_EQ(listed.at(1)->nickName, QStringLiteral("家长"));
}

// Follows one membership row through its life: an update before it exists, insert, update,
// repeated insert, then removal singly and for the whole group.
TEST_F(GroupStoreTest, MemberUpdatesAndDeletes)
{
    const QString g = QStringLiteral("g1@conference.q");
    AppUserPtr m = member(QStringLiteral("m"), QStringLiteral("member"));
    // Returns false and adds no row, so an update cannot create a membership by accident.
    EXPECT_FALSE(store().updateGroupMember(m));
    EXPECT_EQ(count(QStringLiteral("group_menber")), 0);
    ASSERT_TRUE(store().insertGroupMember(m));

    m->affiliation = QStringLiteral("admin");
    m->eTag = QStringLiteral("t2");
    EXPECT_TRUE(store().updateGroupMember(m));
    // Inserting a member that is already there rewrites its row; the count below would otherwise
    // be 2.
    ASSERT_TRUE(store().insertGroupMember(m));
    const QList<QVariantMap> rows = sql(QStringLiteral("SELECT * FROM group_menber"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().value(QStringLiteral("_affiliation")).toString(),
              QStringLiteral("admin"));
    EXPECT_EQ(rows.first().value(QStringLiteral("_eTag")).toString(), QStringLiteral("t2"));

    // As with groups, removing a member who is not there succeeds.
    EXPECT_TRUE(store().deleteGroupMember(g, QStringLiteral("nobody")));
    ASSERT_TRUE(store().insertGroupMember(member(QStringLiteral("n"), QStringLiteral("member"))));
    // Stored so that the last check can show that clearing the members leaves the group itself in
    // place.
    ASSERT_TRUE(store().insertGroup(group(g, AppGroup::Discussion)));
    EXPECT_TRUE(store().deleteGroupMemberUseTransaction({m}));
    EXPECT_EQ(accounts(store().loadGroupMember(g)), QStringList({"n"}));
    EXPECT_TRUE(store().deleteAllGroupMember(g));
    EXPECT_TRUE(store().loadGroupMember(g).isEmpty());
    EXPECT_TRUE(store().loadGroupInfo(g));
}

// A replacement is a delete followed by inserts, so it must be all or nothing: stopping in between
// would leave the group with a partial list.
TEST_F(GroupStoreTest, FullMemberListReplacesThePreviousOneAtomically)
{
    const QString g = QStringLiteral("g1@conference.q");
    NBCacheManager& cache = NBCacheManager::sharedInstance();
    ASSERT_TRUE(store().insertGroupMemberUseTransaction(
        {member(QStringLiteral("old1"), QStringLiteral("owner")),
         member(QStringLiteral("old2"), QStringLiteral("member"))}));

    // Covers three changes at once: old1 disappears, old2 rises from member to owner, and "new" is
    // added.
    ASSERT_TRUE(
        store().replaceGroupMembers(g, {member(QStringLiteral("old2"), QStringLiteral("owner")),
                                        member(QStringLiteral("new"), QStringLiteral("member"))}));
    EXPECT_EQ(accounts(store().loadGroupMember(g)), QStringList({"old2", "new"}));
    EXPECT_EQ(accounts(cache.groupMember(g)), QStringList({"old2", "new"}));

    // A failure part-way keeps the previous list in the table and in the cache.
    failInsertsOf(QStringLiteral("group_menber"), QStringLiteral("_memberAccount"),
                  QStringLiteral("bad"));
    // "fresh" goes in before "bad" is refused, so both the removal of the old rows and the insert
    // of "fresh" have to be undone. The profiles are unaffected, as the trigger watches only the
    // membership table.
    EXPECT_FALSE(
        store().replaceGroupMembers(g, {member(QStringLiteral("fresh"), QStringLiteral("owner")),
                                        member(QStringLiteral("bad"), QStringLiteral("member"))}));
    EXPECT_EQ(accounts(store().loadGroupMember(g)), QStringList({"old2", "new"}));
    EXPECT_EQ(accounts(cache.groupMember(g)), QStringList({"old2", "new"}));

    // An empty list is a valid replacement that clears the group, not an error. The trigger is
    // still there but nothing is inserted.
    ASSERT_TRUE(store().replaceGroupMembers(g, {}));
    EXPECT_TRUE(store().loadGroupMember(g).isEmpty());
    EXPECT_TRUE(cache.groupMember(g).isEmpty());
}

// With the database closed, writes report false, while reads give a null pointer or an empty list,
// the same as for a group that is not stored.
TEST_F(GroupStoreTest, WithoutDatabaseReadsAreEmptyAndWritesFail)
{
    store().closeDB();
    const QString g = QStringLiteral("g1@conference.q");
    EXPECT_FALSE(store().insertGroup(group(g, AppGroup::Discussion)));
    // A write that failed must not leave the group in the cache either.
    EXPECT_FALSE(NBCacheManager::sharedInstance().appGroup(g));
    EXPECT_FALSE(store().insertGroupUseTransaction({group(g, AppGroup::Discussion)}));
    EXPECT_FALSE(store().loadGroupInfo(g));
    EXPECT_TRUE(store().loadDiscussionGroups().isEmpty());
    EXPECT_FALSE(store().deleteGroup(g));
    // Uses user() because member() would first try to store a profile through the closed database.
    EXPECT_FALSE(store().updateGroupMember(user(QStringLiteral("m"))));
    EXPECT_FALSE(store().deleteAllGroupMember(g));
    // The same empty replacement succeeds on an open database, so the false here comes from the
    // missing connection and not from the list.
    EXPECT_FALSE(store().replaceGroupMembers(g, {}));
    EXPECT_TRUE(store().loadGroupMember(g).isEmpty());
}

} // namespace
