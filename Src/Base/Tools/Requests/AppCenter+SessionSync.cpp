#include "Base/Model/AppMessage.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/HistoryRepairer.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Requests/ReplyReaders.h"
#include "Base/Tools/Requests/RequestText.h"
#include "Base/Tools/Requests/URLCenter.h"
#include "Base/Tools/SyncTags.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Message/Main/Model/NBSessionMgr.h"
#include "Platform/DispatchQueue.h"
#include "Platform/Log.h"
#include "Platform/OperationQueue.h"
#include "Platform/XMLElement.h"

#include <QtCore/QRegularExpression>
#include <algorithm>

namespace {

const QString DataFormNs = QStringLiteral("jabber:x:data");

QList<XMLElementPtr> queryItems(const XMLElementPtr& iq)
{
    const XMLElementPtr query = ReplyReaders::payload(iq);
    return query ? query->elementsForName(QStringLiteral("item")) : QList<XMLElementPtr>();
}

// The message stanza an item carries as text; none when the text is no message element.
XMLElementPtr messageOf(const XMLElementPtr& item)
{
    const XMLElementPtr message = XMLElement::parse(item->stringValue());
    return message && message->name() == QLatin1String("message") ? message : nullptr;
}

XMLElementPtr dataFormOf(const XMLElementPtr& message)
{
    if (const XMLElementPtr form = message->elementForName(QStringLiteral("x")))
        return form;
    return message->elementForName(QStringLiteral("x"), DataFormNs);
}

// The server's number of a message stanza, from its data form; 0 when it has none.
qint64 sequenceOf(const XMLElementPtr& message)
{
    const XMLElementPtr form = message ? dataFormOf(message) : nullptr;
    if (!form)
        return 0;
    for (const XMLElementPtr& field : form->elementsForName(QStringLiteral("field"))) {
        if (field->attribute(QStringLiteral("var")) != QLatin1String("sequence"))
            continue;
        const XMLElementPtr value = field->elementForName(QStringLiteral("value"));
        return value ? value->stringValue().trimmed().toLongLong() : 0;
    }
    return 0;
}

// Whether a message stanza of a history answer is one of the conversation's (a bare JID): a
// group's comes from the group, a person's goes to or comes from him.
bool isOfConversation(const XMLElementPtr& message, const QString& conversation)
{
    if (!message)
        return false;
    const QString from = AppCenter::getBareJid(message->attribute(QStringLiteral("from")));
    if (message->attribute(QStringLiteral("type")) == QLatin1String("groupchat"))
        return from == conversation;
    return from == conversation ||
           AppCenter::getBareJid(message->attribute(QStringLiteral("to"))) == conversation;
}

QString domainOf(const QString& jid)
{
    const QString bare = AppCenter::getBareJid(jid);
    const qsizetype at = bare.indexOf(QLatin1Char('@'));
    return at < 0 ? QString() : bare.mid(at + 1);
}

// A conversation list page without anything to fetch still moves the anchor on, so that the
// pages after it are asked for and its removals are not reported again; `mark` was taken before
// the removals were written. True when the page is done with.
bool storeAnchorOnly(const QString& anchor, bool needLoadMore, const DBserver::WriteMark& mark)
{
    const AppUserPtr user = AppCenter::sharedInstance().appUser();
    if (!user || user->account.isEmpty() || anchor.isEmpty() || anchor == user->SessionLastAnchor)
        return true;
    if (!SyncTags::move(&AppUser::SessionLastAnchor, anchor, mark))
        return false;
    if (needLoadMore)
        XMPPManager::sharedInstance().syncTheSessionList();
    return true;
}

} // namespace

void AppCenter::parseSyncSessionList(const XMLElementPtr& iq, AppUserPtr session)
{
    const XMLElementPtr payload = ReplyReaders::payload(iq);
    if (!session)
        session = appUser();
    if (!payload || !session || session != appUser())
        return;
    XMPPManager& manager = XMPPManager::sharedInstance();
    const QList<QVariantMap> rows = parseXMLTable(payload->elementForName(QStringLiteral("item")));
    const DBserver::WriteMark mark = DBserver::sharedInstance().writeMark();
    bool removalsStored = true;
    QList<QVariantMap> toFetch;
    QStringList profiles;
    for (const QVariantMap& row : rows) {
        const QString jid = row.value(QStringLiteral("jid")).toString().trimmed();
        if (jid.isEmpty())
            continue;
        bool isNumber = false;
        const int flag = row.value(QStringLiteral("flag")).toString().trimmed().toInt(&isNumber);
        if (isNumber && flag == 2) {
            // The stored row goes before the anchor can move past its removal; the list entry
            // follows on the main queue.
            removalsStored = DBserver::sharedInstance().deleteChatUser(jid) && removalsStored;
            DispatchQueue::main().async([jid, session] {
                if (session == AppCenter::sharedInstance().appUser())
                    NBSessionMgr::defaultMgr().deleteSessionWithId(jid);
            });
        } else {
            manager.setSyscMsgUnreadRow(jid, row);
            toFetch << row;
            HistoryRepairer::sharedInstance().noteServerNewest(
                jid, row.value(QStringLiteral("maxsequence")).toString().trimmed().toLongLong(),
                row.value(QStringLiteral("status")).toString().trimmed().toULongLong());
        }
        if (domainOf(jid) == domain()) {
            const QString account = getAccountFromJID(jid);
            if (!account.isEmpty() && !profiles.contains(account) &&
                !NBCacheManager::sharedInstance().getUserInfo(account))
                profiles << account;
        }
    }
    const bool needLoadMore =
        payload->attribute(QStringLiteral("action")) == QLatin1String("synAlert");
    const XMLElementPtr anchorElement = payload->elementForName(QStringLiteral("lastAnchor"));
    const QString anchor = anchorElement ? anchorElement->stringValue() : QString();
    // The page goes on in its session's store, wherever the profiles' answer runs it.
    auto fetch = DBserver::SessionScope::carried(
        [toFetch, anchor, needLoadMore, mark, removalsStored, session] {
            const AppUserPtr user = AppCenter::sharedInstance().appUser();
            // The session ended while its page was read: nothing of it goes on.
            if (!user || user->account.isEmpty() || user != session)
                return;
            if (toFetch.isEmpty()) {
                // A page that could not be stored whole is asked again, or the pages after it
                // would stay unknown for the rest of the session.
                if (!removalsStored || !storeAnchorOnly(anchor, needLoadMore, mark))
                    XMPPManager::sharedInstance().retrySessionListStep();
                else if (!needLoadMore)
                    HistoryRepairer::sharedInstance().repairAfterSignIn();
                return;
            }
            // A removal that could not be stored keeps the anchor where it is, so that the list
            // reports it again; the messages are fetched all the same.
            const QString next = removalsStored ? anchor : user->SessionLastAnchor;
            XMPPManager::sharedInstance().getSyncSessionMsg(
                URLCenter::sharedInstance().getSessionHistoryMsgWithArray(toFetch), next,
                needLoadMore && removalsStored, removalsStored);
        });
    if (profiles.isEmpty()) {
        fetch();
        return;
    }
    // The messages are fetched whatever the profiles' answer.
    manager.getUserProfile(profiles, [fetch](bool) { fetch(); });
}

void AppCenter::parseSyncSessionMsg(const XMLElementPtr& iq, std::function<void()> stored)
{
    XMPPManager& manager = XMPPManager::sharedInstance();
    for (const XMLElementPtr& item : queryItems(iq)) {
        const XMLElementPtr message = messageOf(item);
        if (!message)
            continue;
        const QVariantMap row = manager.syscMsgUnreadRow(item->attribute(QStringLiteral("jid")));
        const XMLElementPtr form = dataFormOf(message);
        if (!row.isEmpty() && form) {
            const XMLElementPtr status = XMLElement::parse(
                QStringLiteral("<field var='status'><value>%1</value></field>")
                    .arg(RequestText::escape(row.value(QStringLiteral("status")).toString())));
            if (status)
                form->addChild(status);
        }
        handleSyncSessionMsg(message);
    }
    // The receive queue is serial: this runs once every replayed message is handled and stored.
    if (stored)
        XMPPManager::sharedInstance().QueueMessageReceive().addOperation(
            DBserver::SessionScope::carried(std::move(stored)));
}

void AppCenter::handleSyncSessionMsg(const XMLElementPtr& message)
{
    // The session the message was fetched for goes along to the queue that stores it.
    XMPPManager::sharedInstance().QueueMessageReceive().addOperation(
        DBserver::SessionScope::carried(
            [message] { XMPPManager::sharedInstance().handleReceiveMessage(message); }));
}

QStringList AppCenter::parseMsgHistory(const XMLElementPtr& iq, quint64 msgRecordType,
                                       const QString& peer, bool* stored, QList<qint64>* served)
{
    const QString conversation = getBareJid(peer);
    QList<AppMessagePtr> records;
    QList<qint64> unreadable;
    if (served)
        served->clear();
    for (const XMLElementPtr& item : queryItems(iq)) {
        const XMLElementPtr message = messageOf(item);
        const qint64 number = sequenceOf(message);
        const bool ofPeer = !conversation.isEmpty() && isOfConversation(message, conversation);
        if (served && ofPeer && number > 0)
            served->append(number);
        if (const AppMessagePtr record = handleHistoryMsg(message))
            records << record;
        else if (ofPeer && number > 0)
            unreadable << number;
    }
    if (served)
        std::sort(served->begin(), served->end());
    DBserver& store = DBserver::sharedInstance();
    QList<AppMessagePtr> settled;
    bool allStored = true;
    const QStringList missing =
        msgRecordType == 1
            ? store.handleHelperHistoryMsgUseTransaction(records, &settled, &allStored)
            : store.handleHistoryMsgUseTransaction(records, &settled, &allStored);
    // The server answered for these numbers: nothing more will come of them.
    if (!unreadable.isEmpty())
        allStored = store.settleNumbers(conversation, unreadable) && allStored;
    XMPPManager::sharedInstance().publishSettledCopies(settled);
    if (stored)
        *stored = allStored;
    return missing;
}

std::shared_ptr<AppMessage> AppCenter::handleHistoryMsg(const XMLElementPtr& message)
{
    return message ? AppMessage::appMessageWithXmppMsg(message) : nullptr;
}

qint64 AppCenter::parseTheLastMsgHistory(const XMLElementPtr& iq)
{
    const QList<XMLElementPtr> items = queryItems(iq);
    if (items.isEmpty())
        return 0;
    const AppMessagePtr record = handleHistoryMsg(messageOf(items.first()));
    return record ? record->msgId.load() : 0;
}

QStringList AppCenter::getTimeArray(const QString& text)
{
    static const QRegularExpression stamp(QStringLiteral("[0-9]{14}"),
                                          QRegularExpression::CaseInsensitiveOption);
    QStringList stamps;
    QRegularExpressionMatchIterator it = stamp.globalMatch(text);
    while (it.hasNext())
        stamps << it.next().captured(0);
    return stamps;
}
