// ctest-label: net
// ctest-timeout: 180
#include "Base/Tools/Connection/HistoryRepairFixture.h"
#include "Platform/DispatchQueue.h"
#include "Platform/NotificationCenter.h"

#include <atomic>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

// The store is closed for a moment while A is signed in, as a reopening or a replacement closes
// it: what starts in that moment is tried again once it is open, with no new sign-in.
class HistoryRepairClosedStoreNetTest : public HistoryRepairFixture
{
protected:
    QString seedPath() const override { return seedWithGroup(GroupOfAB); }
    void SetUp() override
    {
        HistoryRepairFixture::SetUp();
        XMPPManager::setListRetryPacingForTesting(100, 400);
    }
    void TearDown() override
    {
        XMPPManager::setListRetryPacingForTesting(3000, 5 * 60 * 1000);
        HistoryRepairFixture::TearDown();
    }
    static void closeTheStore() { DBserver::sharedInstance().closeDB(); }
    static void openTheStore() { DBserver::sharedInstance().selectDB(AccountA); }
};

// A pass that starts while the store is closed reads nothing: it counts as failed, and its retry
// fills the hole once the store is open again.
TEST_F(HistoryRepairClosedStoreNetTest, APassStartedWhileTheStoreIsClosedIsTriedAgain)
{
    HistoryRepairer& repairer = HistoryRepairer::sharedInstance();
    signInThenRouteFromB(30);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(exec(QStringLiteral(
        "DELETE FROM msg_center WHERE _fromUser = '200002@q' AND _msgID BETWEEN 11 AND 20")));
    const quint64 passes = repairer.passesFinished();
    closeTheStore();
    repairer.repairAfterSignIn();
    ASSERT_TRUE(waitUntil([&] { return repairer.passesFinished() > passes; }, 15000));
    EXPECT_FALSE(repairer.isIdle()) << "a pass that read nothing ended as done";
    openTheStore();
    EXPECT_TRUE(waitUntil(
        [&] { return fromB(QStringLiteral("COUNT(DISTINCT _msgID)")) == 30 && repairer.isIdle(); },
        15000))
        << "stored " << fromB(QStringLiteral("COUNT(DISTINCT _msgID)")) << " of 30";
}

// The store closes for a moment in the middle of a pass, once its first conversation's run is
// stored: the next conversation is not taken for one the store no longer owes, and the pass's
// retry fills its hole.
TEST_F(HistoryRepairClosedStoreNetTest, AConversationAskedForWhileTheStoreIsClosedWaitsForTheRetry)
{
    HistoryRepairer& repairer = HistoryRepairer::sharedInstance();
    signInThenRouteFromB(30);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(
        server->command(QStringLiteral("route-group-messages %1 30 %2").arg(GroupOfAB, PhoneB))
            .startsWith(u"OK 30"));
    ASSERT_TRUE(waitUntil([&] { return storedOf(GroupOfAB) == 30; }, 30000));
    for (const QString& peer : {JidB, GroupOfAB})
        ASSERT_TRUE(exec(QStringLiteral("DELETE FROM msg_center WHERE (_fromUser = '%1' OR "
                                        "_toUser = '%1') AND _msgID BETWEEN 11 AND 20")
                             .arg(peer)));
    bool closed = false;
    const quint64 observer = NotificationCenter::defaultCenter().addObserver(
        HistoryRepairer::runStoredNotification(), [&](const Notification&) {
            if (std::exchange(closed, true))
                return;
            closeTheStore();
            DispatchQueue::main().after(150, [] { openTheStore(); });
        });
    repairer.repairAfterSignIn();
    EXPECT_TRUE(waitUntil(
        [&] {
            return closed && storedOf(JidB) == 30 && storedOf(GroupOfAB) == 30 && repairer.isIdle();
        },
        15000))
        << "stored " << storedOf(JidB) << " and " << storedOf(GroupOfAB) << " of 30";
    NotificationCenter::defaultCenter().removeObserver(observer);
}

// A list round that starts while the store is closed keeps nothing of its page: it is asked again
// after its pause, and the removal it brings reaches the store.
TEST_F(HistoryRepairClosedStoreNetTest, AListRoundStartedWhileTheStoreIsClosedIsAskedAgain)
{
    signInThenRouteFromB(5);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitUntil([&] { return listed(JidB); }));
    ASSERT_EQ(server->command(QStringLiteral("session-remove %1 %2").arg(PhoneA, JidB)),
              QStringLiteral("OK"));
    closeTheStore();
    XMPPManager::sharedInstance().syncTheSessionList();
    TestSupport::pumpFor(50);
    openTheStore();
    EXPECT_TRUE(waitUntil(
        [&] { return !listed(JidB) && !NBSessionMgr::defaultMgr().getSessionWithSID(JidB); },
        15000))
        << "the removal did not reach the store and the list";
}

// The profiles a page asks for are written in the page's session's store: asked for in the
// scope of another account's store, their answer leaves the open store alone.
TEST_F(HistoryRepairClosedStoreNetTest, ProfilesAskedForInASessionsScopeGoToItsStoreAlone)
{
    signInFirstTime();
    if (HasFatalFailure())
        return;
    const auto knows = [](const QString& profile) {
        return scalar(
                   QStringLiteral("SELECT 1 FROM user_info WHERE _profileId = '%1'").arg(profile))
            .isValid();
    };
    ASSERT_FALSE(knows(QStringLiteral("200009")));
    std::atomic<int> answered{0};
    for (const QString& scope : {AccountB, AccountA}) {
        DispatchQueue::global().async([&, scope] {
            DBserver::SessionScope session(scope);
            XMPPManager::sharedInstance().getUserProfile(
                {scope == AccountB ? QStringLiteral("200009") : AccountB},
                [&](bool) { ++answered; });
        });
    }
    ASSERT_TRUE(waitUntil([&] { return answered == 2; }, 15000));
    TestSupport::pumpFor(100);
    EXPECT_FALSE(knows(QStringLiteral("200009"))) << "another session's profile reached A's store";
    EXPECT_TRUE(knows(AccountB)) << "A's own page's profile was not stored";
}

} // namespace
