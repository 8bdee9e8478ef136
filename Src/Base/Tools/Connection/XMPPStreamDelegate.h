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

    virtual void xmppStreamWillConnect(XMPPStream*) {}
    virtual void xmppStreamSocketDidConnect(XMPPStream*) {}
    virtual void xmppStreamDidAuthenticate(XMPPStream*) {}
    virtual void xmppStreamDidConnect(XMPPStream*) {}
    virtual void xmppStreamDidNotAuthenticate(XMPPStream*, const XMLElementPtr& /*error*/) {}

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
