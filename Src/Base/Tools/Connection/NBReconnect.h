#pragma once

#include "Base/Tools/Connection/MulticastDelegate.h"
#include "Base/Tools/Connection/XMPPModule.h"

class NBReconnectDelegate
{
public:
    virtual ~NBReconnectDelegate() = default;
    virtual void wilReconnecting() = 0;
    virtual void reconnectFailed() = 0;
    virtual void reconnectSuccess() = 0;
};

// Watches the main stream for losses the client did not ask for. Armed by every connect,
// disarmed by a client disconnect or a "conflict" stream error.
class NBReconnect : public XMPPModule
{
public:
    explicit NBReconnect(DispatchQueue* queue);

    void addDelegate(NBReconnectDelegate* delegate, DispatchQueue* queue);
    bool bOpenReconnect() const { return m_open; }

    void xmppStreamWillConnect(XMPPStream* sender) override;
    void xmppStreamWasToldToDisconnect(XMPPStream* sender) override;
    void xmppStreamDidReceiveError(XMPPStream* sender, const XMLElementPtr& error) override;
    void xmppStreamDidDisconnect(XMPPStream* sender, const Error& error) override;

private:
    MulticastDelegate<NBReconnectDelegate> m_delegates;
    bool m_open = false;
};
