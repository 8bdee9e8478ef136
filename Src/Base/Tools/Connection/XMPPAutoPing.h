#pragma once

#include "Base/Tools/Connection/MulticastDelegate.h"
#include "Base/Tools/Connection/XMPPModule.h"

#include <QtCore/QString>

class QTimer;

class XMPPAutoPingDelegate
{
public:
    virtual ~XMPPAutoPingDelegate() = default;
    virtual void xmppAutoPingDidSendPing() {}
    virtual void xmppAutoPingDidReceivePong() {}
    virtual void xmppAutoPingDidTimeout() {}
};

// Pings the target when nothing was received for the interval (one ping outstanding at most)
// and answers the server's pings.
class XMPPAutoPing : public XMPPModule
{
public:
    // The result that answers a ping query: addressed to its sender, with its id.
    static XMLElementPtr pongFor(const XMLElementPtr& ping);

    explicit XMPPAutoPing(DispatchQueue* moduleQueue);
    ~XMPPAutoPing() override;

    void addDelegate(XMPPAutoPingDelegate* delegate, DispatchQueue* queue);
    void setTargetJID(const QString& jid) { m_target = jid; }
    void setRespondsToQueries(bool value) { m_respondsToQueries = value; }
    // Milliseconds; the interval is also how long an answer may take.
    void setPingInterval(int ms);
    void setPingTimeout(int ms) { m_timeoutMs = ms; }
    // How often silence is checked; 0 means a quarter of the interval.
    void setCheckPeriod(int ms);

    bool xmppStreamDidReceiveIQ(XMPPStream* sender, const XMLElementPtr& iq) override;
    void xmppStreamDidAuthenticate(XMPPStream* sender) override;
    void xmppStreamDidDisconnect(XMPPStream* sender, const Error& error) override;

private:
    void check();
    int checkPeriod() const;

    MulticastDelegate<XMPPAutoPingDelegate> m_delegates;
    QString m_target;
    bool m_respondsToQueries = false;
    int m_intervalMs = 10000;
    int m_timeoutMs = 10000;
    int m_checkPeriodMs = 0;
    QTimer* m_timer = nullptr;
    XMLElementPtr m_pending;
    qint64 m_pendingSinceMs = 0;
};
