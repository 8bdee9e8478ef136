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
// ticks; when the test ends it ends the session (endTestSession), lets the receive queue finish,
// forgets the discovery settings and puts back the session manager's shared state.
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
    // Whatever the test left running ends before the next test begins: a waiting sign-in, a
    // reconnection with its discovery, delay and failure timer, the connection itself.
    static void endTestSession()
    {
        XMPPManager& manager = XMPPManager::sharedInstance();
        XMPPStream* stream = manager.XmppStream();
        // A reconnection that still finds a list signs nobody in again.
        AppCenter::sharedInstance().setAppUser(nullptr);
        // Answers still on their way belong to this test: they find no request to complete, so
        // none writes into the store the next test selects.
        manager.pool().clear();
        manager.disconnect();
        TestSupport::waitUntil([] { return XMPPManager::sharedInstance().isDisconnected(); });
        // Stanzas sent while the connection was down would be written again on the next test's.
        manager.clearMsgCache();
        // The reconnection's stop and the caches' clearing are queued on the main queue, the
        // stream's reports on both.
        drain(stream);
        TestSupport::waitUntil([] { return XMPPManager::sharedInstance().isDisconnected(); });
    }
    ~DevServerClientGuard()
    {
        XMPPManager& manager = XMPPManager::sharedInstance();
        endTestSession();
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
