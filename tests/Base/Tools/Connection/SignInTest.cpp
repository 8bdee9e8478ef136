// ctest-label: net
// ctest-timeout: 120
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/ConnectionKeys.h"
#include "Base/Tools/Connection/LogCapture.h"
#include "Base/Tools/Connection/NBSRVLoadBalancing.h"
#include "Base/Tools/Connection/NBServerInfo.h"
#include "Base/Tools/Connection/TokenLoginPackets.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Connection/XMPPStream.h"
#include "Platform/Clock.h"
#include "Platform/DispatchQueue.h"
#include "Platform/Keychain.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "support/DevServer.h"
#include "support/TestSupport.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QRegularExpression>
#include <QtCore/QThread>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

const QString Phone = QStringLiteral("13800000001");
const QString Password = QStringLiteral("secret-one");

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

struct Outcome
{
    bool called = false;
    bool ok = false;
    Error error;
    int calls = 0;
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
        srv.setTickIntervalMsForTesting(300);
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
    }
    void TearDown() override
    {
        if (!server)
            return;
        XMPPManager::sharedInstance().disconnect();
        waitUntil([] { return XMPPManager::sharedInstance().isDisconnected(); });
        server->command(QStringLiteral("reset"));
        server->command(QStringLiteral("clear-report"));
        AppCenter::sharedInstance().setAppUser(nullptr);
    }

    // Starts a sign-in whose completion is recorded in the returned outcome.
    static std::shared_ptr<Outcome> startSignIn(const QString& phone, const QString& password)
    {
        auto outcome = std::make_shared<Outcome>();
        XMPPManager::sharedInstance().connectWithUserName(phone, password,
                                                          [outcome](bool ok, const Error& error) {
                                                              outcome->called = true;
                                                              outcome->ok = ok;
                                                              outcome->error = error;
                                                              ++outcome->calls;
                                                          });
        return outcome;
    }
    std::shared_ptr<Outcome> signIn(const QString& phone, const QString& password)
    {
        auto outcome = startSignIn(phone, password);
        EXPECT_TRUE(waitUntil([&] { return outcome->called; }, 15000));
        return outcome;
    }

    static DevServer* server;
};

DevServer* SignInTest::server = nullptr;

} // namespace

TEST_F(SignInTest, RightPasswordSignsInThenFastPathSendsOnlyTAuth)
{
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

    const qint64 startMs = Clock::uptimeMs();
    const double startSeconds = Clock::now();
    auto fakeMs = std::make_shared<std::atomic<qint64>>(startMs);
    Clock::setSourceForTesting(
        [fakeMs, startMs, startSeconds] {
            return startSeconds + double(fakeMs->load() - startMs) / 1000.0;
        },
        [fakeMs] { return fakeMs->load(); });
    auto advance = [fakeMs] { *fakeMs += 10001; };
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

    // The second miss in a row signs in again on a new connection.
    advance();
    EXPECT_TRUE(waitUntil(
        [&] { return relay.accepted == 2 && stream->state() == XMPPStream::StateAuthenticated; },
        15000));
    EXPECT_EQ(log.count(QStringLiteral("need reConnect")), 1);
    EXPECT_EQ(manager.unPingFlag(), 0);

    manager.disconnect();
    waitUntil([] { return XMPPManager::sharedInstance().isDisconnected(); });
    Clock::resetForTesting();
    manager.setPingIntervalsForTesting(10000, 10000, 0);
    stream->setServerInfo(nullptr);
}

TEST_F(SignInTest, EventsOfAReplacedConnectionDoNotCompleteTheNewSignIn)
{
    Relay relay;
    ASSERT_TRUE(relay.listen(server->address(), server->tcpPorts().first()));
    XMPPStream* stream = XMPPManager::sharedInstance().XmppStream();
    stream->setServerInfo(listThrough(relay));
    relay.holdAuthAnswer = true;

    auto first = startSignIn(Phone, Password);
    ASSERT_TRUE(waitUntil([&] { return !relay.held.isEmpty(); }));
    // The stream signs in on its own thread; its report waits in the main queue while a
    // new sign-in, with a wrong password, replaces this one.
    relay.release();
    QDeadlineTimer deadline(5000);
    while (stream->state() != XMPPStream::StateAuthenticated && !deadline.hasExpired())
        QThread::yieldCurrentThread();
    ASSERT_EQ(stream->state(), XMPPStream::StateAuthenticated);

    auto second = startSignIn(Phone, QStringLiteral("wrong"));
    ASSERT_TRUE(waitUntil([&] { return second->called; }, 15000));
    TestSupport::pumpFor(50);
    EXPECT_FALSE(first->called);
    EXPECT_FALSE(second->ok);
    EXPECT_EQ(second->error.code, XMPPManager::LoginRefused);
    EXPECT_EQ(second->calls, 1);

    XMPPManager::sharedInstance().disconnect();
    waitUntil([] { return XMPPManager::sharedInstance().isDisconnected(); });
    stream->setServerInfo(nullptr);
}

TEST_F(SignInTest, WrongPasswordAndUnknownAccountAreRefused)
{
    struct Case
    {
        QString phone, password, code;
    };
    for (const Case& c :
         {Case{Phone, QStringLiteral("wrong"), QStringLiteral("0210103")},
          Case{QStringLiteral("13899999999"), Password, QStringLiteral("0210101")}}) {
        auto outcome = signIn(c.phone, c.password);
        EXPECT_FALSE(outcome->ok);
        EXPECT_EQ(outcome->error.domain, XMPPManager::ErrorDomain);
        EXPECT_EQ(outcome->error.code, XMPPManager::LoginRefused);
        EXPECT_EQ(outcome->error.userInfo.value(QStringLiteral("code")).toString(), c.code);
        EXPECT_EQ(XMPPManager::sharedInstance().XmppStream()->state(),
                  XMPPStream::StateLoginRefused);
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

    XMPPStream other;
    other.srvLoadBalancing().setServerIPs({server->address()});
    other.srvLoadBalancing().setServerPorts({server->udpPort()});
    other.setUserName(Phone);
    struct Watcher : XMPPStreamDelegate
    {
        std::atomic<bool> socket{false}, authenticated{false};
        void xmppStreamSocketDidConnect(XMPPStream*) override { socket = true; }
        void xmppStreamDidAuthenticate(XMPPStream*) override { authenticated = true; }
    } watcher;
    other.addDelegate(&watcher, &DispatchQueue::main());
    ASSERT_TRUE(other.connectWithTimeout(30));
    ASSERT_TRUE(waitUntil([&] { return watcher.socket.load(); }, 10000));
    other.authenticateWithPassword(Password);
    ASSERT_TRUE(waitUntil([&] { return watcher.authenticated.load(); }, 10000));

    EXPECT_TRUE(waitUntil([&] { return logOuts == 1; }, 10000));
    EXPECT_EQ(UserDefaults::standard().stringForKey(QStringLiteral("LastLoginPhoneNumber")), Phone);
    EXPECT_TRUE(waitUntil([] { return XMPPManager::sharedInstance().isDisconnected(); }));
    // The session's data is cleared: no signed-in user, no cached token.
    const AppUserPtr user = AppCenter::sharedInstance().appUser();
    EXPECT_TRUE(!user || user->profileId.isEmpty());
    EXPECT_TRUE(XMPPManager::sharedInstance().XmppStream()->LoginToken().isEmpty());
    NotificationCenter::defaultCenter().removeObserver(token);
    other.removeDelegate(&watcher);
    other.disconnect();
}

TEST_F(SignInTest, KeepAliveSpaceAfterSilence)
{
    XMPPStream* stream = XMPPManager::sharedInstance().XmppStream();
    stream->setKeepAliveCheckPeriodMsForTesting(20);
    ASSERT_TRUE(signIn(Phone, Password)->ok);
    TestSupport::pumpFor(100);
    EXPECT_TRUE(server->reportLines(QStringLiteral("space ")).isEmpty());

    const double start = Clock::now();
    Clock::setSourceForTesting([start] { return start + 301; }, [] { return Clock::uptimeMs(); });
    EXPECT_FALSE(server->waitForReport(QStringLiteral("space "), 3000).isEmpty());
    Clock::resetForTesting();
    stream->setKeepAliveCheckPeriodMsForTesting(0);
}
