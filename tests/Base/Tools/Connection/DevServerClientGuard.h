#pragma once

#include "Base/Tools/Connection/ConnectionKeys.h"
#include "Base/Tools/Connection/ConnectionTestGuard.h"
#include "Base/Tools/Connection/NBSRVLoadBalancing.h"
#include "Base/Tools/Connection/QueueDrain.h"
#include "Base/Tools/Connection/RequestPool.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Connection/XMPPStream.h"
#include "Platform/OperationQueue.h"
#include "Platform/UserDefaults.h"
#include "support/DevServer.h"
#include "support/TestSupport.h"

// Points both streams and the reconnection's discovery at one local server, with short discovery
// ticks; when the test ends it drops the requests still waiting, disconnects, delivers what was
// read before the socket closed, lets the receive queue finish, forgets the discovery settings
// and puts back the session manager's shared state.
class DevServerClientGuard
{
public:
    explicit DevServerClientGuard(DevServer& server) : m_connection(300)
    {
        UserDefaults& defaults = UserDefaults::standard();
        defaults.setValue(ConnectionKeys::DiscoveryServers, server.address());
        defaults.setValue(ConnectionKeys::DiscoveryPorts, QString::number(server.udpPort()));
        XMPPManager& manager = XMPPManager::sharedInstance();
        for (XMPPStream* stream : {manager.XmppStream(), manager.XmppShortStream()}) {
            stream->setServerInfo(nullptr);
            stream->srvLoadBalancing().setServerIPs({server.address()});
            stream->srvLoadBalancing().setServerPorts({server.udpPort()});
            stream->srvLoadBalancing().setTickIntervalMsForTesting(300);
        }
        manager.clearStreamUserCache();
    }
    ~DevServerClientGuard()
    {
        XMPPManager& manager = XMPPManager::sharedInstance();
        // Answers still on their way belong to this test: they find no request to complete, so
        // none writes into the store the next test selects.
        manager.pool().clear();
        manager.disconnect();
        TestSupport::waitUntil([] { return XMPPManager::sharedInstance().isDisconnected(); });
        // A stanza read before the close is still queued for the main thread; an answer the pool
        // does not hold (a phone-book upload's) would otherwise land in the next test's store.
        drainMainQueue();
        manager.QueueMessageReceive().waitForAll();
        drainMainQueue();
        UserDefaults::standard().removeObjectForKey(ConnectionKeys::DiscoveryServers);
        UserDefaults::standard().removeObjectForKey(ConnectionKeys::DiscoveryPorts);
    }
    DevServerClientGuard(const DevServerClientGuard&) = delete;
    DevServerClientGuard& operator=(const DevServerClientGuard&) = delete;

private:
    ConnectionTestGuard m_connection;
};
