// ctest-label: net
// ctest-timeout: 120
#include "Base/Tools/Connection/NBSRVLoadBalancing.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Connection/XMPPStream.h"
#include "Platform/Clock.h"
#include "Platform/DispatchQueue.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "support/DevServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

const QString Phone = QStringLiteral("13800000001");
const QString Password = QStringLiteral("secret-one");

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
        if (!server)
            GTEST_SKIP() << "tessel-devserver is not built";
    }
    void TearDown() override
    {
        if (!server)
            return;
        XMPPManager::sharedInstance().disconnect();
        waitUntil([] { return XMPPManager::sharedInstance().isDisconnected(); });
        server->command(QStringLiteral("close-before-auth off"));
        server->command(QStringLiteral("clear-report"));
    }

    std::shared_ptr<Outcome> signIn(const QString& phone, const QString& password)
    {
        auto outcome = std::make_shared<Outcome>();
        XMPPManager::sharedInstance().connectWithUserName(phone, password,
                                                          [outcome](bool ok, const Error& error) {
                                                              outcome->called = true;
                                                              outcome->ok = ok;
                                                              outcome->error = error;
                                                              ++outcome->calls;
                                                          });
        EXPECT_TRUE(waitUntil([&] { return outcome->called; }, 15000));
        return outcome;
    }

    static DevServer* server;
};

DevServer* SignInTest::server = nullptr;

} // namespace

TEST_F(SignInTest, RightPasswordSignsInThenFastPathSendsOnlyTAuth)
{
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
