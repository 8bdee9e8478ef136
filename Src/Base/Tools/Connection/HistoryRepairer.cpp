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
#include "Platform/Clock.h"
#include "Platform/DispatchQueue.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"

#include <QtCore/QFileInfo>
#include <QtCore/QUuid>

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
    // The end of a full disk, or of a folder that took no writes: what was routed meanwhile
    // could not be stored.
    for (const QString& ended :
         {DBDiskFull::endedNotificationName(), DBWriteFault::endedNotificationName()})
        NotificationCenter::defaultCenter().addObserver(ended, [](const Notification&) {
            HistoryRepairer::sharedInstance().repairAfterSignIn();
        });
    // Nothing else may write once room is made: the store is tried until it takes a write.
    for (const QString& started :
         {DBDiskFull::notificationName(), DBWriteFault::notificationName()})
        NotificationCenter::defaultCenter().addObserver(started, [](const Notification&) {
            DispatchQueue::main().async([] { sharedInstance().watchForRoom(); });
        });
}

namespace {

// Whether a write could succeed again: the disk has room, and the folder that refused takes
// writes, with the file in it.
bool writesMayGo(const QString& path)
{
    if (DBDiskFull::isFull() && DBDiskFull::lacksRoom(path))
        return false;
    if (!DBWriteFault::isFaulty())
        return true;
    const QFileInfo file(path);
    const QFileInfo folder(file.absolutePath());
    return folder.isWritable() && (!file.exists() || file.isWritable());
}

} // namespace

void HistoryRepairer::watchForRoom()
{
    if (!DBWriteFault::storeTakesNoWrites())
        return;
    if (m_watchingForRoom) {
        // A watch of a session that ended may still be waiting: this one follows it.
        m_watchWanted = true;
        return;
    }
    m_watchingForRoom = true;
    m_watchWanted = false;
    const quint64 session = m_session;
    DispatchQueue::main().after(m_roomCheckMs, [session] {
        NBChatViewBaseModel::storeQueue().async([session] {
            DBserver& store = DBserver::sharedInstance();
            // A committed write ends the episode, and that starts a pass.
            if (DBWriteFault::storeTakesNoWrites() && writesMayGo(store.currentDBPath()))
                store.probeWrite();
            DispatchQueue::main().async([session] {
                HistoryRepairer& self = sharedInstance();
                self.m_watchingForRoom = false;
                // A sign-out ends the watch, unless the next session asked for one meanwhile.
                if (session == self.m_session || self.m_watchWanted)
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
    if (jid.isEmpty())
        return;
    DBserver::oweServerNewest(AppCenter::getBareJid(jid), newest, qint64(unread));
}

qint64 HistoryRepairer::serverNewest(const QString& jid) const
{
    if (signedInAccount().isEmpty())
        return 0;
    return DBserver::sharedInstance().serverNewestOf(AppCenter::getBareJid(jid)).newest;
}

void HistoryRepairer::reset()
{
    // What the account's store can still take goes there before it is forgotten.
    DBserver::sharedInstance().storeOwedServerNewest();
    DBserver::dropOwedServerNewest();
    DispatchQueue::main().async([] {
        HistoryRepairer& self = sharedInstance();
        ++self.m_generation;
        ++self.m_session;
        self.m_running = false;
        self.m_passWanted = false;
        self.m_retryDue = false;
        self.m_retries = 0;
        self.m_queue.clear();
        self.m_passConversations.clear();
    });
}

void HistoryRepairer::repairAfterSignIn()
{
    // The pass is the asking session's: one asked for by a session that ended, which lands
    // after its sign-out, is not started in none or in the next.
    const std::weak_ptr<AppUser> asker = AppCenter::sharedInstance().appUser();
    DispatchQueue::main().async([asker] {
        const AppUserPtr user = asker.lock();
        if (!user || user->account.isEmpty() || user != AppCenter::sharedInstance().appUser()) {
            TLOG_INFO(QStringLiteral("history repair: no pass, the session that asked ended"));
            return;
        }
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
    if (DBWriteFault::storeTakesNoWrites()) {
        // Nothing fetched now could be stored: the end of the episode starts the next pass.
        TLOG_INFO(QStringLiteral("history repair: the store takes no writes; the pass waits"));
        watchForRoom();
        passDone(generation);
        return;
    }
    // The pass's store work is its account's alone: another signed in meanwhile is left alone.
    m_passAccount =
        signedInAccount().isEmpty() ? QString() : DBserver::sharedInstance().currentDBAccount();
    NBChatViewBaseModel::storeQueue().async([generation, account = m_passAccount,
                                             hook = m_stepHook] {
        DBserver::SessionScope session(account);
        // The store's conversations, earlier sessions' included: a pass cut short is resumed.
        // One found whole needs a look again only for what came since, so that a message the
        // user deleted is not brought back.
        const DBserver::RepairPlan plan = DBserver::sharedInstance().startRepairPass(
            [](const QString& peer, const DBserver::ServerNewest& known) {
                return keptByNumber(peer) &&
                       (known.newest > known.whole || known.wholeFrom < 1 || known.owedFrom > 0);
            },
            kLeastNewest,
            hook ? std::function<void()>([hook] { hook(Step::PassStartRead); })
                 : std::function<void()>());
        DispatchQueue::main().async([generation, plan] {
            HistoryRepairer& self = sharedInstance();
            if (!plan.read) {
                // The store was closed for a moment (reopened, replaced): the pass is tried
                // again as a failed one is.
                if (generation != self.m_generation)
                    return;
                TLOG_INFO(QStringLiteral("history repair: the store could not be read; tried "
                                         "again later"));
                self.m_failedThisPass = true;
                self.passDone(generation);
                return;
            }
            self.takeRuns(generation, plan.spans, plan.conversations);
        });
    });
}

void HistoryRepairer::takeRuns(quint64 generation,
                               const QHash<QString, DBserver::RepairSpan>& spans,
                               const QHash<QString, DBserver::ServerNewest>& conversations)
{
    if (generation != m_generation)
        return;
    m_passConversations = conversations;
    QStringList peers;
    for (auto it = spans.constBegin(); it != spans.constEnd(); ++it) {
        if (!it->missing.isEmpty())
            peers << it.key();
    }
    peers.sort();
    for (const QString& peer : std::as_const(peers)) {
        for (const DBserver::MessageRun& run : spans.value(peer).missing)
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
    // The store says whether the conversation is still owed: one removed, closed or left
    // since the pass began is asked nothing more.
    NBChatViewBaseModel::storeQueue().async([generation, chunk, account = m_passAccount] {
        DBserver::SessionScope session(account);
        bool read = false;
        const bool owed = DBserver::sharedInstance().owesConversation(chunk.jid, &read);
        DispatchQueue::main().async([generation, chunk, owed, read] {
            HistoryRepairer& self = sharedInstance();
            if (generation != self.m_generation)
                return;
            if (owed) {
                self.sendChunk(generation, chunk);
                return;
            }
            // A store closed for a moment owes what it owed: the conversation waits for the retry.
            if (!read) {
                self.stillMissing(generation, chunk, false);
                return;
            }
            self.m_queue.removeIf([&](const Pending& pending) { return pending.jid == chunk.jid; });
            self.m_passConversations.remove(chunk.jid);
            self.requestNext(generation);
        });
    });
}

HistoryRepairer::AnswerShows HistoryRepairer::readAnswer(const DBserver::MessageRun& chunk,
                                                         qint64 first, qint64 last,
                                                         const QList<qint64>& numbers)
{
    AnswerShows shows;
    qint64 lowest = 0;
    qint64 highest = 0;
    for (const qint64 n : numbers) {
        if (n < first || n > last)
            continue;
        lowest = lowest == 0 ? n : std::min(lowest, n);
        highest = std::max(highest, n);
    }
    if (highest == 0)
        return shows;
    shows.held = true;
    shows.served = {std::max(chunk.lower, lowest), std::min(chunk.upper, highest)};
    shows.bracketed = {std::max(chunk.lower, lowest + 1), std::min(chunk.upper, highest - 1)};
    // Beyond the answer's own numbers it shows nothing. A part next to numbers of the chunk it
    // held is asked again at once (a server that caps its pages answers only the newest of a
    // range); a part beyond a neighbour alone lies where the server served nothing.
    const DBserver::MessageRun above{std::max(chunk.lower, highest + 1), chunk.upper};
    const DBserver::MessageRun below{chunk.lower, std::min(chunk.upper, lowest - 1)};
    if (above.lower <= above.upper)
        (highest >= chunk.lower ? shows.goOn : shows.unbracketed).append(above);
    if (below.lower <= below.upper)
        (lowest <= chunk.upper ? shows.goOn : shows.unbracketed).append(below);
    return shows;
}

void HistoryRepairer::sendChunk(quint64 generation, const Pending& chunk)
{
    // The numbers beside the chunk, which the store holds or another request asks, come along:
    // an answer that holds them brackets the chunk's numbers, even when it has nothing of the
    // chunk itself.
    const qint64 first = std::max<qint64>(1, chunk.run.lower - 1);
    const qint64 last = chunk.run.upper < m_passConversations.value(chunk.jid).newest
                            ? chunk.run.upper + 1
                            : chunk.run.upper;
    request(
        chunk.jid, last, last - first + 1,
        [generation, chunk, first, last, account = m_passAccount](bool answered,
                                                                  const QList<qint64>& numbers) {
            const AnswerShows shows = readAnswer(chunk.run, first, last, numbers);
            NBChatViewBaseModel::storeQueue().async([generation, chunk, answered, shows, account] {
                DBserver::SessionScope session(account);
                const bool stored = DBserver::sharedInstance().hasEveryMessageBetween(
                    chunk.jid, chunk.run.lower, chunk.run.upper);
                DispatchQueue::main().async([generation, chunk, answered, shows, stored] {
                    sharedInstance().finishRequest(generation, chunk, answered, shows, stored);
                });
            });
        });
}

void HistoryRepairer::finishRequest(quint64 generation, const Pending& chunk, bool answered,
                                    const AnswerShows& shows, bool stored)
{
    if (generation != m_generation)
        return;
    if (!answered) {
        stillMissing(generation, chunk, false);
        return;
    }
    if (stored || shows.held)
        tookRun(chunk.jid, stored ? chunk.run : shows.served);
    if (stored) {
        DispatchQueue::main().after(m_gapMs,
                                    [generation] { sharedInstance().requestNext(generation); });
        return;
    }
    // An answer with nothing of the conversation in the range (empty, about another one) shows
    // nothing of what the server holds there.
    if (!shows.held) {
        stillMissing(generation, chunk, true);
        return;
    }
    for (const DBserver::MessageRun& run : shows.goOn)
        m_queue.prepend({chunk.jid, run});
    for (const DBserver::MessageRun& run : shows.unbracketed)
        stillMissing(generation, {chunk.jid, run}, true, false);
    if (shows.bracketed.lower <= shows.bracketed.upper) {
        countLeftOut(generation, {chunk.jid, shows.bracketed});
        return;
    }
    DispatchQueue::main().after(m_gapMs,
                                [generation] { sharedInstance().requestNext(generation); });
}

void HistoryRepairer::tookRun(const QString& jid, const DBserver::MessageRun& run)
{
    NotificationCenter::defaultCenter().post(runStoredNotification(), QVariant(),
                                             {{QStringLiteral("jid"), jid},
                                              {QStringLiteral("lower"), run.lower},
                                              {QStringLiteral("upper"), run.upper}});
    const DBserver::ServerNewest conversation = m_passConversations.value(jid);
    if (conversation.newest < run.lower || conversation.newest > run.upper)
        return;
    NBChatViewBaseModel::storeQueue().async([jid, conversation, account = m_passAccount,
                                             hook = m_stepHook] {
        DBserver::SessionScope session(account);
        DBserver& store = DBserver::sharedInstance();
        // A conversation removed meanwhile is not made again.
        if (!store.owesConversation(jid))
            return;
        const AppMessagePtr newest = store.fetchMessageWithUser(jid, conversation.newest);
        if (!newest)
            return;
        if (hook)
            hook(Step::NewestRead);
        // Asked again where the list takes it: a removal may land in between.
        NBSessionMgr::defaultMgr().takeRepairedNewest(newest, conversation.unread, [jid, account] {
            DBserver::SessionScope again(account);
            return !signedInAccount().isEmpty() && DBserver::sharedInstance().owesConversation(jid);
        });
    });
}

void HistoryRepairer::countLeftOut(quint64 generation, const Pending& bracketed)
{
    const QString pass = passTag();
    const double now = Clock::now();
    NBChatViewBaseModel::storeQueue().async([generation, bracketed, pass, now,
                                             account = m_passAccount] {
        DBserver::SessionScope session(account);
        const bool whole = DBserver::sharedInstance().countLeftOutNumbers(
            bracketed.jid, bracketed.run.lower, bracketed.run.upper,
            {pass, now, kSettleIntervalSeconds, kPassesToSettle});
        DispatchQueue::main().async([generation, bracketed, whole] {
            HistoryRepairer& self = sharedInstance();
            if (generation != self.m_generation)
                return;
            if (!whole) {
                self.stillMissing(generation, bracketed, true);
                return;
            }
            DispatchQueue::main().after(self.m_gapMs,
                                        [generation] { sharedInstance().requestNext(generation); });
        });
    });
}

void HistoryRepairer::stillMissing(quint64 generation, const Pending& chunk, bool answered,
                                   bool goOn)
{
    // What is still missing stays so: the retry pass reads it from the store again. A short
    // answer goes on with the rest of its run; a failed request leaves the rest of its
    // conversation to that pass, and the other conversations go on meanwhile.
    TLOG_INFO(QStringLiteral("history repair: %1 [%2,%3] %4; tried again later")
                  .arg(chunk.jid)
                  .arg(chunk.run.lower)
                  .arg(chunk.run.upper)
                  .arg(answered ? QStringLiteral("answered, still incomplete")
                                : QStringLiteral("not answered")));
    m_failedThisPass = true;
    if (!answered)
        m_queue.removeIf([&](const Pending& pending) { return pending.jid == chunk.jid; });
    if (goOn)
        DispatchQueue::main().after(m_gapMs,
                                    [generation] { sharedInstance().requestNext(generation); });
}

QString HistoryRepairer::passTag() const
{
    // Passes end one by one: the count of finished ones tells this process's passes apart,
    // the process's own mark those of another run of the program.
    static const QString process = QUuid::createUuid().toString(QUuid::WithoutBraces);
    return process + u'/' + QString::number(m_passesFinished);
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

void HistoryRepairer::request(const QString& jid, qint64 fromID, qint64 num, Answered done)
{
    const quint64 type = LittleHelperAddress::isHelper(jid) ? 1 : 0;
    if (m_requester) {
        m_requester(jid, type, fromID, num, std::move(done));
        return;
    }
    XMPPManager::sharedInstance().getMsgRecordServed(jid, type, fromID, num, std::move(done));
}

void HistoryRepairer::setRequesterForTesting(Requester requester)
{
    m_requester = std::move(requester);
}

void HistoryRepairer::setStepHookForTesting(std::function<void(Step)> hook)
{
    m_stepHook = std::move(hook);
}

void HistoryRepairer::setPacingForTesting(int startMs, int gapMs, int retryMs)
{
    m_startMs = startMs;
    m_gapMs = gapMs;
    m_retryMs = retryMs;
}
