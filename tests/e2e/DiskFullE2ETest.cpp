// ctest-label: e2e
// ctest-timeout: 600
#include "e2e/HistoryGapFixture.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

using DiskFullE2ETest = HistoryGapFixture;

// Follows one gap from its making to its repair: 300 messages are stored with room on the disk and
// 500 more are routed while it is full. After a new sign-in the newest message must be stored, and
// paging the conversation to its top must bring in whatever is still lacking. Each stage waits for
// its own sign in the store, the windows or the server's report, because the next one builds on
// it.
TEST_F(DiskFullE2ETest, MessagesReceivedWhileTheDiskIsFullAreToldOnceAndFetchedLater)
{
    if (!homeOnTmpfs(30))
        GTEST_SKIP() << "no tmpfs can be mounted here";
    const QString main = launchAndSignIn(PhoneA, Password, QStringLiteral("张伟"));
    ASSERT_FALSE(main.isEmpty());
    const auto push = [&](int count) {
        return m_server
            ->command(QStringLiteral("push-messages %1 %2 %3").arg(PhoneA).arg(count).arg(PhoneB))
            .startsWith(u"OK");
    };
    // These 300 are stored before the disk fills, so the gap later lies between stored messages
    // and the newest one.
    ASSERT_TRUE(push(300));
    ASSERT_TRUE(waitUntil([&] { return storedFromB(QStringLiteral("COUNT(*)")) == 300; }, 60000));
    ASSERT_TRUE(alertsOver(main).isEmpty());

    const QString filler = TestSupport::fillDisk(m_home);
    ASSERT_FALSE(filler.isEmpty());
    ASSERT_TRUE(push(500));
    ASSERT_TRUE(waitUntil([&] { return !alertsOver(main).isEmpty(); }, 30000))
        << "no alert told that the disk is full";
    // The alert may come with the first refused write, so the alerts are counted only after all
    // 300 + 500 = 800 messages were routed.
    ASSERT_TRUE(waitUntil([&] { return routedToA() == 800; }, 30000));
    // Every message meets the full disk; the user is told once.
    TestSupport::pumpFor(3000);
    const QStringList alerts = alertsOver(main);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("historygap-3-disk-full.png")));
    EXPECT_EQ(alerts.size(), 1) << alerts.join(u' ').toStdString();
    // Fewer than 800 stored rows prove that the full disk refused something; without that the
    // repair below would prove nothing.
    EXPECT_LT(storedFromB(QStringLiteral("COUNT(*)")), 800);
    // The expectation on the count does not end the test, so an empty list must be kept away from
    // first().
    if (!alerts.isEmpty()) {
        m_x.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), alerts.first()});
        key(QStringLiteral("Return"));
        EXPECT_TRUE(waitUntil([&] { return alertsOver(main).isEmpty(); }, 10000));
    }

    ASSERT_TRUE(QFile::remove(filler));
    // Counted before the streams are closed, so that only a sign-in after the closing can raise
    // the number.
    const int signIns = m_server->reportLines(QStringLiteral("signed-in ")).size();
    ASSERT_TRUE(m_server->command(QStringLiteral("close-streams")).startsWith(u"OK"));
    ASSERT_TRUE(waitUntil(
        [&] { return m_server->reportLines(QStringLiteral("signed-in ")).size() > signIns; },
        60000))
        << "the program did not sign in again";
    // The highest number alone says nothing about those below it: 800 can be stored while numbers
    // between 301 and 799 are still lacking.
    ASSERT_TRUE(
        waitUntil([&] { return storedFromB(QStringLiteral("MAX(_msgID)")) == 800; }, 30000));
    ASSERT_TRUE(openConversationAt(main, 125, 100, QStringLiteral("100002@q")));
    TestSupport::pumpFor(1500);
    // The result is kept and judged after the screenshot, so a failure leaves its picture too.
    const bool complete = pageToTheTop(main, 800, 300000);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("historygap-4-after-the-disk-full.png")));
    EXPECT_TRUE(complete) << "now stored: " << storedFromB(QStringLiteral("COUNT(*)"));
    // The two counts differ in what they catch: a lost message lowers the distinct count, while
    // one stored twice gives 801 rows for 800 numbers.
    EXPECT_EQ(storedFromB(QStringLiteral("COUNT(DISTINCT _msgID)")), 800);
    EXPECT_EQ(storedFromB(QStringLiteral("COUNT(*)")), 800);
    EXPECT_TRUE(alertsOver(main).isEmpty());
    EXPECT_EQ(m_app->state(), QProcess::Running);
}

// The disk is full while two people's messages arrive live; once room is made and the alert
// answered, everything routed meanwhile is stored, with no restart and no reconnection.
TEST_F(DiskFullE2ETest, MessagesOfTwoConversationsRoutedWhileTheDiskIsFullAreStoredOnceItHasRoom)
{
    if (!homeOnTmpfs(30))
        GTEST_SKIP() << "no tmpfs can be mounted here";
    // Message numbers run from 1 in each conversation, so the two are told apart by sender;
    // together they make 300 + 200 = 500.
    const QList<Peer> peers{{PhoneB, FromB, 300}, {PhoneC, FromC, 200}};
    const auto storedInAll = [&] { return storedFromAll(peers); };
    const QString main = launchAndSignIn(PhoneA, Password, QStringLiteral("张伟"));
    ASSERT_FALSE(main.isEmpty());
    // The sign-in count and the process id are taken before the disk fills; both must be the same
    // at the end.
    const int signIns = int(m_server->reportLines(QStringLiteral("signed-in ")).size());
    const qint64 launchedAs = m_app->processId();

    const QString filler = TestSupport::fillDisk(m_home);
    ASSERT_FALSE(filler.isEmpty());
    for (const Peer& peer : peers)
        ASSERT_TRUE(pushToA(peer.phone, peer.routed));
    ASSERT_TRUE(waitUntil([&] { return !alertsOver(main).isEmpty(); }, 30000))
        << "no alert told that the disk is full";
    ASSERT_TRUE(waitUntil([&] { return routedToA() == 500; }, 30000));
    // Kept for the failure message below, which tells how far the store came after room was made.
    const qint64 storedWhileFull = storedInAll();
    EXPECT_LT(storedWhileFull, 500);
    const QStringList alerts = alertsOver(main);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("diskfull-1-two-conversations.png")));
    EXPECT_EQ(alerts.size(), 1) << alerts.join(u' ').toStdString();
    if (!alerts.isEmpty()) {
        m_x.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), alerts.first()});
        key(QStringLiteral("Return"));
        EXPECT_TRUE(waitUntil([&] { return alertsOver(main).isEmpty(); }, 10000));
    }

    ASSERT_TRUE(QFile::remove(filler));
    const bool complete = waitUntil([&] { return storedInAll() == 500; }, 120000);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("diskfull-2-room-made.png")));
    ASSERT_TRUE(complete) << "stored while full: " << storedWhileFull << ", now: " << storedInAll();
    for (const Peer& peer : peers) {
        SCOPED_TRACE(peer.phone.toStdString());
        // Count, lowest and highest number are checked for each sender, since a total of 500 would
        // not show which conversation lacks its first or last messages.
        EXPECT_EQ(storedFrom(peer, QStringLiteral("COUNT(*)")), peer.routed);
        EXPECT_EQ(storedFrom(peer, QStringLiteral("MIN(_msgID)")), 1);
        EXPECT_EQ(storedFrom(peer, QStringLiteral("MAX(_msgID)")), peer.routed);
    }
    EXPECT_EQ(m_server->reportLines(QStringLiteral("signed-in ")).size(), signIns)
        << "the program signed in again";
    EXPECT_EQ(m_app->processId(), launchedAs);
    EXPECT_EQ(m_app->state(), QProcess::Running);
}

} // namespace
