#include "support/StreamSignIn.h"

#include "Base/Tools/Connection/NBSRVLoadBalancing.h"
#include "Base/Tools/Connection/XMPPStream.h"
#include "Base/Tools/Connection/XMPPStreamDelegate.h"
#include "Platform/DispatchQueue.h"
#include "support/DevServer.h"
#include "support/TestSupport.h"

#include <atomic>

namespace TestSupport {

namespace {

struct Watcher : XMPPStreamDelegate
{
    std::atomic<bool> socket{false}, authenticated{false};
    void xmppStreamSocketDidConnect(XMPPStream*) override { socket = true; }
    void xmppStreamDidAuthenticate(XMPPStream*) override { authenticated = true; }
};

} // namespace

std::unique_ptr<XMPPStream> signInStream(const DevServer& server, const QString& phone,
                                         const QString& password)
{
    Watcher watcher;
    auto stream = std::make_unique<XMPPStream>();
    // The login servers the settings remember may be another server's now (an earlier run's
    // address, taken by another program's server): the list is asked of `server`.
    stream->setServerInfo(nullptr);
    stream->srvLoadBalancing().setServerIPs({server.address()});
    stream->srvLoadBalancing().setServerPorts({server.udpPort()});
    stream->setUserName(phone);
    // Reports reach the watcher on the main queue; one still posted is dropped with its removal.
    stream->addDelegate(&watcher, &DispatchQueue::main());
    bool ok =
        stream->connectWithTimeout(30) && waitUntil([&] { return watcher.socket.load(); }, 10000);
    if (ok) {
        stream->authenticateWithPassword(password);
        ok = waitUntil([&] { return watcher.authenticated.load(); }, 10000);
    }
    stream->removeDelegate(&watcher);
    if (!ok)
        return nullptr;
    return stream;
}

} // namespace TestSupport
