/*
 * Takes incoming chat messages from XMPPManager's subjects, stores them in the database and then
 * republishes them on the agent's own subjects. Messages from unknown people or groups' unknown
 * members are published only after their profiles have been requested. During a burst, one-to-one
 * messages are collected and stored together, and handlers that store other kinds flush that
 * collection first to keep the arrival order. Outgoing messages take a separate path through
 * sendMessage().
 */
#include "Base/Tools/Connection/NBUserAgent.h"

#include "Base/Model/AppGroup.h"
#include "Base/Model/AppMessage.h"
#include "Base/Model/AppUser.h"
#include "Base/Model/NBMessageMixMsg.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/LittleHelperAddress.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Platform/DispatchQueue.h"

#include <QtCore/QHash>

namespace {

// "alice@host/phone" gives "alice"; an address without "@" gives an empty string.
QString accountOf(const QString& jid)
{
    const QString bare = jid.section(QLatin1Char('/'), 0, 0);
    const qsizetype at = bare.indexOf(QLatin1Char('@'));
    return at < 0 ? QString() : bare.left(at);
}

bool isSignedInUser(const QString& jid)
{
    const AppUserPtr me = AppCenter::sharedInstance().appUser();
    if (!me)
        return false;
    const QString bare = jid.section(QLatin1Char('/'), 0, 0);
    // The emptiness tests matter: accountOf() returns an empty string for an address without "@",
    // which would otherwise match an empty account.
    return (!me->Jid.isEmpty() && bare == me->Jid) ||
           (!me->account.isEmpty() && accountOf(bare) == me->account);
}

// Publishes once the profiles are asked for, whatever the answer: a message that stays
// unannounced would not reach the conversation list until the next reload.
void publishAfterProfiles(const QStringList& accounts, const AppMessagePtr& message,
                          NBUserAgent::MessageSubject& subject)
{
    XMPPManager::sharedInstance().getUserProfile(
        accounts, [message, &subject](bool) { subject.sendNext(message); });
}

// Set on the receive queue's thread while it handles a burst of messages.
thread_local bool t_inBurst = false;

} // namespace

NBUserAgent& NBUserAgent::sharedInstance()
{
    static NBUserAgent* instance = new NBUserAgent;
    return *instance;
}

NBUserAgent::NBUserAgent()
{
    linkSignal();
}

NBUserAgent::MessageSubject& NBUserAgent::p2pPcSyncChatHelperMsgSingal()
{
    return XMPPManager::sharedInstance().p2pPcSyncHelperMsgSingal();
}

NBUserAgent::MessageSubject& NBUserAgent::notifyMsgSingal()
{
    return XMPPManager::sharedInstance().notifyMsgSingal();
}

NBUserAgent::TextSubject& NBUserAgent::sessionRegisterSingal()
{
    return XMPPManager::sharedInstance().sessionRegisterSingal();
}

void NBUserAgent::linkSignal()
{
    // The agent subscribes first, so it stores a message before later subscribers see it. The
    // instance lives until the process ends.
    XMPPManager& manager = XMPPManager::sharedInstance();
    manager.setInboundBurstObserver([this](bool begins) { burst(begins); });
    manager.errorMsgSingal().subscribe([this](const QString& code) { onRecieveErrorMsg(code); });
    manager.p2pMsgSingal().subscribe([this](const AppMessagePtr& m) { onRecieveP2PMsg(m); });
    // The order counts: the addresses are corrected first, so both the stored row and the
    // republished message carry them.
    manager.p2pHelperMsgSingal().subscribe([this](const AppMessagePtr& m) {
        normaliseHelperMsg(*m);
        onRecieveP2PHelperMsg(m);
        m_p2pChatHelper.sendNext(m);
    });
    // These copies are stored but not republished here, since p2pPcSyncChatHelperMsgSingal() hands
    // out the manager's own subject.
    manager.p2pPcSyncHelperMsgSingal().subscribe(
        [this](const AppMessagePtr& m) { onRecieveP2PHelperMsg(m); });
    manager.p2pPcSyncMsgSingal().subscribe(
        [this](const AppMessagePtr& m) { onRecieveP2PPCSyncMsg(m); });
    manager.groupMsgSingal().subscribe([this](const AppMessagePtr& m) { onRecieveGroupMsg(m); });
    manager.groupPcSyncMsgSingal().subscribe(
        [this](const AppMessagePtr& m) { onRecieveGroupPCSyncMsg(m); });
    manager.notifyMsgSingal().subscribe([this](const AppMessagePtr& m) { onRecieveNotifyMsg(m); });
    manager.serviceMsgSingal().subscribe(
        [this](const AppMessagePtr& m) { onRecieveServiceMsg(m); });
    manager.servicePcSyncMsgSingal().subscribe(
        [this](const AppMessagePtr& m) { onRecieveServicePCSyncMsg(m); });
}

// A message addressed to the helper keeps its sender; any other is made to come from the helper.
void NBUserAgent::normaliseHelperMsg(AppMessage& message)
{
    if (LittleHelperAddress::isHelper(message.toUser))
        return;
    message.fromUser = LittleHelperAddress::jid();
    message.subUser = message.fromUser;
}

void NBUserAgent::onP2P(const AppMessagePtr& message, MessageSubject& republish)
{
    // The peer is the other side of the chat: the receiver for a message this user sent, otherwise
    // the sender.
    const QString peer =
        accountOf(isSignedInUser(message->fromUser) ? message->toUser : message->fromUser);
    // Within a burst nothing is stored or published yet; storeWaiting() does both later for the
    // whole collection.
    if (t_inBurst) {
        m_waiting.append({message, &republish, peer});
        return;
    }
    DBserver& store = DBserver::sharedInstance();
    // Without a peer account there is no profile to ask for, so the message counts as known and is
    // published directly.
    const bool known = peer.isEmpty() || store.loadUserInfo(peer);
    store.insertChatMsg(message);
    if (known)
        republish.sendNext(message);
    else
        publishAfterProfiles({peer}, message, republish);
}

void NBUserAgent::burst(bool begins)
{
    // Flushing must come before the flag is cleared, because storeWaiting() does nothing outside a
    // burst.
    if (!begins)
        storeWaiting();
    t_inBurst = begins;
}

void NBUserAgent::storeWaiting()
{
    // The flag is per thread, so a call from any thread not handling a burst returns without
    // touching the list.
    if (!t_inBurst || m_waiting.isEmpty())
        return;
    // The list is emptied before anything is published, so a message that arrives through a
    // subscriber starts a new collection instead of changing the one being walked.
    const QList<Waiting> waiting = std::move(m_waiting);
    m_waiting.clear();
    DBserver& store = DBserver::sharedInstance();
    // Whether a peer is known is read before its messages are stored, once per peer.
    QHash<QString, bool> known;
    QList<AppMessagePtr> messages;
    messages.reserve(waiting.size());
    for (const Waiting& w : waiting) {
        messages.append(w.message);
        if (!w.peer.isEmpty() && !known.contains(w.peer))
            known.insert(w.peer, store.loadUserInfo(w.peer) != nullptr);
    }
    store.insertChatMsgsUseTransaction(messages);
    // Publishing starts only after the whole collection is stored, so a subscriber that reads the
    // database finds all of these messages.
    for (const Waiting& w : waiting) {
        if (w.peer.isEmpty() || known.value(w.peer))
            w.republish->sendNext(w.message);
        else
            publishAfterProfiles({w.peer}, w.message, *w.republish);
    }
}

void NBUserAgent::onRecieveP2PMsg(const AppMessagePtr& message)
{
    onP2P(message, m_p2pChat);
}

void NBUserAgent::onRecieveP2PPCSyncMsg(const AppMessagePtr& message)
{
    onP2P(message, m_p2pPcSyncChat);
}

void NBUserAgent::onRecieveP2PHelperMsg(const AppMessagePtr& message)
{
    storeWaiting();
    DBserver::sharedInstance().insertHelperChatMsg(message);
}

// Handles both live group messages and, with `copy` set, those synchronised from the PC client. It
// stores the message, fills in the sender and mentioned names it can find, and requests the
// remaining profiles before publishing.
void NBUserAgent::onGroup(const AppMessagePtr& message, bool copy, MessageSubject& republish)
{
    storeWaiting();
    DBserver& store = DBserver::sharedInstance();
    // An own message, as stored, names this account as its sender, not the group.
    if (AppMessage::isGroupServiceJid(message->fromUser) && !message->fromUserInfo()) {
        // An unknown group never holds a message back: a placeholder stands in for it.
        auto group = std::make_shared<AppUser>();
        group->Jid = message->fromUser;
        group->infoType = 1;
        group->userType = 0;
        group->nickName = QStringLiteral("讨论组");
        group->profileId = message->fromUser;
        group->account = message->fromUser;
        store.insertUserInfo(group);
        message->setFromUserInfo(group);
    }
    if (copy) {
        // Set before the insert so that the message is stored with the group's organisation id; an
        // unknown group leaves the field as it was.
        if (const AppGroupPtr group = store.loadGroupInfo(message->fromUser))
            message->orgId = group->orgId;
    }
    store.insertChatMsg(message);

    // Copies are looked up in the database, live messages through the cache manager.
    const auto lookUp = [&](const QString& account) {
        return copy ? store.loadUserInfo(account)
                    : NBCacheManager::sharedInstance().getUserInfo(account);
    };
    QStringList unknown;
    if (!message->subUser.isEmpty()) {
        if (const AppUserPtr sender = lookUp(message->subUser))
            message->setSuberUserInfo(sender);
        else
            unknown << message->subUser;
    }
    // Only mixed messages carry mention sections. A known account gets its nickname filled in; an
    // unknown one joins the profile request, once even if it is mentioned twice.
    if (auto* mix = dynamic_cast<NBMessageMixMsg*>(message.get())) {
        for (const NBMixMsgItemPtr& section : mix->msgContentArray()) {
            if (section->type != NBMixMsgItem::Mention)
                continue;
            const QString account = accountOf(section->content);
            if (account.isEmpty())
                continue;
            if (const AppUserPtr user = lookUp(account))
                section->setAlertUserName(user->nickName);
            else if (!unknown.contains(account))
                unknown << account;
        }
    }
    if (unknown.isEmpty())
        republish.sendNext(message);
    else
        publishAfterProfiles(unknown, message, republish);
}

void NBUserAgent::onRecieveGroupMsg(const AppMessagePtr& message)
{
    onGroup(message, false, m_groupChat);
}

void NBUserAgent::onRecieveGroupPCSyncMsg(const AppMessagePtr& message)
{
    onGroup(message, true, m_groupPcSyncChat);
}

void NBUserAgent::onRecieveServiceMsg(const AppMessagePtr& message)
{
    // One-to-one messages that came earlier in the burst are stored and published before this one.
    storeWaiting();
    DBserver::sharedInstance().insertChatMsg(message);
    m_service.sendNext(message);
}

void NBUserAgent::onRecieveServicePCSyncMsg(const AppMessagePtr& message)
{
    storeWaiting();
    DBserver::sharedInstance().insertChatMsg(message);
    m_servicePcSync.sendNext(message);
}

// Nothing is stored for these; listeners receive them from the manager's subject that
// notifyMsgSingal() returns.
void NBUserAgent::onRecieveNotifyMsg(const AppMessagePtr&) {}

void NBUserAgent::onRecieveErrorMsg(const QString&) {}

// A null message, or one that yields no element, is reported as failed at once and nothing is
// sent.
void NBUserAgent::sendMessage(const AppMessagePtr& message, SendHandler block)
{
    const XMLElementPtr element = message ? message->xmppElement() : nullptr;
    if (!element) {
        if (block)
            block(false, nullptr);
        return;
    }
    // Sent only once the server's copy comes back; a write alone proves nothing.
    XMPPManager::sharedInstance().sendElement(
        element, message->msgUuid, [block](bool ok, const std::any& data) {
            if (!block)
                return;
            // The pointer form of any_cast gives null on a type mismatch instead of throwing, so a
            // success without a returned message is reported as (false, null).
            const auto* reply = std::any_cast<AppMessagePtr>(&data);
            block(ok && reply, ok && reply ? *reply : nullptr);
        });
}
