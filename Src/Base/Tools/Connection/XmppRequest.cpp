/*
 * Ends a pending request at most once, whether by answer, failure, timeout or abandonment. The
 * first to come sets m_done before it runs any callback, and later calls then return at once.
 */
#include "Base/Tools/Connection/XmppRequest.h"

#include "Base/Tools/Connection/RequestTickSource.h"
#include "Platform/Log.h"

XmppRequestPtr XmppRequest::create(const QString& tag, const QString& type, Handler handler)
{
    XmppRequestPtr request(new XmppRequest);
    request->iqTag = tag;
    request->type = type;
    request->startMs = RequestTickSource::nowMs();
    request->m_handler = std::move(handler);
    return request;
}

bool XmppRequest::hasTimer() const
{
    return !type.isEmpty() && type != QLatin1String("result");
}

void XmppRequest::checkOvertime()
{
    if (m_done || !hasTimer())
        return;
    // The count starts at 0, so ticks 1 to 19 only add up and tick 20 fails the request.
    if (++tickCount == TimeOutTicks) {
        TLOG_WARN(QStringLiteral("request:%1 TimeOut!!!!!!!!!").arg(iqTag));
        requestFailed();
    }
}

void XmppRequest::requestFinished()
{
    complete(true);
}

void XmppRequest::requestFailed()
{
    complete(false);
}

void XmppRequest::abandon()
{
    if (m_done)
        return;
    m_done = true;
    // Dropped without being called, unlike in complete().
    m_detach = nullptr;
    Handler handler = std::move(m_handler);
    m_handler = nullptr;
    if (handler)
        handler(nullptr, false);
}

void XmppRequest::complete(bool ok)
{
    if (m_done)
        return;
    m_done = true;
    // Keeps the request alive while its handler runs, even when the pool held the last reference.
    const XmppRequestPtr self = shared_from_this();
    // The request leaves its pool before the handler runs, so a handler that reuses the tag does
    // not meet this one there.
    if (m_detach) {
        std::function<void(XmppRequest*)> detach = std::move(m_detach);
        m_detach = nullptr;
        detach(this);
    }
    Handler handler = std::move(m_handler);
    m_handler = nullptr;
    if (handler)
        handler(self, ok);
}
