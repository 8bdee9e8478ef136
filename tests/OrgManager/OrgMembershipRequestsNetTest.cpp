// ctest-label: ui net
// ctest-timeout: 180
// The session's membership requests and the global search's server requests against the local
// server, through the program's own request builders and answer readers.
#include "Base/Model/OrgMember.h"
#include "OrgManager/Controller/OrgMembershipRequests.h"
#include "OrgManager/OrgManagerFixture.h"
#include "Platform/NotificationCenter.h"
#include "Search/SearchServices.h"

#include <gtest/gtest.h>

using namespace OrgManagerFixture;
using TestSupport::waitUntil;
using Join = OrgMembershipRequests::JoinOutcome;
using Quit = OrgMembershipRequests::QuitOutcome;

namespace {

class OrgMembershipRequestsNetTest : public Fixture
{
protected:
    std::optional<Join> join(const QString& code)
    {
        std::optional<Join> outcome;
        OrgMembershipRequests::shared().joinOrgByCode(kSchool, code, [&](Join o) { outcome = o; });
        waitUntil([&] { return outcome.has_value(); }, 10000);
        return outcome;
    }
    std::optional<Quit> quit(const OrgMemberPtr& member)
    {
        std::optional<Quit> outcome;
        OrgMembershipRequests::shared().quitOrg(member->profileId, member->memberId,
                                                [&](Quit o) { outcome = o; });
        waitUntil([&] { return outcome.has_value(); }, 10000);
        return outcome;
    }
    bool pullAgain()
    {
        std::optional<bool> ok;
        OrgMembershipRequests::shared().getMyAllInfo([&](bool pulled) { ok = pulled; });
        return waitUntil([&] { return ok.has_value(); }, 20000) && *ok;
    }
};

TEST_F(OrgMembershipRequestsNetTest, JoinByCodeThenLeaveAgain)
{
    EXPECT_EQ(join(QStringLiteral("111111")), Join::WrongCode);
    ASSERT_EQ(command(QStringLiteral("org-limit 1")), QStringLiteral("OK"));
    EXPECT_EQ(join(QStringLiteral("135790")), Join::Limit) << "one organisation already";
    ASSERT_EQ(command(QStringLiteral("reset")), QStringLiteral("OK"));
    EXPECT_EQ(join(QStringLiteral("135790")), Join::Joined);
    ASSERT_TRUE(pullAgain());
    const OrgMemberPtr member = store().loadOrg_member(kMe, kSchool);
    ASSERT_TRUE(member) << "the pull stored the new membership";

    // The school is still under review: its members stay.
    EXPECT_EQ(quit(member), Quit::AdminInReview);
    ASSERT_EQ(command(QStringLiteral("org-auth %1 0").arg(kSchool)), QStringLiteral("OK"));
    EXPECT_EQ(quit(member), Quit::Quit);
    EXPECT_EQ(quit(member), Quit::Refused) << "a membership is left once";
    // The administrator of the company cannot leave it.
    ASSERT_EQ(command(QStringLiteral("org-auth %1 0").arg(kCompany)), QStringLiteral("OK"));
    ASSERT_EQ(command(QStringLiteral("org-admin %1 %2").arg(kCompany, kMe)), QStringLiteral("OK"));
    const OrgMemberPtr company = store().loadOrg_member(kMe, kCompany);
    ASSERT_TRUE(company);
    EXPECT_EQ(quit(company), Quit::SuperAdmin);
}

TEST_F(OrgMembershipRequestsNetTest, TheGlobalSearchAsksTheServer)
{
    SearchServices& services = SearchServices::shared();
    std::optional<bool> ok;
    QList<AppUserPtr> found;
    services.searchUser(QStringLiteral("路人"), 0, [&](bool done, const QList<AppUserPtr>& users) {
        ok = done;
        found = users;
    });
    ASSERT_TRUE(waitUntil([&] { return ok.has_value(); }, 10000));
    EXPECT_TRUE(*ok);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.first()->profileId, kStranger);
    EXPECT_EQ(found.first()->nickName, QStringLiteral("路人"));

    // A contact's details are loaded into the store before his conversation opens (before the
    // directory cache holds him: a known version is answered with nothing new).
    ASSERT_FALSE(store().loadUserInfo(kStranger));
    std::optional<bool> loaded;
    services.getPersonDetailInfo(kStranger, [&](bool done) { loaded = done; });
    ASSERT_TRUE(waitUntil([&] { return loaded.has_value(); }, 10000));
    EXPECT_TRUE(*loaded);
    EXPECT_TRUE(store().loadUserInfo(kStranger));

    // The users found join the directory cache, and the lists are told.
    int refreshes = 0;
    const quint64 token = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("tableRefresh"), [&](const Notification&) { ++refreshes; });
    services.modifyUserInfoDic(found, true);
    EXPECT_TRUE(NBCacheManager::sharedInstance().userInfoDic().contains(kStranger));
    EXPECT_TRUE(waitUntil([&] { return refreshes == 1; }, 5000));
    NotificationCenter::defaultCenter().removeObserver(token);

    // The phone-book relations: an account without a phone book gets an answer without rows.
    std::optional<bool> relations;
    services.getPhoneBookRelation([&](bool rows) { relations = rows; });
    ASSERT_TRUE(waitUntil([&] { return relations.has_value(); }, 10000));
    EXPECT_FALSE(*relations);
    EXPECT_FALSE(m_server.reportLines(QStringLiteral("negotiate")).isEmpty());
}

} // namespace
