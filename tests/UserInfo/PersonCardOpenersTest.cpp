// ctest-label: ui net
// ctest-timeout: 120
// The person card as the program opens it: from the little helper's avatar in a chat, and from a
// member's avatar in a group page's member grid.
#include "Base/Model/AppGroup.h"
#include "Base/Model/AppMessage.h"
#include "Base/Tools/ProfileWindows.h"
#include "Base/Views/AppImageView.h"
#include "Base/Views/ViewEvents.h"
#include "Contact/Group/Controller/MemberViewController.h"
#include "Contact/Group/View/MemberGridViewItem.h"
#include "Platform/NotificationCenter.h"
#include "UserInfo/Controller/MineInfoEditViewControllor.h"
#include "UserInfo/Controller/PersonInfoViewController.h"
#include "UserInfo/Controller/UserInfoWindowController.h"
#include "UserInfo/PersonCardFixture.h"

#include <QtCore/QThread>
#include <QtWidgets/QLabel>
#include <gtest/gtest.h>

using namespace PersonCard;
using TestSupport::pumpFor;
using TestSupport::waitUntil;

namespace {

// The one id serves as the sender of the clicked message, the key of the stored record and the
// profileId expected on the card.
const QString kHelper = QStringLiteral("sec.q");

// Fixture for opening the card through the program's own entry points. The card window and the
// own-profile window are shared instances, so their state carries over from one click to the next
// unless a test closes them.
class PersonCardOpenersTest : public Fixture
{
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        UserInfoWindowController::install();
        // The observer reads the store inside the callback, so an entry tells what was already
        // saved at the moment of the notification, not what was saved by the time the test looks
        // at the list.
        m_tableRefresh = NotificationCenter::defaultCenter().addObserver(
            QStringLiteral("tableRefresh"), [this](const Notification&) {
                const AppUserPtr helper = store().loadUserInfo(kHelper);
                // The null check stands before the portrait is read, so a refresh that comes while
                // no record is stored adds false instead of crashing.
                m_refreshes.append(QThread::currentThread() == qApp->thread() && helper &&
                                   !helper->portrait.isEmpty());
            });
    }
    void TearDown() override
    {
        // The callback captures this fixture, so it must be gone before the fixture is: a later
        // "tableRefresh" would otherwise write to a destroyed list. The windows are shared
        // instances and are closed by hand.
        NotificationCenter::defaultCenter().removeObserver(m_tableRefresh);
        window().close();
        MineInfoEditViewControllor::shareInsdtance().close();
        ProfileWindows::setShared(nullptr);
        Fixture::TearDown();
    }

    static UserInfoWindowController& window() { return UserInfoWindowController::shareInsdtance(); }
    static PersonInfoViewController& card() { return *window().personInfo(); }

    // A click on the avatar of a message the helper sent, as the chat list hands it over.
    static void clickHelpersAvatar()
    {
        auto message = std::make_shared<AppMessage>();
        message->fromUser = kHelper;
        AppCenter::sharedInstance().handleUserClick(message);
    }
    // Counts the reported getconfig lines that name sec.vane. The count runs over the whole
    // report, so a caller compares it with a value taken earlier.
    qsizetype helperRequests()
    {
        qsizetype n = 0;
        for (const QString& line : m_server.reportLines(QStringLiteral("getconfig")))
            n += line.contains(QLatin1String("sec.vane")) ? 1 : 0;
        return n;
    }

    ClockGuard m_clock;
    quint64 m_tableRefresh = 0;
    // One entry per "tableRefresh": whether it came on the main thread with the helper's
    // details stored.
    QList<bool> m_refreshes;
};

TEST_F(PersonCardOpenersTest, TheHelpersAvatarOpensHisCardAndHisDetailsArriveWithPassTwo)
{
    ASSERT_TRUE(signIn());
    // Taken before the click, so that a request already in the report cannot pass for the one the
    // click causes.
    const qsizetype before = helperRequests();
    clickHelpersAvatar();
    ASSERT_TRUE(window().isVisible());
    ASSERT_TRUE(card().appUser());
    EXPECT_EQ(card().appUser()->profileId, kHelper);
    EXPECT_EQ(card().appUser()->infoType, int(AppUser::InfoLittleHelper));
    EXPECT_EQ(card().shownPass(), 1);
    EXPECT_EQ(card().nickNameLabel()->text(), QStringLiteral("Tessel小助手"));

    ASSERT_TRUE(waitUntil([&] { return helperRequests() > before; }, 10000))
        << "the helper's details were not asked for";
    // From here the answer has been handled but not shown: pass 2 is scheduled and the card still
    // stands at pass 1.
    ASSERT_TRUE(waitUntil([] { return card().isSecondPassScheduled(); }, 10000));
    // The answer is stored as the helper's record and as a friend before the table refreshes.
    EXPECT_TRUE(m_refreshes.contains(true));
    const AppUserPtr stored = store().loadUserInfo(kHelper);
    ASSERT_TRUE(stored);
    const QString avatar =
        QStringLiteral("http://%1:%2/").arg(m_server.address()).arg(m_server.filePort());
    EXPECT_TRUE(stored->portrait.startsWith(avatar)) << stored->portrait.toStdString();
    EXPECT_EQ(stored->infoType, int(AppUser::InfoLittleHelper));
    const QList<AppUserPtr> friends = store().getAllFriends();
    EXPECT_TRUE(std::any_of(friends.cbegin(), friends.cend(),
                            [](const AppUserPtr& f) { return f && f->profileId == kHelper; }));

    // A quick answer still waits half a second for pass 2, which shows the stored record.
    pumpFor(150);
    EXPECT_EQ(card().shownPass(), 1);
    // Only this step moves the guarded clock past the half second; the 150 ms of real time pumped
    // before it must leave the card at pass 1.
    m_clock.advanceMs(500);
    ASSERT_TRUE(waitUntil([] { return card().shownPass() == 2; }, 2000));
    EXPECT_EQ(card().appUser()->portrait, stored->portrait);
    EXPECT_EQ(card().nickNameLabel()->text(), QStringLiteral("Tessel小助手"));
}

TEST_F(PersonCardOpenersTest, AFailedHelperRequestIsLoggedAsAnErrorAndKeepsPassOne)
{
    ASSERT_TRUE(signIn());
    captureLog();
    // The error is set up before the click, so that the card's own request is the one that meets
    // it.
    ASSERT_EQ(m_server.command(QStringLiteral("iq-error sec.q sec.vane 0000500 500 busy")),
              QStringLiteral("OK"));
    clickHelpersAvatar();
    ASSERT_TRUE(window().isVisible());
    ASSERT_TRUE(
        waitUntil([&] { return logged(LogLevel::Error, QStringLiteral("获取数据失败")); }, 10000));
    // Ten times the half second a quick answer waits, followed by 300 ms of event handling: a pass
    // 2 wrongly scheduled after the failure would have shown by now.
    m_clock.advanceMs(5000);
    pumpFor(300);
    EXPECT_EQ(card().shownPass(), 1);
    EXPECT_FALSE(card().isSecondPassScheduled());
    EXPECT_EQ(card().appUser()->profileId, kHelper);
    EXPECT_TRUE(store().loadUserInfo(kHelper)->portrait.isEmpty());
}

TEST_F(PersonCardOpenersTest, NoOtherNameWithADotOpensACard)
{
    ASSERT_TRUE(signIn());
    storeName(kColleague, QStringLiteral("陈工"));
    // Near misses of the helper's id: the same ending, one letter more, the id with a domain, and
    // a plain dotted name.
    for (const char* name : {"relnotice.q", "sec.qq", "sec.q@q", "a.b"}) {
        SCOPED_TRACE(name);
        // The colleague is opened first to give the card a known person. After the refused name
        // the window must stay closed and the card must still hold the colleague, so a refusal
        // changes neither.
        ProfileWindows::shared()->loadPersonInfoUser(kColleague);
        window().close();
        ProfileWindows::shared()->loadPersonInfoUser(QString::fromLatin1(name));
        EXPECT_FALSE(window().isVisible());
        EXPECT_EQ(card().appUser()->account, kColleague);
    }
}

TEST_F(PersonCardOpenersTest, AMemberGridAvatarOpensTheMembersCardOrOnesOwnProfile)
{
    ASSERT_TRUE(signIn());
    // Three states are needed here: empty means no answer yet, false a failed pull, true a good
    // one. The value is read only after the wait has succeeded.
    std::optional<bool> pulled;
    XMPPManager::sharedInstance().getMyGroupsInfo(
        std::any(), [&](const XmppRequestPtr&, bool ok) { pulled = ok; });
    ASSERT_TRUE(waitUntil([&] { return pulled.has_value(); }, 10000) && *pulled);
    ASSERT_TRUE(waitUntil([] {
        // Reloaded at each poll, so that members stored since the last look are counted too.
        NBCacheManager::sharedInstance().reloadGroupMembers(kGroup);
        return NBCacheManager::sharedInstance().groupMember(kGroup).size() == 3;
    }));
    // The group page hands its grid the members it read.
    MemberViewController grid;
    grid.resize(560, 400);
    grid.show();
    auto group = std::make_shared<AppGroup>();
    group->Jid = kGroup;
    group->type = 2;
    grid.setIsOwner(true);
    grid.setMyGroup(group);
    grid.refreshRemberListView(NBCacheManager::sharedInstance().groupMember(kGroup));
    ASSERT_TRUE(waitUntil([&] { return grid.data().size() == 3; }));

    const struct
    {
        QString account;
        bool ownProfile;
    } cases[] = {{kColleague, false}, {kFriend, false}, {kMe, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.account.toStdString());
        // Both windows are closed before each click, so whichever is visible afterwards was opened
        // by this click and not by the previous case.
        window().close();
        MineInfoEditViewControllor::shareInsdtance().close();
        // The tile is looked up by account because the grid's order is not assumed; -1 means the
        // member is missing and stops the test before tileAt is called.
        qint64 index = -1;
        for (qsizetype i = 0; i < grid.data().size(); ++i) {
            if (grid.data().at(i)->account == c.account)
                index = i;
        }
        ASSERT_GE(index, 0);
        ASSERT_TRUE(waitUntil([&] { return grid.tileAt(index) != nullptr; }));
        MemberGridViewItem* tile = grid.tileAt(index);
        ViewEvents::click(tile->itemImage());
        EXPECT_EQ(MineInfoEditViewControllor::shareInsdtance().isVisible(), c.ownProfile);
        // Exactly one of the two windows may open: for kMe the own profile and no card, for the
        // other two the card and no own profile.
        EXPECT_EQ(window().isVisible(), !c.ownProfile);
        if (!c.ownProfile) {
            ASSERT_TRUE(card().appUser());
            EXPECT_EQ(card().appUser()->account, c.account);
            EXPECT_EQ(card().shownPass(), 1);
        }
    }
}

} // namespace
