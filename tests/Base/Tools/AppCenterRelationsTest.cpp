// ctest-label: store
#include "Base/Model/AppMessage.h"
#include "Base/Model/OrgMember.h"
#include "Base/Tools/ProfileWindows.h"
#include "Base/Tools/sqliteDB/StoreFixture.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Message/Main/Model/NBSessionItem.h"
#include "Platform/NotificationCenter.h"

namespace {

// Stands in for the real profile windows and notes which of the two was asked for, through the
// prefix "mine:" or "card:", and with which account.
class RecordingWindows : public ProfileWindows
{
public:
    void loadMineInfoUser(const QString& account) override { opened = "mine:" + account; }
    void loadPersonInfoUser(const QString& accountOrJid) override
    {
        opened = "card:" + accountOrJid;
    }
    QString opened;
};

// Adds one cached friend, F1, to the store fixture, so friendship comes from the cache while
// memberships come from the database.
class RelationsTest : public StoreTest
{
protected:
    void SetUp() override
    {
        // The base fixture is set up first and torn down last, so the store exists for as long as
        // this class needs it.
        StoreTest::SetUp();
        NBCacheManager::sharedInstance().setFriendsData({user(QStringLiteral("F1"))});
    }
    void TearDown() override
    {
        // The cache outlives the test, and a friend left in it would change the user types seen by
        // later ones.
        NBCacheManager::sharedInstance().setFriendsData({});
        StoreTest::TearDown();
    }

    static void joinOrg(const QString& profileId, const QString& orgId)
    {
        auto m = std::make_shared<OrgMember>();
        // Built from both ids, such as P-me-O1, so one profile can join several organisations
        // without its rows sharing a memberId.
        m->memberId = profileId + QLatin1Char('-') + orgId;
        m->profileId = profileId;
        m->orgId = orgId;
        ASSERT_TRUE(DBserver::sharedInstance().insertOrg_member(m));
    }
};

// The expected types are -1 for oneself, 1 for a friend, 2 for someone sharing an organisation, 3
// for no relation and 4 for a stored user whose userType is 3.
TEST_F(RelationsTest, CommonOrganisationsAndUserTypes)
{
    joinOrg(QStringLiteral("P-me"), QStringLiteral("O1"));
    joinOrg(QStringLiteral("P-me"), QStringLiteral("O2"));
    joinOrg(QStringLiteral("colleague"), QStringLiteral("O2"));
    joinOrg(QStringLiteral("colleague"), QStringLiteral("O3"));
    joinOrg(QStringLiteral("outsider"), QStringLiteral("O9"));
    AppUserPtr unregistered = user(QStringLiteral("phone-only"));
    unregistered->userType = 3;
    ASSERT_TRUE(store().insertUserInfo(unregistered));

    AppCenter& center = AppCenter::sharedInstance();
    // P-me is in O1 and O2, colleague in O2 and O3, so only O2 is common. The row returned is the
    // colleague's membership, not one's own.
    const QList<OrgMemberPtr> common = center.getCommonOrgWithAccount(QStringLiteral("colleague"));
    ASSERT_EQ(common.size(), 1);
    EXPECT_EQ(common.first()->orgId, QStringLiteral("O2"));
    EXPECT_EQ(common.first()->profileId, QStringLiteral("colleague"));
    EXPECT_TRUE(center.getCommonOrgWithAccount(QStringLiteral("nobody")).isEmpty());

    const struct
    {
        const char* account;
        // never-seen has no row at all and still answers 3, the same as outsider, who is only in
        // O9.
        qint64 type;
    } cases[] = {{"P-me", -1},    {"F1", 1},         {"colleague", 2},
                 {"outsider", 3}, {"phone-only", 4}, {"never-seen", 3}};
    for (const auto& c : cases) {
        EXPECT_EQ(center.getUserTypeWithAccount(QString::fromUtf8(c.account)), c.type) << c.account;
    }
    EXPECT_TRUE(center.isFriendWithAccount(QStringLiteral("F1")));
    EXPECT_FALSE(center.hasCommonOrgWithAccount(QStringLiteral("outsider")));
}

TEST_F(RelationsTest, AvatarClickOpensTheRightProfile)
{
    RecordingWindows windows;
    // setShared takes the address of a local object, so it has to be reset before this test
    // returns.
    ProfileWindows::setShared(&windows);
    const auto message = [](const char* from, const char* sub, const char* infoAccount) {
        auto m = std::make_shared<AppMessage>();
        m->fromUser = QString::fromUtf8(from);
        m->subUser = QString::fromUtf8(sub);
        // An empty infoAccount leaves the message without sender details, which is how the
        // own-message and helper rows are built.
        if (*infoAccount) {
            AppUserPtr sender = user(QString::fromUtf8(infoAccount));
            sender->Jid = m->fromUser;
            m->setFromUserInfo(sender);
        }
        return m;
    };
    // One's own messages are known by fromUser or, in a group, by subUser. For others in a group,
    // subUser P-7 beats the attached P-g; without it the attached account is used, and with
    // neither the raw fromUser.
    const struct
    {
        const char* name;
        AppMessagePtr message;
        const char* opened;
    } cases[] = {
        {"own message", message("me@q", "", ""), "mine:P-me"},
        {"own message from another terminal", message("g@conference.q", "P-me", ""), "mine:P-me"},
        {"group message opens the real sender", message("g@conference.q", "P-7", "P-g"),
         "card:P-7"},
        {"little helper", message("sec.q", "", ""), "card:sec.q"},
        {"person", message("p@q", "", "P-p"), "card:P-p"},
    };
    for (const auto& c : cases) {
        // Without this, a click that opens nothing could pass on the value left by the row before.
        windows.opened.clear();
        AppCenter::sharedInstance().handleUserClick(c.message);
        EXPECT_EQ(windows.opened, QString::fromUtf8(c.opened)) << c.name;
    }
    ProfileWindows::setShared(nullptr);
    // With no windows registered the click has nothing to open; the test only needs the call to
    // return.
    AppCenter::sharedInstance().handleUserClick(message("p@q", "", "P-p"));
}

// The observer is removed straight after the jump, so a notification that was merely queued would
// arrive too late and leave info empty.
TEST_F(RelationsTest, JumpToConversationPostsItsNewRowAtOnce)
{
    QVariantMap info;
    // The handler writes to a local through a reference, so the observer must be gone before the
    // test ends.
    const quint64 token = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("DidMessageSend"), [&](const Notification& n) { info = n.userInfo; });
    auto item = std::make_shared<NBSessionItem>();
    item->jId = QStringLiteral("jump@q");
    AppCenter::sharedInstance().jumpToCurrentSessionItem(item);
    NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(info.value(QStringLiteral("MsgType")).toString(), QStringLiteral("chatMsg"));
    ASSERT_TRUE(info.contains(QStringLiteral("row")));
}

// One filled field, here the school, is enough to need an update; an empty user and null are not.
TEST(AppCenterTextTest, MentionsAndHelperFields)
{
    AppUser empty;
    EXPECT_FALSE(AppCenter::isNeedUpdateHelper(std::make_shared<AppUser>(empty)));
    auto filled = std::make_shared<AppUser>();
    filled->school = QStringLiteral("一中");
    EXPECT_TRUE(AppCenter::isNeedUpdateHelper(filled));
    EXPECT_FALSE(AppCenter::isNeedUpdateHelper(nullptr));
}

// A code is [\@digits]; the C++ literals double the backslash. A stored id becomes the user's
// name, an unknown one keeps its digits, so [\@999] turns into @999. Text without the backslash or
// with a non-digit id stays as it is.
TEST_F(RelationsTest, MentionCodesBecomeNames)
{
    ASSERT_TRUE(store().insertUserInfo(user(QStringLiteral("101"), QStringLiteral("小王"))));
    ASSERT_TRUE(store().insertUserInfo(user(QStringLiteral("202"), QStringLiteral("老李"))));
    const struct
    {
        const char* in;
        const char* out;
    } cases[] = {
        {"hi [\\@101] and [\\@202]!", "hi @小王 and @老李!"},
        {"[\\@101][\\@101]", "@小王@小王"},
        {"unknown [\\@999]", "unknown @999"},
        {"not a code [@101] [\\@x]", "not a code [@101] [\\@x]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AppCenter::parseAtMessageContent(QString::fromUtf8(c.in)),
                  QString::fromUtf8(c.out))
            << c.in;
    }
}

} // namespace
