// ctest-label: e2e
// ctest-timeout: 600
#include "e2e/HistoryGapFixture.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <csignal>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

using HistoryGapE2ETest = HistoryGapFixture;

TEST_F(HistoryGapE2ETest, MessagesRoutedBeforeAKillAreFetchedWhenPagingIntoTheGap)
{
    constexpr int Total = 600;
    ASSERT_FALSE(launchAndSignIn(PhoneA, Password, QStringLiteral("张伟")).isEmpty());
    // The first half is stored; the second is routed while the program is stopped, so that the
    // kill finds it unread however fast the program stores.
    ASSERT_TRUE(pushToA(PhoneB, Total / 2));
    ASSERT_TRUE(
        waitUntil([&] { return storedFromB(QStringLiteral("COUNT(*)")) >= Total / 2; }, 60000));
    ASSERT_EQ(::kill(pid_t(m_app->processId()), SIGSTOP), 0);
    ASSERT_TRUE(pushToA(PhoneB, Total - Total / 2));
    m_app->kill();
    ASSERT_TRUE(m_app->waitForFinished(10000));
    const qint64 storedAtKill = storedFromB(QStringLiteral("COUNT(*)"));
    ASSERT_EQ(routedToA(), Total);
    ASSERT_LT(storedAtKill, Total) << "the kill came after every message was stored";

    const QString main = launchAndSignIn(PhoneA, Password, QStringLiteral("张伟"));
    ASSERT_FALSE(main.isEmpty());
    // The sign-in's synchronisation brings the conversation's newest message.
    ASSERT_TRUE(
        waitUntil([&] { return storedFromB(QStringLiteral("MAX(_msgID)")) == Total; }, 20000));
    ASSERT_TRUE(openConversationAt(main, 125, 100, QStringLiteral("100002@q")));
    TestSupport::pumpFor(1500);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("historygap-1-opened.png")));

    const bool complete = pageToTheTop(main, Total, 300000);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("historygap-2-top.png")));
    EXPECT_TRUE(complete) << "stored at the kill: " << storedAtKill
                          << ", now: " << storedFromB(QStringLiteral("COUNT(*)"));
    // Every routed message once.
    EXPECT_EQ(storedFromB(QStringLiteral("COUNT(*)")), Total);
    EXPECT_EQ(storedFromB(QStringLiteral("COUNT(DISTINCT _msgID)")), Total);
    EXPECT_EQ(storedFromB(QStringLiteral("MIN(_msgID)")), 1);
    EXPECT_EQ(storedFromB(QStringLiteral("MAX(_msgID)")), Total);
    EXPECT_EQ(m_app->state(), QProcess::Running);
}

} // namespace
