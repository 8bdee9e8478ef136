/*
 * Sorts incoming iq stanzas and turns server pushes into calls on the push handler. Results and
 * errors go to the requests that wait for them, pings are answered directly, and what remains must
 * come from a service of the server before it is looked at. Gets and sets are then told apart by
 * the namespace of their payload, with conference, notify, publish and session pushes handled by
 * methods of their own. The returned bool says whether a get or set was taken; results and errors
 * give false.
 */
#include "Base/Tools/Connection/StanzaRedactor.h"
#include "Base/Tools/Connection/XMPPManager+Private.h"
#include "Base/Tools/Requests/ReplyReaders.h"
#include "Base/Tools/Requests/RequestText.h"
#include "Base/Tools/Requests/TablePayload.h"
#include "Base/Tools/SyncTags.h"
#include "Platform/XMLElement.h"

namespace {

// A null element and a missing child both give the empty string, so callers can compare without
// null checks but can not tell an absent child from an empty one.
QString childText(const XMLElementPtr& element, const QString& name)
{
    const XMLElementPtr child = element ? element->elementForName(name) : XMLElementPtr();
    return child ? child->stringValue() : QString();
}

QString lastPathPart(const QString& jid)
{
    return jid.section(QLatin1Char('/'), -1);
}

} // namespace

// Null brings back the default handler. The pointer is used by later pushes, so the object must
// stay alive until another one is set.
void XMPPManager::setPushHandler(IQPushHandler* handler)
{
    d->pushHandler = handler;
}

IQPushHandler& XMPPManager::pushHandler() const
{
    return d->pushHandler ? *d->pushHandler : IQPushHandler::defaultHandler();
}

QVariantMap XMPPManager::getDicFromNSXMLElement(const XMLElementPtr& element)
{
    return TablePayload::firstRow(element);
}

bool XMPPManager::ifSendFromOurOwnSide(const XMLElementPtr& payload) const
{
    const AppCenter& center = AppCenter::sharedInstance();
    const AppUserPtr user = center.appUser();
    const QString own = user ? center.userJID(user->account, true) : QString();
    // The test for an empty own address matters: with nobody logged in, a push without an operator
    // would otherwise compare empty with empty and be dropped as our own.
    const bool mine = !own.isEmpty() && childText(payload, QStringLiteral("operator")) == own;
    TLOG_INFO(mine ? QStringLiteral("是自己的请求回送通知，不处理")
                   : QStringLiteral("不是自己的请求回送通知，处理"));
    return mine;
}

bool XMPPManager::ifSendFromSYSSide(const XMLElementPtr& payload) const
{
    const QString sys = AppCenter::sharedInstance().userJID(QStringLiteral("sys"), false);
    const bool fromSys = childText(payload, QStringLiteral("operator")) == sys;
    TLOG_INFO(fromSys ? QStringLiteral("是系统的多余通知，不处理")
                      : QStringLiteral("不是系统的多余通知通知，处理"));
    return fromSys;
}

// Goes by the resource in the sender's address, where ifSendFromOurOwnSide goes by the operator
// named in the payload. A null element counts as not ours.
bool XMPPManager::ifSendFromOurOwnSideByGroup(const XMLElementPtr& element) const
{
    const bool mine = element && lastPathPart(element->attribute(QStringLiteral("from"))) ==
                                     AppCenter::sharedInstance().resource();
    TLOG_INFO(mine ? QStringLiteral("是自己的请求回送通知，不处理")
                   : QStringLiteral("不是自己的请求回送通知，处理"));
    return mine;
}

// Needs a payload that is not null. Each item becomes a member that carries the room's address,
// the account part of its jid and its affiliation. The result is true even if there was nothing to
// store.
bool XMPPManager::ifCustomGruopRefreshData(const XMLElementPtr& payload)
{
    const QString room = childText(payload, QStringLiteral("roomjid"));
    QList<AppUserPtr> members;
    for (const XMLElementPtr& item : payload->elementsForName(QStringLiteral("item"))) {
        auto member = std::make_shared<AppUser>();
        member->groupJid = room;
        member->profileId = AppCenter::getAccountFromJID(item->attribute(QStringLiteral("jid")));
        member->affiliation = item->attribute(QStringLiteral("affiliation"));
        members.append(member);
    }
    // A push without items must not reach the handler as an empty member list.
    if (!members.isEmpty())
        pushHandler().storeGroupMembers(room, members);
    return true;
}

// Pushes come from the server itself: no sender, the bare service domain, or one of its services
// ("conference.q"). A user's address can not make this client act.
bool XMPPManager::isServiceSender(const QString& from) const
{
    if (from.isEmpty())
        return true;
    const QString domain = AppCenter::sharedInstance().domain();
    if (from.compare(domain, Qt::CaseInsensitive) == 0)
        return true;
    // With the domain "q" the suffix is ".q": "conference.q" leaves "conference" and passes, while
    // "bob@q" does not end with the suffix and is refused.
    const QString suffix = QLatin1Char('.') + domain;
    if (!from.endsWith(suffix, Qt::CaseInsensitive))
        return false;
    const QString service = from.left(from.size() - suffix.size());
    // The rest must be one plain label. "a.b.q" fails on the dot, and "bob@q/x.q", a user whose
    // resource imitates the ending, fails on the at sign and the slash.
    return !service.isEmpty() && !service.contains(QLatin1Char('.')) &&
           !service.contains(QLatin1Char('@')) && !service.contains(QLatin1Char('/'));
}

bool XMPPManager::xmppStreamDidReceiveIQ(XMPPStream* sender, const XMLElementPtr& iq)
{
    TLOG_INFO(QStringLiteral("收到iq:%1").arg(StanzaRedactor::format(iq)));
    const QString type = iq->attribute(QStringLiteral("type"));
    if (iq->attribute(QStringLiteral("id")).isEmpty()) {
        // Nothing can be matched or answered without an id.
        TLOG_WARN(QStringLiteral("iq without id ignored"));
        return type == QLatin1String("get") || type == QLatin1String("set");
    }
    // The phone book upload is offered results and errors first. An answer it claims must not go
    // on to the general matching below.
    if ((type == QLatin1String("result") || type == QLatin1String("error")) &&
        phoneBookUploadAnswered(iq))
        return false;
    if (type == QLatin1String("result")) {
        requestFinished(iq);
        return false;
    }
    if (type == QLatin1String("error")) {
        // A standard "cancel" condition is as definite as the platform's own error form.
        requestFailed(iq);
        return false;
    }
    const XMLElementPtr payload = ReplyReaders::payload(iq);
    if (!payload)
        return false;
    // Stands ahead of the sender check, so a ping is answered whoever sent it.
    if (type == QLatin1String("get") && payload->name() == QLatin1String("ping") &&
        payload->xmlns() == QLatin1String("urn:xmpp:ping")) {
        // Answered on the stream that asked.
        sender->sendElement(XMPPAutoPing::pongFor(iq));
        return true;
    }
    const QString from = iq->attribute(QStringLiteral("from"));
    // Results and errors have left by now, so this check holds for pushes only; an answer to one
    // of our requests is not refused here.
    if (!isServiceSender(from)) {
        TLOG_WARN(QStringLiteral("push from %1 refused: not a service of the server").arg(from));
        return false;
    }
    if (type == QLatin1String("get"))
        return dispatchGet(sender, iq, payload);
    if (type == QLatin1String("set"))
        return dispatchSet(iq, payload);
    return false;
}

// Any contact.vane get counts as taken, but only the dataid tested below starts a negotiation.
bool XMPPManager::dispatchGet(XMPPStream*, const XMLElementPtr&, const XMLElementPtr& payload)
{
    if (payload->xmlns() != QLatin1String("contact.vane"))
        return false;
    if (payload->attribute(QStringLiteral("dataid")) == QLatin1String("0001"))
        negotiatePhoneBook(payload);
    return true;
}

void XMPPManager::negotiatePhoneBook(const XMLElementPtr& payload)
{
    const QString serverAnchor = childText(payload, QStringLiteral("lastAnchor"));
    const AppUserPtr user = AppCenter::sharedInstance().appUser();
    const QString stored = user ? user->PhoneBookLastAnchor : QString();
    IQPushHandler& handler = pushHandler();
    const QString local = handler.phoneNextAnchor();
    // Compares the server's anchor with the stored one and the local next one. Server 5, stored 5,
    // local 7 uploads the part with anchor 7; server 4, stored 5 uploads everything; three times 5
    // uploads nothing. Without a user the stored anchor is empty, so this branch is taken whatever
    // the server sends.
    if (serverAnchor.isEmpty() || serverAnchor != stored) {
        // A full upload needs a local anchor to be filed under, so without one nothing is sent.
        if (!local.isEmpty())
            handler.uploadPhoneBook(QStringLiteral("fullScale"), local);
    } else if (serverAnchor != local) {
        handler.uploadPhoneBook(QStringLiteral("partScale"), local);
    }
}

// Branches on the payload's namespace; true means the push was taken, even where nothing had to be
// done, as with roster pushes. The sender has passed isServiceSender, which admits any service, so
// branches meant for one service compare the address again.
bool XMPPManager::dispatchSet(const XMLElementPtr& iq, const XMLElementPtr& payload)
{
    const QString ns = payload->xmlns();
    const QString from = iq->attribute(QStringLiteral("from"));
    const QString domain = AppCenter::sharedInstance().domain();
    IQPushHandler& handler = pushHandler();
    if (ns == QLatin1String("jabber:iq:roster"))
        return true;
    if (ns == QLatin1String("publish.vane")) {
        dispatchPublish(payload);
        return true;
    }
    if (ns == QLatin1String("session.vane")) {
        // For the domain "q" only "session.q" will do; the same push from "conference.q" gives
        // false.
        const bool fromSession =
            from.compare(QStringLiteral("session.") + domain, Qt::CaseInsensitive) == 0;
        if (!fromSession || payload->attribute(QStringLiteral("dataid")) != QLatin1String("0004"))
            return false;
        dispatchSessionList(payload);
        return true;
    }
    if (ns == QLatin1String("contact.vane")) {
        if (payload->attribute(QStringLiteral("dataid")) == QLatin1String("0003") &&
            payload->attribute(QStringLiteral("action")) == QLatin1String("negotiate"))
            handler.getFriendList();
        return true;
    }
    if (ns == QLatin1String("conference.vane"))
        return dispatchConference(payload);
    if (ns == QLatin1String("jabber:iq:register")) {
        const XMLElementPtr form =
            payload->children().isEmpty() ? nullptr : payload->children().first();
        // The size is tested before first() is called, because first() must not be used on an
        // empty list.
        if (!form || form->children().size() < 2 ||
            form->children().first()->stringValue() !=
                QLatin1String("jabber:iq:register:changepassword"))
            return false;
        handler.passwordChanged();
        return true;
    }
    if (payload->name() == QLatin1String("notify") && ns == QLatin1String("jabber:iq:group"))
        return dispatchNotify(iq, payload);
    if (ns == QLatin1String("upgrade.vane")) {
        handler.checkUpdateInfo();
        // Carries the id of the push so that the server can match the answer. Both values end up
        // inside attributes and are escaped for that. They go into one arg call, which replaces
        // both marks in a single pass, so a "%2" within the domain stays as it is.
        const QString answer = QStringLiteral("<iq type='result' to='upgrade.%1' id='%2'><upgrade "
                                              "xmlns='upgrade.vane' oper='pushUpgradeInfo'/></iq>")
                                   .arg(RequestText::escape(domain),
                                        RequestText::escape(iq->attribute(QStringLiteral("id"))));
        sendIQRequestWithData(answer, std::any(), nullptr);
        return true;
    }
    if (ns == QLatin1String("command.vane")) {
        // Commands recall messages and upload logs: only the command service may ask.
        if (from.compare(QStringLiteral("command.") + domain, Qt::CaseInsensitive) != 0) {
            TLOG_WARN(QStringLiteral("command push from %1 refused").arg(from));
            return false;
        }
        if (payload->attribute(QStringLiteral("action")) != QLatin1String("notify"))
            return false;
        handler.syncCommand();
        return true;
    }
    return false;
}

void XMPPManager::dispatchPublish(const XMLElementPtr& payload)
{
    const QString own = AppCenter::sharedInstance().resource();
    // One push may carry several items. An echo from this device's own resource, or an action
    // other than 1, skips that item only and the rest are still read.
    for (const XMLElementPtr& item : payload->children()) {
        if (lastPathPart(item->attribute(QStringLiteral("from"))) == own)
            continue;
        if (childText(item, QStringLiteral("action")) != QLatin1String("1"))
            continue;
        QString jid = childText(item, QStringLiteral("jid"));
        // Addresses that begin with relnotice are brought to a single form: with the domain "q",
        // "relnotice.abc" becomes "relnotice.q", so such notices share one session.
        if (jid.startsWith(QLatin1String("relnotice")))
            jid = QStringLiteral("relnotice.") + AppCenter::sharedInstance().domain();
        d->sessionRegister.sendNext(jid);
        AppCenter::sharedInstance().refreshVaneTableAndBage();
    }
}

void XMPPManager::dispatchSessionList(const XMLElementPtr& payload)
{
    DBserver& store = DBserver::sharedInstance();
    // Taken before the rows are read and deleted, as it has to describe the state from before this
    // push; SyncTags::move gets it together with the new anchor.
    const DBserver::WriteMark mark = store.writeMark();
    const QList<QVariantMap> rows =
        TablePayload::rows(payload->elementForName(QStringLiteral("item")));
    // Stays true for a push without removals, so the anchor moves in that case too. In the loop
    // the deletion is called before the flag is tested: if the second of three removals fails, the
    // third is still carried out.
    bool removalsStored = true;
    for (const QVariantMap& row : rows) {
        bool ok = false;
        if (row.value(QStringLiteral("flag")).toString().trimmed().toInt(&ok) == -1 && ok) {
            const QString jid = row.value(QStringLiteral("jid")).toString();
            // The stored row goes before the anchor moves past its removal; the list entry
            // follows on the main queue.
            removalsStored = store.deleteChatUser(jid) && removalsStored;
            pushHandler().deleteSessionWithId(jid);
        }
    }
    // A single failed deletion keeps the old anchor, so the removal is not counted as received
    // while its row is still stored.
    if (removalsStored)
        SyncTags::move(&AppUser::SessionLastAnchor,
                       childText(payload, QStringLiteral("lastAnchor")), mark);
}

bool XMPPManager::dispatchConference(const XMLElementPtr& payload)
{
    const QString action = payload->attribute(QStringLiteral("action"));
    const QString room = childText(payload, QStringLiteral("roomjid"));
    IQPushHandler& handler = pushHandler();
    // Tested before the check for our own operator, so a room we destroyed ourselves is also
    // removed here.
    if (action == QLatin1String("destroy")) {
        handler.deleteGroup(room);
        return true;
    }
    // An unknown action has to give false, so it is sorted out before the own-operator check,
    // which answers true.
    const bool known = action == QLatin1String("create") || action == QLatin1String("memmanage") ||
                       action == QLatin1String("setadmin") ||
                       action == QLatin1String("transferowner") ||
                       action == QLatin1String("config") || action == QLatin1String("memconfig");
    if (!known)
        return false;
    if (ifSendFromOurOwnSide(payload))
        return true;
    if (action == QLatin1String("create")) {
        handler.updateMyGroupsInfo([](bool) {});
    } else if (action == QLatin1String("memmanage")) {
        // A memmanage push from the sys account is taken without a refresh. Others pull the groups
        // again, and the table is told to reload once that pull reports back.
        if (!ifSendFromSYSSide(payload)) {
            handler.updateMyGroupsInfo([](bool) {
                NotificationCenter::defaultCenter().post(QStringLiteral("ReloadGroupTable"));
            });
        }
    } else if (action == QLatin1String("setadmin") || action == QLatin1String("transferowner")) {
        ifCustomGruopRefreshData(payload);
    } else if (action == QLatin1String("config")) {
        // Kept as an ordered list of name and value pairs, so repeated names survive. No child is
        // filtered out, which means that roomjid is among them as well.
        QList<QPair<QString, QString>> settings;
        for (const XMLElementPtr& child : payload->children())
            settings.append({child->name(), child->stringValue()});
        handler.changeGroupConfig(room, settings);
    } else {
        // Only memconfig is left at this point. An action added to the known ones above needs a
        // branch of its own, or it would be read as notice switches. A notice of "1" gives true;
        // "0" and text that is no number give false.
        QList<bool> notices;
        for (const XMLElementPtr& child : payload->elementsForName(QStringLiteral("notice")))
            notices.append(child->stringValue().trimmed().toInt() != 0);
        handler.changeGroupNotice(room, notices);
    }
    return true;
}

bool XMPPManager::dispatchNotify(const XMLElementPtr& iq, const XMLElementPtr& payload)
{
    const AppUserPtr user = AppCenter::sharedInstance().appUser();
    const QString ownProfile = user ? user->profileId : QString();
    const QString oper = payload->attribute(QStringLiteral("oper"));
    IQPushHandler& handler = pushHandler();
    const XMLElementPtr item = payload->elementForName(QStringLiteral("item"));
    // Evaluated only after item and ownProfile have been tested, so the row is not read without
    // need. The test for an empty ownProfile keeps a push that lacks a profile-id from matching a
    // user who has none.
    const auto itemProfile = [&item] {
        return getDicFromNSXMLElement(item).value(QStringLiteral("profile-id")).toString();
    };
    if (payload->attribute(QStringLiteral("ser")) == QLatin1String("bind-mobile") && item &&
        !ownProfile.isEmpty() && itemProfile() == ownProfile) {
        handler.boundMobileChanged();
        return true;
    }
    if (oper == QLatin1String("modify-member-all") && item && !ownProfile.isEmpty() &&
        itemProfile() == ownProfile) {
        handler.ownMemberDataChanged();
        return true;
    }
    if (oper == QLatin1String("notifyContentUpdate")) {
        handler.serviceContentUpdated(
            childText(payload, QStringLiteral("serviceID")),
            childText(payload, QStringLiteral("updateStatus")).trimmed().toInt() != 0);
        return true;
    }
    if (oper == QLatin1String("notifyServiceChange")) {
        // The handler gets the whole iq here, not just the payload.
        handler.serviceListChanged(iq);
        return true;
    }
    // What is left is an account action, whose code sits on the item, so a push without an item is
    // not taken.
    if (!item)
        return false;
    // A missing or unreadable action-code arrives at the handler as 0.
    handler.accountAction(item->attribute(QStringLiteral("action-code")).trimmed().toLongLong());
    return true;
}
