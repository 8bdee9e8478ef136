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
    m_srvLoadBalancing->stopAndClear();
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
    moduleQueue()->async([this] {
        m_open = false;
        m_srvLoadBalancing->stopAndClear();
        endConnectTimeout();
    });
}

void NBReconnect::startConnectTimeout(double seconds)
{
    if (seconds < 0 || m_timerRunning)
        return;
    m_timerRunning = true;
    const quint64 generation = ++m_timerGeneration;
    moduleQueue()->after(int(seconds * 1000), [this, generation] {
        if (m_timerRunning && generation == m_timerGeneration)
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

void NBReconnect::xmppStreamWillConnect(XMPPStream*)
{
    m_open = true;
    m_srvLoadBalancing->stopAndClear();
}

void NBReconnect::xmppStreamWasToldToDisconnect(XMPPStream*)
{
    m_open = false;
    m_srvLoadBalancing->stopAndClear();
}

void NBReconnect::xmppStreamDidReceiveError(XMPPStream*, const XMLElementPtr& error)
{
    TLOG_ERROR(QStringLiteral("error = %1").arg(StanzaRedactor::format(error)));
    for (const XMLElementPtr& child : error->children()) {
        if (child->name() == QLatin1String("conflict")) {
            m_open = false;
            m_srvLoadBalancing->stopAndClear();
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
    m_srvLoadBalancing->getConnectIPNoFailedWithHandle(
        [this, sender](std::shared_ptr<NBServerInfo> info, const Error&) {
            if (!info)
                return;
            sender->setServerInfo(std::move(info));
            m_delegates.invoke([](NBReconnectDelegate* dg) { dg->reconnectSuccess(); });
            endConnectTimeout();
        });
}
