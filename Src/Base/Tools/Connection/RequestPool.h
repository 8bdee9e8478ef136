#pragma once

#include "Base/Tools/Connection/XmppRequest.h"

#include <QtCore/QHash>
#include <QtCore/QString>
#include <memory>

class RequestTickSource;

// The pending requests of a session by tag, aged by one shared one-second tick that runs only
// while some request can time out. Main queue only.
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

    // 1 while the shared tick runs, else 0.
    int timersAlive() const;
    void tick();

private:
    void startTicking();

    std::shared_ptr<QHash<QString, XmppRequestPtr>> m_requests;
    std::unique_ptr<RequestTickSource> m_ticks;
};
