#include "Base/Tools/Connection/NBReconnect.h"

#include "Platform/XMLElement.h"

NBReconnect::NBReconnect(DispatchQueue* queue) : XMPPModule(queue) {}

void NBReconnect::addDelegate(NBReconnectDelegate* delegate, DispatchQueue* queue)
{
    m_delegates.add(delegate, queue);
}

void NBReconnect::xmppStreamWillConnect(XMPPStream*)
{
    m_open = true;
}

void NBReconnect::xmppStreamWasToldToDisconnect(XMPPStream*)
{
    m_open = false;
}

void NBReconnect::xmppStreamDidReceiveError(XMPPStream*, const XMLElementPtr& error)
{
    for (const XMLElementPtr& child : error->children()) {
        if (child->name() == QLatin1String("conflict"))
            m_open = false;
    }
}

void NBReconnect::xmppStreamDidDisconnect(XMPPStream*, const Error&)
{
    if (!m_open)
        return;
    m_delegates.invoke([](NBReconnectDelegate* dg) { dg->wilReconnecting(); });
}
