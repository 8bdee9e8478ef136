#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/HistoryRepairer.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Requests/URLCenter.h"
#include "Base/Tools/SyncTags.h"
#include "Base/Tools/sqliteDB/DBDiskFull.h"
#include "Base/Tools/sqliteDB/DBWriteFault.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Platform/DispatchQueue.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"

#include <mutex>

namespace {

// syscMsgUnreadNum: written while a list answer is read and read while the following history
// answer is read, on different queues.
struct UnreadRows
{
    std::mutex mutex;
    QHash<QString, QVariantMap> rows;
};

UnreadRows& unreadRows()
{
    static UnreadRows* rows = new UnreadRows;
    return *rows;
}

void onMain(std::function<void()> work)
{
    DispatchQueue::main().async(std::move(work));
}

constexpr int kFirstListRetryMs = 3000;
constexpr int kMaxListRetryMs = 5 * 60 * 1000;

// A step of the conversation list's synchronisation that failed (a request, or a page whose
// anchor could not be stored) is asked again from the anchor where it stayed, with a growing
// pause, while the session lives. A new round (a sign-in, a retry) replaces a retry still waiting.
struct ListRetry
{
    std::mutex mutex;
    quint64 round = 0;
    int failures = 0;
    // The signed-in user the round was started for: signing out (or in again) makes another.
    std::weak_ptr<AppUser> session;
    // The store of that session.
    QString account;
    // A page the store refused while it takes no writes would be refused again after any pause:
    // that round is asked again once the store takes writes.
    bool waitsForWrites = false;
    quint64 waitingRound = 0;
    int firstRetryMs = kFirstListRetryMs;
    int maxRetryMs = kMaxListRetryMs;
};

void askAgainOnceWritesGo();

ListRetry& listRetry()
{
    static ListRetry* retry = [] {
        for (const QString& ended :
             {DBDiskFull::endedNotificationName(), DBWriteFault::endedNotificationName()})
            NotificationCenter::defaultCenter().addObserver(
                ended, [](const Notification&) { askAgainOnceWritesGo(); });
        return new ListRetry;
    }();
    return *retry;
}

// None outside a session: a request made then would go out on the short stream, with no account.
AppUserPtr signedInUser()
{
    const AppUserPtr user = AppCenter::sharedInstance().appUser();
    return user && !user->profileId.isEmpty() ? user : nullptr;
}

struct ListRound
{
    quint64 number = 0;
    std::weak_ptr<AppUser> session;
    // The session's store, the one its pages go to.
    QString account;

    bool sessionLives() const
    {
        const AppUserPtr user = session.lock();
        return user && user == signedInUser();
    }
    bool isLatest() const
    {
        ListRetry& retry = listRetry();
        std::lock_guard lock(retry.mutex);
        return number == retry.round;
    }
};

ListRound newListRound(const AppUserPtr& user)
{
    ListRetry& retry = listRetry();
    std::lock_guard lock(retry.mutex);
    // Each session's retries start from the first pause.
    if (retry.session.lock() != user)
        retry.failures = 0;
    retry.session = user;
    retry.account = user ? DBserver::sharedInstance().currentDBAccount() : QString();
    return {++retry.round, user, retry.account};
}

ListRound latestListRound()
{
    ListRetry& retry = listRetry();
    std::lock_guard lock(retry.mutex);
    return {retry.round, retry.session, retry.account};
}

void listStepSucceeded()
{
    ListRetry& retry = listRetry();
    std::lock_guard lock(retry.mutex);
    retry.failures = 0;
}

// Posted on the thread of the write that ended an episode.
void askAgainOnceWritesGo()
{
    // The other kind of episode still runs: its own end is told as well.
    if (DBWriteFault::storeTakesNoWrites())
        return;
    ListRound round;
    {
        ListRetry& retry = listRetry();
        std::lock_guard lock(retry.mutex);
        if (!retry.waitsForWrites)
            return;
        retry.waitsForWrites = false;
        round = {retry.waitingRound, retry.session, retry.account};
    }
    TLOG_INFO(QStringLiteral("conversation list asked again: the store takes writes"));
    onMain([round] {
        if (round.sessionLives() && round.isLatest())
            XMPPManager::sharedInstance().syncTheSessionList();
    });
}

// True when the round is left to the end of the store's episode (or to the round that replaced
// it) rather than to a pause.
bool waitForWrites(const ListRound& round)
{
    if (!DBWriteFault::storeTakesNoWrites())
        return false;
    ListRetry& retry = listRetry();
    {
        std::lock_guard lock(retry.mutex);
        if (round.number != retry.round)
            return true;
        retry.waitsForWrites = true;
        retry.waitingRound = round.number;
    }
    if (DBWriteFault::storeTakesNoWrites())
        return true;
    // The episode ended before the wait was noted: unless its end took the round, it is paced
    // as any failure.
    std::lock_guard lock(retry.mutex);
    const bool untaken = retry.waitsForWrites && retry.waitingRound == round.number;
    if (untaken)
        retry.waitsForWrites = false;
    return !untaken;
}

enum class StepFault { Request, Store };

// The repairer runs whatever the step's outcome: it works from the numbers the store keeps. A
// step of a session that ended, or of a round another replaced, leaves both to what came since.
void listStepFailed(const ListRound& round, StepFault fault)
{
    if (!round.sessionLives()) {
        TLOG_INFO(QStringLiteral("conversation list not asked again: its session ended"));
        return;
    }
    if (fault == StepFault::Store && waitForWrites(round)) {
        if (round.isLatest()) {
            TLOG_INFO(QStringLiteral("conversation list asked again once the store takes writes"));
            HistoryRepairer::sharedInstance().repairAfterSignIn();
        }
        return;
    }
    int delay = 0;
    {
        ListRetry& retry = listRetry();
        std::lock_guard lock(retry.mutex);
        if (round.number != retry.round)
            return;
        delay = int(std::min<qint64>(qint64(retry.firstRetryMs) << std::min(retry.failures, 8),
                                     retry.maxRetryMs));
        ++retry.failures;
    }
    HistoryRepairer::sharedInstance().repairAfterSignIn();
    TLOG_INFO(QStringLiteral("conversation list asked again in %1 ms").arg(delay));
    onMain([round, delay] {
        DispatchQueue::main().after(delay, [round] {
            if (round.sessionLives() && round.isLatest())
                XMPPManager::sharedInstance().syncTheSessionList();
        });
    });
}

// Once a page's messages are stored: the anchor moves on to the page's and the next page is
// asked for, or, when the page could not be stored whole, it is asked again.
void finishListPage(const ListRound& round, const QString& anchor, bool needLoadMore,
                    bool pageStored, const DBserver::WriteMark& mark)
{
    // Nothing of an ended session moves into the store of the next.
    if (!round.sessionLives())
        return;
    DBserver::SessionScope session(round.account);
    if (!pageStored || !SyncTags::move(&AppUser::SessionLastAnchor, anchor, mark)) {
        listStepFailed(round, StepFault::Store);
        return;
    }
    listStepSucceeded();
    if (needLoadMore)
        XMPPManager::sharedInstance().syncTheSessionList();
    else
        HistoryRepairer::sharedInstance().repairAfterSignIn();
}

} // namespace

QVariantMap XMPPManager::syscMsgUnreadRow(const QString& jid) const
{
    UnreadRows& store = unreadRows();
    std::lock_guard lock(store.mutex);
    return store.rows.value(jid);
}

void XMPPManager::setSyscMsgUnreadRow(const QString& jid, const QVariantMap& row)
{
    UnreadRows& store = unreadRows();
    std::lock_guard lock(store.mutex);
    store.rows.insert(jid, row);
}

void XMPPManager::clearSyscMsgUnreadNum()
{
    UnreadRows& store = unreadRows();
    std::lock_guard lock(store.mutex);
    store.rows.clear();
}

void XMPPManager::syncTheSessionList()
{
    const AppUserPtr user = signedInUser();
    if (!user) {
        TLOG_INFO(QStringLiteral("syncTheSessionList not sent: no session"));
        return;
    }
    const ListRound round = newListRound(user);
    if (round.account.isEmpty()) {
        // The store is closed for a moment (reopened, replaced): nothing of the list could be
        // kept in it now.
        TLOG_INFO(QStringLiteral("syncTheSessionList not sent: the store is not open"));
        listStepFailed(round, StepFault::Store);
        return;
    }
    sendIQRequestWithData(
        URLCenter::sharedInstance().syncTheSessionList(), std::any(),
        [this, round](const XmppRequestPtr& request, bool ok) {
            if (!ok) {
                showFailedRequestAlert(QStringLiteral("syncTheSessionList"), request);
                listStepFailed(round, StepFault::Request);
                return;
            }
            TLOG_DEBUG(QStringLiteral("syncTheSessionList request success !"));
            DispatchQueue::global().async([request, round] {
                // A session that is gone has no page to read.
                const AppUserPtr user = round.session.lock();
                if (!user)
                    return;
                DBserver::SessionScope session(round.account);
                AppCenter::sharedInstance().parseSyncSessionList(request->myIQ, user);
            });
        });
}

void XMPPManager::retrySessionListStep()
{
    listStepFailed(latestListRound(), StepFault::Store);
}

void XMPPManager::setListRetryPacingForTesting(int firstMs, int maxMs)
{
    ListRetry& retry = listRetry();
    std::lock_guard lock(retry.mutex);
    retry.firstRetryMs = firstMs;
    retry.maxRetryMs = maxMs;
}

void XMPPManager::getSyncSessionMsg(const QString& iq, const QString& lastAnchor, bool needLoadMore,
                                    bool pageStored)
{
    const ListRound round = latestListRound();
    if (!round.sessionLives()) {
        TLOG_INFO(QStringLiteral("getSyncSessionMsg not sent: its session ended"));
        return;
    }
    sendIQRequestWithData(
        iq, lastAnchor,
        [this, lastAnchor, needLoadMore, pageStored, round](const XmppRequestPtr& request,
                                                            bool ok) {
            if (!ok) {
                showFailedRequestAlert(QStringLiteral("getSyncSessionMsg"), request);
                // The anchor stays: the list is asked again from it, and its messages with it.
                listStepFailed(round, StepFault::Request);
                return;
            }
            TLOG_DEBUG(QStringLiteral("getSyncSessionMsg request success !"));
            DispatchQueue::global().async([request, lastAnchor, needLoadMore, pageStored, round] {
                // The anchor moves only once every replayed message is stored, so that a stop
                // in between, or a write that failed, asks for the same changes again.
                // The page's messages go to its session's store alone.
                DBserver::SessionScope session(round.account);
                const DBserver::WriteMark mark = DBserver::sharedInstance().writeMark();
                AppCenter::sharedInstance().parseSyncSessionMsg(
                    request->myIQ, [lastAnchor, needLoadMore, pageStored, mark, round] {
                        // The conversation list writes its rows on the main queue as the
                        // messages reach it: the anchor follows them there, and is written off
                        // it.
                        auto finish = [lastAnchor, needLoadMore, pageStored, mark, round] {
                            finishListPage(round, lastAnchor, needLoadMore, pageStored, mark);
                        };
                        DispatchQueue::main().async(
                            [finish] { DispatchQueue::global().async(finish); });
                    });
            });
        });
}

void XMPPManager::getMsgRecord(const QString& jid, quint64 msgRecordType, qint64 fromID, qint64 num,
                               std::function<void(bool)> block)
{
    getMsgRecordServed(jid, msgRecordType, fromID, num,
                       block ? HistoryServed([block](bool ok, const QList<qint64>&) { block(ok); })
                             : HistoryServed());
}

void XMPPManager::getMsgRecordServed(const QString& jid, quint64 msgRecordType, qint64 fromID,
                                     qint64 num, HistoryServed block)
{
    // Sequences start at 1: nothing lies below it.
    if (fromID < 1 || num < 1) {
        if (block)
            onMain([block] { block(true, {}); });
        return;
    }
    // The answer is stored in the store of the account that asked, or nowhere.
    const AppUserPtr user = AppCenter::sharedInstance().appUser();
    const QString account = user && !user->account.isEmpty()
                                ? DBserver::sharedInstance().currentDBAccount()
                                : QString();
    DispatchQueue::global().async([this, jid, msgRecordType, fromID, num, block, account] {
        const QString id = AppCenter::sharedInstance().getRequestID();
        const QString range =
            QStringLiteral("[%1,%2]").arg(std::max<qint64>(1, fromID - num + 1)).arg(fromID);
        const QString iq =
            URLCenter::sharedInstance().getHistoryMsgWithChatUserJid(jid, id, QString(), range);
        sendIQRequest(
            iq, id,
            [this, jid, msgRecordType, block, account](const XmppRequestPtr& request, bool ok) {
                if (!ok) {
                    if (block)
                        onMain([block] { block(false, {}); });
                    showFailedRequestAlert(QStringLiteral("getMsgHistory"), request);
                    return;
                }
                TLOG_DEBUG(QStringLiteral("getMsgHistory request success !"));
                DispatchQueue::global().async([this, request, jid, msgRecordType, block, account] {
                    DBserver::SessionScope session(account);
                    // A page the store could not keep is no success.
                    bool stored = true;
                    QList<qint64> served;
                    QStringList accounts = AppCenter::sharedInstance().parseMsgHistory(
                        request->myIQ, msgRecordType, jid, &stored, &served);
                    accounts.removeDuplicates();
                    accounts.removeAll(QString());
                    auto done = [block, stored, served](bool) {
                        if (block)
                            onMain([block, stored, served] { block(stored, served); });
                    };
                    if (accounts.isEmpty())
                        done(true);
                    else
                        getUserProfile(accounts, done);
                });
            });
    });
}

void XMPPManager::getMaxMsgRecord(const QString& jid, const QString& orgId,
                                  std::function<void(qint64, bool)> block)
{
    DispatchQueue::global().async([this, jid, orgId, block] {
        const QString id = AppCenter::sharedInstance().getRequestID();
        const QString iq =
            URLCenter::sharedInstance().getHistoryMsgWithChatUserJid(jid, id, orgId, std::nullopt);
        sendIQRequest(iq, id, [this, block](const XmppRequestPtr& request, bool ok) {
            if (!ok) {
                if (block)
                    onMain([block] { block(0, false); });
                showFailedRequestAlert(QStringLiteral("getMaxMsgRecord"), request);
                return;
            }
            TLOG_INFO(QStringLiteral("getMaxMsgRecord request success !"));
            const qint64 sequence = AppCenter::parseTheLastMsgHistory(request->myIQ);
            if (block)
                onMain([block, sequence] { block(sequence, true); });
        });
    });
}

void XMPPManager::registerConversation(const QString& jid, int type)
{
    // Which conversation a terminal shows means something only within its session.
    const AppUserPtr user = AppCenter::sharedInstance().appUser();
    if (!user || user->profileId.isEmpty()) {
        TLOG_INFO(QStringLiteral("registerConversation not sent: no session"));
        return;
    }
    const QString id = AppCenter::sharedInstance().getRequestID();
    const bool open = type != 0;
    const QString iq = URLCenter::sharedInstance().registerConversation(
        open, AppCenter::convertNull(jid) ? QString() : jid, id);
    sendIQRequest(iq, id, [this, open](const XmppRequestPtr& request, bool ok) {
        if (!ok) {
            showFailedRequestAlert(QStringLiteral("registerConversation"), request);
            return;
        }
        TLOG_INFO(open ? QStringLiteral("registerConversation request success !")
                       : QStringLiteral("cancel registerConversation request success !"));
    });
}

void XMPPManager::sessionNotifyWithCode(const QString& code, const QString& param)
{
    sendIQRequestWithData(URLCenter::sharedInstance().sessionNotifyWithCode(code, param),
                          std::any(), nullptr);
}
