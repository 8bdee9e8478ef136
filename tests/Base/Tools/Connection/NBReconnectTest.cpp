// ctest-label: net
#include "Base/Tools/Connection/NBReconnect.h"
#include "Base/Tools/Connection/NBSRVLoadBalancing.h"
#include "Base/Tools/Connection/NBServerInfo.h"
#include "Base/Tools/Connection/XMPPStream.h"
#include "Platform/DispatchQueue.h"
#include "Platform/XMLElement.h"
#include "support/DevServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// Calls NBReconnect's stream callbacks by hand and checks the events it reports while a dev server
// answers its discovery datagrams or, after "udp off", ignores them. A loss starts a discovery
// pass and a failure timer, and Recorder keeps the resulting events in order. XMPPStream is only
// passed along and receives the server info that was found; no test connects it. Events come
// through the main queue, so a test sees them only after pumping or waiting.
constexpr int kTickMs = 40;
// In seconds, while kTickMs is in milliseconds. The tests wait int(0.4 * 1000) + 200 = 600 ms to
// be sure the timer would have fired.
constexpr double kFailureDelay = 0.4;

// Keeps one list for all events, so tests can check their order as well as how often each came.
struct Recorder : NBReconnectDelegate
{
    void wilReconnecting() override { events << QStringLiteral("will"); }
    void reconnectFailed() override { events << QStringLiteral("failed"); }
    void reconnectSuccess() override { events << QStringLiteral("success"); }
    qsizetype count(const char* event) const { return events.count(QString::fromLatin1(event)); }
    QStringList events;
};

class NBReconnectTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.start()) << m_server.lastError().toStdString();
        m_reconnect = std::make_unique<NBReconnect>(&DispatchQueue::main());
        m_reconnect->addDelegate(&m_recorder, &DispatchQueue::main());
        NBSRVLoadBalancing& srv = m_reconnect->srvLoadBalancing();
        srv.setServerIPs({m_server.address()});
        srv.setServerPorts({m_server.udpPort()});
        srv.setTickIntervalMsForTesting(kTickMs);
        m_reconnect->setFailureDelayForTesting(kFailureDelay);
    }
    void TearDown() override
    {
        // The recorder is detached first and the reconnect destroyed next, while the stream and
        // server that queued steps may touch are still alive.
        m_reconnect->removeDelegate(&m_recorder);
        m_reconnect.reset();
        // Discovery steps already queued run against the stopped pass.
        TestSupport::pumpFor(50);
    }

    // The stream ends a connection the client did not close.
    void loseConnection()
    {
        // Arms the reconnect again, which is needed after a test has disarmed it.
        m_reconnect->xmppStreamWillConnect(&m_stream);
        m_reconnect->xmppStreamDidDisconnect(&m_stream, Error());
    }
    // Counts the datagrams reported since the last clear-report, not since the test began.
    qsizetype datagrams() { return m_server.reportLines(QStringLiteral("udp port=")).size(); }

    DevServer m_server;
    XMPPStream m_stream;
    Recorder m_recorder;
    std::unique_ptr<NBReconnect> m_reconnect;
};

TEST_F(NBReconnectTest, ListAfterALossReachesTheStreamAndReportsSuccessOnly)
{
    loseConnection();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_recorder.count("success") == 1; }));
    EXPECT_EQ(m_recorder.events.first(), QStringLiteral("will"));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return m_stream.serverInfo() != nullptr; }));
    // Outlasts the failure timer, to show that success ended it.
    TestSupport::pumpFor(int(kFailureDelay * 1000) + 200);
    EXPECT_EQ(m_recorder.count("failed"), 0);
    EXPECT_FALSE(m_reconnect->connectTimer());
}

// The first loss starts the 400 ms timer and the second comes 100 ms later, so two "will" events
// share a single "failed". The extra 600 ms would reveal a second timer. Discovery goes on after
// the failure, so turning UDP on brings success without another loss.
TEST_F(NBReconnectTest, NoListFailsOnceAndALaterListStillSucceeds)
{
    m_server.command(QStringLiteral("udp off"));
    loseConnection();
    // A second loss within the delay restarts the discovery but not the timer.
    TestSupport::pumpFor(100);
    m_reconnect->xmppStreamDidDisconnect(&m_stream, Error());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_recorder.count("failed") == 1; }));
    TestSupport::pumpFor(int(kFailureDelay * 1000) + 200);
    EXPECT_EQ(m_recorder.count("failed"), 1);
    EXPECT_EQ(m_recorder.count("will"), 2);
    EXPECT_EQ(m_recorder.count("success"), 0);

    m_server.command(QStringLiteral("udp on"));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return m_recorder.count("success") == 1; }));
}

// A drop after a requested disconnect, or after a conflict error, must start nothing. The third
// part never drops the stream, so even the armed reconnect stays silent and the event list is
// empty at the end.
TEST_F(NBReconnectTest, ClientDisconnectAndConflictDisarm)
{
    m_reconnect->xmppStreamWillConnect(&m_stream);
    m_reconnect->xmppStreamWasToldToDisconnect(&m_stream);
    m_reconnect->xmppStreamDidDisconnect(&m_stream, Error());
    EXPECT_FALSE(m_reconnect->bOpenReconnect());

    m_reconnect->xmppStreamWillConnect(&m_stream);
    m_reconnect->xmppStreamDidReceiveError(
        &m_stream, XMLElement::parse(QStringLiteral("<stream:error xmlns:stream='s'><conflict "
                                                    "xmlns='urn:ietf:params:xml:ns:xmpp-streams'/>"
                                                    "</stream:error>")));
    m_reconnect->xmppStreamDidDisconnect(&m_stream, Error());

    // Another stream error leaves it armed.
    m_reconnect->xmppStreamWillConnect(&m_stream);
    m_reconnect->xmppStreamDidReceiveError(
        &m_stream, XMLElement::parse(QStringLiteral("<stream:error xmlns:stream='s'><bad/>"
                                                    "</stream:error>")));
    EXPECT_TRUE(m_reconnect->bOpenReconnect());
    m_reconnect->xmppStreamWasToldToDisconnect(&m_stream);
    TestSupport::pumpFor(200);
    EXPECT_TRUE(m_recorder.events.isEmpty()) << m_recorder.events.join(',').toStdString();
}

TEST_F(NBReconnectTest, NewConnectAttemptOrStopEndsTheDiscovery)
{
    // The second loss waits for the pace of attempts; the first loss's timer outlasts that wait.
    constexpr double FailureDelay = 3.0;
    m_reconnect->setFailureDelayForTesting(FailureDelay);
    m_server.command(QStringLiteral("udp off"));
    for (bool viaStop : {false, true}) {
        loseConnection();
        // The report was cleared in the first round, so in the second this proves that the new
        // loss started its own discovery.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return datagrams() > 0; }));
        if (viaStop)
            // Logout while the stream is already down: nothing tells the stream's delegates.
            m_reconnect->stopReconnecting();
        else
            m_reconnect->xmppStreamWillConnect(&m_stream);
        // Two ticks (80 ms) let datagrams already on their way land before the report is cleared.
        // The next eight ticks (320 ms) must then bring none.
        TestSupport::pumpFor(kTickMs * 2);
        const qsizetype sent = datagrams();
        m_server.command(QStringLiteral("clear-report"));
        TestSupport::pumpFor(kTickMs * 8);
        EXPECT_EQ(datagrams(), 0) << "after " << sent << (viaStop ? " stop" : " connect");
        // A new connect attempt leaves the reconnect armed, while stopping disarms it and also
        // ends the timer.
        EXPECT_EQ(m_reconnect->bOpenReconnect(), !viaStop);
        EXPECT_FALSE(viaStop && m_reconnect->connectTimer());
    }
    m_server.command(QStringLiteral("udp on"));
    // The server would answer now, so a discovery still running would report success during these
    // 3200 ms.
    TestSupport::pumpFor(int(FailureDelay * 1000) + 200);
    EXPECT_EQ(m_recorder.count("success"), 0);
    // Both losses shared one timer: it failed once at most, before the stop ended it.
    EXPECT_LE(m_recorder.count("failed"), 1);
}

} // namespace
