// ctest-label: store
#include "StoreFixture.h"

#include "Base/Model/AppDepartment.h"
#include "Base/Model/AppOrganization.h"
#include "Base/Model/MemberInfoUnionObject.h"
#include "Base/Model/OrgMember.h"
#include "Base/Model/OrgMemberDepartment.h"
#include "Message/Main/Model/NBCacheManager.h"

namespace {

// Runs during static initialisation, before a test starts, because a D-Bus client reads this
// variable when it connects. The session bus then points to a socket that does not exist, so no
// test can reach a desktop service through it.
const bool kNoSecretService = [] {
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tessel-test-bus");
    return true;
}();

// Fills the tables with small builders that share one naming scheme. addMember and addLink both
// form the member id as orgId, hyphen, profileId, for example "zeta-P-x"; the two must stay in
// step or links would no longer belong to their membership.
class LookupTest : public StoreTest
{
protected:
    void SetUp() override
    {
        // Reading the constant ahead of the base SetUp makes sure the environment is changed
        // before the store fixture starts.
        ASSERT_TRUE(kNoSecretService);
        StoreTest::SetUp();
    }

    // pyName is the sort key within a type. The builder returns void because ASSERT_TRUE needs
    // that; a failure leaves this function but not the calling test.
    static void addOrg(const QString& id, int type, const QString& pyName)
    {
        auto o = std::make_shared<AppOrganization>();
        o->orgId = id;
        o->orgName = QStringLiteral("name ") + id;
        o->PYName = pyName;
        o->type = type;
        ASSERT_TRUE(store().insertOrg(o));
    }

    // Returns the member, so it checks with EXPECT_TRUE: the ASSERT macros do not compile in a
    // function with a return value. The email is derived too, "P-a@o1" for P-a in o1, and the
    // department cache case relies on that form.
    static OrgMemberPtr addMember(const QString& orgId, const QString& profileId,
                                  const QString& remark = {}, const QString& identity = {})
    {
        auto m = std::make_shared<OrgMember>();
        m->memberId = orgId + QLatin1Char('-') + profileId;
        m->orgId = orgId;
        m->profileId = profileId;
        m->remarkName = remark;
        m->identityName = identity;
        m->email = profileId + QStringLiteral("@") + orgId;
        EXPECT_TRUE(store().insertOrg_member(m));
        return m;
    }

    // Links one membership to one department. The key joins all three ids, so a member can have
    // several links in the same organisation, and the eTag "tag-d1" lets a test tell which link a
    // record came from.
    static void addLink(const QString& orgId, const QString& profileId, const QString& deptId)
    {
        auto l = std::make_shared<OrgMemberDepartment>();
        l->memberDeptId = orgId + profileId + deptId;
        l->memberId = orgId + QLatin1Char('-') + profileId;
        l->orgId = orgId;
        l->profileId = profileId;
        l->departmentId = deptId;
        l->eTag = QStringLiteral("tag-") + deptId;
        ASSERT_TRUE(store().insertOrg_member_department(l));
    }

    // Puts every department into o1. The parent is stored as given and need not exist, which the
    // orphan and cycle cases depend on.
    static void addDepartment(const QString& id, const QString& parent, const QString& name)
    {
        auto d = std::make_shared<AppDepartment>();
        d->departmentId = id;
        d->orgId = QStringLiteral("o1");
        d->parentId = parent;
        d->name = name;
        ASSERT_TRUE(store().insertDepartment(d));
    }

    // Reduces cards to their organisation ids in the order received, so one comparison covers both
    // content and sorting. It reads appOrg without a check, so a card must carry its organisation.
    static QStringList cardOrgs(const QList<MemberInfoUnionObjectPtr>& cards)
    {
        QStringList out;
        for (const auto& c : cards)
            out.append(c->appOrg->orgId);
        return out;
    }
};

TEST_F(LookupTest, CardsAreSortedByKindThenPinyinAndNeedAStoredOrganisation)
{
    // Type decides first, so the type 1 school comes last. Within type 0 the pinyin is compared by
    // case: "Zeta" sorts before "alpha" because capital letters have lower codes.
    addOrg(QStringLiteral("school"), 1, QStringLiteral("Beta"));
    addOrg(QStringLiteral("alpha"), 0, QStringLiteral("alpha"));
    addOrg(QStringLiteral("zeta"), 0, QStringLiteral("Zeta"));
    // "missing" gets a membership but no organisation row, so it must not produce a card.
    for (const char* org : {"school", "alpha", "missing", "zeta"})
        addMember(QString::fromLatin1(org), QStringLiteral("P-x"));
    // Two links in one organisation must give one card with two departments, not two cards.
    addLink(QStringLiteral("zeta"), QStringLiteral("P-x"), QStringLiteral("d1"));
    addLink(QStringLiteral("zeta"), QStringLiteral("P-x"), QStringLiteral("d2"));
    // The signed-in user belongs to school alone, which makes it the one organisation shared with
    // P-x.
    addMember(QStringLiteral("school"), QStringLiteral("P-me"));

    const QList<MemberInfoUnionObjectPtr> all =
        store().loadMemberInfoWithAccount(QStringLiteral("P-x"), 1);
    EXPECT_EQ(cardOrgs(all), QStringList({"zeta", "alpha", "school"}));
    ASSERT_EQ(all.first()->departmentArray.size(), 2);
    EXPECT_EQ(all.first()->departmentArray.at(1)->departmentId, QStringLiteral("d2"));
    EXPECT_EQ(all.first()->member->orgId, QStringLiteral("zeta"));
    // Kind -1 gives the same cards in the same order as kind 1.
    EXPECT_EQ(cardOrgs(store().loadMemberInfoWithAccount(QStringLiteral("P-x"), -1)),
              cardOrgs(all));

    // Kind 2: only the organisations the signed-in user belongs to as well.
    EXPECT_EQ(cardOrgs(store().loadMemberInfoWithAccount(QStringLiteral("P-x"), 2)),
              QStringList({"school"}));
    // An unknown kind, a profile without memberships and a profile sharing nothing with the user
    // all end in an empty list.
    EXPECT_TRUE(store().loadMemberInfoWithAccount(QStringLiteral("P-x"), 3).isEmpty());
    EXPECT_TRUE(store().loadMemberInfoWithAccount(QStringLiteral("P-nobody"), 1).isEmpty());
    EXPECT_TRUE(store().loadMemberInfoWithAccount(QStringLiteral("P-lonely"), 2).isEmpty());

    // The counterpart of the cards: memberships whose organisation is not stored. P-x has four and
    // lacks one; the single organisation of P-me is present.
    EXPECT_EQ(store().newOrgNeedDownloadInfo(QStringLiteral("P-x")), QStringList({"missing"}));
    EXPECT_TRUE(store().newOrgNeedDownloadInfo(QStringLiteral("P-me")).isEmpty());

    QStringList same;
    for (const auto& o : store().loadSameOrgBySortWithUser(QStringLiteral("P-x")))
        same.append(o->orgId);
    // Sorted like the cards, and "missing" is left out here as well.
    EXPECT_EQ(same, QStringList({"zeta", "alpha", "school"}));

    // The user's own profile id shares every one of his organisations.
    const QList<OrgMemberPtr> own = store().getOrgMemberArrayAccount(QStringLiteral("P-me"), 2);
    // With kind 2 the user is compared with himself, so his school membership has to come back and
    // not be filtered out.
    ASSERT_EQ(own.size(), 1);
    EXPECT_EQ(own.first()->orgId, QStringLiteral("school"));
}

TEST_F(LookupTest, GroupMembersWithoutMyselfComeOwnerMemberAdmin)
{
    // Capturing has to start before the list is loaded, or the expected line would be missed.
    captureLog();
    const QString g = QStringLiteral("g@conference.q");
    // The insertion order differs from the expected order, so the result cannot come out right by
    // chance.
    const QList<std::pair<QString, QString>> rows = {
        {QStringLiteral("P-me"), QStringLiteral("member")},
        {QStringLiteral("adm"), QStringLiteral("admin")},
        {QStringLiteral("mem"), QStringLiteral("member")},
        {QStringLiteral("own"), QStringLiteral("owner")},
        {QStringLiteral("ghost"), QStringLiteral("member")}};
    for (const auto& [profileId, role] : rows) {
        AppUserPtr m = profileId == QLatin1String("P-me") ? user(profileId, {}, "me@q")
                                                          : user(profileId, profileId);
        // "ghost" becomes a group member without a user row, and such a member is left out of the
        // list.
        if (profileId != QLatin1String("ghost")) {
            ASSERT_TRUE(store().insertUserInfo(m));
        }
        // Group and role are set after the user row is written, so they reach the database through
        // the membership.
        m->groupJid = g;
        m->affiliation = role;
        ASSERT_TRUE(store().insertGroupMember(m));
    }
    QStringList listed;
    for (const AppUserPtr& m : store().loadGroupMemberWithoutMyself(g))
        listed.append(m->profileId + QLatin1Char(':') + m->affiliation);
    // The order is not by rank: it matches the role words sorted downwards, owner, member, admin.
    EXPECT_EQ(listed, QStringList({"own:owner", "mem:member", "adm:admin"}));
    EXPECT_TRUE(logged(LogLevel::Info, QStringLiteral("不添加")));

    // The call names just the group and answers for the signed-in user, who is stored as a plain
    // member so far.
    EXPECT_FALSE(store().isGroupOwner(g));
    auto me = user(QStringLiteral("P-me"), {}, QStringLiteral("me@q"));
    me->groupJid = g;
    me->affiliation = QStringLiteral("owner");
    // A fresh object with the same profile id and group jid is enough to change the stored role,
    // after which the answer turns true.
    ASSERT_TRUE(store().updateGroupMember(me));
    EXPECT_TRUE(store().isGroupOwner(g));
}

TEST_F(LookupTest, ParentsWithOneMembershipGetTheirRemarkNameAsExternalName)
{
    // This row meets every condition: one membership, the parent identity and a remark name. Each
    // of the next rows breaks one of them: no remark name, the identity of a teacher, or a second
    // membership.
    addMember(QStringLiteral("edu"), QStringLiteral("parent"), QStringLiteral("小明妈妈"),
              QStringLiteral("家长"));
    addMember(QStringLiteral("edu"), QStringLiteral("no-remark"), {}, QStringLiteral("家长"));
    addMember(QStringLiteral("edu"), QStringLiteral("teacher"), QStringLiteral("王老师"),
              QStringLiteral("老师"));
    addMember(QStringLiteral("edu"), QStringLiteral("twice"), QStringLiteral("小红爸爸"),
              QStringLiteral("家长"));
    // The second membership, in another organisation, is what rules "twice" out.
    addMember(QStringLiteral("company"), QStringLiteral("twice"), QStringLiteral("Zhang"));

    store().makeExternalNameFromEduId(QStringLiteral("edu"));
    const QHash<QString, QString> names = AppCenter::sharedInstance().externalNameDic();
    // The names land in the shared AppCenter. The whole table is compared, so a name left there by
    // something else would fail the case too.
    EXPECT_EQ(names,
              (QHash<QString, QString>{{QStringLiteral("parent"), QStringLiteral("小明妈妈")}}));

    ASSERT_TRUE(store().insertUserInfo(user(QStringLiteral("parent"), QStringLiteral("nick"))));
    // The user was stored as "nick", but loading puts the external name in its place.
    EXPECT_EQ(store().loadUserInfo(QStringLiteral("parent"))->nickName, QStringLiteral("小明妈妈"));
}

TEST_F(LookupTest, DepartmentPathRunsFromTheRootAndStopsAtACycle)
{
    // Parent "0" has no department of its own, so the walk ends at r. From d it goes up through c
    // to r, and the path is written the other way round: R>C>D.
    addDepartment(QStringLiteral("r"), QStringLiteral("0"), QStringLiteral("R"));
    addDepartment(QStringLiteral("c"), QStringLiteral("r"), QStringLiteral("C"));
    addDepartment(QStringLiteral("d"), QStringLiteral("c"), QStringLiteral("D"));
    // The parent is not stored, so the path is just the department itself.
    addDepartment(QStringLiteral("orphan"), QStringLiteral("gone"), QStringLiteral("O"));
    // x and y name each other as parent. Starting at x, the walk adds y, meets x again and must
    // stop, which gives Y>X; without that stop it would not end.
    addDepartment(QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("X"));
    addDepartment(QStringLiteral("y"), QStringLiteral("x"), QStringLiteral("Y"));

    const QList<std::pair<const char*, const char*>> cases = {
        {"d", "R>C>D"}, {"r", "R"}, {"unknown", ""}, {"orphan", "O"}, {"x", "Y>X"}};
    for (const auto& [id, path] : cases) {
        EXPECT_EQ(store().getDepartmentDisplayNameWithOmdId(QString::fromLatin1(id)),
                  QString::fromLatin1(path))
            << id;
    }
}

TEST_F(LookupTest, DepartmentCacheHasOneRecordPerLink)
{
    ASSERT_TRUE(store().insertUserInfo(user(QStringLiteral("P-a"), QStringLiteral("A"))));
    ASSERT_TRUE(store().insertUserInfo(user(QStringLiteral("P-b"), QStringLiteral("B"))));
    // P-a has a membership and two links in o1, so two records are due. P-b is a member of o1 but
    // is linked just in o2, where no membership exists, so none is due.
    addMember(QStringLiteral("o1"), QStringLiteral("P-a"), QStringLiteral("Remark A"));
    addMember(QStringLiteral("o1"), QStringLiteral("P-b"));
    addLink(QStringLiteral("o1"), QStringLiteral("P-a"), QStringLiteral("d1"));
    addLink(QStringLiteral("o1"), QStringLiteral("P-a"), QStringLiteral("d2"));
    // A link into an organisation without the membership joins nothing.
    addLink(QStringLiteral("o2"), QStringLiteral("P-b"), QStringLiteral("d3"));

    QStringList seen;
    for (const AppUserPtr& u : store().loadDepartmentMemberAsCache()) {
        // A record combines several tables: the remark name and email come from the membership,
        // the department and eTag from the link.
        seen.append(u->profileId + QLatin1Char('/') + u->departmentId);
        EXPECT_EQ(u->orgId, QStringLiteral("o1"));
        EXPECT_EQ(u->remarkableName, QStringLiteral("Remark A"));
        EXPECT_EQ(u->email, QStringLiteral("P-a@o1"));
        EXPECT_EQ(u->eTag, QStringLiteral("tag-") + u->departmentId);
    }
    // Sorted first because the order of the records is not part of what is tested.
    seen.sort();
    EXPECT_EQ(seen, QStringList({"P-a/d1", "P-a/d2"}));
}

TEST_F(LookupTest, WatchDeviceOfAnOrganisation)
{
    AppUserPtr watch = user(QStringLiteral("W"), QStringLiteral("watch"));
    // User type 1 is what sets the watch apart from P-a, an ordinary member of the same
    // organisation that must not be returned.
    watch->userType = 1;
    ASSERT_TRUE(store().insertUserInfo(watch));
    ASSERT_TRUE(store().insertUserInfo(user(QStringLiteral("P-a"), QStringLiteral("A"))));
    addMember(QStringLiteral("o1"), QStringLiteral("W"));
    addMember(QStringLiteral("o1"), QStringLiteral("P-a"));
    const AppUserPtr found = store().loadWatchUserInOrg(QStringLiteral("o1"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->profileId, QStringLiteral("W"));
    // No one was added to o2, so the result is a null pointer.
    EXPECT_FALSE(store().loadWatchUserInOrg(QStringLiteral("o2")));
}

TEST_F(LookupTest, WithoutADatabaseEveryLookupIsEmpty)
{
    // After closing, the lookups must still return normally, with an empty value, false, null or 0
    // according to their type.
    store().closeDB();
    EXPECT_TRUE(store().loadMemberInfoWithAccount(QStringLiteral("P-x"), 1).isEmpty());
    EXPECT_TRUE(store().loadSameOrgBySortWithUser(QStringLiteral("P-x")).isEmpty());
    EXPECT_TRUE(store().loadGroupMemberWithoutMyself(QStringLiteral("g@q")).isEmpty());
    EXPECT_TRUE(store().loadDepartmentMemberAsCache().isEmpty());
    EXPECT_TRUE(store().newOrgNeedDownloadInfo(QStringLiteral("P-x")).isEmpty());
    EXPECT_TRUE(store().getDepartmentDisplayNameWithOmdId(QStringLiteral("d")).isEmpty());
    EXPECT_FALSE(store().isGroupOwner(QStringLiteral("g@q")));
    EXPECT_FALSE(store().loadWatchUserInOrg(QStringLiteral("o1")));
    EXPECT_TRUE(store().fetchMessageListWithUser(QStringLiteral("p@q"), 100, 0, 0).isEmpty());
    EXPECT_EQ(store().lastTwoMsgIsContinuous(QStringLiteral("p@q"), 1), 0);
}

} // namespace
