/*
 * Holds the state of one conversation entry: its last message, mention, peer, sort time and
 * display text, and for an entry that groups services, the sub-conversations beneath it. Messages
 * and peers are read from the database on first use and cached; a cached message counts only while
 * its id equals the one the entry names. Changes to the sub-conversations go through one re-sort,
 * which publishes the new list to subscribers. Incoming and outgoing messages share the same
 * find-or-create step before they update an entry.
 */
#include "Message/Main/Model/NBSessionItem.h"

#include "Base/Model/AppMessage.h"
#include "Base/Model/AppUser.h"
#include "Base/Model/NBNotifyMsg.h"
#include "Base/Model/ServerValue.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Message/Main/Model/NBSessionMgr.h"
#include "Message/Main/Model/NBSessionStore.h"

#include <QtGui/QColor>
#include <algorithm>

namespace {

QString signedInJid()
{
    const AppUserPtr me = AppCenter::sharedInstance().appUser();
    return me ? me->Jid : QString();
}

// The peer of a message as it names it: its sender, or its recipient when the user sent it.
QString peerOf(const AppMessage& message)
{
    return message.fromUser == signedInJid() ? message.toUser : message.fromUser;
}

} // namespace

AppMessagePtr NBSessionItem::message()
{
    // An id of -1 means the conversation has no last message, so nothing is looked up.
    if (msgId == -1)
        return nullptr;
    if (m_message && m_message->msgId.load() == msgId)
        return m_message;
    AppMessagePtr loaded;
    const AppUserPtr peer = toUser();
    // A missing peer is treated as type 0 and read by `jId`; type 3 is read by `senderJId`
    // instead. An unlisted type returns whatever is cached, which may belong to another id.
    switch (peer ? peer->infoType : 0) {
    case 2:
        loaded = DBserver::sharedInstance().fetchRNotificationWithSequence(msgId, 0);
        break;
    case 3:
        loaded = NBSessionStore::fetchMessageWithUser(senderJId, msgId);
        break;
    case 4:
        loaded = NBSessionStore::fetchHelperMsgWithUser(jId, msgId);
        break;
    case 0:
    case 1:
    case 5:
        loaded = NBSessionStore::fetchMessageWithUser(jId, msgId);
        break;
    default:
        return m_message;
    }
    // A failed read also replaces the cached message, so an old one is not shown under the new id
    // and the next call tries again.
    m_message = loaded;
    if (loaded)
        setLastMsgDate(msgId, NBSessionItem::secondsOf(loaded->msgDate));
    return m_message;
}

void NBSessionItem::setMessage(AppMessagePtr message)
{
    m_message = std::move(message);
    if (m_message)
        setLastMsgDate(m_message->msgId.load(), NBSessionItem::secondsOf(m_message->msgDate));
}

AppMessagePtr NBSessionItem::atMessage()
{
    if (atMsgId == 0) {
        m_atMessage.reset();
        return nullptr;
    }
    if (m_atMessage && m_atMessage->msgId.load() == atMsgId)
        return m_atMessage;
    m_atMessage = NBSessionStore::fetchMessageWithUser(jId, atMsgId);
    return m_atMessage;
}

void NBSessionItem::setAtMessage(AppMessagePtr message)
{
    m_atMessage = std::move(message);
}

AppUserPtr NBSessionItem::toUser()
{
    // A failed look-up is not remembered: while the peer is null, each call asks the database
    // again.
    if (!m_toUser && !jId.isEmpty()) {
        DBserver& store = DBserver::sharedInstance();
        m_toUser = jId.endsWith(QStringLiteral("service.q")) ? store.loadServiceUserInfoWithJid(jId)
                                                             : store.loadUserInfoWithJid(jId);
    }
    return m_toUser;
}

void NBSessionItem::setToUser(AppUserPtr user)
{
    m_toUser = std::move(user);
}

void NBSessionItem::setLastMsgDate(qint64 forMsgId, double seconds)
{
    m_dateMsgId = forMsgId;
    m_lastMsgDate = seconds;
}

double NBSessionItem::effectiveTime()
{
    if (msgId == -1)
        return draftTime;
    // The date is remembered together with the id it belongs to, so changing `msgId` alone is
    // enough to make it stale.
    if (!m_lastMsgDate || m_dateMsgId != msgId) {
        // Only a conversation whose date the last load did not give reads its message here.
        m_lastMsgDate.reset();
        // The id is compared again because `message()` can return a cached message of another id.
        // On failure -1 is stored as the date, so that sorting does not repeat the read at every
        // comparison.
        if (message() && m_message->msgId.load() == msgId)
            setLastMsgDate(msgId, NBSessionItem::secondsOf(m_message->msgDate));
        else
            setLastMsgDate(msgId, -1);
    }
    // A later draft moves the conversation up: a message at 100 and a draft at 250 give 250.
    return std::max(*m_lastMsgDate, draftTime);
}

bool NBSessionItem::comesAfterLast(const AppMessage& candidate)
{
    const qint64 id = candidate.msgId.load();
    if (msgId == -1)
        return true;
    // Two positive ids are compared directly: 41 comes after 40, and 40 does not come after
    // itself.
    if (msgId > 0 && id > 0)
        return id > msgId;
    if (id == msgId)
        return false;
    // A temporary id (a message still being sent, a file offer) says nothing about the order.
    const AppMessagePtr last = message();
    if (!last)
        return true;
    // The same uuid means the last message itself under another id, so it may take the entry over.
    if (!candidate.msgUuid.isEmpty() && candidate.msgUuid == last->msgUuid)
        return true;
    if (!candidate.msgDate.isValid() || !last->msgDate.isValid())
        return id > msgId;
    // Equal dates count as later, so the candidate wins a tie.
    return candidate.msgDate >= last->msgDate;
}

double NBSessionItem::secondsOf(const QDateTime& date)
{
    return date.isValid() ? double(date.toMSecsSinceEpoch()) / 1000.0 : 0;
}

bool NBSessionItem::isBefore(NBSessionItem& a, NBSessionItem& b)
{
    // The larger weight comes first, then the later time. Comparing may read a message from the
    // database when an entry's date is not known yet.
    if (a.weight != b.weight)
        return a.weight > b.weight;
    const double ta = a.effectiveTime();
    const double tb = b.effectiveTime();
    if (ta != tb)
        return ta > tb;
    // Any fixed order among equals keeps a re-placed entry where a full sort would put it.
    return a.jId < b.jId;
}

QString NBSessionItem::msgTimeStr()
{
    if (!draft.isEmpty())
        return AppCenter::sharedInstance().timeInterval(ServerValue::dateFromSeconds(draftTime));
    const AppMessagePtr last = message();
    return last ? AppCenter::sharedInstance().timeInterval(last->msgDate) : QString();
}

AttributedString NBSessionItem::content()
{
    AttributedString text;
    const AppUserPtr peer = toUser();
    const AppMessagePtr last = message();
    if (peer && (peer->infoType == 1 || peer->infoType == 2)) {
        if (const AppMessagePtr mention = atMessage()) {
            const AppUserPtr who = DBserver::sharedInstance().loadUserInfo(mention->subUser);
            if (who) {
                const QString mark = QStringLiteral("[%1@了你]").arg(who->nickName);
                // The mark is the first text added, so its colour run starts at 0.
                text.runs.append({0, mark.size(),
                                  QColor::fromRgbF(1.0f, 59 / 255.0f, 48 / 255.0f, 1.0f).rgba()});
                text.string += mark;
            }
        }
        if (last && last->contentType != AppMessage::Hint) {
            if (const AppUserPtr sender = last->suberUserInfo())
                text.string += sender->nickName + QLatin1Char(':');
        }
    }
    if (last) {
        const AttributedString summary = last->sessionContent();
        const qsizetype offset = text.string.size();
        for (AttributedString::Run run : summary.runs) {
            // Runs count from the start of the summary and must move past the prefix: after a
            // prefix of 4 characters, a run at 0 starts at 4.
            run.location += offset;
            text.runs.append(run);
        }
        text.string += summary.string;
    }
    return text;
}

Signal<QList<NBSessionItemPtr>> NBSessionItem::subSessionItemArrayChanged() const
{
    // Created at the first request, so an entry nobody observes carries no subject and sends
    // nothing.
    if (!m_subSessionItemArrayChanged)
        m_subSessionItemArrayChanged = std::make_unique<Subject<QList<NBSessionItemPtr>>>();
    return m_subSessionItemArrayChanged->signal();
}

void NBSessionItem::setSubSessionItemArray(std::optional<QList<NBSessionItemPtr>> array)
{
    // Stored before it is announced, so a subscriber that reads the entry back finds the new list.
    // An unset list is announced as an empty one.
    m_subSessionItemArray = std::move(array);
    if (m_subSessionItemArrayChanged)
        m_subSessionItemArrayChanged->sendNext(
            m_subSessionItemArray.value_or(QList<NBSessionItemPtr>{}));
}

void NBSessionItem::loadDataByType(int type)
{
    if (type != 3)
        return;
    m_subSessions = DBserver::sharedInstance().getAllServiceSessionMap();
    changeDataSource();
}

void NBSessionItem::changeDataSource()
{
    // With nobody signed in, the list published earlier stays as it is.
    if (signedInJid().isEmpty())
        return;
    QList<NBSessionItemPtr> sorted = m_subSessions.values();
    std::sort(
        sorted.begin(), sorted.end(),
        [](const NBSessionItemPtr& a, const NBSessionItemPtr& b) { return isBefore(*a, *b); });
    setSubSessionItemArray(std::move(sorted));
}

NBSessionItemPtr NBSessionItem::getSessionWithMsg(const AppMessagePtr& message)
{
    if (!message)
        return nullptr;
    const QString key = peerOf(*message);
    if (NBSessionItemPtr found = m_subSessions.value(key))
        return found;
    auto item = std::make_shared<NBSessionItem>();
    item->jId = key;
    item->msgId = message->msgId.load();
    item->unReadNum = message->unReadMsgNum;
    // Caches the message and its date, so the sort below needs no database read for this entry.
    item->setMessage(message);
    DBserver::sharedInstance().insertServiceConversation(item);
    m_subSessions.insert(key, item);
    changeDataSource();
    return item;
}

void NBSessionItem::onReviceveServiceMsg(const AppMessagePtr& message)
{
    const NBSessionItemPtr sub = getSessionWithMsg(message);
    // Also ends the call for an entry just created from this message, whose id is equal and which
    // is already stored. With a last id of 40, messages 39 and 40 are ignored and 41 is taken.
    if (!sub || sub->msgId >= message->msgId.load())
        return;
    sub->msgId = message->msgId.load();
    sub->unReadNum = message->unReadMsgNum;
    sub->setMessage(message);
    changeDataSource();
    DBserver::sharedInstance().insertServiceConversation(sub);
}

void NBSessionItem::setCurrentSessionId(const QString& serviceJid)
{
    const NBSessionItemPtr sub = m_subSessions.value(serviceJid);
    if (!sub)
        return;
    NBSessionMgr& mgr = NBSessionMgr::defaultMgr();
    if (const NBSessionItemPtr aggregate = mgr.getSessionWithSID(jId)) {
        // Must run before the sub-conversation's count is cleared below. The smaller count is
        // taken off so the total cannot drop below zero: 5 less 3 leaves 2, while 2 against 3
        // leaves 0.
        aggregate->unReadNum -= std::min(aggregate->unReadNum, sub->unReadNum);
        NBSessionStore::insertChatUser(aggregate);
    }
    // The manager is given the service centre's id as the current session, not that of the service
    // opened.
    mgr.setCurrentSessionId(NBSessionMgr::serviceCenterJid());
    sub->unReadNum = 0;
    DBserver::sharedInstance().insertServiceConversation(sub);
    changeDataSource();
}

void NBSessionItem::sendMsg(const AppMessagePtr& message, const QString& jid, SendHandle handle)
{
    Q_UNUSED(jid)
    const NBSessionItemPtr sub = getSessionWithMsg(message);
    if (!sub)
        return;
    // Unlike on receipt, the id is not compared first: a message being sent always becomes the
    // last one.
    sub->msgId = message->msgId.load();
    sub->setMessage(message);
    changeDataSource();
    NBSessionMgr& mgr = NBSessionMgr::defaultMgr();
    // The callback holds the entry weakly, so a pending send does not keep it alive. If it is
    // gone, only the database update is skipped and the caller's handler still runs.
    std::weak_ptr<NBSessionItem> weakSub = sub;
    mgr.messageSender()(message, [weakSub, handle](bool ok, const AppMessagePtr& reply) {
        const NBSessionItemPtr item = weakSub.lock();
        if (ok && item && reply) {
            // Once the id differs from the cached message's, the next `message()` call reads it
            // again.
            item->msgId = reply->msgId.load();
            DBserver::sharedInstance().updateServiceSessionItem(item);
        }
        if (handle)
            handle(ok, reply);
    });
    // The session manager receives a copy under the service centre's id, while the
    // sub-conversation keeps the original message.
    const AppMessagePtr copy =
        AppMessage::copyMsgWithMsg(message, NBSessionMgr::serviceCenterJid(), message->msgType);
    if (copy)
        mgr.updateMsgwithNBId(NBSessionMgr::serviceCenterJid(), copy);
}
