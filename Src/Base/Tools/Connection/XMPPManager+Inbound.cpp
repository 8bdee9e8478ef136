/*
 * Takes message and presence stanzas off the stream, sorts them by type and address, and passes
 * them to the store, the subjects and the notifications that the rest of the client listens to.
 * Messages wait in a shared backlog that one operation at a time works off in bursts. Each is
 * unwrapped if it is a carbon copy, classified and turned into a record, then treated as the echo
 * of an own send, a copy from another terminal or new mail. An echo also settles the send that
 * waits in the request pool, on the main queue. Presence has its own queue and ends in a status
 * update.
 */
#include "Base/Model/AppMessage.h"
#include "Base/Model/AppUser.h"
#include "Base/Model/NBBodyMsg.h"
#include "Base/Model/NBChatFileMsg.h"
#include "Base/Model/NBNotifyMsg.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/StanzaRedactor.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Connection/XMPPStream.h"
#include "Base/Tools/LittleHelperAddress.h"
#include "Base/Tools/NRFileManager/NRFileManager.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Message/Main/Model/NBSessionItem.h"
#include "Message/Main/Model/NBSessionMgr.h"
#include "Platform/DispatchQueue.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"
#include "Platform/OperationQueue.h"
#include "Platform/Signal.h"
#include "Platform/XMLElement.h"

#include <mutex>

namespace {

// Both namespaces must match before a stanza counts as a carbon copy; one that fails either lookup
// is handled as an ordinary message.
const QString CarbonsNs = QStringLiteral("urn:xmpp:carbons:2");
const QString ForwardNs = QStringLiteral("urn:xmpp:forward:0");
const QString ServiceDomain = QStringLiteral("service.q");
const QString NoticeDomain = QStringLiteral("relnotice.q");

QString bareOf(const QString& jid)
{
    // "bob@q/pc_win" gives "bob@q"; a JID without a slash comes back unchanged.
    return jid.section(QLatin1Char('/'), 0, 0);
}

// The domain of a parsed JID: senders are told apart by exact comparison, so that an account
// named "sec.x" or a domain "evilservice.q" is not taken for a service.
QString domainOf(const QString& jid)
{
    // The resource is cut off first because it may itself hold an '@': "service.q/a@b" must give
    // "service.q", not "b".
    const QString bare = bareOf(jid);
    const qsizetype at = bare.indexOf(QLatin1Char('@'));
    return at < 0 ? bare : bare.mid(at + 1);
}

QString resourceOf(const QString& jid)
{
    // Only the first slash separates, so a resource with slashes of its own stays whole:
    // "bob@q/a/b" gives "a/b".
    const qsizetype slash = jid.indexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : jid.mid(slash + 1);
}

// A missing element and an empty one both read as an empty string; a caller that must tell them
// apart tests the pointer, as the presence handler does for "show".
QString text(const XMLElementPtr& element)
{
    return element ? element->stringValue() : QString();
}

} // namespace

OperationQueue& XMPPManager::QueueMessageReceive()
{
    // Allocated once and never deleted, so that an operation still running at exit does not meet a
    // destroyed queue.
    static auto* queue = new OperationQueue(1, QStringLiteral("QueueMessageReceive"));
    return *queue;
}

OperationQueue& XMPPManager::QueuePresenceReceive()
{
    // Separate from the message queue, so a backlog of messages does not hold up status changes.
    // In return, nothing orders a presence against a message.
    static auto* queue = new OperationQueue(1, QStringLiteral("QueuePresenceReceive"));
    return *queue;
}

namespace {

// At most this many messages share one burst, so that a flood is stored in steps.
constexpr qsizetype kBurstLimit = 256;

// Shared by the stream's callback, which appends, and the operation that drains; `mutex` guards
// the other three fields.
struct InboundBurst
{
    std::mutex mutex;
    QList<XMLElementPtr> waiting;
    // True from the queuing of an operation until that operation finds `waiting` empty, so at most
    // one drain is pending or running.
    bool scheduled = false;
    std::function<void(bool)> observer;
};

InboundBurst& inboundBurst()
{
    static auto* burst = new InboundBurst;
    return *burst;
}

} // namespace

// The observer hears true before a burst and false after it, from within the draining operation. A
// new observer takes effect with the next burst; an empty function ends the reports.
void XMPPManager::setInboundBurstObserver(std::function<void(bool)> observer)
{
    InboundBurst& burst = inboundBurst();
    std::lock_guard lock(burst.mutex);
    burst.observer = std::move(observer);
}

void XMPPManager::xmppStreamDidReceiveMessage(XMPPStream*, const XMLElementPtr& message)
{
    InboundBurst& burst = inboundBurst();
    {
        std::lock_guard lock(burst.mutex);
        burst.waiting.append(message);
        // The pending operation will find this message in `waiting`, so a second one is not needed
        // and could disturb the order.
        if (burst.scheduled)
            return;
        burst.scheduled = true;
    }
    // Whatever arrived meanwhile is handled by the same operation, as one burst.
    QueueMessageReceive().addOperation([this] {
        InboundBurst& b = inboundBurst();
        for (;;) {
            QList<XMLElementPtr> messages;
            std::function<void(bool)> observer;
            {
                std::lock_guard lock(b.mutex);
                // The emptiness test and the reset share one lock with the append above. A message
                // that comes just before is seen here; one that comes just after finds `scheduled`
                // false and queues a new operation. With the lock split, a message could be left
                // waiting with nobody to take it.
                if (b.waiting.isEmpty()) {
                    b.scheduled = false;
                    return;
                }
                // With 600 messages waiting and none arriving, the bursts hold 256, 256 and 88.
                messages = b.waiting.mid(0, kBurstLimit);
                b.waiting.remove(0, messages.size());
                // Copied so that it can be called without the lock, and so that a burst closes
                // with the same observer that opened it.
                observer = b.observer;
            }
            if (observer)
                observer(true);
            // Runs with the lock released: the stream can go on appending while records are
            // stored.
            for (const XMLElementPtr& m : std::as_const(messages))
                handleReceiveMessage(m);
            if (observer)
                observer(false);
        }
    });
}

void XMPPManager::xmppStreamDidSendMessage(XMPPStream*, const XMLElementPtr& message)
{
    // Leaving through the stream does not settle a send. That happens in acknowledge(), once the
    // server's echo has come back.
    TLOG_INFO(QStringLiteral("success to send msg: %1 to :%2")
                  .arg(message->attribute(QStringLiteral("id")),
                       message->attribute(QStringLiteral("to"))));
}

void XMPPManager::xmppStreamDidFailToSendMessage(XMPPStream*, const XMLElementPtr& message,
                                                 const Error&)
{
    // Its pending send fails by its time-out.
    TLOG_INFO(QStringLiteral("failed to send msg: %1 to :%2")
                  .arg(message->attribute(QStringLiteral("id")),
                       message->attribute(QStringLiteral("to"))));
}

namespace {

enum class Branch { OneToOne, Group, Helper, Service, Notice, Error, Ignored };

// Works on the inner message of a carbon copy, so the addresses are those of the original. A
// "chat" without a body matches nothing further down and is ignored.
Branch classify(const XMLElementPtr& message)
{
    const QString type = message->attribute(QStringLiteral("type"));
    if (type == QLatin1String("chat") && message->elementForName(QStringLiteral("body")))
        return Branch::OneToOne;
    // Only the group service speaks for a group: a "groupchat" from anywhere else could name
    // any member, this account included, as its sender.
    if (type == QLatin1String("groupchat"))
        return AppMessage::isGroupServiceJid(message->attribute(QStringLiteral("from")))
                   ? Branch::Group
                   : Branch::Ignored;
    if (type == QLatin1String("headline")) {
        // Both ends are tested because an own message to a helper, seen as an echo or a carbon
        // copy, carries the helper in "to". The helper test comes before the service test and wins
        // if both apply.
        if (LittleHelperAddress::isHelper(message->attribute(QStringLiteral("from"))) ||
            LittleHelperAddress::isHelper(message->attribute(QStringLiteral("to"))))
            return Branch::Helper;
        const QString from = domainOf(message->attribute(QStringLiteral("from")));
        const QString to = domainOf(message->attribute(QStringLiteral("to")));
        if (from == ServiceDomain || to == ServiceDomain)
            return Branch::Service;
        // Here only the sender counts; being addressed to the notice domain does not make a
        // headline a notice.
        if (from == NoticeDomain)
            return Branch::Notice;
        return Branch::Ignored;
    }
    if (type == QLatin1String("error"))
        return Branch::Error;
    return Branch::Ignored;
}

// Finishes the send waiting under the record's uuid with the record, on the pool's queue. When no
// send waits any more (it timed out, or a failed reconnection gave up on it), the message got
// through all the same: `unclaimed` gets the stored row the copy has just marked sent, so that
// what shows the message learns it. The copy itself is addressed to this account, not the peer.
void acknowledge(XMPPManager* manager, const AppMessagePtr& record,
                 XMPPManager::MessageSubject* unclaimed)
{
    // The pool is used on the main queue here, as it is when a failed reconnection fails all its
    // requests.
    DispatchQueue::main().async([manager, record, unclaimed] {
        const XmppRequestPtr request = manager->requestPool().take(record->msgUuid);
        if (request) {
            // Attached before the request finishes, so that its handler can already find the
            // record.
            request->additionalData = record;
            request->requestFinished();
        } else if (unclaimed) {
            if (const AppMessagePtr stored = DBserver::sharedInstance().getStoredMsg(record))
                unclaimed->sendNext(stored);
        }
    });
}

} // namespace

// Publishes own messages on the subjects that also carry copies from other terminals. The order of
// tests matches classify(): group by message type, then helper, then service domain, and
// one-to-one for what is left.
void XMPPManager::publishSettledCopies(const QList<std::shared_ptr<AppMessage>>& stored)
{
    for (const AppMessagePtr& message : stored) {
        if (!message)
            continue;
        // An own message: the peer is its recipient.
        const QString peer = message->toUser;
        if (message->msgType == QLatin1String("groupchat"))
            groupPcSyncMsgSingal().sendNext(message);
        else if (LittleHelperAddress::isHelper(peer))
            p2pPcSyncHelperMsgSingal().sendNext(message);
        else if (domainOf(peer) == ServiceDomain)
            servicePcSyncMsgSingal().sendNext(message);
        else
            p2pPcSyncMsgSingal().sendNext(message);
    }
}

// Called for one stanza at a time by the draining operation. Three findings choose the route:
// whether it is a carbon copy, which branch it falls in, and whether it came from this very
// connection.
void XMPPManager::handleReceiveMessage(const XMLElementPtr& stanza)
{
    TLOG_INFO(QStringLiteral("message = %1").arg(StanzaRedactor::format(stanza)));
    XMLElementPtr message = stanza;
    // The full JID recognises this connection's own echoes, the bare one the account that may send
    // carbon copies.
    const QString ownFullJid = myJID();
    const QString ownBareJid = bareOf(ownFullJid);

    bool carbon = false;
    const XMLElementPtr sent = stanza->elementForName(QStringLiteral("sent"), CarbonsNs);
    const XMLElementPtr forwarded =
        sent ? sent->elementForName(QStringLiteral("forwarded"), ForwardNs) : nullptr;
    // The sender must be the bare JID itself, without a resource. An empty own JID is refused as
    // well, since a stanza without a sender could otherwise compare equal to it.
    if (forwarded) {
        // Only the account itself may report what its other terminals sent.
        if (ownBareJid.isEmpty() || stanza->attribute(QStringLiteral("from")) != ownBareJid) {
            TLOG_WARN(QStringLiteral("carbon copy from %1 dropped")
                          .arg(stanza->attribute(QStringLiteral("from"))));
            return;
        }
        // From here on `message` is the inner one, so classification and record see the original
        // sender and recipient.
        message = forwarded->elementForName(QStringLiteral("message"));
        if (!message)
            return;
        carbon = true;
    }

    const Branch branch = classify(message);
    if (branch == Branch::Ignored)
        return;
    if (branch == Branch::Error) {
        // Subscribers get the code alone, or an empty string when the stanza has no error element.
        // The waiting send is not touched here.
        errorMsgSingal().sendNext(message->elementForName(QStringLiteral("error"))
                                      ? message->elementForName(QStringLiteral("error"))
                                            ->attribute(QStringLiteral("code"))
                                      : QString());
        return;
    }
    DBserver& store = DBserver::sharedInstance();
    if (branch == Branch::Notice) {
        QStringList recipients;
        const NBNotifyMsgPtr notice = NBNotifyMsg::notifyMsgWithXmppMsg(message, &recipients);
        if (!notice)
            return;
        store.insertRNotification(notice);
        // A notice this account sent: its recipients are stored with it and the waiting send is
        // finished, but it is not announced as new.
        if (notice->noticeType == NBNotifyMsg::Sent) {
            QList<AppUserPtr> members;
            for (const QString& account : std::as_const(recipients)) {
                auto member = std::make_shared<AppUser>();
                // Recipients come as plain accounts, so "bob" is stored as "bob@q".
                member->Jid = account + QStringLiteral("@q");
                members << member;
            }
            store.insertUserStatusWithNoticeId(notice->noticeId, members);
            // Without a subject, a notice whose send no longer waits ends here silently.
            acknowledge(this, notice, nullptr);
            return;
        }
        notifyMsgSingal().sendNext(notice);
        postNotifacation(QStringLiteral("RecieveXMPPNewMsg"), QVariant::fromValue(notice));
        return;
    }

    const AppMessagePtr record = AppMessage::appMessageWithXmppMsg(message);
    if (!record)
        return;
    // The resource counts: for a client bound as "me@q/mac", a message from "me@q/mac" is an echo
    // and one from "me@q/phone" is not. Without a bound JID nothing is an echo.
    const bool echo =
        !ownFullJid.isEmpty() && message->attribute(QStringLiteral("from")) == ownFullJid;
    // True means the record has been published here, so the caller publishes it only on false. A
    // file already in the store also gives false: it goes out as a plain record and is not offered
    // a second time.
    const auto fileOffer = [&](MessageSubject& subject, bool group) {
        if (record->contentType != AppMessage::File || store.isMessageInDBServer(record))
            return false;
        // The file fields are read again before the record is published: the store writes it
        // later, from another queue, and must see its final fields. The body text carries the
        // file's fields, not its kind.
        if (auto* file = dynamic_cast<NBBodyMsg*>(record.get())) {
            if (const XMLElementPtr body = message->elementForName(QStringLiteral("body")))
                file->ConfigWithBodyStr(body->stringValue());
            record->contentType = AppMessage::File;
        }
        record->msgShowArea = 1;
        subject.sendNext(record);
        // The file areas and the open conversation belong to the main thread.
        if (auto offer = std::dynamic_pointer_cast<NBChatFileMsg>(record)) {
            // The task holds its own reference to the offer, which may outlive this call.
            DispatchQueue::main().async([offer, group] {
                NRFileManager& files = NRFileManager::shareInstance();
                group ? files.addOffLineFileToGroupChat(offer)
                      : files.addOffLineFileToSingleChat(offer);
                const NBSessionItemPtr open = NBSessionMgr::defaultMgr().currentSessionItem();
                // Either end may name the open conversation, so both are compared; with another
                // one open, no refresh is posted.
                if (open && (open->jId == offer->fromUser || open->jId == offer->toUser))
                    NotificationCenter::defaultCenter().post(
                        group ? QStringLiteral("RefreshGroupMessage")
                              : QStringLiteral("RefreshChatMessage"));
            });
        }
        return true;
    };

    switch (branch) {
    case Branch::OneToOne:
        if (echo) {
            // The row is updated before acknowledge() is called, because that may read the row
            // back and publish it.
            store.updateMessageID(record);
            acknowledge(this, record, &p2pMsgSingal());
        } else if (carbon) {
            // A file in a carbon copy is published like any other record and not added to the
            // offline files.
            p2pPcSyncMsgSingal().sendNext(record);
        } else if (!fileOffer(p2pMsgSingal(), false)) {
            p2pMsgSingal().sendNext(record);
        }
        return;
    case Branch::Group: {
        // The stanza comes from the group service, so its "from" cannot show whose message it is;
        // the member in `subUser` is compared with the own account instead.
        const AppUserPtr me = AppCenter::sharedInstance().appUser();
        if (me && !me->account.isEmpty() && record->subUser == me->account) {
            // A stored row means this client sent it; none means another terminal did.
            if (store.updateMessageID(record))
                acknowledge(this, record, &groupPcSyncMsgSingal());
            else
                groupPcSyncMsgSingal().sendNext(record);
        } else if (!fileOffer(groupMsgSingal(), true)) {
            groupMsgSingal().sendNext(record);
        }
        return;
    }
    case Branch::Helper:
    case Branch::Service: {
        const bool helper = branch == Branch::Helper;
        if (echo) {
            if (helper)
                store.updateHelperMsgID(record);
            else
                store.updateMessageID(record);
            // With no send waiting, the stored row goes to the same subject that a copy from
            // another terminal would use.
            acknowledge(this, record,
                        helper ? &p2pPcSyncHelperMsgSingal() : &servicePcSyncMsgSingal());
        } else if (carbon) {
            (helper ? p2pPcSyncHelperMsgSingal() : servicePcSyncMsgSingal()).sendNext(record);
        } else {
            (helper ? p2pHelperMsgSingal() : serviceMsgSingal()).sendNext(record);
        }
        return;
    }
    // Notices, errors and ignored stanzas have returned before the switch.
    default:
        return;
    }
}

void XMPPManager::xmppStreamDidReceivePresence(XMPPStream*, const XMLElementPtr& presence)
{
    // While a group is being quit, presences are dropped, not postponed.
    if (AppCenter::sharedInstance().isQuitingGroup())
        return;
    const QString from = presence->attribute(QStringLiteral("from"));
    TLOG_INFO(QStringLiteral("%1: %2 - %3")
                  .arg(from, presence->attribute(QStringLiteral("type")),
                       text(presence->elementForName(QStringLiteral("show")))));
    TLOG_INFO(QStringLiteral("presence = %1").arg(StanzaRedactor::format(presence)));
    QueuePresenceReceive().addOperation([this, presence, from] {
        const QString jid = bareOf(from);
        const QString resource = resourceOf(from);
        const bool desktop =
            resource == QLatin1String("pc_win") || resource == QLatin1String("mac");
        // Desktop and other terminals are kept in separate slots, so one can go offline without
        // overwriting the other: "bob@q/mac" fills slot 2, "bob@q/phone" slot 1.
        const qint64 slot = desktop ? 2 : 1;
        QString online = QStringLiteral("1");
        QString status;
        // Tested first, so that offline wins over whatever the resource or "show" says.
        if (presence->attribute(QStringLiteral("type")) == QLatin1String("unavailable")) {
            online = QStringLiteral("0");
            status = QStringLiteral("离线");
        } else if (!desktop) {
            // Outside the desktop the resource name itself serves as the status text, and "show"
            // is not read.
            status = resource;
        } else {
            const XMLElementPtr show = presence->elementForName(QStringLiteral("show"));
            // A value not matched below is kept as it came; a missing "show" means online.
            status = text(show);
            if (!show || status == QLatin1String("chat"))
                status = QStringLiteral("在线");
            else if (status == QLatin1String("xa") || status == QLatin1String("away"))
                status = QStringLiteral("离开");
            else if (status == QLatin1String("dnd"))
                status = QStringLiteral("忙碌");
        }
        // Set before the notifications, so that listeners that look up the status find the new
        // one.
        AppCenter::sharedInstance().setStatusWithJid(jid, slot, online, status);
        postNotifacation(QStringLiteral("Notification_isPcOrMacOnLine"),
                         QVariant::fromValue(presence));
        postNotifacation(QStringLiteral("Notification_tableRefreshStatusRow"), jid);
    });
}
