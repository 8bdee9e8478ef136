/*
 * Implements the part common to both transfer directions: running work on the serial transfer
 * queue, sending IQs and matching answers to requests. `sendTracked()` files a handler under the
 * IQ's id. The entry then leaves the table through an answer in `xmppStreamDidReceiveIQ()`,
 * through its timer or through `clearTracked()`, and only the first two call the handler. The
 * table has no lock, so it may be used only on the transfer queue.
 */
#include "Base/Tools/NRFileManager/Online/XMPPSocksFileTransfer.h"

#include "Base/Tools/Connection/XMPPStream.h"
#include "Platform/DispatchQueue.h"
#include "Platform/XMLElement.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QTimer>

XMPPSocksFileTransfer::XMPPSocksFileTransfer(DispatchQueue* queue) : XMPPModule(queue) {}

XMPPSocksFileTransfer::~XMPPSocksFileTransfer()
{
    // Timers live on the transfer queue's thread; they go there to be deleted.
    for (const Tracked& tracked : std::as_const(m_tracked)) {
        if (tracked.timer)
            tracked.timer->deleteLater();
    }
}

QString XMPPSocksFileTransfer::sid() const
{
    return m_sid;
}

void XMPPSocksFileTransfer::setSid(const QString& sid)
{
    m_sid = sid;
}

QString XMPPSocksFileTransfer::msgId() const
{
    return m_msgId;
}

void XMPPSocksFileTransfer::setMsgId(const QString& msgId)
{
    m_msgId = msgId;
}

// Both peers must join the parts in the same order, initiator before target, or their hashes
// differ. The result has 40 characters.
QString XMPPSocksFileTransfer::sha1Hash(const QString& sid, const QString& initiator,
                                        const QString& target)
{
    return QString::fromLatin1(
        QCryptographicHash::hash((sid + initiator + target).toUtf8(), QCryptographicHash::Sha1)
            .toHex());
}

void XMPPSocksFileTransfer::perform(std::function<void()> work)
{
    DispatchQueue& queue = transferQueue();
    if (queue.isCurrent()) {
        // Runs before perform() returns, so nested calls on the queue keep their order.
        work();
        return;
    }
    // `work` often captures a plain `this`. The locked pointer keeps the transfer alive while it
    // runs, and a transfer already gone skips it.
    queue.async([weak = weak_from_this(), work = std::move(work)] {
        if (const auto self = weak.lock())
            work();
    });
}

// Without a stream the IQ is dropped silently; a tracked request then ends only by its timer.
void XMPPSocksFileTransfer::send(const XMLElementPtr& iq)
{
    if (XMPPStream* stream = xmppStream())
        stream->sendElement(iq);
}

QString XMPPSocksFileTransfer::ownJID() const
{
    XMPPStream* stream = xmppStream();
    return stream ? stream->myJID() : QString();
}

QString XMPPSocksFileTransfer::newStreamId() const
{
    return XMPPStream::generateUUID();
}

void XMPPSocksFileTransfer::sendTracked(const XMLElementPtr& iq, int timeoutMs,
                                        AnswerHandler handler)
{
    // The id must be unique among the waiting requests, because insert() replaces an entry with
    // the same id.
    const QString id = iq->attribute(QStringLiteral("id"));
    Tracked tracked;
    tracked.handler = std::move(handler);
    tracked.to = iq->attribute(QStringLiteral("to"));
    // A limit of 0 still sets a timer, which fires on the next event loop pass; a negative one
    // leaves `timer` null.
    if (timeoutMs >= 0) {
        tracked.timer = new QTimer(transferQueue().context());
        tracked.timer->setSingleShot(true);
        QObject::connect(tracked.timer, &QTimer::timeout, tracked.timer,
                         [weak = weak_from_this(), id] {
                             const auto self = weak.lock();
                             if (!self)
                                 return;
                             const auto it = self->m_tracked.find(id);
                             if (it == self->m_tracked.end())
                                 return;
                             // Copied and erased before the handler runs, since the handler may
                             // send another tracked request and change the table. The timer is
                             // deleted later because this code runs inside its signal.
                             Tracked done = it.value();
                             self->m_tracked.erase(it);
                             done.timer->deleteLater();
                             done.handler(nullptr);
                         });
        tracked.timer->start(timeoutMs);
    }
    // Filed before sending, so that an answer always finds its entry.
    m_tracked.insert(id, tracked);
    send(iq);
}

void XMPPSocksFileTransfer::clearTracked()
{
    for (const Tracked& tracked : std::as_const(m_tracked)) {
        if (tracked.timer) {
            // Deletion is deferred, so the timer is stopped first and can't fire in between.
            tracked.timer->stop();
            tracked.timer->deleteLater();
        }
    }
    m_tracked.clear();
}

bool XMPPSocksFileTransfer::xmppStreamDidReceiveIQ(XMPPStream*, const XMLElementPtr& iq)
{
    const QString type = iq->attribute(QStringLiteral("type"));
    if (type != QLatin1String("result") && type != QLatin1String("error"))
        return false;
    const auto it = m_tracked.find(iq->attribute(QStringLiteral("id")));
    if (it == m_tracked.end())
        return false;
    // Answers come from the peer the request went to; anything else is not its answer.
    const QString from = iq->attribute(QStringLiteral("from"));
    // An answer without `from` is accepted. A mismatch leaves the entry in place, so the real
    // answer can still arrive.
    if (!from.isEmpty() && !it->to.isEmpty() && from.compare(it->to, Qt::CaseInsensitive) != 0)
        return false;
    Tracked done = it.value();
    m_tracked.erase(it);
    if (done.timer) {
        done.timer->stop();
        done.timer->deleteLater();
    }
    done.handler(iq);
    return true;
}

// Tracked requests outlive a disconnect and run on to their time limits.
void XMPPSocksFileTransfer::xmppStreamDidDisconnect(XMPPStream*, const Error&) {}
