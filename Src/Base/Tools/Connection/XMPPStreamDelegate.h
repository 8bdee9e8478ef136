#pragma once

#include "Platform/Error.h"

#include <memory>

class XMPPStream;
class XMPPModule;
class XMLElement;
using XMLElementPtr = std::shared_ptr<XMLElement>;

// Everything a stream reports. Every callback runs on the queue the delegate was added with.
class XMPPStreamDelegate
{
public:
    virtual ~XMPPStreamDelegate() = default;

    // The will-receive and will-send filters a delegate implements, read when it is added. The
    // stream passes each stanza of those kinds through them, in the order the delegates were
    // added, before it delivers or writes the stanza.
    enum Filter : unsigned {
        NoFilter = 0,
        WillReceiveIQ = 1u << 0,
        WillReceiveMessage = 1u << 1,
        WillReceivePresence = 1u << 2,
        WillSendIQ = 1u << 3,
        WillSendMessage = 1u << 4,
        WillSendPresence = 1u << 5,
    };
    virtual unsigned filters() const { return NoFilter; }
    // Each returns the stanza to go on with, changed or not, or null to drop it.
    virtual XMLElementPtr xmppStreamWillReceiveIQ(XMPPStream*, const XMLElementPtr& iq)
    {
        return iq;
    }
    virtual XMLElementPtr xmppStreamWillReceiveMessage(XMPPStream*, const XMLElementPtr& message)
    {
        return message;
    }
    virtual XMLElementPtr xmppStreamWillReceivePresence(XMPPStream*, const XMLElementPtr& presence)
    {
        return presence;
    }
    // A will-receive filter dropped a stanza.
    virtual void xmppStreamDidFilterStanza(XMPPStream*) {}
    virtual XMLElementPtr xmppStreamWillSendIQ(XMPPStream*, const XMLElementPtr& iq) { return iq; }
    virtual XMLElementPtr xmppStreamWillSendMessage(XMPPStream*, const XMLElementPtr& message)
    {
        return message;
    }
    virtual XMLElementPtr xmppStreamWillSendPresence(XMPPStream*, const XMLElementPtr& presence)
    {
        return presence;
    }

    virtual void xmppStreamWillConnect(XMPPStream*) {}
    virtual void xmppStreamSocketDidConnect(XMPPStream*) {}
    virtual void xmppStreamDidAuthenticate(XMPPStream*) {}
    virtual void xmppStreamDidConnect(XMPPStream*) {}
    virtual void xmppStreamDidNotAuthenticate(XMPPStream*, const XMLElementPtr& /*error*/) {}
    // A signed-in connection ended, whatever follows: the stream may go on to the next listed
    // server before it reports a disconnect, or not report one at all.
    virtual void xmppStreamDidLoseAuthentication(XMPPStream*) {}

    // Return true when this delegate handles the IQ (only looked at for "get" and "set").
    virtual bool xmppStreamDidReceiveIQ(XMPPStream*, const XMLElementPtr&) { return false; }
    virtual void xmppStreamDidReceiveMessage(XMPPStream*, const XMLElementPtr&) {}
    virtual void xmppStreamDidReceivePresence(XMPPStream*, const XMLElementPtr&) {}
    virtual void xmppStreamDidReceiveCustomElement(XMPPStream*, const XMLElementPtr&) {}
    virtual void xmppStreamDidReceiveError(XMPPStream*, const XMLElementPtr&) {}

    virtual void xmppStreamDidSendIQ(XMPPStream*, const XMLElementPtr&) {}
    virtual void xmppStreamDidSendMessage(XMPPStream*, const XMLElementPtr&) {}
    virtual void xmppStreamDidSendPresence(XMPPStream*, const XMLElementPtr&) {}
    virtual void xmppStreamDidSendCustomElement(XMPPStream*, const XMLElementPtr&) {}
    virtual void xmppStreamDidFailToSendIQ(XMPPStream*, const XMLElementPtr&, const Error&) {}
    virtual void xmppStreamDidFailToSendMessage(XMPPStream*, const XMLElementPtr&, const Error&) {}
    virtual void xmppStreamDidFailToSendPresence(XMPPStream*, const XMLElementPtr&, const Error&) {}

    virtual void xmppStreamWasToldToDisconnect(XMPPStream*) {}
    virtual void xmppStreamDidDisconnect(XMPPStream*, const Error&) {}
    virtual void xmppStreamDidChangeMyJID(XMPPStream*) {}
    virtual void xmppStreamDidRegisterModule(XMPPStream*, XMPPModule*) {}
    virtual void xmppStreamWillUnregisterModule(XMPPStream*, XMPPModule*) {}
};
