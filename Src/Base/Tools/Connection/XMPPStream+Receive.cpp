// The receive pipeline: each element read is routed by state and kind to the delegates.
#include "Base/Tools/Connection/XMPPStream+Private.h"
#include "Platform/XMLElement.h"

using namespace XMPPStreamInternal;

void XMPPStream::Private::classify(const XMLElementPtr& element)
{
    const QString& name = element->name();
    // Errors are tested before the state, so one that arrives during login goes to the delegates
    // and is not taken for the answer to a login step.
    if (name == QLatin1String("stream:error") || name == QLatin1String("error")) {
        notify([s = q, element](XMPPStreamDelegate* dg) {
            dg->xmppStreamDidReceiveError(s, element);
        });
        return;
    }
    if (state == StateRequestingToken) {
        handleTokenData(element);
        return;
    }
    if (state == StateAuthenticating) {
        handleAuth(element);
        return;
    }
    // Whatever is read in an earlier state, outside the two login steps above, is dropped.
    if (state < StateSocketConnected)
        return;
    deliver(element);
}

namespace {

enum class Kind { None, IQ, Message, Presence };

Kind kindOf(const XMLElementPtr& element)
{
    const QString& name = element->name();
    if (name == QLatin1String("iq"))
        return Kind::IQ;
    if (name == QLatin1String("message"))
        return Kind::Message;
    if (name == QLatin1String("presence"))
        return Kind::Presence;
    return Kind::None;
}

} // namespace

// Stanzas to the receive pipeline, registered custom elements to their callback, the rest as
// errors.
void XMPPStream::Private::deliver(const XMLElementPtr& element)
{
    const QString& name = element->name();
    // Stanza names are tested first, so registering "message" as a custom name does not divert
    // messages from the receive pipeline.
    if (kindOf(element) != Kind::None) {
        receiveStanza(element);
    } else if (customElementNames.contains(name)) {
        notify([s = q, element](XMPPStreamDelegate* dg) {
            dg->xmppStreamDidReceiveCustomElement(s, element);
        });
    } else {
        notify([s = q, element](XMPPStreamDelegate* dg) {
            dg->xmppStreamDidReceiveError(s, element);
        });
    }
}

// With no filtering delegate a stanza goes on at once. Once a delegate has filtered, every
// stanza passes the filter queue, so that none overtakes one still in a chain.
void XMPPStream::Private::receiveStanza(const XMLElementPtr& stanza)
{
    // Only deliver() calls this, after ruling out Kind::None, so whatever is neither IQ nor
    // message below is a presence.
    const Kind kind = kindOf(stanza);
    const unsigned flag = kind == Kind::IQ        ? XMPPStreamDelegate::WillReceiveIQ
                          : kind == Kind::Message ? XMPPStreamDelegate::WillReceiveMessage
                                                  : XMPPStreamDelegate::WillReceivePresence;
    // The chain is fixed at this moment; a delegate added later does not filter this stanza.
    std::vector<XMPPStreamFilterQueue::Entry> chain = delegates.entries(flag);
    // Both conditions matter. If message A is still in a chain when the last filtering delegate
    // leaves, message B has an empty chain but must still queue behind A.
    if (chain.empty() && !willReceiveStanzaQueue) {
        continueReceive(stanza);
        return;
    }
    if (!willReceiveStanzaQueue)
        willReceiveStanzaQueue =
            std::make_shared<XMPPStreamFilterQueue>(QStringLiteral("xmpp.willReceiveStanza"));
    XMPPStreamFilterQueue::Filter filter;
    if (kind == Kind::IQ)
        filter = [s = q](XMPPStreamDelegate* dg, const XMLElementPtr& e) {
            return dg->xmppStreamWillReceiveIQ(s, e);
        };
    else if (kind == Kind::Message)
        filter = [s = q](XMPPStreamDelegate* dg, const XMLElementPtr& e) {
            return dg->xmppStreamWillReceiveMessage(s, e);
        };
    else
        filter = [s = q](XMPPStreamDelegate* dg, const XMLElementPtr& e) {
            return dg->xmppStreamWillReceivePresence(s, e);
        };
    // Noted before the chain is moved away on the next statement, after which its emptiness would
    // say nothing.
    const bool filtered = !chain.empty();
    willReceiveStanzaQueue->enqueue(
        stanza, std::move(chain), std::move(filter),
        [weak = weak_from_this(), filtered](const XMLElementPtr& result) {
            // A chain can outlast the stream, so the result holds only a weak reference and gives
            // up when the stream is gone. Otherwise it returns to the stream's queue, which owns
            // the state used from here on.
            const std::shared_ptr<Private> self = weak.lock();
            if (!self)
                return;
            self->post([p = self.get(), result, filtered] {
                // The connection it came on has ended.
                if (p->state < StateSocketConnected)
                    return;
                // A null result means that the stanza was dropped on the way; the delegates are
                // then told that one was filtered, without being given it.
                if (result)
                    p->continueReceive(result);
                else if (filtered)
                    p->notify(
                        [s = p->q](XMPPStreamDelegate* dg) { dg->xmppStreamDidFilterStanza(s); });
            });
        });
}

void XMPPStream::Private::continueReceive(const XMLElementPtr& stanza)
{
    switch (kindOf(stanza)) {
    case Kind::IQ:
        receiveIQ(stanza);
        break;
    case Kind::Message:
        notify([s = q, stanza](XMPPStreamDelegate* dg) {
            dg->xmppStreamDidReceiveMessage(s, stanza);
        });
        break;
    case Kind::Presence:
        notify([s = q, stanza](XMPPStreamDelegate* dg) {
            dg->xmppStreamDidReceivePresence(s, stanza);
        });
        break;
    case Kind::None:
        break;
    }
}

void XMPPStream::Private::receiveIQ(const XMLElementPtr& iq)
{
    const QString type = iq->attribute(QStringLiteral("type"));
    // Only get and set requests call for an answer. Any other type, a missing one included, is
    // just announced, and what the delegates return is ignored.
    if (type != QLatin1String("get") && type != QLatin1String("set")) {
        notify([s = q, iq](XMPPStreamDelegate* dg) { dg->xmppStreamDidReceiveIQ(s, iq); });
        return;
    }
    // Every delegate answers on its own queue; when none claims the request, it gets a 501.
    struct Gather
    {
        std::atomic<int> pending{0};
        std::atomic<bool> handled{false};
    };
    const auto entries = delegates.entries();
    auto gather = std::make_shared<Gather>();
    // The extra one belongs to this function and is given back by the last finish() below, so
    // quick delegates cannot reach zero while others are still being queued. With two delegates
    // the count runs from 3 to 0; with none it starts at 1 and the refusal follows at once.
    gather->pending = int(entries.size()) + 1;
    // The last delegate may answer after the stream is gone.
    auto finish = [weak = weak_from_this(), gather, iq] {
        // The decrement is atomic, so exactly one caller sees zero and decides. A delegate sets
        // handled before its own finish(), so by then every claim is visible.
        if (--gather->pending != 0 || gather->handled)
            return;
        const std::shared_ptr<Private> self = weak.lock();
        if (!self)
            return;
        // The deciding call may run on any delegate's queue, while sending belongs on the
        // stream's.
        self->post([p = self.get(), iq] {
            XMLElementPtr answer = XMLElement::create(QStringLiteral("iq"));
            answer->setAttribute(QStringLiteral("type"), QStringLiteral("error"));
            if (iq->hasAttribute(QStringLiteral("from")))
                answer->setAttribute(QStringLiteral("to"), iq->attribute(QStringLiteral("from")));
            // The id is repeated so that the sender can match the refusal to its request.
            answer->setAttribute(QStringLiteral("id"), iq->attribute(QStringLiteral("id")));
            if (!iq->children().isEmpty()) {
                // The refusal carries the request's first child. It is copied by writing it out
                // and parsing it again, which leaves the request, shared with the delegates,
                // untouched; if parsing fails the refusal goes out without it.
                const XMLElementPtr copy =
                    XMLElement::parse(iq->children().first()->compactXMLData());
                if (copy)
                    answer->addChild(copy);
            }
            XMLElementPtr error = XMLElement::create(QStringLiteral("error"));
            error->setAttribute(QStringLiteral("type"), QStringLiteral("cancel"));
            error->setAttribute(QStringLiteral("code"), QStringLiteral("501"));
            error->addChild(
                XMLElement::create(QStringLiteral("feature-not-implemented"),
                                   QStringLiteral("urn:ietf:params:xml:ns:xmpp-stanzas")));
            answer->addChild(error);
            p->send(answer);
        });
    };
    // Every delegate is asked, even after one has claimed the request, and no order among their
    // queues is assumed.
    for (const auto& entry : entries) {
        XMPPStreamDelegate* delegate = entry.delegate;
        auto alive = entry.alive;
        entry.queue->async([s = q, delegate, alive, iq, gather, finish] {
            // A delegate removed in the meantime is not called, yet finish() still runs for it;
            // without that the count would never reach zero and the request would stay unanswered.
            if (alive->load() && delegate->xmppStreamDidReceiveIQ(s, iq))
                gather->handled = true;
            finish();
        });
    }
    finish();
}

void XMPPStream::injectElement(const XMLElementPtr& element)
{
    if (!element)
        return;
    // Injected elements enter at deliver(), past classify(), so even during login they reach the
    // delegates and not the login handlers. The state is tested when the work runs, not when it is
    // queued.
    d->post([this, element] {
        if (d->state >= StateRequestingToken)
            d->deliver(element);
    });
}
