// ctest-label: ui net
// ctest-timeout: 120
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/DevServerClientGuard.h"
#include "Base/Tools/Connection/LogCapture.h"
#include "Base/Tools/Connection/ManualTickSource.h"
#include "Base/Tools/Connection/NBReconnect.h"
#include "Base/Tools/Connection/QueueDrain.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Connection/XMPPStream.h"
#include "Frame/PresenceSender.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Reachability.h"
#include "support/DevServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <optional>

using TestSupport::waitUntil;

namespace {

const QString Phone = QStringLiteral("13800000001");
const QString Password = QStringLiteral("secret-one");
// Logged when a connection that stopped answering pings is given up.
const QString GivenUp = QStringLiteral("need reConnect");

// A signed-in session on a devserver with two login ports, whose sign-ins the server then closes
// before they end; the reconnection's waits run on a clock the test moves by hand.
class ReconnectPaceNetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server = std::make_unique<DevServer>();
        server->setTcpPorts({0, 0});
        server->setUdpPort(0);
        ASSERT_TRUE(server->start()) << server->lastError().toStdString();
        guard = std::make_unique<DevServerClientGuard>(*server);
        auto user = std::make_shared<AppUser>();
        user->account = QStringLiteral("200001");
        user->profileId = QStringLiteral("200001");
        user->accountPhone = Phone;
        user->PW = Password;
        AppCenter::sharedInstance().setAppUser(user);
        ASSERT_TRUE(signIn());
    }
    void TearDown() override
    {
        guard.reset();
        AppCenter::sharedInstance().setAppUser(nullptr);
        server.reset();
    }

    static bool signIn()
    {
        std::optional<bool> ok;
        XMPPManager::sharedInstance().connectWithUserName(
            Phone, Password, [&](bool result, const Error&) { ok = result; });
        return waitUntil([&] { return ok.has_value(); }, 15000) && *ok;
    }
    // TCP connections the server accepted.
    qsizetype opened() const { return server->reportLines(QStringLiteral("open ")).size(); }
    // Signed-in sessions lost from now on are refused until told otherwise.
    void refuseSignIns()
    {
        ASSERT_EQ(server->command(QStringLiteral("close-before-auth on")), QStringLiteral("OK"));
    }
    void loseSession()
    {
        server->command(QStringLiteral("clear-report"));
        ASSERT_TRUE(server->command(QStringLiteral("close-streams")).startsWith("OK"));
    }
    // Waits until the attempt under way has ended and the next waits for its turn, on a timer
    // made since `stale` was taken; returns that wait on the hand-moved clock, or -1.
    qint64 nextWait(const ManualTicks& ticks) const
    {
        if (!waitUntil([&] { return ticks.last && ticks.last != stale && ticks.last->isActive(); },
                       10000))
            return -1;
        return ticks.last->deadline() - ticks.nowMs();
    }
    // Moves the clock on to the waiting attempt's turn, and waits for its connection.
    void toTurn(ManualTicks& ticks)
    {
        const qsizetype before = opened();
        stale = ticks.last;
        ticks.advance(ticks.last->deadline() - ticks.nowMs());
        ASSERT_TRUE(waitUntil([&] { return opened() > before; }, 10000));
    }
    // The first attempt after a loss comes at once, or within the pace of attempts when the
    // previous one started less than that ago.
    void firstAttempt(ManualTicks& ticks)
    {
        ASSERT_TRUE(waitUntil(
            [&] {
                return opened() > 0 ||
                       (ticks.last && ticks.last != stale && ticks.last->isActive());
            },
            10000));
        if (opened() == 0) {
            EXPECT_LE(ticks.last->deadline() - ticks.nowMs(), NBReconnect::AttemptSpacingMs);
            toTurn(ticks);
        }
    }

    // The wait the reconnection reported after the `loss`-th connection given up for pings, or
    // -1. Told by its report, not by the last timer made: the session's requests take timers of
    // their own while the pings run out, as they do on a loaded machine.
    static qint64 reportedWait(const LogCapture& log, qsizetype loss)
    {
        const QString waiting = QStringLiteral("next reconnection attempt in ");
        qsizetype losses = 0;
        for (const QString& line : log.lines()) {
            losses += line.contains(GivenUp) ? 1 : 0;
            if (losses > loss)
                break;
            if (const qsizetype at = line.indexOf(waiting); losses == loss && at >= 0)
                return line.mid(at + waiting.size()).section(QLatin1Char(' '), 0, 0).toLongLong();
        }
        return -1;
    }

    std::unique_ptr<DevServer> server;
    std::unique_ptr<DevServerClientGuard> guard;
    // The timer of the last wait seen through; the next wait has another.
    const ManualTickSource* stale = nullptr;
};

struct Wait
{
    qint64 lowMs, highMs;
};

// Five attempts 2 s apart, then a doubling wait with a fifth of jitter either way, never past a
// minute.
constexpr Wait kPlain{2000, 2000};
constexpr Wait kLongest{48000, 60000};
const Wait kRefusedWaits[] = {kPlain,       kPlain,       kPlain,         kPlain,         kPlain,
                              {3200, 4800}, {6400, 9600}, {12800, 19200}, {25600, 38400}, kLongest,
                              kLongest,     kLongest,     kLongest,       kLongest,       kLongest};

} // namespace

TEST_F(ReconnectPaceNetTest, EachAttemptIsOneConnectionAndTheWaitGrowsUntilASignIn)
{
    ManualTicks ticks;
    refuseSignIns();
    loseSession();
    firstAttempt(ticks);

    qsizetype attempts = 1;
    for (const Wait& expected : kRefusedWaits) {
        SCOPED_TRACE(testing::Message() << "after refusal " << attempts);
        const qint64 wait = nextWait(ticks);
        // The server took one connection per attempt, though it names two ports.
        EXPECT_EQ(opened(), attempts);
        EXPECT_GE(wait, expected.lowMs);
        EXPECT_LE(wait, expected.highMs);
        toTurn(ticks);
        ++attempts;
    }

    // The server takes sign-ins again: the attempt due signs in, and the next losses wait as
    // the first ones did.
    ASSERT_GT(nextWait(ticks), 0);
    ASSERT_EQ(server->command(QStringLiteral("close-before-auth off")), QStringLiteral("OK"));
    bool pulled = false;
    const quint64 observer = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("finishGetData"), [&](const Notification&) { pulled = true; });
    toTurn(ticks);
    // The session resumes with its data pull, whose requests have a timer of their own.
    const bool resumed = waitUntil(
        [&] { return pulled && XMPPManager::sharedInstance().pool().size() == 0; }, 15000);
    NotificationCenter::defaultCenter().removeObserver(observer);
    ASSERT_TRUE(resumed);
    stale = ticks.last;
    refuseSignIns();
    loseSession();
    const Wait afterSignIn[] = {kPlain, kPlain, kPlain, kPlain, kPlain, kPlain, {3200, 4800}};
    attempts = 0;
    for (const Wait& expected : afterSignIn) {
        SCOPED_TRACE(testing::Message() << "signed in again, after refusal " << attempts);
        const qint64 wait = nextWait(ticks);
        EXPECT_EQ(opened(), attempts);
        EXPECT_GE(wait, expected.lowMs);
        EXPECT_LE(wait, expected.highMs);
        toTurn(ticks);
        ++attempts;
    }
}

TEST_F(ReconnectPaceNetTest, NetworkBackOrAStateChosenTriesAtOnce)
{
    ManualTicks ticks;
    refuseSignIns();
    loseSession();
    firstAttempt(ticks);
    struct Case
    {
        const char* what;
        std::function<void()> act;
        bool attempts;
    };
    const Case cases[] = {
        {"network back on a local network",
         [] { AppCenter::reportReachability(ReachabilityStatus::ViaWiFi); }, true},
        {"network back on mobile data",
         [] { AppCenter::reportReachability(ReachabilityStatus::ViaWWAN); }, true},
        {"network gone", [] { AppCenter::reportReachability(ReachabilityStatus::NotReachable); },
         false},
        {"online chosen", [] { PresenceSender::send(PresenceSender::Online); }, true},
        {"busy chosen", [] { PresenceSender::send(PresenceSender::Busy); }, true},
        {"away chosen", [] { PresenceSender::send(PresenceSender::Away); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_GT(nextWait(ticks), 0);
        stale = ticks.last;
        const qsizetype before = opened();
        const qint64 deadline = ticks.last->deadline();
        c.act();
        if (c.attempts) {
            // The clock stands still: the attempt does not wait for its turn.
            EXPECT_TRUE(waitUntil([&] { return opened() == before + 1; }, 10000));
        } else {
            drainMainQueue();
            EXPECT_EQ(opened(), before);
            EXPECT_TRUE(ticks.last->isActive());
            EXPECT_EQ(ticks.last->deadline(), deadline);
            // The same wait goes on.
            stale = nullptr;
        }
    }
}

// A connection that stops answering pings is given up and reconnected as any lost one: a second
// one given up soon after the first attempt waits for its turn instead of connecting at once.
TEST_F(ReconnectPaceNetTest, ConnectionsThatStopAnsweringPingsReconnectAtThePace)
{
    ManualTicks ticks;
    XMPPManager& manager = XMPPManager::sharedInstance();
    struct PingsRestored
    {
        DevServer& server;
        ~PingsRestored()
        {
            XMPPManager::sharedInstance().setPingIntervalsForTesting(10000, 10000, 0);
            server.command(QStringLiteral("iq-clear"));
        }
    } restore{*server};
    LogCapture log;
    server->command(QStringLiteral("clear-report"));
    // The server still signs the program in, but answers no ping.
    ASSERT_EQ(server->command(QStringLiteral("iq-silent q urn:xmpp:ping")), QStringLiteral("OK"));
    manager.setPingIntervalsForTesting(500, 500, 50);

    ASSERT_TRUE(waitUntil([&] { return log.count(GivenUp) == 1; }, 20000));
    // The first attempt comes at once, or at its turn when the last one started less than the
    // pace of attempts ago; the clock moves every timer due on the way, as a real one would.
    ASSERT_TRUE(waitUntil([&] { return opened() > 0 || reportedWait(log, 1) >= 0; }, 10000));
    if (opened() == 0) {
        const qint64 first = reportedWait(log, 1);
        EXPECT_LE(first, NBReconnect::AttemptSpacingMs);
        ticks.advanceAll(first);
        ASSERT_TRUE(waitUntil([&] { return opened() > 0; }, 10000));
    }
    ASSERT_EQ(opened(), 1);
    // Signed in again with its data pulled: the pull's requests have a timer of their own.
    ASSERT_TRUE(waitUntil(
        [&] {
            return !server->reportLines(QStringLiteral("signed-in ")).isEmpty() &&
                   manager.pool().size() == 0;
        },
        15000));

    ASSERT_TRUE(waitUntil([&] { return log.count(GivenUp) == 2; }, 20000));
    EXPECT_TRUE(waitUntil([&] { return reportedWait(log, 2) >= 0; }, 10000))
        << "the connection given up was reconnected without waiting";
    const qint64 wait = reportedWait(log, 2);
    EXPECT_GT(wait, 0);
    EXPECT_LE(wait, NBReconnect::AttemptSpacingMs);
    drainMainQueue();
    EXPECT_EQ(opened(), 1) << "the connection given up was reconnected without waiting";
    // The clock comes to the turn: the attempt connects and signs in.
    ticks.advanceAll(qMax<qint64>(wait, 0));
    ASSERT_TRUE(waitUntil([&] { return opened() > 1; }, 10000));
    EXPECT_EQ(opened(), 2);
    EXPECT_TRUE(waitUntil(
        [&] { return server->reportLines(QStringLiteral("signed-in ")).size() == 2; }, 15000));
}
