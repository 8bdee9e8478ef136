/*
 * Checks that wall time in seconds and uptime in milliseconds follow the system until a test
 * installs its own source, and do so again after a reset. The source is shared through static
 * calls, so a test that sets one also resets it.
 */
#include "Platform/Clock.h"

#include <QtCore/QDateTime>
#include <QtCore/QElapsedTimer>
#include <gtest/gtest.h>

namespace {

TEST(ClockTest, FollowsTheSystemClocks)
{
    Clock::resetForTesting();
    const double wall = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    EXPECT_NEAR(Clock::now(), wall, 1.0);

    const qint64 a = Clock::uptimeMs();
    const qint64 b = Clock::uptimeMs();
    EXPECT_GT(a, 0);
    EXPECT_GE(b, a);
}

TEST(ClockTest, TestSourceReplacesBothAndResetRestores)
{
    double fakeNow = 1481700600.25;
    qint64 fakeUptime = 5000;
    // Both lambdas capture by reference, so raising the variables below moves the clock without
    // installing a source again.
    Clock::setSourceForTesting([&] { return fakeNow; }, [&] { return fakeUptime; });
    EXPECT_EQ(Clock::now(), 1481700600.25);
    EXPECT_EQ(Clock::uptimeMs(), 5000);
    fakeNow += 300;
    fakeUptime += 300000;
    EXPECT_EQ(Clock::now(), 1481700900.25);
    EXPECT_EQ(Clock::uptimeMs(), 305000);

    Clock::resetForTesting();
    EXPECT_GT(Clock::now(), 1.6e9);
    EXPECT_NE(Clock::uptimeMs(), 305000);
}

TEST(ClockTest, MissingFunctionFallsBackToTheSystem)
{
    Clock::setSourceForTesting(nullptr, [] { return qint64(12); });
    EXPECT_GT(Clock::now(), 1.6e9);
    EXPECT_EQ(Clock::uptimeMs(), 12);
    Clock::resetForTesting();
}

} // namespace
