// ctest-label: store
#include "StoreFixture.h"

#include "Base/Model/AppDepartment.h"
#include "Base/Model/AppOrganization.h"
#include "Base/Model/OrgMember.h"
#include "Base/Model/OrgMemberDepartment.h"
#include "Platform/Keychain.h"

#include <QtCore/QDateTime>

namespace {

// No Secret Service here: the keychain keeps secrets in memory for the process.
const bool kNoSecretService = [] {
    // This runs during static initialisation, before a test body can touch the keychain. The bus
    // path does not exist, so a connection attempt fails. The returned value merely gives the
    // constant an initialiser to hang the side effect on.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tessel-test-bus");
    return true;
}();

// The display name is derived from the id, while the sort name is passed separately, so a test can
// make the two orders disagree. Note the order of the two ints: type comes before authentication,
// and swapping them still compiles. Fields not set here keep the model's defaults.
AppOrganizationPtr org(const QString& id, int type, int authentication, const QString& pyName)
{
    auto o = std::make_shared<AppOrganization>();
    o->orgId = id;
    o->orgName = QStringLiteral("name ") + id;
    o->PYName = pyName;
    o->type = type;
    o->authentication = authentication;
    return o;
}

// A parent of "0" marks a top-level department in these tests, and the weight is what the list
// queries are expected to sort by, lowest first.
AppDepartmentPtr department(const QString& id, const QString& orgId, const QString& parent,
                            int weight)
{
    auto d = std::make_shared<AppDepartment>();
    d->departmentId = id;
    d->orgId = orgId;
    d->parentId = parent;
    d->name = QStringLiteral("dept ") + id;
    d->weight = weight;
    return d;
}

// The membership id is separate from the profile id, because one person can hold several
// memberships, even within the same organisation.
OrgMemberPtr member(const QString& memberId, const QString& orgId, const QString& profileId)
{
    auto m = std::make_shared<OrgMember>();
    m->memberId = memberId;
    m->orgId = orgId;
    m->profileId = profileId;
    m->remarkName = QStringLiteral("remark ") + memberId;
    return m;
}

// The organisation is fixed to "o1" whatever department is passed, so queries that filter links by
// organisation find these rows under "o1" and nowhere else. The duty name carries the link id, for
// example "duty lA", which lets a test tell which link a value was read from.
OrgMemberDepartmentPtr link(const QString& id, const QString& memberId, const QString& profileId,
                            const QString& departmentId, int weight = 0)
{
    auto l = std::make_shared<OrgMemberDepartment>();
    l->memberDeptId = id;
    l->memberId = memberId;
    l->profileId = profileId;
    l->departmentId = departmentId;
    l->orgId = QStringLiteral("o1");
    l->weight = weight;
    l->dutyName = QStringLiteral("duty ") + id;
    return l;
}

// The ids overloads reduce a result to its keys in the order received, so one comparison checks
// the selection, the order and the absence of duplicates together.
QStringList ids(const QList<AppOrganizationPtr>& orgs)
{
    QStringList out;
    for (const auto& o : orgs)
        out.append(o->orgId);
    return out;
}

QStringList ids(const QList<AppDepartmentPtr>& departments)
{
    QStringList out;
    for (const auto& d : departments)
        out.append(d->departmentId);
    return out;
}

QStringList ids(const QList<AppUserPtr>& users)
{
    QStringList out;
    for (const auto& u : users)
        out.append(u->profileId);
    return out;
}

} // namespace

// The organisations are stored first and the memberships afterwards, so the same query can be seen
// going from empty to filled purely through org_member rows.
TEST_F(StoreTest, MyOrganisationsAreFilteredByMembershipAndSorted)
{
    // The values are picked so that no single field explains the expected order. "Acme" would come
    // first by sort name, yet company has authentication 0 and has to come last.
    ASSERT_TRUE(store().insertOrgUseTransaction({
        org(QStringLiteral("company"), 0, 0, QStringLiteral("Acme")),
        org(QStringLiteral("school"), 1, 2, QStringLiteral("School")),
        org(QStringLiteral("zeta"), 0, 2, QStringLiteral("Zeta")),
        org(QStringLiteral("alpha"), 0, 2, QStringLiteral("alpha")),
        org(QStringLiteral("other"), 0, 2, QStringLiteral("Other")),
    }));
    // Organisations without a membership of the user are not his.
    EXPECT_TRUE(store().loadMYOrgBySort().isEmpty());
    // alpha gets two memberships of the same user and must still be listed once. other belongs to
    // P-2 and must stay out.
    ASSERT_TRUE(store().insertOrg_memberUseTransaction({
        member(QStringLiteral("m1"), QStringLiteral("company"), QStringLiteral("P-me")),
        member(QStringLiteral("m2"), QStringLiteral("school"), QStringLiteral("P-me")),
        member(QStringLiteral("m3"), QStringLiteral("zeta"), QStringLiteral("P-me")),
        member(QStringLiteral("m4"), QStringLiteral("alpha"), QStringLiteral("P-me")),
        member(QStringLiteral("m5"), QStringLiteral("alpha"), QStringLiteral("P-me")),
        member(QStringLiteral("m6"), QStringLiteral("other"), QStringLiteral("P-2")),
    }));
    // Organisations with authentication 2 precede company, which has 0. Among those, type 0
    // precedes school with type 1. Between the two of type 0 the sort name decides with case
    // respected: "Zeta" comes before "alpha" because capital Z has a lower code than small a.
    EXPECT_EQ(ids(store().loadMYOrgBySort()),
              (QStringList{QStringLiteral("zeta"), QStringLiteral("alpha"),
                           QStringLiteral("school"), QStringLiteral("company")}));
    // This variant is keyed by organisation id, so its keys come out in id order and say nothing
    // about the display order above.
    EXPECT_EQ(store().loadMYOrg().keys(),
              (QStringList{QStringLiteral("alpha"), QStringLiteral("company"),
                           QStringLiteral("school"), QStringLiteral("zeta")}));

    // Nobody signed in: no organisations.
    AppCenter::sharedInstance().setAppUser(std::make_shared<AppUser>());
    // The queries take the user from AppCenter at the time of the call. The memberships of P-me
    // are still stored, but a user without a profile id matches none of them.
    EXPECT_TRUE(store().loadMYOrgBySort().isEmpty());
    EXPECT_TRUE(store().loadDepartment().isEmpty());
}

// The second object leaves tel and orgMenberCount unset on purpose. An upsert that merged or
// skipped empty fields would keep "123" and 10 from the first write.
TEST_F(StoreTest, OrganisationUpsertReplacesEveryColumn)
{
    AppOrganizationPtr first = org(QStringLiteral("o1"), 0, 0, QStringLiteral("First"));
    first->tel = QStringLiteral("123");
    first->orgMenberCount = 10;
    ASSERT_TRUE(store().insertOrg(first));
    AppOrganizationPtr second = org(QStringLiteral("o1"), 2, 2, QStringLiteral("Second"));
    second->address = QStringLiteral("street 1");
    // The first write uses the single-row call and the second the transaction call, so both have
    // to resolve the same id to the same row.
    ASSERT_TRUE(store().insertOrgUseTransaction({second}));

    EXPECT_EQ(count(QStringLiteral("org_info")), 1);
    const AppOrganizationPtr back = store().loadOrg(QStringLiteral("o1"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->PYName, QStringLiteral("Second"));
    EXPECT_EQ(back->type, 2);
    EXPECT_EQ(back->authentication, 2);
    EXPECT_EQ(back->tel, QString());
    EXPECT_EQ(back->orgMenberCount, 0);
    EXPECT_EQ(back->address, QStringLiteral("street 1"));
    // An unknown id gives a null pointer, not an empty organisation, so callers have to test the
    // result before using it.
    EXPECT_FALSE(store().loadOrg(QStringLiteral("missing")));

    // Deleting an id that has no row still returns true: the result tells that the statement
    // succeeded, not that a row was removed.
    EXPECT_TRUE(store().deleteOrg(QStringLiteral("missing")));
    EXPECT_TRUE(store().deleteOrg(QStringLiteral("o1")));
    EXPECT_FALSE(store().loadOrg(QStringLiteral("o1")));
}

// The key is followed through three places: the raw column, the loaded object and the keychain
// item. Reading the column with plain SQL matters, because loadOrg fills the key back in and would
// hide where it is kept.
TEST_F(StoreTest, CallKeyLivesInTheKeychainNotInTheFile)
{
    AppOrganizationPtr o = org(QStringLiteral("o-call"), 0, 0, QStringLiteral("Call"));
    o->callOrgKey = QStringLiteral("secret-key-1");
    ASSERT_TRUE(store().insertOrg(o));
    EXPECT_EQ(sql(QStringLiteral("SELECT _callOrgKey FROM org_info"))
                  .value(0)
                  .value(QStringLiteral("_callOrgKey")),
              QString());
    EXPECT_EQ(store().loadOrg(QStringLiteral("o-call"))->callOrgKey,
              QStringLiteral("secret-key-1"));
    // The keychain item is addressed by the shared service name plus the organisation id, so keys
    // of different organisations do not overwrite each other.
    EXPECT_EQ(Keychain::password(DBserver::callOrgKeyService(), QStringLiteral("o-call")),
              QStringLiteral("secret-key-1"));

    // A key an older database kept in the clear moves to the keychain at selection.
    sql(QStringLiteral(
        "INSERT INTO org_info (_orgId, _callOrgKey) VALUES ('o-old', 'old-secret')"));
    // Selecting the database again is what triggers the move, so the old-style row has to be
    // inserted before this call.
    store().selectDB(QStringLiteral("alice"));
    // In SQL a NULL compared with <> is not true, so a cleared column passes this count whether it
    // holds NULL or an empty string.
    EXPECT_EQ(count(QStringLiteral("org_info"), QStringLiteral("_callOrgKey <> ''")), 0);
    EXPECT_EQ(Keychain::password(DBserver::callOrgKeyService(), QStringLiteral("o-old")),
              QStringLiteral("old-secret"));
    EXPECT_EQ(store().loadOrg(QStringLiteral("o-old"))->callOrgKey, QStringLiteral("old-secret"));

    // An empty key from the server removes the stale item.
    o->callOrgKey.clear();
    ASSERT_TRUE(store().insertOrgUseTransaction({o}));
    // The item itself has to be gone. If the upsert skipped the keychain for an empty key, the
    // next load would bring "secret-key-1" back.
    EXPECT_FALSE(Keychain::password(DBserver::callOrgKeyService(), QStringLiteral("o-call")));
    EXPECT_EQ(store().loadOrg(QStringLiteral("o-call"))->callOrgKey, QString());
}

TEST_F(StoreTest, DepartmentsOfMyOrganisations)
{
    AppDepartmentPtr dated =
        department(QStringLiteral("d1"), QStringLiteral("o1"), QStringLiteral("0"), 3);
    // The extra 250 ms make a fraction of exactly .25 s, which a double holds without rounding and
    // which would be lost if the date were cut to whole seconds.
    dated->clickDate = QDateTime::fromMSecsSinceEpoch(1700000000250, Qt::UTC);
    ASSERT_TRUE(store().insertDepartmentUseTransaction({
        dated,
        department(QStringLiteral("d2"), QStringLiteral("o1"), QStringLiteral("d1"), 1),
        department(QStringLiteral("d3"), QStringLiteral("o2"), QStringLiteral("0"), 2),
        department(QStringLiteral("d4"), QStringLiteral("o3"), QStringLiteral("0"), 0),
    }));
    // There is no membership for o3, so d4 must stay out of the list even though its weight of 0
    // would put it first.
    ASSERT_TRUE(store().insertOrg_memberUseTransaction(
        {member(QStringLiteral("m1"), QStringLiteral("o1"), QStringLiteral("P-me")),
         member(QStringLiteral("m2"), QStringLiteral("o2"), QStringLiteral("P-me"))}));
    // The order runs by weight across organisations: d2 has 1, d3 has 2 and d1 has 3. Neither the
    // parent relation nor the organisation groups the result.
    EXPECT_EQ(ids(store().loadDepartment()),
              (QStringList{QStringLiteral("d2"), QStringLiteral("d3"), QStringLiteral("d1")}));

    // Dates are stored as seconds with a fraction, so 1700000000250 ms becomes 1700000000.25.
    EXPECT_DOUBLE_EQ(
        sql(QStringLiteral("SELECT _clickDate FROM department_info WHERE _departmentId = 'd1'"))
            .value(0)
            .value(QStringLiteral("_clickDate"))
            .toDouble(),
        1700000000.25);
    EXPECT_EQ(
        sql(QStringLiteral("SELECT _clickDate FROM department_info WHERE _departmentId = 'd2'"))
            .value(0)
            .value(QStringLiteral("_clickDate"))
            .toDouble(),
        0.0);

    // d1 is the department of o1 whose parent is "0"; d2 hangs below it and must not be returned.
    EXPECT_EQ(store().loadRootDepartmentInfo(QStringLiteral("o1"))->departmentId,
              QStringLiteral("d1"));
    EXPECT_FALSE(store().loadRootDepartmentInfo(QStringLiteral("o9")));
    EXPECT_EQ(store().loadDepartmentInfo(QStringLiteral("d2"))->parentId, QStringLiteral("d1"));

    EXPECT_TRUE(store().updateDeptEtag(QStringLiteral("tag"), QStringLiteral("d2")));
    EXPECT_EQ(store().loadDepartmentInfo(QStringLiteral("d2"))->eTag, QStringLiteral("tag"));
    // Unlike the deletes, this update reports false when no row matches, and it does not create
    // one: the count stays at 4.
    EXPECT_FALSE(store().updateDeptEtag(QStringLiteral("tag"), QStringLiteral("d9")));
    EXPECT_EQ(count(QStringLiteral("department_info")), 4);

    // Leaving o1: its departments stay stored but are no longer the user's.
    EXPECT_TRUE(store().deleteOrg(QStringLiteral("o1")));
    // The department list depends on the membership row, so removing m1 is what takes d1 and d2
    // out of it.
    EXPECT_TRUE(store().deleteOrgMemberByMemberID(QStringLiteral("m1")));
    EXPECT_EQ(ids(store().loadDepartment()), QStringList{QStringLiteral("d3")});
    // Lookup by id does not filter by membership, so d1 can still be read.
    EXPECT_TRUE(store().loadDepartmentInfo(QStringLiteral("d1")));

    // Deletion needs just the department id, the other fields may be empty. The unknown d9 does
    // not make the batch fail or roll back the removal of d3.
    EXPECT_TRUE(
        store().deleteDepartmentUseTransaction({department(QStringLiteral("d3"), {}, {}, 0),
                                                department(QStringLiteral("d9"), {}, {}, 0)}));
    EXPECT_FALSE(store().loadDepartmentInfo(QStringLiteral("d3")));
    // An empty batch counts as success, so callers need not check for an empty list first.
    EXPECT_TRUE(store().insertDepartmentUseTransaction({}));
    EXPECT_TRUE(store().deleteAllDepartment());
    EXPECT_EQ(count(QStringLiteral("department_info")), 0);
}

TEST_F(StoreTest, MembershipsAndLinks)
{
    OrgMemberPtr m = member(QStringLiteral("m1"), QStringLiteral("o1"), QStringLiteral("P-1"));
    m->toPhone = QStringLiteral("call-1");
    m->isEnableCall = true;
    ASSERT_TRUE(store().insertOrg_member(m));
    m->remarkName = QStringLiteral("renamed");
    // m1 is stored a second time under a new remark, so four writes must leave three rows.
    ASSERT_TRUE(store().insertOrg_memberUseTransaction(
        {m, member(QStringLiteral("m2"), QStringLiteral("o1"), QStringLiteral("P-1")),
         member(QStringLiteral("m3"), QStringLiteral("o2"), QStringLiteral("P-1"))}));
    EXPECT_EQ(count(QStringLiteral("org_member")), 3);
    const QVariantMap row =
        sql(QStringLiteral("SELECT * FROM org_member WHERE _memberId = 'm1'")).value(0);
    EXPECT_EQ(row.value(QStringLiteral("_remarkName")), QStringLiteral("renamed"));
    // The column names differ from the fields: toPhone goes to _callNumber and isEnableCall to
    // _enableCall, where true is kept as 1.
    EXPECT_EQ(row.value(QStringLiteral("_callNumber")), QStringLiteral("call-1"));
    EXPECT_EQ(row.value(QStringLiteral("_enableCall")), 1);

    EXPECT_EQ(store().loadOrg_member(QStringLiteral("P-1")).size(), 3);
    // Both m1 and m2 match this profile and organisation. The lookup returns a single row, and the
    // later stored m2 is the one expected.
    EXPECT_EQ(store().loadOrg_member(QStringLiteral("P-1"), QStringLiteral("o1"))->memberId,
              QStringLiteral("m2"));
    EXPECT_FALSE(store().loadOrg_member(QStringLiteral("P-1"), QStringLiteral("o9")));
    // Despite the name, the result is a list of organisation ids without repeats: o1 appears once
    // for two memberships. It is sorted here because its order is not part of what is checked.
    QStringList orgs = store().loadOrgCount(QStringLiteral("P-1"));
    orgs.sort();
    EXPECT_EQ(orgs, (QStringList{QStringLiteral("o1"), QStringLiteral("o2")}));

    OrgMemberDepartmentPtr l = link(QStringLiteral("l1"), QStringLiteral("m1"),
                                    QStringLiteral("P-1"), QStringLiteral("d1"));
    ASSERT_TRUE(store().insertOrg_member_department(l));
    l->dutyName = QStringLiteral("new duty");
    // The link is written again under the same id with another duty, so it has to replace the row
    // instead of adding one.
    ASSERT_TRUE(store().insertOrg_member_departmentUseTransaction({l}));
    EXPECT_EQ(count(QStringLiteral("org_member_department")), 1);
    EXPECT_EQ(store().loadO_M_D(QStringLiteral("P-1")).value(0)->dutyName,
              QStringLiteral("new duty"));
    EXPECT_EQ(store().loadO_M_D(QStringLiteral("P-1"), QStringLiteral("o1")).size(), 1);
    EXPECT_TRUE(store().loadO_M_D(QStringLiteral("P-1"), QStringLiteral("o2")).isEmpty());
    EXPECT_EQ(store().loadProfileIDByMemberId(QStringLiteral("m1")), QStringLiteral("P-1"));
    EXPECT_EQ(store().loadProfileIDByMemberId(QStringLiteral("m9")), QString());

    // This removes both m1 and m2, as it matches on organisation and profile, and leaves m3 in o2.
    EXPECT_TRUE(store().deleteOrgMemberByOrgID(QStringLiteral("o1"), QStringLiteral("P-1")));
    EXPECT_EQ(store().loadOrgCount(QStringLiteral("P-1")), QStringList{QStringLiteral("o2")});
    // The member passed in carries nothing but its id, so the batch delete has to work from the
    // membership id alone.
    EXPECT_TRUE(store().deleteOrgMemberUseTransaction({member(QStringLiteral("m3"), {}, {})}));
    EXPECT_TRUE(store().loadOrg_member(QStringLiteral("P-1")).isEmpty());
    EXPECT_TRUE(store().deleteO_M_DUseTransaction({l}));
    EXPECT_TRUE(store().deleteO_M_D(QStringLiteral("missing")));
    EXPECT_EQ(count(QStringLiteral("org_member_department")), 0);
}

TEST_F(StoreTest, DepartmentMembersKeepLinkOrderAndReadTheMembershipColumns)
{
    // Links stored as B, A, C with weights that would order them otherwise.
    ASSERT_TRUE(store().insertOrg_member_departmentUseTransaction({
        link(QStringLiteral("lB"), QStringLiteral("mB"), QStringLiteral("P-B"),
             QStringLiteral("d1"), 3),
        link(QStringLiteral("lA"), QStringLiteral("mA"), QStringLiteral("P-A"),
             QStringLiteral("d1"), 1),
        link(QStringLiteral("lC"), QStringLiteral("mC"), QStringLiteral("P-C"),
             QStringLiteral("d1"), 2),
        link(QStringLiteral("lX"), QStringLiteral("mX"), QStringLiteral("P-X"),
             QStringLiteral("d2"), 0),
    }));
    // The membership holds a different email from the user row stored below, so the loaded value
    // shows which of the two wins.
    OrgMemberPtr a = member(QStringLiteral("mA"), QStringLiteral("o1"), QStringLiteral("P-A"));
    a->email = QStringLiteral("a@office");
    a->identityName = QStringLiteral("teacher");
    ASSERT_TRUE(store().insertOrg_memberUseTransaction(
        {a, member(QStringLiteral("mB"), QStringLiteral("o1"), QStringLiteral("P-B")),
         member(QStringLiteral("mC"), QStringLiteral("o1"), QStringLiteral("P-C"))}));
    AppUserPtr userA = user(QStringLiteral("P-A"), QStringLiteral("A"));
    userA->email = QStringLiteral("a@home");
    AppUserPtr watchC = user(QStringLiteral("P-C"), QStringLiteral("C"));
    // This user type is what loadDepartmentMemberWithoutWatchUser leaves out further down.
    watchC->userType = 1;
    // P-B has no user row yet.
    ASSERT_TRUE(store().insertUserInfoUseTransaction({userA, watchC}));

    // A member is listed when the link, the membership and the user row all exist. P-B lacks the
    // last one, and P-X is linked to d2.
    QList<AppUserPtr> members = store().loadDepartmentMember(QStringLiteral("d1"));
    EXPECT_EQ(ids(members), (QStringList{QStringLiteral("P-A"), QStringLiteral("P-C")}));
    ASSERT_FALSE(members.isEmpty());
    // Values come from several rows: email and identity name from the membership, not from the
    // user row with "a@home", and the duty from the link.
    EXPECT_EQ(members.at(0)->email, QStringLiteral("a@office"));
    EXPECT_EQ(members.at(0)->identityName, QStringLiteral("teacher"));
    EXPECT_EQ(members.at(0)->dutyName, QStringLiteral("duty lA"));
    EXPECT_EQ(members.at(0)->orgId, QStringLiteral("o1"));

    // Once his user row is stored he is listed, in link order; an update keeps the order.
    ASSERT_TRUE(store().insertUserInfo(user(QStringLiteral("P-B"), QStringLiteral("B"))));
    // Rewriting lA with weight 0 tries the order in two ways. Sorting by weight would put A first,
    // and deleting and re-inserting the row would move A behind C. It has to stay between B and C.
    ASSERT_TRUE(
        store().insertOrg_member_department(link(QStringLiteral("lA"), QStringLiteral("mA"),
                                                 QStringLiteral("P-A"), QStringLiteral("d1"), 0)));
    AppCenter::sharedInstance().setExternalName(QStringLiteral("P-B"), QStringLiteral("家长B"));
    members = store().loadDepartmentMember(QStringLiteral("d1"));
    EXPECT_EQ(ids(members),
              (QStringList{QStringLiteral("P-B"), QStringLiteral("P-A"), QStringLiteral("P-C")}));
    // The external name set in AppCenter is applied while loading and shows up as the nickname.
    EXPECT_EQ(members.value(0)->nickName, QStringLiteral("家长B"));
    EXPECT_EQ(ids(store().loadDepartmentMemberWithoutWatchUser(QStringLiteral("d1"))),
              (QStringList{QStringLiteral("P-B"), QStringLiteral("P-A")}));

    // Without his membership row he is no longer listed, but his link stays.
    EXPECT_TRUE(store().deleteOrgMemberByMemberID(QStringLiteral("mA")));
    EXPECT_EQ(ids(store().loadDepartmentMember(QStringLiteral("d1"))),
              (QStringList{QStringLiteral("P-B"), QStringLiteral("P-C")}));
    EXPECT_EQ(store().loadO_M_D(QStringLiteral("P-A")).size(), 1);
}
