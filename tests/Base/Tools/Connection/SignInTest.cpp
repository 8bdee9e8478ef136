// ctest-label: net
// ctest-timeout: 120
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/ConnectionKeys.h"
#include "Base/Tools/Connection/DevServerClientGuard.h"
#include "Base/Tools/Connection/LogCapture.h"
#include "Base/Tools/Connection/NBSRVLoadBalancing.h"
#include "Base/Tools/Connection/NBServerInfo.h"
#include "Base/Tools/Connection/QueueDrain.h"
#include "Base/Tools/Connection/TokenLoginPackets.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Connection/XMPPStream.h"
#include "Platform/Clock.h"
#include "Platform/DispatchQueue.h"
#include "Platform/Keychain.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "support/DevServer.h"
#include "support/StreamSignIn.h"
#include "support/TestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QRegularExpression>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <future>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

const QString Phone = QStringLiteral("13800000001");
const QString Password = QStringLiteral("secret-one");
// How long the stand-in for a Secret Service that asks to be unlocked holds the stream queue: long
// enough that a loaded machine's scheduling gaps stay well below half of it.
constexpr int SlowKeychainMs = 1500;

void setSignedInUser(const QString& profileId)
{
    auto user = std::make_shared<AppUser>();
    user->account = QStringLiteral("200001");
    user->accountPhone = Phone;
    user->PW = Password;
    user->profileId = profileId;
    AppCenter::sharedInstance().setAppUser(user);
}

// Relays one client at a time to a devserver port; while `silent`, the server's bytes are
// dropped, so the client hears nothing. With `holdAuthAnswer` the answer to t-auth is kept
// back until release().
struct Relay
{
    QTcpServer server;
    QString host;
    quint16 port = 0;
    bool silent = false;
    bool holdAuthAnswer = false;
    QByteArray held;
    QTcpSocket* current = nullptr;
    int accepted = 0;
    int pings = 0;
    int dropped = 0;

    bool listen(const QString& address, quint16 targetPort)
    {
        host = address;
        port = targetPort;
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] { accept(); });
        return server.listen(QHostAddress(address), 0);
    }
    void accept()
    {
        while (QTcpSocket* client = server.nextPendingConnection()) {
            ++accepted;
            silent = false;
            current = client;
            auto* upstream = new QTcpSocket(client);
            QObject::connect(client, &QTcpSocket::readyRead, client, [this, client, upstream] {
                const QByteArray data = client->readAll();
                pings += int(data.count("urn:xmpp:ping"));
                upstream->write(data);
            });
            QObject::connect(upstream, &QTcpSocket::readyRead, upstream, [this, client, upstream] {
                const QByteArray data = upstream->readAll();
                if (silent)
                    ++dropped;
                else if (holdAuthAnswer && data.contains("<t-auth-result"))
                    held += data;
                else
                    client->write(data);
            });
            QObject::connect(client, &QTcpSocket::disconnected, client, [this, client] {
                if (current == client)
                    current = nullptr;
                client->deleteLater();
            });
            QObject::connect(upstream, &QTcpSocket::disconnected, client,
                             [client] { client->disconnectFromHost(); });
            upstream->connectToHost(host, port);
        }
    }
    void release()
    {
        holdAuthAnswer = false;
        if (current) {
            current->write(held);
            current->flush();
        }
        held.clear();
    }
};

std::shared_ptr<NBServerInfo> listThrough(const Relay& relay)
{
    auto info = std::make_shared<NBServerInfo>();
    info->loginserver.append(NBServerItem{relay.host, relay.server.serverPort()});
    return info;
}

// A fake clock that moves only when told. Reads made on `countedQueue` are counted, so a test
// can wait until that queue's timers have looked at the time.
struct FakeClock
{
    struct State
    {
        std::atomic<qint64> ms{0};
        std::atomic<qint64> wallOffsetMs{0};
        std::atomic<DispatchQueue*> countedQueue{nullptr};
        std::atomic<int> counted{0};
        double startSeconds = 0;
        qint64 startMs = 0;
    };
    std::shared_ptr<State> state = std::make_shared<State>();

    FakeClock()
    {
        state->startMs = Clock::uptimeMs();
        state->startSeconds = Clock::now();
        state->ms = state->startMs;
        const auto count = [](State& st) {
            DispatchQueue* queue = st.countedQueue;
            if (queue && queue->isCurrent())
                ++st.counted;
        };
        Clock::setSourceForTesting(
            [st = state, count] {
                count(*st);
                return st->startSeconds +
                       double(st->ms.load() - st->startMs + st->wallOffsetMs.load()) / 1000.0;
            },
            [st = state, count] {
                count(*st);
                return st->ms.load();
            });
    }
    // Both the wall clock and the uptime.
    void advance(qint64 ms) { state->ms += ms; }
    // The wall clock only, as when it is set.
    void advanceWall(qint64 ms) { state->wallOffsetMs += ms; }
    void countReadsOn(DispatchQueue* queue) { state->countedQueue = queue; }
    int countedReads() const { return state->counted; }
};

struct Outcome
{
    bool called = false;
    bool ok = false;
    Error error;
    int calls = 0;
    // The main stream's state when the completion ran.
    qint64 streamState = -1;
};

class SignInTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (QStringLiteral(TESSEL_DEVSERVER_PATH).isEmpty())
            return;
        server = new DevServer;
        server->setTcpPorts({0, 0});
        server->setUdpPort(0);
        ASSERT_TRUE(server->start()) << server->lastError().toStdString();
        UserDefaults::standard().clear();
        NBSRVLoadBalancing& srv = XMPPManager::sharedInstance().XmppStream()->srvLoadBalancing();
        srv.setServerIPs({server->address()});
        srv.setServerPorts({server->udpPort()});
        srv.setTickIntervalMsForTesting(DiscoveryTickMs);
        NBSRVLoadBalancing& shortSrv =
            XMPPManager::sharedInstance().XmppShortStream()->srvLoadBalancing();
        shortSrv.setServerIPs({server->address()});
        shortSrv.setServerPorts({server->udpPort()});
        shortSrv.setTickIntervalMsForTesting(DiscoveryTickMs);
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        // The devserver is part of the build: a missing one is a failure, not a skip.
        ASSERT_TRUE(server) << "tessel-devserver is not built";
        ASSERT_TRUE(server->isRunning()) << server->lastError().toStdString();
        guard = std::make_unique<DevServerClientGuard>(*server);
    }
    void TearDown() override
    {
        if (!server)
            return;
        // Ends the sign-ins, the reconnection and the timers this test started.
        guard.reset();
        server->command(QStringLiteral("reset"));
        server->command(QStringLiteral("clear-report"));
        AppCenter::sharedInstance().setAppUser(nullptr);
    }

    // Starts a sign-in whose completion is recorded in the returned outcome.
    static std::shared_ptr<Outcome> startSignIn(const QString& phone, const QString& password)
    {
        auto outcome = std::make_shared<Outcome>();
        XMPPManager::sharedInstance().connectWithUserName(
            phone, password, [outcome](bool ok, const Error& error) {
                outcome->called = true;
                outcome->ok = ok;
                outcome->error = error;
                ++outcome->calls;
                outcome->streamState = XMPPManager::sharedInstance().XmppStream()->state();
            });
        return outcome;
    }
    std::shared_ptr<Outcome> signIn(const QString& phone, const QString& password)
    {
        auto outcome = startSignIn(phone, password);
        EXPECT_TRUE(waitUntil([&] { return outcome->called; }, 15000));
        return outcome;
    }

    static constexpr int DiscoveryTickMs = 300;
    // The pace of reconnection attempts.
    static constexpr int NBReconnectPaceMs = 2000;
    static DevServer* server;
    std::unique_ptr<DevServerClientGuard> guard;
};

DevServer* SignInTest::server = nullptr;

} // namespace

TEST_F(SignInTest, RightPasswordSignsInThenFastPathSendsOnlyTAuth)
{
    // Whatever an earlier test left cached, the first sign-in is a full one.
    XMPPManager::sharedInstance().clearStreamUserCache();
    LogCapture log;
    int connected = 0;
    const quint64 token = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("didConnectServer"), [&](const Notification&) { ++connected; });
    auto outcome = signIn(Phone, Password);
    EXPECT_TRUE(outcome->ok) << outcome->error.description.toStdString();
    XMPPStream* stream = XMPPManager::sharedInstance().XmppStream();
    EXPECT_EQ(stream->state(), XMPPStream::StateAuthenticated);
    EXPECT_EQ(stream->myJID(), QStringLiteral("200001@q/mac"));
    EXPECT_FALSE(server->reportLines(QStringLiteral("<token-get>")).isEmpty());
    // The connect report follows the completion; a disconnect before it would drop it.
    EXPECT_TRUE(waitUntil([&] { return connected >= 1; }));

    XMPPManager::sharedInstance().disconnect();
    ASSERT_TRUE(waitUntil([] { return XMPPManager::sharedInstance().isDisconnected(); }));
    server->command(QStringLiteral("clear-report"));

    outcome = signIn(Phone, Password);
    EXPECT_TRUE(outcome->ok);
    EXPECT_EQ(outcome->calls, 1);
    const QStringList tcp = server->reportLines(QStringLiteral("tcp "));
    ASSERT_FALSE(tcp.isEmpty());
    EXPECT_TRUE(tcp.first().contains(QStringLiteral("<t-auth>")));
    EXPECT_TRUE(server->reportLines(QStringLiteral("<token-get>")).isEmpty());
    // A cached list needs no datagram.
    EXPECT_TRUE(server->reportLines(QStringLiteral("udp ")).isEmpty());
    EXPECT_TRUE(waitUntil([&] { return connected >= 2; }));
    NotificationCenter::defaultCenter().removeObserver(token);

    // None of the login's secrets reaches a log line. The devserver's sequence ids are small
    // numbers, so they are looked for in the forms a leak would take.
    QStringList secrets{Password, TokenLoginPackets::md5Hex(Phone + Password)};
    secrets << Keychain::password(ConnectionKeys::KeychainService, ConnectionKeys::Token)
                   .value_or(QString());
    const QRegularExpression tagged(QStringLiteral("<(sequence-id|sign)>([^<]+)<"));
    for (const QString& line : server->reportLines(QStringLiteral("<t-auth>"))) {
        for (auto it = tagged.globalMatch(line); it.hasNext();) {
            const auto match = it.next();
            if (match.captured(1) == QLatin1String("sign")) {
                secrets << match.captured(2);
            } else {
                secrets << match.captured(0)
                        << QStringLiteral("loginSequence is %1").arg(match.captured(2));
            }
        }
    }
    ASSERT_GE(secrets.size(), 6);
    ASSERT_FALSE(log.lines().isEmpty());
    for (const QString& secret : std::as_const(secrets)) {
        ASSERT_FALSE(secret.isEmpty());
        for (const QString& line : log.lines())
            EXPECT_FALSE(line.contains(secret))
                << secret.toStdString() << " in " << line.toStdString();
    }
}

TEST_F(SignInTest, FirstListedServerRefusingTheConnectionIsSkipped)
{
    XMPPStream* stream = XMPPManager::sharedInstance().XmppStream();
    stream->setServerInfo(nullptr);
    const QList<quint16> ports = server->tcpPorts();
    ASSERT_EQ(ports.size(), 2);
    ASSERT_TRUE(server->command(QStringLiteral("refuse-connect %1").arg(ports[0]))
                    .startsWith(QStringLiteral("OK")));

    auto outcome = signIn(Phone, Password);
    EXPECT_TRUE(outcome->ok) << outcome->error.description.toStdString();
    EXPECT_FALSE(server->reportLines(QStringLiteral("udp ")).isEmpty());
    const QStringList opened = server->reportLines(QStringLiteral("open "));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened.first().endsWith(QStringLiteral(" %1").arg(ports[1])))
        << opened.first().toStdString();
    EXPECT_EQ(stream->serverIndex(), 1u);
}

TEST_F(SignInTest, SecondMissedPingInARowForcesANewSignIn)
{
    Relay relay;
    ASSERT_TRUE(relay.listen(server->address(), server->tcpPorts().first()));
    XMPPStream* stream = XMPPManager::sharedInstance().XmppStream();
    stream->setServerInfo(listThrough(relay));
    setSignedInUser(QString());

    FakeClock clock;
    auto advance = [&clock] { clock.advance(10001); };
    XMPPManager& manager = XMPPManager::sharedInstance();
    manager.setPingIntervalsForTesting(10000, 10000, 5);
    LogCapture log;

    ASSERT_TRUE(signIn(Phone, Password)->ok);
    ASSERT_EQ(relay.accepted, 1);

    // A miss, then an answered ping: the count starts again.
    relay.silent = true;
    advance();
    ASSERT_TRUE(waitUntil([&] { return relay.pings == 1 && relay.dropped >= 1; }));
    relay.silent = false;
    advance();
    ASSERT_TRUE(waitUntil([&] { return log.count(QStringLiteral("pong received")) == 1; }));
    EXPECT_EQ(log.count(QStringLiteral("ping timed out")), 1);
    EXPECT_EQ(manager.unPingFlag(), 0);

    // A single miss is tolerated.
    relay.silent = true;
    advance();
    ASSERT_TRUE(waitUntil([&] { return relay.pings == 3 && relay.dropped >= 2; }));
    advance();
    ASSERT_TRUE(waitUntil([&] { return relay.pings == 4 && relay.dropped >= 3; }));
    EXPECT_EQ(manager.unPingFlag(), 1);
    EXPECT_EQ(relay.accepted, 1);
    EXPECT_EQ(log.count(QStringLiteral("need reConnect")), 0);

    // The second miss in a row gives the connection up. The reconnection asks the discovery
    // servers for a list, whose server signs the session in again on a new connection, once
    // the pace of attempts lets it (on this clock).
    setSignedInUser(QStringLiteral("200001"));
    const qsizetype signedIn = server->reportLines(QStringLiteral("signed-in ")).size();
    advance();
    ASSERT_TRUE(waitUntil([&] { return log.count(QStringLiteral("need reConnect")) == 1; }));
    advance();
    EXPECT_TRUE(waitUntil(
        [&] {
            return server->reportLines(QStringLiteral("signed-in ")).size() > signedIn &&
                   stream->state() == XMPPStream::StateAuthenticated;
        },
        15000));
    EXPECT_EQ(relay.accepted, 1);
    EXPECT_EQ(log.count(QStringLiteral("need reConnect")), 1);
    EXPECT_EQ(manager.unPingFlag(), 0);
}

TEST_F(SignInTest, EventsOfAReplacedConnectionDoNotCompleteTheNewSignIn)
{
    Relay relay;
    ASSERT_TRUE(relay.listen(server->address(), server->tcpPorts().first()));
    XMPPStream* stream = XMPPManager::sharedInstance().XmppStream();
    stream->setServerInfo(listThrough(relay));
    relay.holdAuthAnswer = true;

    auto first = startSignIn(Phone, Password);
    ASSERT_TRUE(waitUntil([&] { return !relay.held.isEmpty(); }, 15000));
    // The stream signs in on its own thread; its report waits in the main queue while a
    // new sign-in, with a wrong password, replaces this one.
    // Heard on a queue of its own, so the main queue is not turned meanwhile.
    struct Watcher : XMPPStreamDelegate
    {
        std::promise<void> authenticated;
        std::atomic<bool> told{false};
        void xmppStreamDidAuthenticate(XMPPStream*) override
        {
            if (!told.exchange(true))
                authenticated.set_value();
        }
    } watcher;
    DispatchQueue watchQueue(QStringLiteral("test.watcher"));
    stream->addDelegate(&watcher, &watchQueue);
    relay.release();
    const bool authenticated = watcher.authenticated.get_future().wait_for(
                                   std::chrono::seconds(5)) == std::future_status::ready;
    stream->removeDelegate(&watcher);
    ASSERT_TRUE(authenticated);

    auto second = startSignIn(Phone, QStringLiteral("wrong"));
    ASSERT_TRUE(waitUntil([&] { return second->called; }, 15000));
    drain(stream);
    // The replaced sign-in hears only that it was replaced.
    EXPECT_EQ(first->calls, 1);
    EXPECT_FALSE(first->ok);
    EXPECT_EQ(first->error.code, XMPPManager::LoginSuperseded);
    EXPECT_FALSE(second->ok);
    EXPECT_EQ(second->error.code, XMPPManager::LoginRefused);
    EXPECT_EQ(second->calls, 1);
}

TEST_F(SignInTest, WrongPasswordUnknownAndDisabledAccountsAreRefused)
{
    struct Case
    {
        QString phone, password, code;
    };
    for (const Case& c : {Case{Phone, QStringLiteral("wrong"), QStringLiteral("0210103")},
                          Case{QStringLiteral("13899999999"), Password, QStringLiteral("0210101")},
                          Case{QStringLiteral("13800000009"), QStringLiteral("secret-nine"),
                               QStringLiteral("0210104")}}) {
        SCOPED_TRACE(c.code.toStdString());
        const qsizetype closed = server->reportLines(QStringLiteral("closed ")).size();
        auto outcome = signIn(c.phone, c.password);
        EXPECT_FALSE(outcome->ok);
        EXPECT_EQ(outcome->error.domain, XMPPManager::ErrorDomain);
        EXPECT_EQ(outcome->error.code, XMPPManager::LoginRefused);
        EXPECT_EQ(outcome->error.userInfo.value(QStringLiteral("code")).toString(), c.code);
        // The caller hears of the refusal while the refused connection is still there.
        EXPECT_EQ(outcome->streamState, XMPPStream::StateLoginRefused);
        // The refused connection does not stay half open: the client closes it.
        EXPECT_TRUE(waitUntil(
            [&] { return server->reportLines(QStringLiteral("closed ")).size() > closed; }, 10000));
        // The server may see the close before the stream's queue has taken it in.
        EXPECT_TRUE(waitUntil([] { return XMPPManager::sharedInstance().isDisconnected(); }));
    }
}

TEST_F(SignInTest, ClosedBeforeSignInFinishedReportsLoss)
{
    XMPPManager::sharedInstance().clearStreamUserCache();
    server->command(QStringLiteral("close-before-auth on"));
    auto outcome = signIn(Phone, Password);
    EXPECT_FALSE(outcome->ok);
    EXPECT_EQ(outcome->error.code, XMPPManager::LoginLost);
}

TEST_F(SignInTest, SecondSignInElsewhereEndsTheSessionWithConflict)
{
    setSignedInUser(QStringLiteral("200001"));
    ASSERT_TRUE(signIn(Phone, Password)->ok);
    int logOuts = 0;
    const quint64 token = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("logOutMessage"), [&](const Notification&) { ++logOuts; });

    const std::unique_ptr<XMPPStream> other = TestSupport::signInStream(*server, Phone, Password);
    ASSERT_TRUE(other);

    EXPECT_TRUE(waitUntil([&] { return logOuts == 1; }, 10000));
    EXPECT_EQ(UserDefaults::standard().stringForKey(QStringLiteral("LastLoginPhoneNumber")), Phone);
    EXPECT_TRUE(waitUntil([] { return XMPPManager::sharedInstance().isDisconnected(); }));
    // The session's data is cleared: no signed-in user, no cached token.
    const AppUserPtr user = AppCenter::sharedInstance().appUser();
    EXPECT_TRUE(!user || user->profileId.isEmpty());
    EXPECT_TRUE(XMPPManager::sharedInstance().XmppStream()->LoginToken().isEmpty());
    EXPECT_TRUE(XMPPManager::sharedInstance().password().isEmpty());
    NotificationCenter::defaultCenter().removeObserver(token);
    other->disconnect();
}

TEST_F(SignInTest, KeepAliveSpaceAfterSilence)
{
    XMPPStream* stream = XMPPManager::sharedInstance().XmppStream();
    FakeClock clock;
    clock.countReadsOn(&stream->xmppQueue());
    stream->setKeepAliveCheckPeriodMsForTesting(5);
    ASSERT_TRUE(signIn(Phone, Password)->ok);

    // Checks that find less than 300 s of silence write nothing.
    clock.advanceWall(299 * 1000);
    const int reads = clock.countedReads();
    ASSERT_TRUE(waitUntil([&] { return clock.countedReads() >= reads + 5; }));
    drain(stream);
    EXPECT_TRUE(server->reportLines(QStringLiteral("space ")).isEmpty());

    clock.advanceWall(2 * 1000);
    EXPECT_FALSE(server->waitForReport(QStringLiteral("space "), 3000).isEmpty())
        << server->report().join('\n').toStdString();
}

TEST_F(SignInTest, UnavailablePresenceReachesTheServerAtEveryDisconnectAndLogout)
{
    XMPPManager& manager = XMPPManager::sharedInstance();
    const auto disconnected = [] { return XMPPManager::sharedInstance().isDisconnected(); };
    constexpr int Rounds = 3;
    for (int round = 0; round < Rounds; ++round) {
        SCOPED_TRACE(round);
        setSignedInUser(QStringLiteral("200001"));
        ASSERT_TRUE(signIn(Phone, Password)->ok);
        manager.disconnect();
        ASSERT_TRUE(waitUntil(disconnected));

        setSignedInUser(QStringLiteral("200001"));
        ASSERT_TRUE(signIn(Phone, Password)->ok);
        AppCenter::sharedInstance().logOut();
        ASSERT_TRUE(waitUntil(disconnected));
    }
    const auto unavailable = [&] {
        QStringList lines;
        for (const QString& line : server->reportLines(QStringLiteral("<presence")))
            if (line.contains(QStringLiteral("unavailable")))
                lines.append(line);
        return lines;
    };
    EXPECT_TRUE(waitUntil([&] { return unavailable().size() >= 2 * Rounds; }));
    const QStringList lines = unavailable();
    EXPECT_EQ(lines.size(), 2 * Rounds) << lines.join('\n').toStdString();
    // One plain at each disconnect, one with the notice at each logout.
    EXPECT_EQ(lines.filter(QStringLiteral("<notice>1</notice>")).size(), Rounds);
}

TEST_F(SignInTest, AuthenticatedStateFollowsTheConnection)
{
    // The first connection relays to the devserver; the second goes to a server that takes the
    // connection and never answers.
    Relay relay;
    ASSERT_TRUE(relay.listen(server->address(), server->tcpPorts().first()));
    QTcpServer mute;
    ASSERT_TRUE(mute.listen(QHostAddress(server->address()), 0));
    XMPPManager& manager = XMPPManager::sharedInstance();
    XMPPStream* stream = manager.XmppStream();
    stream->setServerInfo(listThrough(relay));

    ASSERT_TRUE(signIn(Phone, Password)->ok);
    ASSERT_TRUE(stream->isAuthenticated());
    ASSERT_TRUE(relay.current);
    relay.current->abort();
    ASSERT_TRUE(waitUntil([&] { return stream->isDisconnected(); }));
    EXPECT_FALSE(stream->isAuthenticated());

    // Signed in again elsewhere, the stream waits for its t-auth answer.
    manager.disconnect();
    drain(stream);
    auto info = std::make_shared<NBServerInfo>();
    info->loginserver.append(NBServerItem{server->address(), mute.serverPort()});
    stream->setServerInfo(info);
    startSignIn(Phone, Password);
    ASSERT_TRUE(waitUntil([&] { return mute.hasPendingConnections(); }));
    ASSERT_TRUE(waitUntil([&] { return stream->state() == XMPPStream::StateAuthenticating; }));
    EXPECT_FALSE(stream->isAuthenticated());

    // A request made meanwhile hears back instead of waiting for an answer that cannot come.
    std::optional<bool> answered;
    const QString id = QStringLiteral("req-walk-1");
    XMPPManager::sharedInstance().sendIQRequest(
        QStringLiteral("<iq type='get' id='%1' to='q'><query xmlns='jabber:iq:version'/></iq>")
            .arg(id),
        id, [&](const XmppRequestPtr&, bool ok) { answered = ok; });
    EXPECT_TRUE(waitUntil([&] { return answered.has_value(); }, 8000));
}

TEST_F(SignInTest, SignInKeepsTheMainLoopTurning)
{
    XMPPManager& manager = XMPPManager::sharedInstance();
    XMPPStream* stream = manager.XmppStream();
    // The stream's queue is slow when the sign-in starts, as with a Secret Service that asks
    // the user to unlock it; a fresh key pair is made as well.
    struct SlowKeychain : XMPPStreamDelegate
    {
        void xmppStreamSocketDidConnect(XMPPStream*) override { QThread::msleep(SlowKeychainMs); }
    } slow;
    stream->addDelegate(&slow, &stream->xmppQueue());
    manager.clearStreamUserCache();

    QElapsedTimer sinceTick;
    qint64 longestGapMs = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &tick,
                     [&] { longestGapMs = std::max(longestGapMs, sinceTick.restart()); });
    sinceTick.start();
    tick.start(5);
    auto outcome = signIn(Phone, Password);
    tick.stop();
    stream->removeDelegate(&slow);
    EXPECT_TRUE(outcome->ok);
    EXPECT_FALSE(server->reportLines(QStringLiteral("<token-get>")).isEmpty());
    // A main thread that waited for the stream queue would miss the timer for the rest of the hold;
    // half of it is caught, the other half is margin for a loaded machine (gaps of 350 ms seen).
    EXPECT_LT(longestGapMs, SlowKeychainMs / 2);
}

TEST_F(SignInTest, PasswordIsForgottenAtLogoutAndNotStoredAfterTheCacheWasCleared)
{
    XMPPManager& manager = XMPPManager::sharedInstance();
    XMPPStream* stream = manager.XmppStream();
    setSignedInUser(QStringLiteral("200001"));
    ASSERT_TRUE(signIn(Phone, Password)->ok);
    AppCenter::sharedInstance().logOut();
    ASSERT_TRUE(waitUntil([] { return XMPPManager::sharedInstance().isDisconnected(); }));
    EXPECT_TRUE(manager.password().isEmpty());
    EXPECT_TRUE(stream->passWord().isEmpty());

    // The cache is cleared while the t-auth answer is on its way: nothing of it comes back.
    Relay relay;
    ASSERT_TRUE(relay.listen(server->address(), server->tcpPorts().first()));
    stream->setServerInfo(listThrough(relay));
    relay.holdAuthAnswer = true;
    auto outcome = startSignIn(Phone, Password);
    ASSERT_TRUE(waitUntil([&] { return !relay.held.isEmpty(); }));
    manager.clearStreamUserCache();
    EXPECT_TRUE(manager.password().isEmpty());
    relay.release();
    ASSERT_TRUE(waitUntil([&] { return outcome->called; }));
    drain(stream);
    const auto keychain = [](const QString& account) {
        return Keychain::password(ConnectionKeys::KeychainService, account).value_or(QString());
    };
    EXPECT_TRUE(keychain(ConnectionKeys::UserDigest).isEmpty());
    EXPECT_TRUE(keychain(ConnectionKeys::Token).isEmpty());
    EXPECT_FALSE(UserDefaults::standard().contains(ConnectionKeys::Sequence));
    EXPECT_TRUE(stream->passWord().isEmpty());
    EXPECT_TRUE(manager.password().isEmpty());
}

TEST_F(SignInTest, TAuthCarriesTheApplicationVersionAndTheAreaNumberReachesDiscovery)
{
    XMPPStream* stream = XMPPManager::sharedInstance().XmppStream();
    const QString version = QCoreApplication::applicationVersion();
    EXPECT_FALSE(version.isEmpty());
    auto user = std::make_shared<AppUser>();
    user->areaNumber = 86;
    AppCenter::sharedInstance().setAppUser(user);
    stream->setServerInfo(nullptr);

    for (const QString& expected : {version, QStringLiteral("7.0.3")}) {
        SCOPED_TRACE(expected.toStdString());
        QCoreApplication::setApplicationVersion(expected);
        ASSERT_TRUE(signIn(Phone, Password)->ok);
        const QStringList auths = server->reportLines(QStringLiteral("<t-auth>"));
        ASSERT_FALSE(auths.isEmpty());
        EXPECT_TRUE(auths.last().contains(QStringLiteral("<version>%1</version>").arg(expected)))
            << auths.last().toStdString();
        XMPPManager::sharedInstance().disconnect();
        ASSERT_TRUE(waitUntil([] { return XMPPManager::sharedInstance().isDisconnected(); }));
    }
    const QStringList datagrams = server->reportLines(QStringLiteral("udp "));
    ASSERT_FALSE(datagrams.isEmpty());
    EXPECT_TRUE(datagrams.first().contains(QStringLiteral("\"areanum\":86")))
        << datagrams.first().toStdString();
}

TEST_F(SignInTest, EachWaitingSignInHearsOnceWhenAnotherTakesItsPlace)
{
    XMPPStream* stream = XMPPManager::sharedInstance().XmppStream();
    setSignedInUser(QStringLiteral("200001"));
    const auto superseded = [](const Outcome& outcome) {
        return outcome.called && !outcome.ok && outcome.error.domain == XMPPManager::ErrorDomain &&
               outcome.error.code == XMPPManager::LoginSuperseded;
    };

    // A reconnection starts while a sign-in waits for its answer: the reconnection's sign-in
    // takes over, and the waiting caller is told so, not left waiting.
    {
        SCOPED_TRACE("reconnection during a sign-in");
        Relay relay;
        ASSERT_TRUE(relay.listen(server->address(), server->tcpPorts().first()));
        stream->setServerInfo(listThrough(relay));
        relay.holdAuthAnswer = true;
        auto waiting = startSignIn(Phone, Password);
        ASSERT_TRUE(waitUntil([&] { return !relay.held.isEmpty(); }, 15000));
        relay.current->abort();
        EXPECT_TRUE(waitUntil([&] { return waiting->called; }, 10000));
        EXPECT_TRUE(superseded(*waiting)) << waiting->error.code;
        EXPECT_TRUE(
            waitUntil([&] { return stream->state() == XMPPStream::StateAuthenticated; }, 15000));
        drain(stream);
        EXPECT_EQ(waiting->calls, 1);
    }

    // A sign-in starts while the reconnection's own sign-ins are closed before they end: it takes
    // over and ends once, signed in; the reconnection does not come back to replace it.
    {
        SCOPED_TRACE("sign-in during a reconnection");
        ASSERT_TRUE(server->command(QStringLiteral("close-before-auth on")).startsWith("OK"));
        server->command(QStringLiteral("clear-report"));
        ASSERT_TRUE(server->command(QStringLiteral("close-streams")).startsWith("OK"));
        ASSERT_TRUE(waitUntil(
            [&] { return server->reportLines(QStringLiteral("closed ")).size() >= 2; }, 10000));
        ASSERT_TRUE(server->command(QStringLiteral("close-before-auth off")).startsWith("OK"));
        auto login = signIn(Phone, Password);
        EXPECT_TRUE(login->ok) << login->error.code;
        const qsizetype opened = server->reportLines(QStringLiteral("open ")).size();
        // Longer than the pace of the reconnection's attempts.
        TestSupport::pumpFor(NBReconnectPaceMs + 500);
        drain(stream);
        EXPECT_EQ(login->calls, 1);
        EXPECT_EQ(stream->state(), XMPPStream::StateAuthenticated);
        EXPECT_EQ(server->reportLines(QStringLiteral("open ")).size(), opened);
    }
}

TEST_F(SignInTest, ReconnectionAttemptsComeAtMostEveryTwoSeconds)
{
    setSignedInUser(QStringLiteral("200001"));
    ASSERT_TRUE(signIn(Phone, Password)->ok);
    // Every connection is closed before its sign-in ends, the first one included.
    ASSERT_TRUE(server->command(QStringLiteral("close-before-auth on")).startsWith("OK"));
    server->command(QStringLiteral("clear-report"));
    QElapsedTimer span;
    span.start();
    ASSERT_TRUE(server->command(QStringLiteral("close-streams")).startsWith("OK"));

    // An attempt asks for the server list once and then takes one connection, though the list
    // names two servers.
    constexpr int Attempts = 4;
    const auto datagrams = [&] { return server->reportLines(QStringLiteral("udp ")).size(); };
    ASSERT_TRUE(waitUntil([&] { return datagrams() >= Attempts; }, 20000)) << datagrams();
    const qint64 elapsed = span.elapsed();
    const qsizetype udp = datagrams();
    const qsizetype opened = server->reportLines(QStringLiteral("open ")).size();
    EXPECT_GE(elapsed, (Attempts - 1) * NBReconnectPaceMs);
    EXPECT_LE(udp, elapsed / NBReconnectPaceMs + 1);
    EXPECT_LE(opened, elapsed / NBReconnectPaceMs + 1);
    EXPECT_GE(opened, Attempts - 1);
}

TEST_F(SignInTest, ReconnectionAnnouncesThePresenceTheUserChose)
{
    XMPPManager& manager = XMPPManager::sharedInstance();
    setSignedInUser(QStringLiteral("200001"));
    ASSERT_TRUE(signIn(Phone, Password)->ok);
    const auto announced = [&](const QString& show) {
        for (const QString& line : server->streams()) {
            if (line.contains(QStringLiteral("state=signed-in")) &&
                line.contains(QStringLiteral("<show>%1</show>").arg(show)))
                return true;
        }
        return false;
    };
    struct Case
    {
        const char* what;
        std::function<void()> choose;
        QString show;
    };
    const Case cases[] = {
        {"busy", [&] { manager.goDidNotDisturb(); }, QStringLiteral("dnd")},
        {"away", [&] { manager.goAway(); }, QStringLiteral("away")},
        // A sign-in from the login window starts at online, whatever was chosen before.
        {"signed in anew", [&] { manager.goOnlineWhenLogin(); }, QStringLiteral("chat")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.choose();
        drain(manager.XmppStream());
        ASSERT_TRUE(server->command(QStringLiteral("close-streams")).startsWith("OK"));
        EXPECT_TRUE(waitUntil([&] { return announced(c.show); }, 15000))
            << server->streams().join('\n').toStdString();
    }
}
