#include "Message/Main/Model/NBSessionMgr.h"

#include "Base/Model/AppGroup.h"
#include "Base/Model/AppMessage.h"
#include "Base/Model/AppUser.h"
#include "Base/Model/NBMessageMixMsg.h"
#include "Base/Model/NBNotifyMsg.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/NBTimeSyncService.h"
#include "Base/Tools/Connection/NBUserAgent.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Message/Main/Model/NBSessionItem.h"
#include "Message/Main/Model/NBSessionStore.h"
#include "Message/Main/Model/PlaySoundOrShake.h"
#include "Platform/DispatchQueue.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"
#include "Platform/XMLElement.h"

#include <QtCore/QVariant>
#include <algorithm>
#include <any>
#include <cstdint>
#include <utility>

namespace {

AppUserPtr me()
{
    return AppCenter::sharedInstance().appUser();
}

QString signedInJid()
{
    const AppUserPtr user = me();
    return user ? user->Jid : QString();
}

// A hint whose notify flag is off stays quiet; every other message notifies.
bool ifNotifyMsg(const AppMessage& message)
{
    return !(message.contentType == AppMessage::Hint && !message.notify);
}

// Sent by the user himself, from this or another terminal. The sender's record is the user row
// of the sender's JID, so comparing JIDs gives its answer without a store read per message.
bool isOwnMessage(const AppMessagePtr& message)
{
    const QString mine = signedInJid();
    return !mine.isEmpty() && AppCenter::getBareJid(message->fromUser) == mine;
}

void sendThroughSessionManager(const AppMessagePtr& message, NBSessionMgr::SendHandle handle)
{
    XMPPManager::sharedInstance().sendElement(
        message->xmppElement(), message->msgUuid,
        [handle = std::move(handle)](bool ok, const std::any& data) {
            const AppMessagePtr* reply = std::any_cast<AppMessagePtr>(&data);
            if (handle)
                handle(ok && reply && *reply, reply ? *reply : nullptr);
        });
}

// Asks for the cache lines of `entry`, with its reference count just before it.
void prefetchEntry(const NBSessionItem* entry)
{
    if (!entry)
        return;
    const auto at = reinterpret_cast<std::uintptr_t>(entry);
    for (std::uintptr_t offset = 0; offset < sizeof(NBSessionItem); offset += 64)
        __builtin_prefetch(reinterpret_cast<const void*>(at + offset));
    __builtin_prefetch(reinterpret_cast<const void*>(at - 16));
}

} // namespace

NBSessionMgr& NBSessionMgr::defaultMgr()
{
    // Never destroyed: stream handlers may still be queued when the application goes.
    static NBSessionMgr* mgr = new NBSessionMgr;
    return *mgr;
}

NBSessionMgr::NBSessionMgr() : m_sender(sendThroughSessionManager)
{
    XMPPManager& streams = XMPPManager::sharedInstance();
    const auto message = [this](void (NBSessionMgr::*rule)(const AppMessagePtr&)) {
        return [this, rule](const AppMessagePtr& value) { (this->*rule)(value); };
    };
    m_streamSubscriptions.push_back(
        streams.p2pMsgSingal().subscribeOnMain(message(&NBSessionMgr::onReviceveP2PMsg)));
    m_streamSubscriptions.push_back(streams.p2pPcSyncMsgSingal().subscribeOnMain(
        message(&NBSessionMgr::onRecievePcSyncP2PMsg)));
    m_streamSubscriptions.push_back(streams.groupPcSyncMsgSingal().subscribeOnMain(
        message(&NBSessionMgr::onRecievePcSyncGroupMsg)));
    m_streamSubscriptions.push_back(
        streams.groupMsgSingal().subscribeOnMain([this](const AppMessagePtr& m) {
            if (m)
                onRecieveGroupMsg(m);
        }));
    m_streamSubscriptions.push_back(
        streams.p2pHelperMsgSingal().subscribeOnMain(message(&NBSessionMgr::onReviceveP2PMsg)));
    m_streamSubscriptions.push_back(streams.p2pPcSyncHelperMsgSingal().subscribeOnMain(
        message(&NBSessionMgr::onRecievePcSyncP2PMsg)));
    m_streamSubscriptions.push_back(
        streams.notifyMsgSingal().subscribeOnMain(message(&NBSessionMgr::onRecieveNotifyMsg)));
    m_streamSubscriptions.push_back(
        streams.serviceMsgSingal().subscribeOnMain(message(&NBSessionMgr::onReviceveServiceMsg)));
    m_streamSubscriptions.push_back(streams.servicePcSyncMsgSingal().subscribeOnMain(
        message(&NBSessionMgr::onRecievePcSyncServiceMsg)));
    m_streamSubscriptions.push_back(streams.sessionRegisterSingal().subscribeOnMain(
        [this](const QString& key) { onSessionRegister(key); }));

    loadData();

    NotificationCenter& center = NotificationCenter::defaultCenter();
    const auto reload = [this](const Notification&) { onMain([this] { loadData(); }); };
    const auto resortAll = [this](const Notification&) { onMain([this] { changeDataSource(); }); };
    center.addObserver(QStringLiteral("LogIn"), reload);
    center.addObserver(QStringLiteral("tableRefresh"), reload);
    center.addObserver(QStringLiteral("ReLogIn"),
                       [this](const Notification&) { onMain([this] { m_sessions.reset(); }); });
    center.addObserver(QStringLiteral("Notification_tableRefreshRow"), resortAll);
    center.addObserver(QStringLiteral("Notification_tableRefreshStatusRow"), resortAll);

    m_playNotice =
        std::make_unique<PlaySoundOrShake>(PlaySoundOrShake::initForPlayingSystemSoundEffectWith(
            QStringLiteral("sms-received1"), QStringLiteral("caf")));
}

NBSessionMgr::~NBSessionMgr() = default;

void NBSessionMgr::onMain(std::function<void()> rule)
{
    if (DispatchQueue::main().isCurrent())
        rule();
    else
        DispatchQueue::main().async(std::move(rule));
}

void NBSessionMgr::setMessageSender(MessageSender sender)
{
    m_sender = sender ? std::move(sender) : MessageSender(sendThroughSessionManager);
}

void NBSessionMgr::subscribeRecall(Signal<AppMessagePtr> racallCommandSignal)
{
    m_subscriptions.push_back(racallCommandSignal.subscribeOnMain(
        [this](const AppMessagePtr& hint) { recallMsg(hint); }));
}

void NBSessionMgr::subscribeUserAgent(NBUserAgent& agent)
{
    if (m_followsUserAgent)
        return;
    m_followsUserAgent = true;
    for (Disposable& subscription : m_streamSubscriptions)
        subscription.dispose();
    m_streamSubscriptions.clear();
    const auto message = [this](void (NBSessionMgr::*rule)(const AppMessagePtr&)) {
        return [this, rule](const AppMessagePtr& value) { (this->*rule)(value); };
    };
    const auto follow = [this](NBUserAgent::MessageSubject& subject, auto handler) {
        m_streamSubscriptions.push_back(subject.subscribeOnMain(std::move(handler)));
    };
    follow(agent.p2pChatMsgSingal(), message(&NBSessionMgr::onReviceveP2PMsg));
    follow(agent.p2pPcSyncChatMsgSingal(), message(&NBSessionMgr::onRecievePcSyncP2PMsg));
    follow(agent.groupPcSyncChatMsgSingal(), message(&NBSessionMgr::onRecievePcSyncGroupMsg));
    follow(agent.groupChatMsgSingal(), [this](const AppMessagePtr& m) {
        if (m)
            onRecieveGroupMsg(m);
    });
    follow(agent.p2pChatHelperMsgSingal(), message(&NBSessionMgr::onReviceveP2PMsg));
    follow(agent.p2pPcSyncChatHelperMsgSingal(), message(&NBSessionMgr::onRecievePcSyncP2PMsg));
    follow(agent.notifyMsgSingal(), message(&NBSessionMgr::onRecieveNotifyMsg));
    follow(agent.serviceMsgSingal(), message(&NBSessionMgr::onReviceveServiceMsg));
    follow(agent.servicePcSyncMsgSingal(), message(&NBSessionMgr::onRecievePcSyncServiceMsg));
    m_streamSubscriptions.push_back(agent.sessionRegisterSingal().subscribeOnMain(
        [this](const QString& key) { onSessionRegister(key); }));
}

QString NBSessionMgr::sessionKeyOfMessage(const AppMessage& message)
{
    const QString peer = message.fromUser == signedInJid() ? message.toUser : message.fromUser;
    const QString key = AppCenter::getBareJid(peer);
    return key.endsWith(QStringLiteral("@service.q")) ? serviceCenterJid() : key;
}

// List

void NBSessionMgr::setSessionsArray(QList<NBSessionItemPtr> array)
{
    m_sessionsArray = std::move(array);
    m_arrayChanged.sendNext({NBSessionListChange::Reset, -1, -1});
}

void NBSessionMgr::loadData()
{
    // One pass over the rows gives every entry with its peer and its last message's date, so
    // the first sort reads no message rows.
    std::optional<QHash<QString, NBSessionItemPtr>> previous =
        std::exchange(m_sessions, NBSessionStore::loadSessions());
    QList<NBSessionItemPtr> replaced = m_sessionsArray;
    changeDataSource();
    previous.reset();
    // The replaced entries go in list order, each asked for a few steps ahead: freeing them is
    // mostly waiting for memory.
    if (replaced.isDetached()) {
        constexpr qsizetype kAhead = 8;
        for (qsizetype i = 0; i < replaced.size(); ++i) {
            if (i + kAhead < replaced.size())
                prefetchEntry(replaced[i + kAhead].get());
            replaced[i].reset();
        }
    }
}

void NBSessionMgr::changeDataSource()
{
    if (signedInJid().isEmpty())
        return;
    checkSecondLevelPage();
    QList<NBSessionItemPtr> sorted;
    if (m_sessions) {
        // The list order of NBSessionItem::isBefore, each entry's time taken once.
        struct Key
        {
            quint64 weight;
            double time;
            const NBSessionItemPtr* item;
        };
        // The entries lie all over the heap, each read a cache miss: the loops below ask for the
        // ones a few steps ahead.
        constexpr size_t kAhead = 8;
        std::vector<const NBSessionItemPtr*> entries;
        entries.reserve(size_t(m_sessions->size()));
        for (auto it = m_sessions->cbegin(); it != m_sessions->cend(); ++it)
            entries.push_back(&it.value());
        std::vector<Key> keys;
        keys.reserve(entries.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            if (i + kAhead < entries.size())
                prefetchEntry(entries[i + kAhead]->get());
            NBSessionItem& item = **entries[i];
            keys.push_back({item.weight, item.effectiveTime(), entries[i]});
        }
        std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
            if (a.weight != b.weight)
                return a.weight > b.weight;
            if (a.time != b.time)
                return a.time > b.time;
            return (*a.item)->jId < (*b.item)->jId;
        });
        sorted.reserve(qsizetype(keys.size()));
        for (size_t i = 0; i < keys.size(); ++i) {
            if (i + 2 * kAhead < keys.size())
                __builtin_prefetch(keys[i + 2 * kAhead].item);
            if (i + kAhead < keys.size())
                prefetchEntry(keys[i + kAhead].item->get());
            sorted.append(*keys[i].item);
        }
    }
    ++m_fullSorts;
    setSessionsArray(std::move(sorted));
}

namespace {

bool before(const NBSessionItemPtr& entry, const NBSessionItemPtr& item)
{
    return NBSessionItem::isBefore(*entry, *item);
}

} // namespace

void NBSessionMgr::resort(const NBSessionItemPtr& item)
{
    if (signedInJid().isEmpty())
        return;
    if (!m_sessions || !item) {
        changeDataSource();
        return;
    }
    checkSecondLevelPage();
    const qsizetype from = m_sessionsArray.indexOf(item);
    const bool listed = m_sessions->value(item->jId) == item;
    if (!listed || from < 0) {
        if (from >= 0)
            m_sessionsArray.removeAt(from);
        if (listed) {
            const qsizetype to =
                std::lower_bound(m_sessionsArray.begin(), m_sessionsArray.end(), item, before) -
                m_sessionsArray.begin();
            m_sessionsArray.insert(to, item);
            m_arrayChanged.sendNext({NBSessionListChange::Moved, from, to});
        } else if (from >= 0) {
            m_arrayChanged.sendNext({NBSessionListChange::Moved, from, -1});
        }
        return;
    }
    // The others stay in order around the entry: it moves up or down among them, and only the
    // entries it passes shift.
    const auto begin = m_sessionsArray.begin();
    const auto end = m_sessionsArray.end();
    const auto at = begin + from;
    qsizetype to = from;
    if (from > 0 && NBSessionItem::isBefore(*item, **(at - 1))) {
        to = std::lower_bound(begin, at, item, before) - begin;
        NBSessionItemPtr moving = std::move(*at);
        std::move_backward(begin + to, at, at + 1);
        begin[to] = std::move(moving);
    } else if (at + 1 != end && !NBSessionItem::isBefore(*item, **(at + 1))) {
        to = std::lower_bound(at + 1, end, item, before) - begin - 1;
        NBSessionItemPtr moving = std::move(*at);
        std::move(at + 1, begin + to + 1, at);
        begin[to] = std::move(moving);
    }
    m_arrayChanged.sendNext({NBSessionListChange::Moved, from, to});
}

void NBSessionMgr::checkSecondLevelPage()
{
    if (!m_sessions)
        return;
    const NBSessionItemPtr aggregate = m_sessions->value(serviceCenterJid());
    if (aggregate && !aggregate->subSessionItemArray())
        aggregate->loadDataByType(3);
}

void NBSessionMgr::upsert(const NBSessionItemPtr& item)
{
    NBSessionStore::insertChatUser(item);
}

NBSessionItemPtr NBSessionMgr::makeItem(const AppMessagePtr& message)
{
    auto item = std::make_shared<NBSessionItem>();
    item->jId = sessionKeyOfMessage(*message);
    item->msgId = message->msgId.load();
    item->unReadNum = message->unReadMsgNum;
    item->setMessage(message);
    item->senderJId = message->fromUser == signedInJid() ? message->toUser : message->fromUser;
    return item;
}

NBSessionItemPtr NBSessionMgr::getSessionWithMsg(const AppMessagePtr& message)
{
    if (!message)
        return nullptr;
    if (NBSessionItemPtr found = getSessionWithSID(sessionKeyOfMessage(*message)))
        return found;
    NBSessionItemPtr item = makeItem(message);
    upsert(item);
    if (m_sessions)
        m_sessions->insert(item->jId, item);
    resort(item);
    return item;
}

NBSessionItemPtr NBSessionMgr::getSessionWithSID(const QString& key) const
{
    return m_sessions ? m_sessions->value(key) : nullptr;
}

qint64 NBSessionMgr::getSessionIndex(const QString& key) const
{
    for (qsizetype i = 0; i < m_sessionsArray.size(); ++i) {
        if (m_sessionsArray.at(i)->jId == key)
            return i;
    }
    return -1;
}

quint64 NBSessionMgr::temporarySetToTop(const QString& key)
{
    NBSessionItemPtr item = getSessionWithSID(key);
    if (!item) {
        item = std::make_shared<NBSessionItem>();
        item->jId = key;
        item->msgId = -1;
        upsert(item);
        if (m_sessions)
            m_sessions->insert(key, item);
    }
    // In memory only: after the next load the conversation falls back to its stored time.
    item->draftTime =
        NBSessionItem::secondsOf(NBTimeSyncService::shareInstance().getCacheServerTime());
    resort(item);
    const qint64 row = getSessionIndex(key);
    TLOG_DEBUG(QStringLiteral("temporarySetToTop %1 row %2").arg(key, QString::number(row)));
    return row < 0 ? 0 : quint64(row);
}

void NBSessionMgr::setSessionToTop(const QString& key)
{
    const quint64 top = m_sessionsArray.isEmpty() ? 0 : m_sessionsArray.first()->weight;
    const NBSessionItemPtr item = getSessionWithSID(key);
    if (!item || item->weight != 0)
        return;
    item->weight = top + 1;
    upsert(item);
    resort(item);
}

void NBSessionMgr::cancelSessionToTop(const QString& key)
{
    const NBSessionItemPtr item = getSessionWithSID(key);
    if (!item)
        return;
    item->weight = 0;
    upsert(item);
    resort(item);
}

void NBSessionMgr::setCurrentSessionId(const QString& key)
{
    const NBSessionItemPtr item = getSessionWithSID(key);
    if (!item)
        return;
    const AppUserPtr peer = item->toUser();
    if (!(peer && peer->infoType == 3)) {
        item->atMsgId = 0;
        item->unReadNum = 0;
        upsert(item);
    }
    m_currentSessionItem = item;
    resort(item);
    postRefreshBadgeLater();
}

void NBSessionMgr::deleteSessionWithId(const QString& key)
{
    NBSessionStore::deleteChatUser(key);
    if (!m_sessions)
        return;
    const NBSessionItemPtr item = m_sessions->take(key);
    if (item)
        resort(item);
}

void NBSessionMgr::updateMsgwithNBId(const QString& key, const AppMessagePtr& message)
{
    Q_UNUSED(key)
    const NBSessionItemPtr item = getSessionWithMsg(message);
    if (!item)
        return;
    if (item->msgId != message->msgId.load()) {
        // A record taken up again later (an upload resumed, a resend) is not the newest.
        if (!item->comesAfterLast(*message))
            return;
        item->msgId = message->msgId.load();
        upsert(item);
    }
    item->setMessage(message);
    resort(item);
}

void NBSessionMgr::takeRepairedNewest(const AppMessagePtr& message, quint64 unread,
                                      std::function<bool()> stillOwed)
{
    if (!message)
        return;
    onMain([this, message, unread, stillOwed = std::move(stillOwed)] {
        if (stillOwed && !stillOwed())
            return;
        const bool known = getSessionWithSID(sessionKeyOfMessage(*message)) != nullptr;
        const NBSessionItemPtr item = getSessionWithMsg(message);
        if (!item || (known && !item->comesAfterLast(*message)))
            return;
        item->msgId = message->msgId.load();
        item->setMessage(message);
        item->unReadNum = isOpen(*message) ? 0 : unread;
        upsert(item);
        resort(item);
        postRefreshBadge();
    });
}

void NBSessionMgr::updateSessionWithNbId(const QString& key, const QString& draft, double draftTime)
{
    NBSessionItemPtr item = getSessionWithSID(key);
    if (!item) {
        item = std::make_shared<NBSessionItem>();
        item->jId = key;
        if (m_sessions)
            m_sessions->insert(key, item);
    }
    item->draft = draft;
    item->draftTime = draftTime;
    upsert(item);
    resort(item);
}

void NBSessionMgr::sendMsg(const AppMessagePtr& message, const QString& jid, SendHandle handle)
{
    Q_UNUSED(jid)
    const NBSessionItemPtr item = getSessionWithMsg(message);
    if (!item)
        return;
    const qint64 sentId = message->msgId.load();
    // The numbered message the sent one takes the row from.
    qint64 before = 0;
    if (item->msgId == sentId || item->comesAfterLast(*message)) {
        before = item->msgId;
        item->msgId = sentId;
        item->setMessage(message);
        resort(item);
    }
    const QString key = item->jId;
    m_sender(message, [key, sentId, before, handle](bool ok, const AppMessagePtr& reply) {
        NBSessionMgr& mgr = defaultMgr();
        // The entry of now: a reload while the answer was on its way made a new one.
        const NBSessionItemPtr entry = mgr.getSessionWithSID(key);
        if (ok && entry && reply) {
            const qint64 answered = reply->msgId.load();
            if (entry->msgId == sentId) {
                // A message the server already had (written again after a reconnection) keeps
                // its first number, which may lie before the message it took the row from.
                if (before > 0 && answered > 0 && answered < before) {
                    entry->msgId = before;
                    entry->setMessage(nullptr);
                } else {
                    entry->msgId = answered;
                    entry->setLastMsgDate(answered, NBSessionItem::secondsOf(reply->msgDate));
                }
                NBSessionStore::updateSessionItem(entry);
                mgr.resort(entry);
            } else if (entry->comesAfterLast(*reply)) {
                // Later messages came while it was on its way: it takes the row only when its
                // number still puts it after them.
                entry->msgId = answered;
                entry->setLastMsgDate(answered, NBSessionItem::secondsOf(reply->msgDate));
                NBSessionStore::updateSessionItem(entry);
                mgr.resort(entry);
            }
        }
        if (handle)
            handle(ok, reply);
    });
}

// Event rules

bool NBSessionMgr::isOpen(const AppMessage& message) const
{
    return m_currentSessionItem && m_currentSessionItem->jId == message.fromUser;
}

void NBSessionMgr::postRefreshBadge()
{
    NotificationCenter::defaultCenter().post(QStringLiteral("refreshBadge"));
}

void NBSessionMgr::postRefreshBadgeLater()
{
    DispatchQueue::main().after(
        250, [] { NotificationCenter::defaultCenter().post(QStringLiteral("refreshBadge")); });
}

void NBSessionMgr::closingPosts(const NBSessionItemPtr& item, const AppMessagePtr& message)
{
    postRefreshBadge();
    // By key: a reload from the store makes new entries while the same conversation stays open.
    if (isOwnMessage(message) ||
        (m_currentSessionItem && item && m_currentSessionItem->jId == item->jId))
        return;
    NotificationCenter::defaultCenter().post(QStringLiteral("localNoticeMessageShow"), {},
                                             {{QStringLiteral("item"), QVariant::fromValue(item)}});
}

void NBSessionMgr::playMsgSoundOrShake(const PlaySoundOrShake& player)
{
    const PlaySoundOrShake* target = &player;
    onMain([target] {
        const AppUserPtr user = me();
        if (!user)
            return;
        // With the sound off, the message alert still sounds "msg.wav" while it is on.
        if (user->isSoundNotice)
            target->play();
        else if (user->isMsgNoticed)
            target->playAlert();
    });
}

namespace {

// The peer record learns the newest server count and id.
void tellPeer(const NBSessionItemPtr& item, const AppMessage& message)
{
    if (const AppUserPtr peer = item->toUser()) {
        peer->unReadMsgNum = message.unReadMsgNum;
        peer->maxMsgIDFromNet = message.msgId.load();
    }
}

double dateOf(const AppMessage& message)
{
    return NBSessionItem::secondsOf(message.msgDate);
}

} // namespace

void NBSessionMgr::onReviceveP2PMsg(const AppMessagePtr& message)
{
    if (!message)
        return;
    onMain([this, message] {
        const NBSessionItemPtr item = getSessionWithMsg(message);
        if (!item)
            return;
        const quint64 unreadBefore = item->unReadNum;
        if (isOpen(*message)) {
            item->unReadNum = 0;
        } else {
            const bool notifies = ifNotifyMsg(*message);
            if (notifies && !message->isRead)
                playMsgSoundOrShake(*m_playNotice);
            if (notifies)
                item->unReadNum = message->unReadMsgNum;
        }
        const qint64 id = message->msgId.load();
        if (item->msgId == id || item->comesAfterLast(*message)) {
            if (item->msgId == id)
                item->setMessage(nullptr);
            item->msgId = id;
            item->setLastMsgDate(id, dateOf(*message));
            tellPeer(item, *message);
            resort(item);
            upsert(item);
        } else if (item->unReadNum != unreadBefore) {
            // The badge is counted from the store: an older message's count must reach it too.
            upsert(item);
        }
        closingPosts(item, message);
    });
}

void NBSessionMgr::onRecieveGroupMsg(const AppMessagePtr& message)
{
    if (!message)
        return;
    onMain([this, message] {
        const bool known = getSessionWithSID(sessionKeyOfMessage(*message)) != nullptr;
        const NBSessionItemPtr item = getSessionWithMsg(message);
        if (!item)
            return;
        const qint64 id = message->msgId.load();
        // A conversation just made for this message takes the whole rule as well.
        if (known && !(item->msgId < id || id < 1))
            return;
        const AppGroupPtr group = DBserver::sharedInstance().loadGroupInfo(message->fromUser);
        const bool muted = group && !group->isMsgNoticed;
        if (isOpen(*message)) {
            item->unReadNum = 0;
        } else {
            const bool alerts = ifNotifyMsg(*message) && !muted;
            if (alerts && !message->isRead)
                playMsgSoundOrShake(*m_playNotice);
            item->unReadNum = alerts ? message->unReadMsgNum : 0;
        }
        if (item->atMsgId == 0) {
            if (const auto mix = std::dynamic_pointer_cast<NBMessageMixMsg>(message)) {
                if (mix->isMentioned())
                    item->atMsgId = id;
            }
        }
        // A message not numbered yet is applied, but stays behind a later last message.
        if (item->msgId == id || item->comesAfterLast(*message)) {
            item->msgId = id;
            item->setMessage(message);
        }
        tellPeer(item, *message);
        resort(item);
        upsert(item);
        closingPosts(item, message);
    });
}

void NBSessionMgr::applyCopy(const NBSessionItemPtr& item, const AppMessagePtr& message)
{
    if (!item->comesAfterLast(*message))
        return;
    const qint64 id = message->msgId.load();
    item->msgId = id;
    item->unReadNum = message->unReadMsgNum;
    item->setLastMsgDate(id, dateOf(*message));
    tellPeer(item, *message);
    resort(item);
    upsert(item);
}

void NBSessionMgr::onRecievePcSyncP2PMsg(const AppMessagePtr& message)
{
    if (!message)
        return;
    onMain([this, message] {
        if (const NBSessionItemPtr item = getSessionWithMsg(message))
            applyCopy(item, message);
        postRefreshBadge();
    });
}

void NBSessionMgr::onRecievePcSyncGroupMsg(const AppMessagePtr& message)
{
    onRecievePcSyncP2PMsg(message);
}

void NBSessionMgr::onRecieveNotifyMsg(const AppMessagePtr& message)
{
    if (!std::dynamic_pointer_cast<NBNotifyMsg>(message))
        return;
    onMain([this, message] {
        const NBSessionItemPtr item = getSessionWithMsg(message);
        if (item)
            applyCopy(item, message);
        postRefreshBadge();
        if (item && !isOwnMessage(message)) {
            NotificationCenter::defaultCenter().post(
                QStringLiteral("localNoticeMessageShow"), {},
                {{QStringLiteral("item"), QVariant::fromValue(item)}});
        }
    });
}

void NBSessionMgr::onReviceveServiceMsg(const AppMessagePtr& message)
{
    if (!message)
        return;
    onMain([this, message] {
        const NBSessionItemPtr item = getSessionWithMsg(message);
        if (!item)
            return;
        item->onReviceveServiceMsg(message);
        item->senderJId = message->fromUser == signedInJid() ? message->toUser : message->fromUser;
        item->msgId = message->msgId.load();
        item->unReadNum =
            quint64(std::max(0, DBserver::sharedInstance().loadServiceMsgUnReadNumAll()));
        item->setLastMsgDate(item->msgId, dateOf(*message));
        resort(item);
        upsert(item);
        postRefreshBadge();
        if (!message->isRead)
            playMsgSoundOrShake(*m_playNotice);
    });
}

void NBSessionMgr::onRecievePcSyncServiceMsg(const AppMessagePtr& message)
{
    if (!message)
        return;
    onMain([this, message] {
        const NBSessionItemPtr item = getSessionWithMsg(message);
        if (item) {
            const qint64 id = message->msgId.load();
            if (item->msgId < id) {
                item->onReviceveServiceMsg(message);
                item->msgId = id;
                item->unReadNum =
                    quint64(std::max(0, DBserver::sharedInstance().loadServiceMsgUnReadNumAll()));
                item->setLastMsgDate(id, dateOf(*message));
                resort(item);
                upsert(item);
            } else if (item->msgId == id) {
                item->onReviceveServiceMsg(message);
            }
        }
        postRefreshBadge();
    });
}

void NBSessionMgr::onSessionRegister(const QString& key)
{
    onMain([this, key] {
        const NBSessionItemPtr item = getSessionWithSID(key);
        if (!item)
            return;
        item->atMsgId = 0;
        item->unReadNum = 0;
        upsert(item);
        resort(item);
        postRefreshBadgeLater();
    });
}

void NBSessionMgr::recallMsg(const AppMessagePtr& hint)
{
    if (!hint)
        return;
    onMain([this, hint] {
        const QString key = hint->fromUser == signedInJid() ? hint->toUser : hint->fromUser;
        const NBSessionItemPtr item = getSessionWithSID(key);
        if (!item)
            return;
        const qint64 id = hint->msgId.load();
        bool changed = false;
        if (item->atMsgId == id) {
            item->setAtMessage(nullptr);
            item->atMsgId = 0;
            changed = true;
        }
        if (item->msgId == id) {
            item->setMessage(nullptr);
            changed = true;
        }
        if (!changed)
            return;
        upsert(item);
        resort(item);
    });
}
