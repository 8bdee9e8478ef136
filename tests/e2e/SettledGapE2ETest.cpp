// ctest-label: e2e
// ctest-timeout: 300
#include "e2e/HistoryHoleFixture.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/types.h>

namespace {

// Numbers the history service answers for with a message the program has nothing to store of:
// one without a body, one whose body is of a kind no reader knows. Once answered they are
// settled: neither a later pass of the same session nor the next start asks for them again.
class SettledGapE2ETest : public HistoryHoleFixture
{
protected:
    // B's conversation: 10 read live, 41 missed, two of them unreadable.
    const Conversation b{QStringLiteral("100002@q"), PhoneB, 10, 51};
    // C's: a hole made on purpose before the second start, which shows that its pass ran.
    const Conversation c{QStringLiteral("100003@q"), PhoneC, 0, 30};
    static constexpr qint64 kBodiless = 31;
    static constexpr qint64 kUnknownKind = 42;

    // How many history requests asked for either of the two.
    int askedForTheUnreadable()
    {
        int asked = 0;
        for (const NumberRun& run : requestedRuns(b.jid)) {
            for (const qint64 n : {kBodiless, kUnknownKind})
                asked += n >= run.lower && n <= run.upper ? 1 : 0;
        }
        return asked;
    }
    // B's numbers stored, but for the two: whether the store keeps something under those is
    // its own affair.
    qint64 readableStored() const
    {
        return storedOf(b.jid, QStringLiteral("COUNT(DISTINCT CASE WHEN _msgID NOT IN (%1, %2) "
                                              "THEN _msgID END)")
                                   .arg(kBodiless)
                                   .arg(kUnknownKind));
    }
    // The report's history requests, for a failure's message.
    std::string requests()
    {
        return m_server->reportLines(QStringLiteral("history c")).join(u'\n').toStdString();
    }
    void stopRouteAndKill(const std::function<void()>& routeWhileStopped)
    {
        ASSERT_EQ(::kill(pid_t(m_app->processId()), SIGSTOP), 0);
        routeWhileStopped();
        m_app->kill();
        ASSERT_TRUE(m_app->waitForFinished(10000));
    }
};

TEST_F(SettledGapE2ETest, ANumberAnsweredWithNothingToStoreIsNeverAskedAgain)
{
    m_shotPrefix = QStringLiteral("settledgap");
    ASSERT_FALSE(launchAndSignIn(PhoneA, Password, QStringLiteral("张伟")).isEmpty());
    ASSERT_TRUE(route(b, b.live));
    ASSERT_TRUE(waitFor([&] { return countOf(b.jid) == b.live; }, 30000)) << describe(b);
    stopRouteAndKill([&] {
        ASSERT_TRUE(route(b, kBodiless - 1 - b.live));
        ASSERT_TRUE(ok(QStringLiteral("route-bodiless %1 %2").arg(PhoneA, PhoneB)));
        ASSERT_TRUE(route(b, kUnknownKind - 1 - kBodiless));
        ASSERT_TRUE(ok(QStringLiteral("route-bodiless %1 %2 99").arg(PhoneA, PhoneB)));
        ASSERT_TRUE(route(b, b.routed - kUnknownKind));
    });
    if (HasFatalFailure())
        return;
    ASSERT_EQ(countOf(b.jid), b.live);

    ASSERT_TRUE(ok(QStringLiteral("clear-report")));
    ASSERT_FALSE(launchAndSignIn(PhoneA, Password, QStringLiteral("张伟")).isEmpty());
    // One pass fills the hole with everything there is to store.
    ASSERT_TRUE(waitFor([&] { return readableStored() == b.routed - 2; }, 30000)) << describe(b);
    shoot(QStringLiteral("1-filled"));
    const int askedByThePass = askedForTheUnreadable();
    ASSERT_GT(askedByThePass, 0) << "the repair never asked for them: " << describe(b);
    // Longer than the first two retries of a pass that found a run still missing wait (5 s,
    // then 10 s more).
    EXPECT_FALSE(waitFor([&] { return askedForTheUnreadable() > askedByThePass; }, 17000))
        << kBodiless << " and " << kUnknownKind
        << " were asked again in the same session; the history requests:\n"
        << requests();

    stopRouteAndKill([&] { ASSERT_TRUE(route(c, c.routed)); });
    if (HasFatalFailure())
        return;
    const int askedBeforeTheStart = askedForTheUnreadable();
    ASSERT_FALSE(launchAndSignIn(PhoneA, Password, QStringLiteral("张伟")).isEmpty());
    ASSERT_TRUE(waitFor([&] { return countOf(c.jid) == c.routed; }, 30000))
        << "the new start's repair did not run: " << describe(c);
    shoot(QStringLiteral("2-next-start"));
    // What the pass still had to ask follows C's answer within moments.
    EXPECT_FALSE(waitFor([&] { return askedForTheUnreadable() > askedBeforeTheStart; }, 5000))
        << kBodiless << " and " << kUnknownKind
        << " were asked again after the restart; the history requests:\n"
        << requests();
    EXPECT_EQ(readableStored(), b.routed - 2) << describe(b);
    EXPECT_EQ(m_app->state(), QProcess::Running);
}

} // namespace
