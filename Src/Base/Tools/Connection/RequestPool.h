#pragma once

#include "Base/Tools/Connection/XmppRequest.h"

#include <QtCore/QHash>
#include <QtCore/QString>
#include <memory>

class RequestTickSource;

// The pending requests of a session by tag. Each request ticks once a second from its own start;
// one timer serves them all, set for the earliest tick due and only while some request can time
// out. Main queue only.
class RequestPool
{
public:
    RequestPool();
    ~RequestPool();
    RequestPool(const RequestPool&) = delete;
    RequestPool& operator=(const RequestPool&) = delete;

    // Pools the request; a pending request under the same tag fails, so its handler still runs.
    void add(const XmppRequestPtr& request);
    XmppRequestPtr request(const QString& tag) const;
    // Drops every request without calling a handler (logout).
    void clear();
    // Fails every request (reconnection failed).
    void failAll();
    QHash<QString, XmppRequestPtr>& requests() { return *m_requests; }
    qsizetype size() const { return m_requests->size(); }

    // Whether an answer from `from` may complete a request sent to `requestTo`: only the address
    // asked answers; a request without one (or to the own bare JID) is answered by the server,
    // absent, as the bare domain or as the own bare JID.
    static bool isAnswerFrom(const QString& from, const QString& requestTo,
                             const QString& ownBareJid, const QString& domain);

    // 1 while the pool's timer is set, else 0.
    int timersAlive() const;
    // Gives every request the ticks due by now, then sets the timer for the next one.
    void tick();

private:
    void wakeBy(qint64 deadlineMs);
    void rearm();

    std::shared_ptr<QHash<QString, XmppRequestPtr>> m_requests;
    // Taken anew each time the tick starts, so an injected source reaches a pool made earlier.
    std::unique_ptr<RequestTickSource> m_ticks;
    // The source replaced last, kept a while: its own callback may be what replaced it.
    std::unique_ptr<RequestTickSource> m_retired;
    qint64 m_wakeMs = 0;
    bool m_ticking = false;
};
