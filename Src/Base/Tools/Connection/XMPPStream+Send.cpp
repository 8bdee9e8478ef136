// The send pipeline: elements to the socket, or the failure report when the state forbids it.
#include "Base/Tools/Connection/StanzaRedactor.h"
#include "Base/Tools/Connection/XMPPStream+Private.h"
#include "Platform/Clock.h"
#include "Platform/Log.h"
#include "Platform/XMLElement.h"

#include <QtNetwork/QTcpSocket>

using namespace XMPPStreamInternal;

namespace {

// 0 for IQs, 1 for messages, 2 for presences, -1 for anything else.
int stanzaIndex(const XMLElementPtr& element)
{
    const QString& name = element->name();
    if (name == QLatin1String("iq"))
        return 0;
    if (name == QLatin1String("message"))
        return 1;
    if (name == QLatin1String("presence"))
        return 2;
    return -1;
}

} // namespace

// Runs on the stream queue, where the public sendElement methods bring their callers. An element
// is first checked against the state, then goes either straight to writeElement or through the
// filter queue of its kind. When the state forbids sending, the delegates get the failure report
// and the receipt is failed too, so that nobody waits on it.
void XMPPStream::Private::send(const XMLElementPtr& element, const XMPPElementReceiptPtr& receipt)
{
    if (!element)
        return;
    const int index = stanzaIndex(element);
    const qint64 needed =
        index >= 0 && stanzasNeedAuthentication ? StateAuthenticated : StateSocketConnected;
    // The socket is tested besides the state because closeSocket clears the pointer at once, while
    // the state changes later, in handleDisconnect. Between the two the state alone would still
    // allow a write.
    if (state < needed || !socket) {
        failToSend(element);
        dropReceipt(receipt);
        return;
    }
    // Elements other than iq, message and presence have no WillSend call, so they skip the filters
    // and may overtake a stanza that is still being filtered.
    if (index < 0) {
        writeElement(element, receipt);
        return;
    }
    static const unsigned flags[] = {XMPPStreamDelegate::WillSendIQ,
                                     XMPPStreamDelegate::WillSendMessage,
                                     XMPPStreamDelegate::WillSendPresence};
    std::vector<XMPPStreamFilterQueue::Entry> chain = delegates.entries(flags[index]);
    std::shared_ptr<XMPPStreamFilterQueue>& filters = willSendQueues[size_t(index)];
    // A stanza of a kind still in its filter queue waits there too, so that none overtakes.
    if (chain.empty() && !(filters && filters->isBusy())) {
        writeElement(element, receipt);
        return;
    }
    if (!filters) {
        static const QString labels[] = {QStringLiteral("xmpp.willSendIq"),
                                         QStringLiteral("xmpp.willSendMessage"),
                                         QStringLiteral("xmpp.willSendPresence")};
        // The queue of a kind is made by the first stanza that needs filtering. Until then the
        // pointer stays null, which the busy test above has to allow for.
        filters = std::make_shared<XMPPStreamFilterQueue>(labels[index]);
    }
    XMPPStreamFilterQueue::Filter filter;
    if (index == 0)
        filter = [s = q](XMPPStreamDelegate* dg, const XMLElementPtr& e) {
            return dg->xmppStreamWillSendIQ(s, e);
        };
    else if (index == 1)
        filter = [s = q](XMPPStreamDelegate* dg, const XMLElementPtr& e) {
            return dg->xmppStreamWillSendMessage(s, e);
        };
    else
        filter = [s = q](XMPPStreamDelegate* dg, const XMLElementPtr& e) {
            return dg->xmppStreamWillSendPresence(s, e);
        };
    // The filters answer later, so the stream is held weakly: a stanza waiting on a delegate does
    // not keep it alive. The result is posted back to the stream queue, because state, socket and
    // receipts belong there.
    filters->enqueue(element, std::move(chain), std::move(filter),
                     [weak = weak_from_this(), receipt](const XMLElementPtr& result) {
                         const std::shared_ptr<Private> self = weak.lock();
                         if (!self) {
                             // With the stream gone there is no list to take the receipt from, so
                             // it is failed directly; otherwise its holder would go on waiting.
                             if (receipt)
                                 receipt->signalFailure();
                             return;
                         }
                         self->post([p = self.get(), result, receipt] {
                             // Dropped by a filter: nothing is written and nobody hears of it.
                             if (!result) {
                                 p->dropReceipt(receipt);
                                 return;
                             }
                             const qint64 stillNeeded = p->stanzasNeedAuthentication
                                                            ? StateAuthenticated
                                                            : StateSocketConnected;
                             // The check made in send is repeated, since the connection may have
                             // ended or lost its sign-in while the delegates were filtering. The
                             // failure report then carries the filtered element, not the one first
                             // passed in.
                             if (p->state < stillNeeded || !p->socket) {
                                 p->failToSend(result);
                                 p->dropReceipt(receipt);
                                 return;
                             }
                             p->writeElement(result, receipt);
                         });
                     });
}

// Success here means that the socket took the bytes into its buffer, and the DidSend calls follow
// at that point. The receipt is settled later, by receiptWritten.
void XMPPStream::Private::writeElement(const XMLElementPtr& element,
                                       const XMPPElementReceiptPtr& receipt)
{
    const QString& name = element->name();
    TLOG_VERBOSE(QStringLiteral("send %1").arg(StanzaRedactor::format(element)));
    const QByteArray bytes = element->compactXMLData();
    if (!write(bytes)) {
        failToSend(element);
        dropReceipt(receipt);
        return;
    }
    connectionBytesQueued += bytes.size();
    if (receipt) {
        // The entry is looked up again because the list may have changed while the stanza was in
        // its filters. After a disconnect has emptied the list nothing matches, and the receipt
        // stays failed although the element is written.
        for (PendingReceipt& pending : receipts) {
            if (pending.receipt == receipt) {
                pending.connection = connection;
                pending.endOffset = connectionBytesQueued;
            }
        }
    }
    if (name == QLatin1String("iq")) {
        notify([s = q, element](XMPPStreamDelegate* dg) { dg->xmppStreamDidSendIQ(s, element); });
    } else if (name == QLatin1String("message")) {
        notify(
            [s = q, element](XMPPStreamDelegate* dg) { dg->xmppStreamDidSendMessage(s, element); });
    } else if (name == QLatin1String("presence")) {
        // Only a presence for everybody is remembered for resendMyPresence. One with a "to"
        // attribute, or with a type such as "subscribe", leaves the stored presence as it was.
        const QString type = element->attribute(QStringLiteral("type"));
        if ((type.isEmpty() || type == QLatin1String("available") ||
             type == QLatin1String("unavailable")) &&
            !element->hasAttribute(QStringLiteral("to")))
            myPresence = element;
        notify([s = q, element](XMPPStreamDelegate* dg) {
            dg->xmppStreamDidSendPresence(s, element);
        });
    } else if (customElementNames.contains(name)) {
        // Any other element is reported only when its name is in customElementNames; the rest are
        // written without a delegate call.
        notify([s = q, element](XMPPStreamDelegate* dg) {
            dg->xmppStreamDidSendCustomElement(s, element);
        });
    }
}

void XMPPStream::Private::receiptWritten(qint64 bytes)
{
    connectionBytesWritten += bytes;
    std::vector<XMPPElementReceiptPtr> done;
    std::erase_if(receipts, [&](const PendingReceipt& pending) {
        // An offset of -1 marks an element not written yet, for instance one still in its filters,
        // which must stay in the list. The connection number is compared because the byte counters
        // start again at 0 with each connection.
        const bool written = pending.endOffset >= 0 && pending.connection == connection &&
                             pending.endOffset <= connectionBytesWritten;
        if (written)
            done.push_back(pending.receipt);
        return written;
    });
    // Signalled after the erase has finished, so that the list is already settled when a waiter
    // wakes up.
    for (const XMPPElementReceiptPtr& receipt : done)
        receipt->signalSuccess();
}

void XMPPStream::Private::dropReceipt(const XMPPElementReceiptPtr& receipt)
{
    if (!receipt)
        return;
    // The entry goes first, so that neither receiptWritten nor failReceipts can settle the same
    // receipt again afterwards.
    std::erase_if(receipts,
                  [&](const PendingReceipt& pending) { return pending.receipt == receipt; });
    receipt->signalFailure();
}

void XMPPStream::Private::failReceipts()
{
    std::deque<PendingReceipt> pending;
    // The swap empties the member before the first signal, so a receipt added from then on belongs
    // to the next round and is not failed here.
    pending.swap(receipts);
    for (const PendingReceipt& entry : pending)
        entry.receipt->signalFailure();
}

void XMPPStream::Private::failToSend(const XMLElementPtr& element)
{
    // Code 1 with an empty text stands for each kind. Elements other than the three stanzas have
    // no failure call, so their loss shows only in a receipt.
    const Error error = streamError(1, QString());
    const QString& name = element->name();
    if (name == QLatin1String("iq")) {
        notify([s = q, element, error](XMPPStreamDelegate* dg) {
            dg->xmppStreamDidFailToSendIQ(s, element, error);
        });
    } else if (name == QLatin1String("message")) {
        notify([s = q, element, error](XMPPStreamDelegate* dg) {
            dg->xmppStreamDidFailToSendMessage(s, element, error);
        });
    } else if (name == QLatin1String("presence")) {
        notify([s = q, element, error](XMPPStreamDelegate* dg) {
            dg->xmppStreamDidFailToSendPresence(s, element, error);
        });
    }
}

bool XMPPStream::Private::write(const QByteArray& bytes)
{
    // QTcpSocket buffers what it accepts and returns the count, or -1 on an error; anything but
    // the full size counts as a failure. Only a full write moves the time that keepAlive measures
    // from.
    if (!socket || socket->write(bytes) != bytes.size())
        return false;
    bytesSent += quint64(bytes.size());
    lastSendReceiveTime = Clock::now();
    return true;
}

void XMPPStream::resendMyPresence()
{
    d->post([this] {
        const XMLElementPtr presence = d->myPresence;
        if (!presence)
            return;
        // A stored "unavailable" presence is not repeated, since sending it again would only
        // announce the absence once more.
        const QString type = presence->attribute(QStringLiteral("type"));
        if (type.isEmpty() || type == QLatin1String("available"))
            d->send(presence);
    });
}

void XMPPStream::sendElement(const XMLElementPtr& element)
{
    if (!element)
        return;
    // On the stream queue the element is sent at once, which keeps it in order with the caller's
    // other work there; from elsewhere it is posted and the call returns before anything is
    // written.
    if (d->queue.isCurrent())
        d->send(element);
    else
        d->post([this, element] { d->send(element); });
}

void XMPPStream::sendElement(const XMLElementPtr& element, XMPPElementReceiptPtr* receipt)
{
    if (!receipt) {
        sendElement(element);
        return;
    }
    *receipt = nullptr;
    if (!element)
        return;
    d->waits([&] {
        // Without a connected socket the caller's receipt stays null and the delegates get the
        // failure. If stanzas need a sign-in that is still missing, a receipt is handed out, but
        // send has already failed it on return.
        if (d->state < StateSocketConnected) {
            d->failToSend(element);
            return;
        }
        auto made = std::make_shared<XMPPElementReceipt>();
        // Entered before send runs, because writeElement looks the receipt up in this list to give
        // it an offset.
        d->receipts.push_back({made, d->connection, -1});
        *receipt = made;
        d->send(element, made);
    });
}
