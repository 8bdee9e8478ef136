/*
 * Watches an authenticated stream for silence with a timer that runs from authentication to
 * disconnect. Each tick of check either waits for the outstanding ping, reports its timeout, or
 * sends a new ping when nothing has arrived for the interval. The outstanding ping is held in
 * m_pending, which the matching result, a timeout, a disconnect or a new authentication clears.
 * Delegates hear of each ping, pong and timeout.
 */
#include "Base/Tools/Connection/XMPPAutoPing.h"

#include "Base/Tools/Connection/XMPPStream.h"
#include "Platform/Clock.h"
#include "Platform/DispatchQueue.h"
#include "Platform/XMLElement.h"

#include <QtCore/QTimer>

namespace {
const QString PingNs = QStringLiteral("urn:xmpp:ping");
}

XMPPAutoPing::XMPPAutoPing(DispatchQueue* moduleQueue) : XMPPModule(moduleQueue)
{
    // Made on the module queue without waiting for it: the first user may be on another thread.
    auto make = [this] {
        // When this is queued, m_timer stays null until it runs, which is why the other methods
        // test it first.
        m_timer = new QTimer(this->moduleQueue()->context());
        QObject::connect(m_timer, &QTimer::timeout, m_timer, [this] { check(); });
    };
    if (this->moduleQueue()->isCurrent())
        make();
    else
        this->moduleQueue()->async(make);
}

XMPPAutoPing::~XMPPAutoPing()
{
    deactivate();
    delete m_timer;
}

void XMPPAutoPing::addDelegate(XMPPAutoPingDelegate* delegate, DispatchQueue* queue)
{
    m_delegates.add(delegate, queue);
}

void XMPPAutoPing::setPingInterval(int ms)
{
    m_intervalMs = ms;
    // Restarting a running timer applies the new period at once; a stopped one picks it up at the
    // next authentication.
    if (m_timer && m_timer->isActive())
        m_timer->start(checkPeriod());
}

void XMPPAutoPing::setCheckPeriod(int ms)
{
    m_checkPeriodMs = ms;
    if (m_timer && m_timer->isActive())
        m_timer->start(checkPeriod());
}

int XMPPAutoPing::checkPeriod() const
{
    // The default interval of 10000 gives a check every 2500 ms. The lower bound matters for tiny
    // intervals: 3 / 4 is 0, which would make the timer fire without pause.
    return m_checkPeriodMs > 0 ? m_checkPeriodMs : qMax(1, m_intervalMs / 4);
}

void XMPPAutoPing::xmppStreamDidAuthenticate(XMPPStream*)
{
    m_pending.reset();
    if (m_timer)
        m_timer->start(checkPeriod());
}

void XMPPAutoPing::xmppStreamDidDisconnect(XMPPStream*, const Error&)
{
    m_pending.reset();
    if (m_timer)
        m_timer->stop();
}

void XMPPAutoPing::check()
{
    XMPPStream* stream = xmppStream();
    if (!stream || !stream->isAuthenticated())
        return;
    const qint64 now = Clock::uptimeMs();
    if (m_pending) {
        // Timeouts are noticed on a tick, so the report can come up to one check period late. This
        // tick sends nothing more; a new ping waits for a later one.
        if (now - m_pendingSinceMs >= m_timeoutMs) {
            m_pending.reset();
            m_delegates.invoke([](XMPPAutoPingDelegate* dg) { dg->xmppAutoPingDidTimeout(); });
        }
        return;
    }
    if (now - stream->lastReceiveUptimeMs() < m_intervalMs)
        return;
    XMLElementPtr iq = XMLElement::create(QStringLiteral("iq"));
    iq->setAttribute(QStringLiteral("type"), QStringLiteral("get"));
    iq->setAttribute(QStringLiteral("to"), m_target);
    iq->setAttribute(QStringLiteral("id"), XMPPStream::generateUUID());
    iq->addChild(XMLElement::create(QStringLiteral("ping"), PingNs));
    // The whole request is kept, since the reply is matched against its id and its addressing.
    m_pending = iq;
    m_pendingSinceMs = now;
    stream->sendElement(iq);
    m_delegates.invoke([](XMPPAutoPingDelegate* dg) { dg->xmppAutoPingDidSendPing(); });
}

bool XMPPAutoPing::xmppStreamDidReceiveIQ(XMPPStream* sender, const XMLElementPtr& iq)
{
    const QString type = iq->attribute(QStringLiteral("type"));
    // An error reply does not count as a pong and leaves the ping outstanding.
    if (m_pending && type == QLatin1String("result") &&
        iq->attribute(QStringLiteral("id")) == m_pending->attribute(QStringLiteral("id")) &&
        sender->isValidResponseElement(iq, m_pending)) {
        m_pending.reset();
        m_delegates.invoke([](XMPPAutoPingDelegate* dg) { dg->xmppAutoPingDidReceivePong(); });
        return true;
    }
    if (m_respondsToQueries && type == QLatin1String("get") &&
        iq->elementForName(QStringLiteral("ping"), PingNs)) {
        sender->sendElement(pongFor(iq));
        return true;
    }
    return false;
}

XMLElementPtr XMPPAutoPing::pongFor(const XMLElementPtr& ping)
{
    XMLElementPtr answer = XMLElement::create(QStringLiteral("iq"));
    answer->setAttribute(QStringLiteral("type"), QStringLiteral("result"));
    // Without a sender the answer carries no "to" either.
    if (ping->hasAttribute(QStringLiteral("from")))
        answer->setAttribute(QStringLiteral("to"), ping->attribute(QStringLiteral("from")));
    answer->setAttribute(QStringLiteral("id"), ping->attribute(QStringLiteral("id")));
    return answer;
}
