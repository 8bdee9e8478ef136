// ctest-label: ui net
// ctest-timeout: 120
#include "Base/Model/MemberInfoUnionObject.h"
#include "Base/Model/OrgMember.h"
#include "Platform/NotificationCenter.h"
#include "UserInfo/PersonCardFixture.h"

#include <gtest/gtest.h>

using PersonInfoViewModelNetTest = PersonCard::Fixture;
using Outcome = PersonInfoViewModel::Outcome;
using namespace PersonCard;
using TestSupport::waitUntil;

// Sign-in comes first because it is what puts organisation 9100 in the store. The friend and the
// colleague are then fetched one after the other, and after each fetch the store is read back, so
// the test checks what was kept and not only the outcome.
TEST_F(PersonInfoViewModelNetTest, DetailsStoreTheProfileMembershipsAndMissingOrganisations)
{
    ASSERT_TRUE(signIn());
    // The user's own fetch found his company unknown and fetched it.
    EXPECT_FALSE(m_server.reportLines(QStringLiteral("get-org")).isEmpty());
    ASSERT_TRUE(store().loadOrg(QStringLiteral("9100")));

    int friendListPosts = 0;
    const quint64 token = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("updateFriendList"), [&](const Notification&) { ++friendListPosts; });
    // Empties the server's report of the sign-in's requests. Without this the get-org line checked
    // above would still be there, and the last get-org check could not pass.
    m_server.command(QStringLiteral("clear-report"));
    EXPECT_EQ(fetch(kFriend), Outcome::Stored);
    const AppUserPtr friendUser = store().loadUserInfo(kFriend);
    ASSERT_TRUE(friendUser);
    EXPECT_EQ(friendUser->school, QStringLiteral("湖南大学"));
    EXPECT_EQ(friendUser->homeTown, QStringLiteral("湖南@/长沙@/岳麓"));
    EXPECT_EQ(friendUser->birthday, QStringLiteral("1990-05-07 00:00:00.000"));

    EXPECT_EQ(fetch(kColleague), Outcome::Stored);
    const auto cards = store().loadMemberInfoWithAccount(kColleague, 1);
    // Asserted and not just expected, because first() below needs a list that is not empty.
    ASSERT_EQ(cards.size(), 2) << "his company and his school";
    ASSERT_TRUE(cards.first()->member);
    EXPECT_EQ(cards.first()->member->officeTEL, QStringLiteral("0755-8888 6666"));
    // The company was stored already: no second organisation request.
    EXPECT_TRUE(m_server.reportLines(QStringLiteral("get-org")).isEmpty());
    // One post for each of the two fetches. They are waited for, since a post may arrive after the
    // fetch has already given its outcome.
    EXPECT_TRUE(waitUntil([&] { return friendListPosts >= 2; }));
    NotificationCenter::defaultCenter().removeObserver(token);
}

// NotFound is an outcome apart from Failed: the server answered, but has no such person. The null
// pointer from loadUserInfo shows that no empty row was made for the number.
TEST_F(PersonInfoViewModelNetTest, AnUnknownPersonIsReportedAndNothingIsStored)
{
    ASSERT_TRUE(signIn());
    EXPECT_EQ(fetch(QStringLiteral("399999")), Outcome::NotFound);
    EXPECT_FALSE(store().loadUserInfo(QStringLiteral("399999")));
}

// A row with only a name is stored first, so there is something a failed fetch could spoil. The
// first test shows that a good fetch gives this friend a school, so the school still being empty
// here means nothing of an answer was written.
TEST_F(PersonInfoViewModelNetTest, AFailedRequestLeavesTheStoredPersonAsHeWas)
{
    ASSERT_TRUE(signIn());
    storeName(kFriend, QStringLiteral("旧名字"));
    // Set after the sign-in, so the sign-in's own requests do not meet the error. Without the OK
    // the server would answer normally and the checks below would test nothing.
    ASSERT_EQ(m_server.command(QStringLiteral("iq-error group.q jabber:iq:group 0000500 500 busy")),
              QStringLiteral("OK"));
    EXPECT_EQ(fetch(kFriend), Outcome::Failed);
    const AppUserPtr stored = store().loadUserInfo(kFriend);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->nickName, QStringLiteral("旧名字"));
    EXPECT_EQ(stored->userType, 0);
    EXPECT_TRUE(stored->school.isEmpty());
}

// The second request starts while the first is still open on the same model. One person exists and
// the other does not, so blocks that were mixed up would show as swapped outcomes.
TEST_F(PersonInfoViewModelNetTest, TwoRequestsOnOneModelEachReportOnceThroughTheirOwnBlock)
{
    ASSERT_TRUE(signIn());
    PersonInfoViewModel model;
    // Lists and not single values: a block called twice leaves two entries and fails the
    // comparison with a list of one.
    QList<Outcome> first, second;
    model.getPersonDetailInfo(kFriend, [&](Outcome o) { first << o; });
    model.getPersonDetailInfo(QStringLiteral("399999"), [&](Outcome o) { second << o; });
    ASSERT_TRUE(waitUntil([&] { return !first.isEmpty() && !second.isEmpty(); }, 10000));
    // Keeps the event loop running after both have reported, so that a late second report arrives
    // before the lists are compared.
    TestSupport::pumpFor(200);
    EXPECT_EQ(first, QList<Outcome>{Outcome::Stored});
    EXPECT_EQ(second, QList<Outcome>{Outcome::NotFound});
}

namespace {

// Turns the callback into a return value by pumping until it has been called, for at most ten
// seconds. False can mean a refusal as well as no answer in time, so a caller that cares must look
// for other signs, such as the server's report.
bool modify(const QString& key, const QString& value)
{
    std::optional<bool> ok;
    PersonInfoViewModel::sendModifyMyInfoRequestWithKey(key, value, [&](bool done) { ok = done; });
    waitUntil([&] { return ok.has_value(); }, 10000);
    return ok.value_or(false);
}

} // namespace

// Goes through an accepted change, one refused before sending and one refused by the server. Each
// time the signed-in record is checked through the shared pointer, and for the first and last the
// stored row too, since both have to agree.
TEST_F(PersonInfoViewModelNetTest, AnOwnProfileChangeTakesEffectOnlyOnceTheServerAgreed)
{
    ASSERT_TRUE(signIn());
    const AppUserPtr me = AppCenter::sharedInstance().appUser();
    m_server.command(QStringLiteral("clear-report"));
    EXPECT_TRUE(modify(QStringLiteral("school"), QStringLiteral("北京大学")));
    EXPECT_EQ(me->school, QStringLiteral("北京大学"));
    EXPECT_EQ(store().loadUserInfo(kMe)->school, QStringLiteral("北京大学"));
    EXPECT_FALSE(
        m_server.reportLines(QStringLiteral("modify-profile 300001 profile-id+school")).isEmpty());

    // Only a stock picture follows the sex.
    me->portrait = QStringLiteral("默认男头像");
    // The value travels as text and ends up as a number: "0" sets sex to 0 and swaps the stock
    // male picture for the female one.
    EXPECT_TRUE(modify(QStringLiteral("sex"), QStringLiteral("0")));
    EXPECT_EQ(me->sex, 0);
    EXPECT_EQ(me->portrait, QStringLiteral("默认女头像"));
    me->portrait = QStringLiteral("http://127.0.0.1/mine.jpg");
    EXPECT_TRUE(modify(QStringLiteral("sex"), QStringLiteral("1")));
    EXPECT_EQ(me->portrait, QStringLiteral("http://127.0.0.1/mine.jpg"));

    // A comma would shift the table's columns: refused without a request.
    m_server.command(QStringLiteral("clear-report"));
    EXPECT_FALSE(modify(QStringLiteral("school"), QStringLiteral("北大,清华")));
    // This tells a local refusal from a server's, as modify gives false for both. It needs the
    // report cleared just before, because the accepted changes above left modify-profile lines.
    EXPECT_TRUE(m_server.reportLines(QStringLiteral("modify-profile")).isEmpty());
    EXPECT_EQ(me->school, QStringLiteral("北京大学"));

    // A refusal from the server changes nothing here.
    ASSERT_EQ(m_server.command(QStringLiteral("iq-error group.q jabber:iq:group 0000500 500 busy")),
              QStringLiteral("OK"));
    EXPECT_FALSE(modify(QStringLiteral("name"), QStringLiteral("新名字")));
    EXPECT_NE(me->nickName, QStringLiteral("新名字"));
    EXPECT_NE(store().loadUserInfo(kMe)->nickName, QStringLiteral("新名字"));
}

TEST_F(PersonInfoViewModelNetTest, AMembershipChangeReachesOnlyTheUsersOwnMembership)
{
    ASSERT_TRUE(signIn());
    ASSERT_EQ(fetch(kColleague), Outcome::Stored);
    // Their company memberships; both also teach at the school.
    const auto ofCompany = [](const QString& profileId) {
        OrgMemberPtr found;
        const QList<OrgMemberPtr> all = store().loadOrg_member(profileId);
        for (const OrgMemberPtr& member : all) {
            if (member && member->orgId == QLatin1String("9100"))
                found = member;
        }
        // Gives a membership only if the person has exactly two. If a fetch added a third row
        // instead of replacing one, this returns null and the asserts on the result fail.
        return all.size() == 2 ? found : OrgMemberPtr();
    };
    const OrgMemberPtr mine = ofCompany(kMe);
    const OrgMemberPtr theirs = ofCompany(kColleague);
    ASSERT_TRUE(mine && theirs);
    // Waits as modify does, but for one field of a membership; no answer within ten seconds is
    // false here too.
    const auto change = [](const OrgMemberPtr& member, const QString& value) {
        std::optional<bool> ok;
        PersonInfoViewModel::sendModifyMyMemberInfoRequestWithOrgMember(
            member, QStringLiteral("tel-office"), value, [&](bool done) { ok = done; });
        waitUntil([&] { return ok.has_value(); }, 10000);
        return ok.value_or(false);
    };
    EXPECT_TRUE(change(mine, QStringLiteral("010-6543 2100")));
    // The number itself is well formed, so what is refused is the membership of another person.
    EXPECT_FALSE(change(theirs, QStringLiteral("010-0000 0000")));
    EXPECT_FALSE(change(mine, QStringLiteral("010,6543")));

    // The next fetch brings the changed number back.
    EXPECT_EQ(fetch(kMe), Outcome::Stored);
    // Loaded anew, as the earlier pointers hold the old state. Only the user was fetched again:
    // the colleague's number comes from the row already in the store, which the refused change
    // must not have touched.
    const OrgMemberPtr mineAgain = ofCompany(kMe), theirsAgain = ofCompany(kColleague);
    ASSERT_TRUE(mineAgain && theirsAgain);
    EXPECT_EQ(mineAgain->officeTEL, QStringLiteral("010-6543 2100"));
    EXPECT_EQ(theirsAgain->officeTEL, QStringLiteral("0755-8888 6666"));
}

TEST_F(PersonInfoViewModelNetTest, TheOwnFullProfileRenewsTheSignedInRecordSoALaterEditKeepsIt)
{
    // The record kept from an earlier session is older than what the server holds.
    const AppUserPtr me = useAccount(kMyPhone, kMe, kPassword, [](AppUser& user) {
        user.registerFinished = true;
        // Outdated values, such as sex 0 where the server has 1. A field the fetch passed over
        // would keep its old value and fail below.
        user.nickName = QStringLiteral("旧名");
        user.sex = 0;
        user.portrait = QStringLiteral("http://127.0.0.1/old.png");
        user.QRCode = QStringLiteral("旧码");
        user.birthday = QStringLiteral("1980-01-01 00:00:00.000");
        user.homeTown = QStringLiteral("浙江@/杭州@/西湖区");
        user.homeAddress = QStringLiteral("浙江@/杭州@/上城区");
        user.school = QStringLiteral("旧校");
    });
    NBSessionMgr::defaultMgr().loadData();
    ASSERT_TRUE(connectProgram(kMyPhone, kPassword));
    ASSERT_EQ(fetch(kMe), Outcome::Stored);
    const AppUserPtr stored = store().loadUserInfo(kMe);
    ASSERT_TRUE(stored);
    // Makes sure the stored row really holds the server's name before it serves as the measure for
    // the two records; otherwise old values could be compared with old values.
    ASSERT_EQ(stored->nickName, QStringLiteral("周明"));
    // The same checks run on the record in memory and on the one loaded again from its saved copy,
    // so renewing only one of them is caught.
    for (const AppUserPtr& record : {me, AppCenter::sharedInstance().loadCurrentUser()}) {
        SCOPED_TRACE(record == me ? "record" : "saved copy");
        ASSERT_TRUE(record);
        EXPECT_EQ(record->nickName, stored->nickName);
        EXPECT_EQ(record->sex, 1);
        EXPECT_EQ(record->portrait, stored->portrait);
        EXPECT_EQ(record->QRCode, QStringLiteral("qr-") + kMe) << "the server's, not stored";
        EXPECT_EQ(record->birthday, stored->birthday);
        EXPECT_EQ(record->homeTown, stored->homeTown);
        EXPECT_EQ(record->homeAddress, stored->homeAddress);
        EXPECT_EQ(record->school, stored->school);
    }

    // One field changed: the rest of the stored row stays the server's.
    ASSERT_TRUE(modify(QStringLiteral("school"), QStringLiteral("北京大学")));
    const AppUserPtr after = store().loadUserInfo(kMe);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->school, QStringLiteral("北京大学"));
    // Had the edit been saved from an outdated record, the name would be back at 旧名 and the sex at
    // 0.
    EXPECT_EQ(after->nickName, QStringLiteral("周明"));
    EXPECT_EQ(after->sex, 1);
    EXPECT_EQ(me->nickName, QStringLiteral("周明"));
}
