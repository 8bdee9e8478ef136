#include "Base/Tools/Connection/HistoryRepairer.h"

#include "Base/Model/AppMessage.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/LittleHelperAddress.h"
#include "Base/Tools/sqliteDB/DBDiskFull.h"
#include "Base/Tools/sqliteDB/DBWriteFault.h"
#include "Message/Main/Model/NBSessionMgr.h"
#include "Message/Main/ViewModel/NBChatViewBaseModel.h"
#include "Platform/DispatchQueue.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"

namespace {

QString signedInAccount()
{
    const AppUserPtr user = AppCenter::sharedInstance().appUser();
    return user ? user->account : QString();
}

// Conversations whose messages the message table keeps by the server's numbers: people, groups
// and the little helper. Services and notices are kept elsewhere.
bool keptByNumber(const QString& jid)
{
    return jid.contains(u'@') || LittleHelperAddress::isHelper(jid);
}

// The longest pause between two tries of a run that stays missing.
constexpr int kMaxRetryMs = 10 * 60 * 1000;

} // namespace

HistoryRepairer& HistoryRepairer::sharedInstance()
{
    static HistoryRepairer* repairer = new HistoryRepairer;
    return *repairer;
}

HistoryRepairer::HistoryRepairer()
{
    // The end of a full disk: what was routed meanwhile could not be stored.
    NotificationCenter::defaultCenter().addObserver(
        DBDiskFull::endedNotificationName(),
        [](const Notification&) { HistoryRepairer::sharedInstance().repairAfterSignIn(); });
    // Nothing else may write once room is made: the store is tried until it takes what it owes.
    NotificationCenter::defaultCenter().addObserver(
        DBDiskFull::notificationName(), [](const Notification&) {
            DispatchQueue::main().async([] { sharedInstance().watchForRoom(); });
        });
}

void HistoryRepairer::watchForRoom()
{
    if (m_watchingForRoom)
        return;
    m_watchingForRoom = true;
    DispatchQueue::main().after(m_roomCheckMs, [] {
        NBChatViewBaseModel::storeQueue().async([] {
            DBserver& store = DBserver::sharedInstance();
            // A committed write of what is owed ends the episode, and that starts a pass.
            if (DBDiskFull::isFull() && !DBDiskFull::lacksRoom(store.currentDBPath()))
                store.storeOwedServerNewest();
            const bool full = DBDiskFull::isFull();
            DispatchQueue::main().async([full] {
                HistoryRepairer& self = sharedInstance();
                self.m_watchingForRoom = false;
                if (full)
                    self.watchForRoom();
            });
        });
    });
}

QString HistoryRepairer::runStoredNotification()
{
    return QStringLiteral("HistoryRunStoredNotification");
}

void HistoryRepairer::noteServerNewest(const QString& jid, qint64 newest, quint64 unread)
{
    const QString account = signedInAccount();
    if (account.isEmpty() || jid.isEmpty())
        return;
    std::lock_guard lock(m_mutex);
    if (account != m_account) {
        m_account = account;
        m_conversations.clear();
    }
    const QString peer = AppCenter::getBareJid(jid);
    Conversation& conversation = m_conversations[peer];
    conversation.newest = std::max(conversation.newest, newest);
    conversation.unread = unread;
    DBserver::oweServerNewest(peer, newest, qint64(unread));
}

void HistoryRepairer::forget(const QString& jid)
{
    const QString peer = AppCenter::getBareJid(jid);
    {
        std::lock_guard lock(m_mutex);
        m_conversations.remove(peer);
    }
    DBserver::sharedInstance().forgetServerNewest(peer);
}

qint64 HistoryRepairer::serverNewest(const QString& jid) const
{
    const QString account = signedInAccount();
    std::lock_guard lock(m_mutex);
    if (account.isEmpty() || account != m_account)
        return 0;
    return m_conversations.value(AppCenter::getBareJid(jid)).newest;
}

void HistoryRepairer::reset()
{
    {
        std::lock_guard lock(m_mutex);
        m_account.clear();
        m_conversations.clear();
    }
    // What the account's store can still take goes there before it is forgotten.
    DBserver::sharedInstance().storeOwedServerNewest();
    DBserver::dropOwedServerNewest();
    DispatchQueue::main().async([] {
        HistoryRepairer& self = sharedInstance();
        ++self.m_generation;
        self.m_running = false;
        self.m_passWanted = false;
        self.m_retryDue = false;
        self.m_retries = 0;
        self.m_queue.clear();
    });
}

void HistoryRepairer::repairAfterSignIn()
{
    DispatchQueue::main().async([] {
        HistoryRepairer& self = sharedInstance();
        if (self.m_running) {
            self.m_passWanted = true;
            return;
        }
        const quint64 generation = ++self.m_generation;
        self.m_running = true;
        self.m_retryDue = false;
        self.m_retries = 0;
        DispatchQueue::main().after(self.m_startMs,
                                    [generation] { sharedInstance().startPass(generation); });
    });
}

bool HistoryRepairer::isIdle() const
{
    return !m_running && !m_retryDue;
}

void HistoryRepairer::startPass(quint64 generation)
{
    if (generation != m_generation)
        return;
    m_running = true;
    m_retryDue = false;
    m_passWanted = false;
    m_failedThisPass = false;
    m_queue.clear();
    if (DBDiskFull::isFull() || DBWriteFault::isFaulty()) {
        // Nothing fetched now could be stored: the end of a full disk starts the next pass.
        TLOG_INFO(QStringLiteral("history repair: the store takes no writes; the pass waits"));
        passDone(generation);
        return;
    }
    const bool signedIn = !signedInAccount().isEmpty();
    NBChatViewBaseModel::storeQueue().async([generation, signedIn] {
        // The store's conversations, earlier sessions' included: a pass cut short is resumed.
        DBserver& store = DBserver::sharedInstance();
        QHash<QString, Conversation> conversations;
        QList<DBserver::RepairWindow> windows;
        if (signedIn) {
            store.storeOwedServerNewest();
            const QHash<QString, DBserver::ServerNewest> stored =
                store.serverNewestOfConversations();
            for (auto it = stored.constBegin(); it != stored.constEnd(); ++it) {
                conversations.insert(it.key(), {it->newest, it->unread});
                // One found whole needs a look again only for what came since, so that a
                // message the user deleted is not brought back.
                if (keptByNumber(it.key()) && (it->newest > it->whole || it->owedFrom > 0))
                    windows.append({it.key(), it->newest, kWindow, it->owedFrom, it->whole});
            }
        }
        const QHash<QString, QList<DBserver::MessageRun>> runs = store.missingMessageRuns(windows);
        QHash<QString, DBserver::WholeUpTo> whole;
        for (const DBserver::RepairWindow& window : std::as_const(windows)) {
            if (!runs.contains(window.peer))
                whole.insert(window.peer, {window.newest, window.owedFrom});
        }
        store.settleWhole(whole);
        DispatchQueue::main().async([generation, runs, conversations] {
            sharedInstance().takeRuns(generation, runs, conversations);
        });
    });
}

void HistoryRepairer::takeRuns(quint64 generation,
                               const QHash<QString, QList<DBserver::MessageRun>>& runs,
                               const QHash<QString, Conversation>& conversations)
{
    if (generation != m_generation)
        return;
    m_passConversations = conversations;
    QStringList peers = runs.keys();
    peers.sort();
    for (const QString& peer : std::as_const(peers)) {
        for (const DBserver::MessageRun& run : runs.value(peer))
            m_queue.append({peer, run});
    }
    if (!m_queue.isEmpty())
        TLOG_INFO(QStringLiteral("history repair: %1 missing runs in %2 conversations")
                      .arg(m_queue.size())
                      .arg(peers.size()));
    requestNext(generation);
}

void HistoryRepairer::requestNext(quint64 generation)
{
    if (generation != m_generation)
        return;
    if (m_passWanted) {
        // A later sign-in or a store that can write again: the pass starts over from the store.
        m_passWanted = false;
        const quint64 next = ++m_generation;
        DispatchQueue::main().after(m_startMs, [next] { sharedInstance().startPass(next); });
        return;
    }
    if (m_queue.isEmpty()) {
        passDone(generation);
        return;
    }
    Pending& front = m_queue.first();
    Pending chunk{front.jid,
                  {std::max(front.run.lower, front.run.upper - kChunk + 1), front.run.upper}};
    front.run.upper = chunk.run.lower - 1;
    if (front.run.upper < front.run.lower)
        m_queue.removeFirst();
    request(chunk.jid, chunk.run.upper, chunk.run.upper - chunk.run.lower + 1,
            [generation, chunk](bool answered) {
                NBChatViewBaseModel::storeQueue().async([generation, chunk, answered] {
                    const bool stored = DBserver::sharedInstance().hasEveryMessageBetween(
                        chunk.jid, chunk.run.lower, chunk.run.upper);
                    DispatchQueue::main().async([generation, chunk, answered, stored] {
                        sharedInstance().finishRequest(generation, chunk, answered, stored);
                    });
                });
            });
}

void HistoryRepairer::finishRequest(quint64 generation, Pending chunk, bool answered, bool stored)
{
    if (generation != m_generation)
        return;
    if (!stored) {
        // What is still missing stays so: the retry pass reads it from the store again. A
        // short answer goes on with the rest of its run; a failed request leaves the rest of
        // its conversation to that pass, and the other conversations go on meanwhile.
        TLOG_INFO(QStringLiteral("history repair: %1 [%2,%3] %4; tried again later")
                      .arg(chunk.jid)
                      .arg(chunk.run.lower)
                      .arg(chunk.run.upper)
                      .arg(answered ? QStringLiteral("answered, still incomplete")
                                    : QStringLiteral("not answered")));
        m_failedThisPass = true;
        if (!answered)
            m_queue.removeIf([&](const Pending& pending) { return pending.jid == chunk.jid; });
        DispatchQueue::main().after(m_gapMs,
                                    [generation] { sharedInstance().requestNext(generation); });
        return;
    }
    NotificationCenter::defaultCenter().post(runStoredNotification(), QVariant(),
                                             {{QStringLiteral("jid"), chunk.jid},
                                              {QStringLiteral("lower"), chunk.run.lower},
                                              {QStringLiteral("upper"), chunk.run.upper}});
    const Conversation conversation = m_passConversations.value(chunk.jid);
    if (conversation.newest >= chunk.run.lower && conversation.newest <= chunk.run.upper) {
        const QString jid = chunk.jid;
        NBChatViewBaseModel::storeQueue().async([jid, conversation] {
            const AppMessagePtr newest =
                DBserver::sharedInstance().fetchMessageWithUser(jid, conversation.newest);
            if (newest)
                NBSessionMgr::defaultMgr().takeRepairedNewest(newest, conversation.unread);
        });
    }
    DispatchQueue::main().after(m_gapMs,
                                [generation] { sharedInstance().requestNext(generation); });
}

void HistoryRepairer::passDone(quint64 generation)
{
    if (generation != m_generation)
        return;
    m_running = false;
    ++m_passesFinished;
    if (m_passWanted) {
        // Asked for while this one ran: it reads the store afresh, failed runs included.
        m_passWanted = false;
        m_retries = 0;
        const quint64 next = ++m_generation;
        m_running = true;
        DispatchQueue::main().after(m_startMs, [next] { sharedInstance().startPass(next); });
        return;
    }
    if (!m_failedThisPass) {
        m_retries = 0;
        return;
    }
    m_retryDue = true;
    const int delay =
        int(std::min<qint64>(qint64(m_retryMs) << std::min(m_retries, 8), kMaxRetryMs));
    ++m_retries;
    DispatchQueue::main().after(delay, [generation] {
        HistoryRepairer& self = sharedInstance();
        if (generation == self.m_generation && self.m_retryDue)
            self.startPass(generation);
    });
}

void HistoryRepairer::request(const QString& jid, qint64 fromID, qint64 num,
                              std::function<void(bool)> done)
{
    const quint64 type = LittleHelperAddress::isHelper(jid) ? 1 : 0;
    if (m_requester) {
        m_requester(jid, type, fromID, num, std::move(done));
        return;
    }
    XMPPManager::sharedInstance().getMsgRecord(jid, type, fromID, num, std::move(done));
}

void HistoryRepairer::setRequesterForTesting(Requester requester)
{
    m_requester = std::move(requester);
}

void HistoryRepairer::setPacingForTesting(int startMs, int gapMs, int retryMs)
{
    m_startMs = startMs;
    m_gapMs = gapMs;
    m_retryMs = retryMs;
}
