/*
 * Keeps pending requests by tag and ages them with one shared timer. Adding a request may bring
 * the timer forward through wakeBy; when it fires, tick calls checkOvertime on the requests that
 * are due, and rearm sets the timer for the earliest tick left. The table sits behind a shared
 * pointer so that a request that ends can take itself out through the detach function it got from
 * add, even if the pool is gone by then.
 */
#include "Base/Tools/Connection/RequestPool.h"

#include "Base/Tools/Connection/RequestTickSource.h"
#include "Platform/Log.h"

#include <QtCore/QList>
#include <algorithm>

namespace {

QString bare(const QString& jid)
{
    const qsizetype slash = jid.indexOf(QLatin1Char('/'));
    return slash < 0 ? jid : jid.left(slash);
}

QString resourceOf(const QString& jid)
{
    const qsizetype slash = jid.indexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : jid.mid(slash + 1);
}

// Node and domain compare without case; the resource exactly.
bool sameJid(const QString& a, const QString& b)
{
    // The last test tells "a@b" from "a@b/", whose resources both read as empty.
    return bare(a).compare(bare(b), Qt::CaseInsensitive) == 0 && resourceOf(a) == resourceOf(b) &&
           a.contains(QLatin1Char('/')) == b.contains(QLatin1Char('/'));
}

} // namespace

RequestPool::RequestPool() : m_requests(std::make_shared<QHash<QString, XmppRequestPtr>>()) {}

RequestPool::~RequestPool()
{
    if (m_ticks)
        m_ticks->stop();
}

void RequestPool::add(const XmppRequestPtr& request)
{
    if (!request || request->iqTag.isEmpty() || request->isDone())
        return;
    const XmppRequestPtr displaced = m_requests->value(request->iqTag);
    // Held weakly because the table owns the request: a strong pointer here would form a cycle,
    // and a request that outlives the pool must find it gone.
    std::weak_ptr<QHash<QString, XmppRequestPtr>> entries = m_requests;
    request->m_detach = [entries](XmppRequest* done) {
        if (auto pool = entries.lock()) {
            const auto it = pool->constFind(done->iqTag);
            if (it != pool->constEnd() && it.value().get() == done)
                pool->erase(it);
        }
    };
    // The newer request goes in before the displaced one fails, so a handler that looks up the tag
    // finds the newer one. Adding the same request again fails nothing.
    m_requests->insert(request->iqTag, request);
    if (displaced && displaced != request) {
        TLOG_WARN(QStringLiteral("request:%1 replaced by a newer one").arg(request->iqTag));
        // Already out of the pool; its detach finds the newer request and leaves it.
        displaced->requestFailed();
    }
    if (request->hasTimer())
        wakeBy(request->nextTickMs());
}

XmppRequestPtr RequestPool::request(const QString& tag) const
{
    return tag.isEmpty() ? XmppRequestPtr() : m_requests->value(tag);
}

void RequestPool::clear()
{
    m_requests->clear();
    if (m_ticks)
        m_ticks->stop();
}

void RequestPool::failAll()
{
    // The copy keeps the requests alive, and the table is emptied before the handlers run, so a
    // request added by a handler stays pending instead of being failed or wiped with the rest.
    const QList<XmppRequestPtr> pending = m_requests->values();
    m_requests->clear();
    for (const XmppRequestPtr& request : pending)
        request->requestFailed();
}

bool RequestPool::isAnswerFrom(const QString& from, const QString& requestTo,
                               const QString& ownBareJid, const QString& domain)
{
    const bool toServer = requestTo.isEmpty() || sameJid(requestTo, ownBareJid);
    // A request sent to "u@d/r" accepts "U@D/r", but neither "u@d" nor "u@d/R".
    if (!toServer)
        return sameJid(from, requestTo);
    return from.isEmpty() || sameJid(from, domain) ||
           (!ownBareJid.isEmpty() && sameJid(from, ownBareJid));
}

int RequestPool::timersAlive() const
{
    return m_ticks && m_ticks->isActive() ? 1 : 0;
}

void RequestPool::wakeBy(qint64 deadlineMs)
{
    // A tick under way sets the timer when it ends.
    if (m_ticking)
        return;
    if (m_ticks && m_ticks->isActive()) {
        // The earlier wake is enough, because the tick it starts ends in rearm, which takes this
        // deadline into account.
        if (m_wakeMs <= deadlineMs)
            return;
    } else {
        // Taken anew each time the timer starts, so an injected source reaches a pool made earlier.
        m_retired = std::move(m_ticks);
        m_ticks = RequestTickSource::make();
    }
    m_wakeMs = deadlineMs;
    m_ticks->wakeAt(deadlineMs, [this] { tick(); });
}

void RequestPool::rearm()
{
    qint64 next = 0;
    bool any = false;
    for (const XmppRequestPtr& request : std::as_const(*m_requests)) {
        if (!request->hasTimer() || request->isDone())
            continue;
        const qint64 due = request->nextTickMs();
        // The table has no order by time, so the whole of it is searched for the minimum.
        if (!any || due < next)
            next = due;
        any = true;
    }
    if (!any) {
        if (m_ticks)
            m_ticks->stop();
        return;
    }
    if (!m_ticks)
        m_ticks = RequestTickSource::make();
    m_wakeMs = next;
    m_ticks->wakeAt(next, [this] { tick(); });
}

void RequestPool::tick()
{
    const qint64 now = RequestTickSource::nowMs();
    // Handlers run inside the walk and may add or end requests, so walk a copy, oldest first.
    QList<XmppRequestPtr> due;
    for (const XmppRequestPtr& request : std::as_const(*m_requests)) {
        if (request->hasTimer() && !request->isDone() && request->nextTickMs() <= now)
            due.append(request);
    }
    // The hash yields requests in arbitrary order; sorting by start lets the older request's
    // handler run first.
    std::sort(due.begin(), due.end(), [](const XmppRequestPtr& a, const XmppRequestPtr& b) {
        return a->startMs < b->startMs;
    });
    // While this is set, wakeBy returns at once, so requests added by handlers neither set the
    // timer nor replace the source whose callback is running. The rearm below covers them.
    m_ticking = true;
    for (const XmppRequestPtr& request : std::as_const(due)) {
        // A wake that came late still gives each second its tick.
        while (!request->isDone() && request->nextTickMs() <= now)
            request->checkOvertime();
    }
    m_ticking = false;
    rearm();
}
