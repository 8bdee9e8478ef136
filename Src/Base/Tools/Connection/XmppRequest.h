#pragma once

#include <QtCore/QString>
#include <any>
#include <functional>
#include <memory>

class XMLElement;
using XMLElementPtr = std::shared_ptr<XMLElement>;

class XmppRequest;
using XmppRequestPtr = std::shared_ptr<XmppRequest>;

// A stanza that waits for its answer, pooled under its tag. Its sender's handler runs at most once:
// with true for an answer, with false for an error answer, the twentieth tick of its pool, a
// displacing request or a failed reconnection.
class XmppRequest : public std::enable_shared_from_this<XmppRequest>
{
public:
    using Handler = std::function<void(const XmppRequestPtr& request, bool ok)>;
    static constexpr int TimeOutTicks = 20;

    // A request of no type or of type "result" never times out.
    static XmppRequestPtr create(const QString& tag, const QString& type, Handler handler);

    QString iqTag;
    XMLElementPtr myIQ;
    std::any additionalData;
    int tickCount = 0;
    // When the request was made, on the clock of the pool's ticks: its ticks fall a whole number
    // of seconds after it, whatever else is pending.
    qint64 startMs = 0;
    QString type;
    // Where the stanza went ("to"), so that only that address can answer it.
    QString requestTo;

    bool hasTimer() const;
    qint64 nextTickMs() const { return startMs + qint64(tickCount + 1) * 1000; }
    // One tick of the pool: the twentieth fails the request without an answer.
    void checkOvertime();
    void requestFinished();
    void requestFailed();
    // The stanza was never sent: the sender's handler gets no request and false.
    void abandon();
    bool isDone() const { return m_done; }

private:
    friend class RequestPool;
    XmppRequest() = default;
    void complete(bool ok);

    Handler m_handler;
    // Set by the pool that holds the request: takes it out of the pool when it ends.
    std::function<void(XmppRequest*)> m_detach;
    bool m_done = false;
};
