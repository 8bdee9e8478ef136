/*
 * Turns XML text or elements into requests, writes them to a stream and matches answers back to
 * them. An iq is parsed and wrapped in a request on the caller's thread, then written on the main
 * queue: to the main stream with a signed-in profile, otherwise to the short stream once that
 * connects. The pool holds requests waiting for an answer, while the two caches hold stanzas that
 * may be written again. Answers and send failures find their request in the pool by the iq's id,
 * and the request's handler then runs the caller's block and clears the cache entry.
 */
#include "Base/Model/AppError.h"
#include "Base/Model/NBNotifyMsg.h"
#include "Base/Tools/Connection/StanzaRedactor.h"
#include "Base/Tools/Connection/XMPPManager+Private.h"
#include "Platform/Reachability.h"
#include "Platform/XMLElement.h"

namespace {

// Loopback discovery servers are always reachable, whatever the machine's network says.
bool networkUnreachable(XMPPStream& stream)
{
    const QStringList hosts = stream.srvLoadBalancing().serverIPs();
    // An empty server list must not count as loopback, so it starts as false and the reachability
    // status decides. One host that is not loopback is enough to do the same.
    bool loopbackOnly = !hosts.isEmpty();
    for (const QString& host : hosts)
        loopbackOnly = loopbackOnly && Reachability::isLoopbackHost(host);
    if (loopbackOnly)
        return false;
    return Reachability::sharedInstance().status() == ReachabilityStatus::NotReachable;
}

// The part before the first slash: "ann@host/desk" gives "ann@host", and a JID without a slash
// comes back unchanged.
QString bareOf(const QString& jid)
{
    const qsizetype slash = jid.indexOf(QLatin1Char('/'));
    return slash < 0 ? jid : jid.left(slash);
}

} // namespace

// Hands out the pool's own table by reference, so a caller's insertions and removals change the
// pool itself.
QHash<QString, XmppRequestPtr>& XMPPManager::requestPool()
{
    return d->pool.requests();
}
RequestPool& XMPPManager::pool()
{
    return d->pool;
}
StanzaCache& XMPPManager::iqCacheArray()
{
    return d->iqCache;
}
StanzaCache& XMPPManager::MsgCacheArray()
{
    return d->msgCache;
}

// The tag is taken as given and must equal the iq's id attribute, because answers are looked up by
// that id.
void XMPPManager::sendIQRequest(const QString& iq, const QString& tag, XmppRequest::Handler block)
{
    sendIQ(iq, tag, std::any(), false, std::move(block));
}

// Here the tag is read from the iq's own id, and the data travels on the request as additionalData
// for the block to read.
void XMPPManager::sendIQRequestWithData(const QString& iq, std::any data,
                                        XmppRequest::Handler block)
{
    sendIQ(iq, QString(), std::move(data), true, std::move(block));
}

void XMPPManager::sendIQ(const QString& iq, QString tag, std::any data, bool tagFromId,
                         XmppRequest::Handler block)
{
    if (networkUnreachable(*d->stream)) {
        // The block runs before this call returns and gets a null request, so handlers must not
        // touch the request when ok is false without checking it.
        if (block)
            block(nullptr, false);
        return;
    }
    const XMLElementPtr element = XMLElement::parse(iq);
    if (!element || element->name() != QLatin1String("iq")) {
        TLOG_WARN(QStringLiteral("iq not sent: not a well-formed iq"));
        // It fails at once as a refused request would, with an error the caller can show: a
        // null request reads as a network failure.
        XmppRequestPtr request = XmppRequest::create(tag, QString(), std::move(block));
        // The data is attached before the request fails, so that the block finds it there as it
        // would after a refused answer.
        request->additionalData = std::move(data);
        request->myIQ = XMLElement::parse(
            QByteArrayLiteral("<iq type='error'><error type='modify' code='400'><bad-request "
                              "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>"));
        request->requestFailed();
        return;
    }
    if (tagFromId)
        tag = element->attribute(QStringLiteral("id"));
    // The element leaves the cache with its request, whatever the outcome.
    auto handler = [this, element, block = std::move(block)](const XmppRequestPtr& request,
                                                             bool ok) {
        if (block)
            block(request, ok);
        d->iqCache.remove(element);
    };
    XmppRequestPtr request =
        XmppRequest::create(tag, element->attribute(QStringLiteral("type")), std::move(handler));
    // Kept for answeredRequest, which compares an answer's sender with this address.
    request->requestTo = element->attribute(QStringLiteral("to"));
    request->additionalData = std::move(data);
    // A request of a session that has ended by the time it is written is dropped: routed on,
    // it would go out on the next connection, under whoever is there then.
    const QString session = Private::signedInProfile();
    DispatchQueue::main().async([this, request, element, session] {
        // With no profile signed in at the time of the call, session is empty and the check is
        // skipped: a request made before sign-in is still written.
        if (!session.isEmpty() && Private::signedInProfile() != session) {
            TLOG_INFO(QStringLiteral("iq of an ended session not sent"));
            request->abandon();
            return;
        }
        // Read at the time of writing, not of the call, since the sign-in state can change while
        // the work waits in the queue.
        const bool signedIn = Private::hasSignedInProfile();
        // An answer awaits no answer: written once, never pooled, cached or written again.
        if (request->type == QLatin1String("result")) {
            writeUnpooled(request, element, signedIn);
            return;
        }
        if (!signedIn) {
            sendOnShortStream(request, element);
            return;
        }
        // Without a tag nothing can answer it, so it is not kept for writing again either.
        if (!request->iqTag.isEmpty())
            d->iqCache.append(element, d->stream->isAuthenticated());
        // Pooled before it is written: an answer, or a failure to send, finds the request only
        // through the pool.
        d->pool.add(request);
        TLOG_DEBUG(QStringLiteral("iq = %1").arg(StanzaRedactor::format(element)));
        d->stream->sendElement(element);
    });
}

// Finishes the request as soon as the element is handed to the stream, since no answer will come
// to do it. Only a short stream that fails to connect ends it otherwise, by abandoning it.
void XMPPManager::writeUnpooled(const XmppRequestPtr& request, const XMLElementPtr& element,
                                bool signedIn)
{
    if (signedIn) {
        d->stream->sendElement(element);
        request->requestFinished();
        return;
    }
    connectWithUserName({}, {}, [this, request, element](bool ok, const Error&) {
        if (!ok) {
            request->abandon();
            return;
        }
        d->shortStream->sendElement(element);
        request->requestFinished();
    });
}

// The request enters the pool only once the short stream is connected, so a failed connection
// leaves no entry behind. It is not cached either, which lets a failed write be reported at once.
void XMPPManager::sendOnShortStream(const XmppRequestPtr& request, const XMLElementPtr& element)
{
    connectWithUserName({}, {}, [this, request, element](bool ok, const Error&) {
        if (!ok) {
            request->abandon();
            return;
        }
        d->pool.add(request);
        TLOG_DEBUG(QStringLiteral("iq = %1").arg(StanzaRedactor::format(element)));
        d->shortStream->sendElement(element);
    });
}

// The counterpart of sendIQ for ready-made elements, using the message cache. The block gets the
// outcome and the request's additionalData, or an empty value when there is no request.
void XMPPManager::sendElement(const XMLElementPtr& message, const QString& tag,
                              std::function<void(bool ok, const std::any& data)> block)
{
    if (!message || networkUnreachable(*d->stream)) {
        if (block)
            block(false, std::any());
        return;
    }
    auto handler = [this, message, block = std::move(block)](const XmppRequestPtr& request,
                                                             bool ok) {
        if (block)
            block(ok, request ? request->additionalData : std::any());
        d->msgCache.remove(message);
    };
    XmppRequestPtr request = XmppRequest::create(tag, QStringLiteral("msg"), std::move(handler));
    request->requestTo = message->attribute(QStringLiteral("to"));
    DispatchQueue::main().async([this, request, message] {
        // As with an iq, a message without a tag is pooled but not kept for writing again.
        if (!request->iqTag.isEmpty())
            d->msgCache.append(message, d->stream->isAuthenticated());
        d->pool.add(request);
        d->stream->sendElement(message);
    });
}

XmppRequestPtr XMPPManager::pendingRequest(const QString& tag) const
{
    return d->pool.request(tag);
}

// Prefers the address the main stream holds and falls back to one built from the signed-in
// account. The result is empty when there is neither.
QString XMPPManager::ownBareJid() const
{
    const QString jid = bareOf(d->stream->myJID());
    if (!jid.isEmpty())
        return jid;
    const AppUserPtr user = AppCenter::sharedInstance().appUser();
    return user ? AppCenter::sharedInstance().userJID(user->account, false) : QString();
}

// Finds the pending request an iq answers, or null. A matching id is not enough: the sender must
// also fit the address the request went to, judged with our own bare JID and domain. A rejected
// answer leaves the request in the pool, still waiting for the right one.
XmppRequestPtr XMPPManager::answeredRequest(const XMLElementPtr& iq) const
{
    const QString id = iq ? iq->attribute(QStringLiteral("id")) : QString();
    const XmppRequestPtr request = d->pool.request(id);
    if (!request)
        return nullptr;
    const QString from = iq->attribute(QStringLiteral("from"));
    if (!RequestPool::isAnswerFrom(from, request->requestTo, ownBareJid(),
                                   AppCenter::sharedInstance().domain())) {
        TLOG_WARN(QStringLiteral("answer to %1 from %2 ignored: the request went to %3")
                      .arg(id, from, request->requestTo));
        return nullptr;
    }
    return request;
}

void XMPPManager::requestFinished(const XMLElementPtr& iq)
{
    if (const XmppRequestPtr request = answeredRequest(iq)) {
        // Stored before the request finishes, because handlers read the answer from myIQ.
        request->myIQ = iq;
        request->requestFinished();
    }
}

void XMPPManager::requestFailed(const XMLElementPtr& iq)
{
    if (const XmppRequestPtr request = answeredRequest(iq)) {
        request->myIQ = iq;
        request->requestFailed();
    }
}

// Writes the failure to the log. A null request stands for an unreachable network, so the error is
// then parsed from a null element and an extra line tells the two cases apart.
void XMPPManager::showFailedRequestAlert(const QString& name, const XmppRequestPtr& request)
{
    TLOG_INFO(QStringLiteral("%1 request faild !").arg(name));
    const AppError error = AppCenter::parseErrorCode(request ? request->myIQ : XMLElementPtr());
    TLOG_INFO(QStringLiteral("error code= %1 , error string = %2").arg(error.code, error.text));
    if (!request)
        TLOG_INFO(QStringLiteral("========网络不给力====="));
}

// Requests on the short stream and those without a tag are not in the cache, so they are the ones
// that can fail here.
void XMPPManager::xmppStreamDidFailToSendIQ(XMPPStream*, const XMLElementPtr& iq, const Error&)
{
    // A cached IQ is written again once the main stream stands; its time-out decides.
    if (d->iqCache.contains(iq))
        return;
    TLOG_WARN(QStringLiteral("iq not sent: %1").arg(iq->attribute(QStringLiteral("id"))));
    // The caller hears of it now rather than waiting for an answer that cannot come.
    if (const XmppRequestPtr request = d->pool.request(iq->attribute(QStringLiteral("id"))))
        request->requestFailed();
}

namespace {

// The notice's member or department list under the name the notice form gives it; an empty
// element when the text does not parse.
XMLElementPtr renamed(const QString& xml, const QString& name)
{
    // A new element is built because the root's name has to change: a list <a k='1'>x</a> renamed
    // to users becomes <users k='1'>x</users>.
    XMLElementPtr out = XMLElement::create(name);
    const XMLElementPtr parsed = xml.isEmpty() ? nullptr : XMLElement::parse(xml);
    if (!parsed)
        return out;
    for (const XMLElement::Attribute& attribute : parsed->attributes())
        out->setAttribute(attribute.first, attribute.second);
    // Text is copied only from a root without child elements; beside children it is left out.
    const QList<XMLElementPtr> children = parsed->children();
    if (children.isEmpty())
        out->setStringValue(parsed->stringValue());
    for (const XMLElementPtr& child : children)
        out->addChild(child);
    return out;
}

XMLElementPtr textChild(const QString& name, const QString& text)
{
    XMLElementPtr element = XMLElement::create(name);
    element->setStringValue(text);
    return element;
}

} // namespace

// Returns false only for a missing notice or empty content. True means the message was handed to
// the stream, not that it arrived: it bypasses the pool and the message cache, so no request
// tracks it.
bool XMPPManager::sendRNotice(const NBNotifyMsgPtr& notice, int type, MsgBlock msgBlock)
{
    Q_UNUSED(type);
    if (!notice || notice->content().isEmpty())
        return false;
    if (msgBlock) {
        // Both blocks belong to the manager, not to this notice, so they replace whatever an
        // earlier caller set. Without a msgBlock the earlier ones stay in place.
        setMsgCompletionBlock([](bool, const std::any&) {});
        setMsgFailedBlock([msgBlock](bool ok, const std::any& data) { msgBlock(ok, data); });
    }
    XMLElementPtr message = XMLElement::create(QStringLiteral("message"));
    message->setAttribute(QStringLiteral("from"), notice->fromUser);
    message->setAttribute(QStringLiteral("to"), notice->toUser);
    message->setAttribute(QStringLiteral("id"), QString::number(notice->msgId.load()));
    message->setAttribute(QStringLiteral("type"), QStringLiteral("headline"));
    XMLElementPtr relnotice =
        XMLElement::create(QStringLiteral("relnotice"), QStringLiteral("relnotice.vane"));
    relnotice->setAttribute(QStringLiteral("type"), QStringLiteral("notice"));
    XMLElementPtr body = XMLElement::create(QStringLiteral("notice"));
    body->addChild(textChild(QStringLiteral("subject"), notice->titleRN));
    body->addChild(textChild(QStringLiteral("details"), notice->content()));
    // Both lists are added even when the notice has none, as empty users and depts elements.
    body->addChild(renamed(notice->memberStr, QStringLiteral("users")));
    body->addChild(renamed(notice->deptStr, QStringLiteral("depts")));
    relnotice->addChild(body);
    message->addChild(relnotice);
    TLOG_DEBUG(QStringLiteral("可靠通知:🍎=%1").arg(StanzaRedactor::format(message)));
    d->stream->sendElement(message);
    return true;
}

// There is one slot, so a new block replaces the previous one; the same holds for the failure
// block below.
void XMPPManager::setMsgCompletionBlock(MsgBlock block)
{
    d->msgSendSuccessBlock = std::move(block);
}

void XMPPManager::setMsgFailedBlock(MsgBlock block)
{
    d->msgSendFailureBlock = std::move(block);
}
