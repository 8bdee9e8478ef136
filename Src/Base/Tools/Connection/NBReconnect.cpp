/*
 * Brings a lost stream back by finding it a new server, at a controlled pace. A disconnect while
 * m_open is set either starts discovery at once or parks the attempt in m_wait until its spacing
 * has passed; the server found is handed to the stream and reported as success, without waiting
 * for a sign-in. A separate timeout reports failure but does not end the discovery. Cancelling
 * raises a generation number, so callbacks already queued find themselves outdated. attemptNow(),
 * stopReconnecting() and dropConnection() post their work to the module queue, where the waiting
 * attempt is also resumed.
 */
#include "Base/Tools/Connection/NBReconnect.h"

#include "Base/Tools/Connection/NBSRVLoadBalancing.h"
#include "Base/Tools/Connection/NBServerInfo.h"
#include "Base/Tools/Connection/RequestTickSource.h"
#include "Base/Tools/Connection/StanzaRedactor.h"
#include "Base/Tools/Connection/XMPPStream.h"
#include "Platform/DispatchQueue.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Reachability.h"
#include "Platform/XMLElement.h"

#include <QtCore/QRandomGenerator>

namespace {

// The object of "Notification_networkReachable" when the network is gone or unknown.
constexpr int kNotReachable = 2;

DispatchQueue* queueOrMain(DispatchQueue* queue)
{
    return queue ? queue : &DispatchQueue::main();
}

} // namespace

NBReconnect::NBReconnect(DispatchQueue* queue)
    : XMPPModule(queueOrMain(queue)),
      m_srvLoadBalancing(std::make_unique<NBSRVLoadBalancing>(queueOrMain(queue)))
{
    m_reachableObserver = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("Notification_networkReachable"), [this](const Notification& note) {
            bool known = false;
            // An object that is not a number leaves `known` false and starts nothing, so an
            // unreadable state is not taken for a working network.
            if (note.object.toInt(&known) != kNotReachable && known)
                attemptNow();
        });
}

NBReconnect::~NBReconnect()
{
    NotificationCenter::defaultCenter().removeObserver(m_reachableObserver);
    stopDiscovery();
    endConnectTimeout();
}

// Up to 5 attempts the wait is 2000 ms, without jitter. The 6th gives 4000 and the 7th 8000, which
// a jitter of 0.5 makes 8800; the 10th would give 64000 and is cut to 60000.
qint64 NBReconnect::spacingMs(int attempts, double jitter)
{
    if (attempts <= PlainAttempts)
        return AttemptSpacingMs;
    // The limit of 16 keeps the shift valid however many attempts have failed.
    const int doublings = qMin(attempts - PlainAttempts, 16);
    const qint64 doubled = qMin<qint64>(qint64(AttemptSpacingMs) << doublings, LongestSpacingMs);
    // The jitter never carries a wait past the longest one.
    return qMin<qint64>(qRound64(double(doubled) * (1.0 + 0.2 * qBound(-1.0, jitter, 1.0))),
                        LongestSpacingMs);
}

void NBReconnect::attemptNow()
{
    std::weak_ptr<bool> alive = m_alive;
    moduleQueue()->async([this, alive] {
        // Only a parked attempt is brought forward; a discovery already running is not restarted.
        // `alive` is tested first because the other conditions read members.
        if (alive.expired() || !m_open || !m_waitingStream || !m_wait || !m_wait->isActive())
            return;
        TLOG_INFO(QStringLiteral("reconnection attempt started early"));
        startDiscovery(m_waitingStream);
    });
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
    // A timeout already running keeps its deadline, so repeated losses cannot put off the failure
    // report.
    if (seconds < 0 || m_timerRunning)
        return;
    m_timerRunning = true;
    // A cancelled callback stays queued. If a new timeout starts before it fires, m_timerRunning
    // is true again and only the number tells them apart.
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
    // Raising the number also voids a wake that has already posted its block, which stopping the
    // timer can't reach. The time of the last attempt and the spacing are kept, so stopping does
    // not reset the pace.
    ++m_startGeneration;
    if (m_wait)
        m_wait->stop();
    m_waitingStream = nullptr;
    m_srvLoadBalancing->stopAndClear();
}

void NBReconnect::dropConnection(XMPPStream* stream)
{
    std::weak_ptr<bool> alive = m_alive;
    moduleQueue()->async([this, alive, stream] {
        if (alive.expired())
            return;
        // Unarmed, nothing reconnects: the connection only closes.
        m_dropping = m_open;
        // m_dropping has to be set before this call, since xmppStreamWasToldToDisconnect() reads
        // it to tell this close from one the client asked for.
        stream->disconnect();
    });
}

// A connect arms the module and cancels any parked attempt, which would otherwise start a
// discovery during it.
void NBReconnect::xmppStreamWillConnect(XMPPStream*)
{
    m_open = true;
    m_dropping = false;
    stopDiscovery();
}

void NBReconnect::xmppStreamWasToldToDisconnect(XMPPStream*)
{
    // A connection this module closed is a loss like any other.
    if (m_dropping)
        return;
    m_open = false;
    stopDiscovery();
}

void NBReconnect::xmppStreamDidAuthenticate(XMPPStream*)
{
    m_attempts = 0;
    m_spacingMs = AttemptSpacingMs;
}

void NBReconnect::xmppStreamDidReceiveError(XMPPStream*, const XMLElementPtr& error)
{
    TLOG_ERROR(QStringLiteral("error = %1").arg(StanzaRedactor::format(error)));
    for (const XMLElementPtr& child : error->children()) {
        // Disarming here makes the disconnect that follows return early, so the client does not
        // reconnect after a conflict.
        if (child->name() == QLatin1String("conflict")) {
            m_open = false;
            stopDiscovery();
        }
    }
}

void NBReconnect::xmppStreamDidDisconnect(XMPPStream* sender, const Error&)
{
    m_dropping = false;
    if (!m_open)
        return;
    m_delegates.invoke([](NBReconnectDelegate* dg) { dg->wilReconnecting(); });
    // This choice affects only when failure is reported; the attempt below is scheduled with or
    // without a network.
    if (Reachability::sharedInstance().isReachable())
        startConnectTimeout(m_failureDelay);
    else
        m_delegates.invoke([](NBReconnectDelegate* dg) { dg->reconnectFailed(); });
    // With the last attempt at 10000 and a spacing of 4000, a loss at 11500 waits 2500 ms and one
    // at 15000 starts at once. Before any attempt or sign-in the spacing is 0, so there is no
    // wait.
    const qint64 now = RequestTickSource::nowMs();
    // Bounded by the spacing itself, so that a clock set back cannot stretch a wait.
    const qint64 wait = qBound<qint64>(0, m_lastAttemptMs + m_spacingMs - now, m_spacingMs);
    const quint64 generation = ++m_startGeneration;
    if (wait <= 0) {
        startDiscovery(sender);
        return;
    }
    TLOG_INFO(QStringLiteral("next reconnection attempt in %1 ms").arg(wait));
    m_waitingStream = sender;
    m_wait = RequestTickSource::make();
    std::weak_ptr<bool> alive = m_alive;
    // The wake comes from the tick source, so it moves to the module queue before it reads any
    // state; the generation is compared there, when the block runs.
    m_wait->wakeAt(now + wait, [this, alive, sender, generation] {
        moduleQueue()->async([this, alive, sender, generation] {
            if (!alive.expired() && m_open && generation == m_startGeneration)
                startDiscovery(sender);
        });
    });
}

void NBReconnect::startDiscovery(XMPPStream* sender)
{
    if (m_wait)
        m_wait->stop();
    // Cleared so that attemptNow() finds nothing parked while this attempt runs.
    m_waitingStream = nullptr;
    ++m_startGeneration;
    ++m_attempts;
    // The spacing counts from the start of the attempt, so time spent in discovery uses up part of
    // the next wait.
    m_lastAttemptMs = RequestTickSource::nowMs();
    m_spacingMs = spacingMs(m_attempts, QRandomGenerator::global()->generateDouble() * 2 - 1);
    m_srvLoadBalancing->getConnectIPNoFailedWithHandle(
        [this, sender](std::shared_ptr<NBServerInfo> info, const Error&) {
            // Without a server nothing is reported here, and a running failure timeout keeps
            // counting.
            if (!info)
                return;
            sender->setServerInfo(std::move(info));
            m_delegates.invoke([](NBReconnectDelegate* dg) { dg->reconnectSuccess(); });
            endConnectTimeout();
        });
}
