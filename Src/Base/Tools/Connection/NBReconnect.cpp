#include "Base/Tools/Connection/NBReconnect.h"

#include "Base/Tools/Connection/NBSRVLoadBalancing.h"
#include "Base/Tools/Connection/NBServerInfo.h"
#include "Base/Tools/Connection/StanzaRedactor.h"
#include "Base/Tools/Connection/XMPPStream.h"
#include "Platform/DispatchQueue.h"
#include "Platform/Log.h"
#include "Platform/Reachability.h"
#include "Platform/XMLElement.h"

namespace {

DispatchQueue* queueOrMain(DispatchQueue* queue)
{
    return queue ? queue : &DispatchQueue::main();
}

} // namespace

NBReconnect::NBReconnect(DispatchQueue* queue)
    : XMPPModule(queueOrMain(queue)),
      m_srvLoadBalancing(std::make_unique<NBSRVLoadBalancing>(queueOrMain(queue)))
{}

NBReconnect::~NBReconnect()
{
    stopDiscovery();
    endConnectTimeout();
}

void NBReconnect::addDelegate(NBReconnectDelegate* delegate, DispatchQueue* queue)
{
    m_delegates.add(delegate, queue);
}

void NBReconnect::removeDelegate(NBReconnectDelegate* delegate)
{
    m_delegates.remove(delegate);
}

void NBReconnect::stopReconnecting()
{
    std::weak_ptr<bool> alive = m_alive;
    moduleQueue()->async([this, alive] {
        if (alive.expired())
            return;
        m_open = false;
        stopDiscovery();
        endConnectTimeout();
    });
}

void NBReconnect::startConnectTimeout(double seconds)
{
    if (seconds < 0 || m_timerRunning)
        return;
    m_timerRunning = true;
    const quint64 generation = ++m_timerGeneration;
    std::weak_ptr<bool> alive = m_alive;
    moduleQueue()->after(int(seconds * 1000), [this, alive, generation] {
        if (!alive.expired() && m_timerRunning && generation == m_timerGeneration)
            doConnectTimeout();
    });
}

void NBReconnect::endConnectTimeout()
{
    m_timerRunning = false;
    ++m_timerGeneration;
}

void NBReconnect::doConnectTimeout()
{
    endConnectTimeout();
    m_delegates.invoke([](NBReconnectDelegate* dg) { dg->reconnectFailed(); });
}

void NBReconnect::stopDiscovery()
{
    ++m_startGeneration;
    m_srvLoadBalancing->stopAndClear();
}

void NBReconnect::xmppStreamWillConnect(XMPPStream*)
{
    m_open = true;
    stopDiscovery();
}

void NBReconnect::xmppStreamWasToldToDisconnect(XMPPStream*)
{
    m_open = false;
    stopDiscovery();
}

void NBReconnect::xmppStreamDidReceiveError(XMPPStream*, const XMLElementPtr& error)
{
    TLOG_ERROR(QStringLiteral("error = %1").arg(StanzaRedactor::format(error)));
    for (const XMLElementPtr& child : error->children()) {
        if (child->name() == QLatin1String("conflict")) {
            m_open = false;
            stopDiscovery();
        }
    }
}

void NBReconnect::xmppStreamDidDisconnect(XMPPStream* sender, const Error&)
{
    if (!m_open)
        return;
    m_delegates.invoke([](NBReconnectDelegate* dg) { dg->wilReconnecting(); });
    if (Reachability::sharedInstance().isReachable())
        startConnectTimeout(m_failureDelay);
    else
        m_delegates.invoke([](NBReconnectDelegate* dg) { dg->reconnectFailed(); });
    const qint64 wait = m_sinceAttempt.isValid() ? AttemptSpacingMs - m_sinceAttempt.elapsed() : 0;
    const quint64 generation = ++m_startGeneration;
    if (wait <= 0) {
        startDiscovery(sender);
        return;
    }
    TLOG_INFO(QStringLiteral("next reconnection attempt in %1 ms").arg(wait));
    startDiscoveryWhenDue(sender, generation);
}

void NBReconnect::startDiscoveryWhenDue(XMPPStream* sender, quint64 generation)
{
    std::weak_ptr<bool> alive = m_alive;
    const qint64 wait = AttemptSpacingMs - m_sinceAttempt.elapsed();
    moduleQueue()->after(int(qMax<qint64>(wait, 1)), [this, alive, sender, generation] {
        if (alive.expired() || !m_open || generation != m_startGeneration)
            return;
        // A timer may fire a little early; the pace holds all the same.
        if (m_sinceAttempt.elapsed() < AttemptSpacingMs)
            startDiscoveryWhenDue(sender, generation);
        else
            startDiscovery(sender);
    });
}

void NBReconnect::startDiscovery(XMPPStream* sender)
{
    m_sinceAttempt.start();
    m_srvLoadBalancing->getConnectIPNoFailedWithHandle(
        [this, sender](std::shared_ptr<NBServerInfo> info, const Error&) {
            if (!info)
                return;
            sender->setServerInfo(std::move(info));
            m_delegates.invoke([](NBReconnectDelegate* dg) { dg->reconnectSuccess(); });
            endConnectTimeout();
        });
}
