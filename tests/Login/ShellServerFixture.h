#pragma once

#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/ConnectionTestGuard.h"
#include "Base/Tools/Connection/NBSRVLoadBalancing.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Connection/XMPPStream.h"
#include "Platform/UserDefaults.h"
#include "support/DevServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <memory>

// A devserver with the demo accounts (their passwords pass the login window's check) for the whole
// program, both streams pointed at it; each test
// gets a clean session and settings.
class ShellServerFixture : public ::testing::Test
{
protected:
    static constexpr int DiscoveryTickMs = 200;

    static void SetUpTestSuite()
    {
        server = new DevServer(QStringLiteral(TESSEL_SOURCE_DIR) +
                               QStringLiteral("/tools/devserver/demo.json"));
        server->setTcpPorts({0, 0});
        server->setUdpPort(0);
        ASSERT_TRUE(server->start()) << server->lastError().toStdString();
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(server && server->isRunning()) << "tessel-devserver is not running";
        UserDefaults::standard().clear();
        guard = std::make_unique<ConnectionTestGuard>(DiscoveryTickMs);
        for (XMPPStream* stream : {XMPPManager::sharedInstance().XmppStream(),
                                   XMPPManager::sharedInstance().XmppShortStream()}) {
            NBSRVLoadBalancing& srv = stream->srvLoadBalancing();
            srv.setServerIPs({server->address()});
            srv.setServerPorts({server->udpPort()});
            srv.setTickIntervalMsForTesting(DiscoveryTickMs);
        }
        AppCenter::sharedInstance().setAppUser(std::make_shared<AppUser>());
    }
    void TearDown() override
    {
        XMPPManager::sharedInstance().disconnect();
        TestSupport::waitUntil([] { return XMPPManager::sharedInstance().isDisconnected(); });
        // The server lets go of a closed stream a moment later; the next test counts its own.
        TestSupport::waitUntil([] { return server->streams().isEmpty(); }, 3000);
        guard.reset();
        UserDefaults::standard().clear();
    }

    static inline DevServer* server = nullptr;
    std::unique_ptr<ConnectionTestGuard> guard;
};
