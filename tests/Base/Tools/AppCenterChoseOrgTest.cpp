// ctest-label: store
#include "Base/Tools/sqliteDB/StoreFixture.h"

#include "Base/Model/AppOrganization.h"
#include "Base/Model/OrgMember.h"
#include "Platform/UserDefaults.h"

namespace {

// No Secret Service here: the keychain keeps secrets in memory for the process.
const bool noSecretService = [] {
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tessel-test-bus");
    return true;
}();

// Starts each test with two stored organisations, a membership of the signed-in user in both, and
// a current organisation that is not in the store.
class ChoseCurrentOrgTest : public StoreTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(noSecretService);
        StoreTest::SetUp();
        // A record without a password is not stored, and the tests read the signed-in record back.
        me()->PW = QStringLiteral("pw");
        UserDefaults::standard().clear();
        addOrg(QStringLiteral("o-school"), 1, 0);
        addOrg(QStringLiteral("o-verified"), 0, 2);
        addMembership(QStringLiteral("m1"), QStringLiteral("o-school"), QStringLiteral("tel-1"));
        addMembership(QStringLiteral("m2"), QStringLiteral("o-verified"), QStringLiteral("tel-2"));
        // Kept as a member so that a test can tell whether the choice was left alone.
        previous = std::make_shared<AppOrganization>();
        previous->orgId = QStringLiteral("previous");
        AppCenter::sharedInstance().setAppOrg(previous);
    }

    static AppUserPtr me() { return AppCenter::sharedInstance().appUser(); }

    static void addOrg(const QString& id, int type, int authentication)
    {
        auto o = std::make_shared<AppOrganization>();
        o->orgId = id;
        o->type = type;
        o->authentication = authentication;
        ASSERT_TRUE(store().insertOrg(o));
    }

    static void addMembership(const QString& memberId, const QString& orgId, const QString& tel)
    {
        auto m = std::make_shared<OrgMember>();
        m->memberId = memberId;
        m->orgId = orgId;
        // Ties the membership to the signed-in user.
        m->profileId = me()->profileId;
        m->toPhone = tel;
        // Built from the member's ID, so that the two memberships carry different numbers.
        m->callUserId = QStringLiteral("call-") + memberId;
        m->answerPhone = QStringLiteral("answer-") + memberId;
        ASSERT_TRUE(store().insertOrg_member(m));
    }

    AppOrganizationPtr previous;
};

TEST_F(ChoseCurrentOrgTest, ChoosesTheOrganisationAndCopiesTheCallNumbers)
{
    struct Case
    {
        const char* what;
        QString orgId;
        QString chosen; // the appOrg afterwards
        QString orgIdAfter;
        QString toPhone;
    };
    // With no choice made, o-verified comes first although o-school was added first. An orgId that
    // is not in the store keeps both itself and the previous organisation, and only the call
    // numbers are emptied.
    const Case cases[] = {
        {"none chosen: the first in sort order", QString(), QStringLiteral("o-verified"),
         QStringLiteral("o-verified"), QStringLiteral("tel-2")},
        {"a stored choice", QStringLiteral("o-school"), QStringLiteral("o-school"),
         QStringLiteral("o-school"), QStringLiteral("tel-1")},
        {"a choice no longer stored", QStringLiteral("gone"), QStringLiteral("previous"),
         QStringLiteral("gone"), QString()},
    };
    for (const Case& c : cases) {
        // The current organisation and the user outlast a case, so both are put back before the
        // next one.
        AppCenter::sharedInstance().setAppOrg(previous);
        me()->orgId = c.orgId;
        // With an empty number to begin with, the last case would pass even if nothing were
        // cleared.
        me()->toPhone = QStringLiteral("stale");
        AppCenter::sharedInstance().choseCurrentOrg();
        ASSERT_TRUE(AppCenter::sharedInstance().appOrg()) << c.what;
        EXPECT_EQ(AppCenter::sharedInstance().appOrg()->orgId, c.chosen) << c.what;
        EXPECT_EQ(me()->orgId, c.orgIdAfter) << c.what;
        EXPECT_EQ(me()->toPhone, c.toPhone) << c.what;
        // Both numbers come from the same membership, so they are filled or empty together.
        EXPECT_EQ(me()->callUserId.isEmpty(), c.toPhone.isEmpty()) << c.what;
        // The choice must also be saved. In the last case the record would still say "o-school" if
        // nothing had been written.
        const AppUserPtr saved = AppCenter::sharedInstance().loadCurrentUser();
        ASSERT_TRUE(saved) << c.what;
        EXPECT_EQ(saved->orgId, c.orgIdAfter) << c.what;
    }
}

TEST_F(ChoseCurrentOrgTest, NoOrganisationKeepsThePreviousChoice)
{
    // Removes the memberships but not the organisations, which shows that an organisation is
    // chosen only through a membership.
    ASSERT_TRUE(store().deleteAllOrgMember());
    me()->orgId = QString();
    AppCenter::sharedInstance().choseCurrentOrg();
    // Compares the pointers: it must be the same object, not an equal one.
    EXPECT_EQ(AppCenter::sharedInstance().appOrg(), previous);
    EXPECT_TRUE(me()->orgId.isEmpty());
    EXPECT_TRUE(me()->toPhone.isEmpty());
}

} // namespace
