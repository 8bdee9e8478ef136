#pragma once

#include <QtCore/QString>
#include <any>
#include <functional>
#include <memory>

class XMLElement;
using XMLElementPtr = std::shared_ptr<XMLElement>;

class XmppRequest;
using XmppRequestPtr = std::shared_ptr<XmppRequest>;

// A stanza that waits for its answer, pooled under its tag.
class XmppRequest : public std::enable_shared_from_this<XmppRequest>
{
public:
    using Handler = std::function<void(const XmppRequestPtr& request, bool ok)>;

    static XmppRequestPtr create(const QString& tag, const QString& type, Handler handler);

    QString iqTag;
    XMLElementPtr myIQ;
    std::any additionalData;
    int tickCount = 0;
    QString type;

    // Each runs the sender's handler at most once, whichever comes first.
    void requestFinished();
    void requestFailed();
    bool isDone() const { return m_done; }

private:
    XmppRequest() = default;
    void complete(bool ok);

    Handler m_handler;
    bool m_done = false;
};
