#pragma once

#include "Base/Tools/Connection/MulticastDelegate.h"
#include "Base/Tools/Connection/XMPPModule.h"

#include <memory>

class NBSRVLoadBalancing;
class RequestTickSource;

class NBReconnectDelegate
{
public:
    virtual ~NBReconnectDelegate() = default;
    virtual void wilReconnecting() = 0;
    virtual void reconnectFailed() = 0;
    virtual void reconnectSuccess() = 0;
};

// Watches the main stream for losses the client did not ask for. Armed by every connect,
// disarmed by a client disconnect or a "conflict" stream error. After a loss it asks the
// discovery servers for a new list without end and reports a failure once, at once without
// network or after 20 s without a list. Attempts start at least 2 s apart, however fast the
// server ends each connection; after five attempts without a sign-in the wait doubles, with
// jitter, and never passes a minute. The network coming back or the user choosing a state tries
// at once. A connection that stops answering pings is closed here and reconnected the same way.
class NBReconnect : public XMPPModule
{
public:
    explicit NBReconnect(DispatchQueue* queue = nullptr);
    ~NBReconnect() override;

    void addDelegate(NBReconnectDelegate* delegate, DispatchQueue* queue);
    void removeDelegate(NBReconnectDelegate* delegate);

    bool bOpenReconnect() const { return m_open; }
    void setBOpenReconnect(bool open) { m_open = open; }
    NBSRVLoadBalancing& srvLoadBalancing() const { return *m_srvLoadBalancing; }
    bool connectTimer() const { return m_timerRunning; }

    // Disarms and ends a running reconnection: logout and every disconnect the client asks
    // for, also while the stream is already down.
    void stopReconnecting();

    // Starts the attempt that waits for its turn now, if one waits.
    void attemptNow();

    // Closes a connection that stopped answering; while armed, it is reconnected as after any
    // loss, at the pace of attempts.
    void dropConnection(XMPPStream* stream);

    void startConnectTimeout(double seconds);
    void endConnectTimeout();
    void doConnectTimeout();

    // 20 s after a loss; tests shorten it.
    void setFailureDelayForTesting(double seconds) { m_failureDelay = seconds; }

    void xmppStreamWillConnect(XMPPStream* sender) override;
    void xmppStreamWasToldToDisconnect(XMPPStream* sender) override;
    void xmppStreamDidAuthenticate(XMPPStream* sender) override;
    void xmppStreamDidReceiveError(XMPPStream* sender, const XMLElementPtr& error) override;
    void xmppStreamDidDisconnect(XMPPStream* sender, const Error& error) override;

    static constexpr int AttemptSpacingMs = 2000;
    static constexpr int PlainAttempts = 5;
    static constexpr int LongestSpacingMs = 60000;

private:
    // The wait from the start of an attempt to the start of the next, after `attempts` attempts
    // without a sign-in; `jitter` in [-1, 1] moves a doubled wait by up to a fifth, below the
    // longest wait.
    static qint64 spacingMs(int attempts, double jitter);
    void startDiscovery(XMPPStream* sender);
    void stopDiscovery();

    MulticastDelegate<NBReconnectDelegate> m_delegates;
    std::unique_ptr<NBSRVLoadBalancing> m_srvLoadBalancing;
    bool m_open = false;
    // The stream is being closed by dropConnection(): its disconnect does not disarm.
    bool m_dropping = false;
    bool m_timerRunning = false;
    // Tells a timer that fires from one that was cancelled.
    quint64 m_timerGeneration = 0;
    double m_failureDelay = 20.0;
    // On the request clock: when the last attempt started and how long after it the next may.
    qint64 m_lastAttemptMs = 0;
    qint64 m_spacingMs = 0;
    // Attempts since the last sign-in.
    int m_attempts = 0;
    // The attempt waiting for its turn; a newer generation cancels it.
    std::unique_ptr<RequestTickSource> m_wait;
    XMPPStream* m_waitingStream = nullptr;
    quint64 m_startGeneration = 0;
    quint64 m_reachableObserver = 0;
    // Timers queued on the module queue check it, so they find the module gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
