/*
 * Keeps one account's SQLite queue current and routes the store's reads and writes to it. A
 * selection takes a ticket, opens and prepares the file away from other threads, and only then
 * swaps the queue in, so a later ticket wins over a slower earlier one. Reads fetch the queue
 * through dbQueue, writes through writeBlock, which can have the same selection made again when
 * the file proved damaged or its disk has room again. The queue, its account and its ticket change
 * together under m_mutex; m_replaceMutex, where needed, is taken before it. A thread-local session
 * scope can narrow a thread to one account's store.
 */
#include "Base/Tools/sqliteDB/DBserver.h"

#include "Base/Model/AppMessage.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/SafePath.h"
#include "Base/Tools/sqliteDB/DBConnection.h"
#include "Base/Tools/sqliteDB/DBDiskFull.h"
#include "Base/Tools/sqliteDB/DBFileHealth.h"
#include "Base/Tools/sqliteDB/DBQueue.h"
#include "Base/Tools/sqliteDB/DBSchema.h"
#include "Base/Tools/sqliteDB/DBWriteFault.h"
#include "Base/Tools/sqliteDB/NBDBHelper.h"
#include "Base/Tools/sqliteDB/OrgCallKeys.h"
#include "Platform/Log.h"
#include "Platform/Paths.h"

#include <QtCore/QFile>

DBserver& DBserver::sharedInstance()
{
    // Never destroyed: queue threads may still use it while the process ends.
    static DBserver& server = *new DBserver;
    return server;
}

QString DBserver::placeholderAccount()
{
    return QStringLiteral("harlow");
}

namespace {

// Points into the innermost live scope of this thread and owns nothing; null means the thread may
// use whichever store is current.
thread_local const QString* t_sessionAccount = nullptr;

} // namespace

DBserver::SessionScope::SessionScope(const QString& account)
    : m_account(account), m_outer(t_sessionAccount)
{
    // The address of this object's own copy, which is why a scope can't be copied and must outlive
    // the work done under it.
    t_sessionAccount = &m_account;
}

DBserver::SessionScope::~SessionScope()
{
    // Restores the enclosing scope, so scopes on a thread have to end in the reverse order of
    // their creation, as local variables do.
    t_sessionAccount = m_outer;
}

const QString* DBserver::SessionScope::current()
{
    return t_sessionAccount;
}

std::function<void()> DBserver::SessionScope::carried(std::function<void()> work)
{
    // Without a scope here the work is returned unwrapped and runs under whatever scope the other
    // thread has at that time.
    if (!t_sessionAccount)
        return work;
    // The account is captured by value: the scope it came from may have ended before the work
    // runs.
    return [account = *t_sessionAccount, work = std::move(work)] {
        SessionScope scope(account);
        work();
    };
}

std::shared_ptr<DBQueue> DBserver::dbQueue() const
{
    // The lock covers only the copy and the scope test. Replacing a damaged file takes m_mutex
    // again further down, and a std::mutex locked twice by one thread would deadlock.
    std::shared_ptr<DBQueue> queue;
    {
        std::lock_guard lock(m_mutex);
        queue = m_dbQueue;
        if (!queueServesScope(queue))
            return nullptr;
    }
    // Inside a block the failed queue is handed out as it is: the replacement waits for the
    // running block to end, which a block waiting for the replacement would prevent.
    if (queue && queue->checkFailed() && !DBQueue::isInsideBlock())
        queue = sharedInstance().replaceDamaged(queue);
    // Asked again because the replacement may have returned a queue that a later selection made
    // for another account.
    return servesScope(queue) ? queue : nullptr;
}

// The caller holds m_mutex. Without a scope, or with a null queue, the answer is true, so callers
// test for null themselves. With a scope for "a" while "b" is current it is false, and an empty
// scope account is refused even when m_dbAccount is empty too.
bool DBserver::queueServesScope(const std::shared_ptr<DBQueue>& queue) const
{
    const QString* account = SessionScope::current();
    return !account || !queue ||
           (queue == m_dbQueue && !account->isEmpty() && m_dbAccount == *account);
}

// Takes m_mutex itself, so it can't be called with that lock held; code under the lock uses
// queueServesScope.
bool DBserver::servesScope(const std::shared_ptr<DBQueue>& queue) const
{
    std::lock_guard lock(m_mutex);
    return queueServesScope(queue);
}

bool DBserver::writeBlock(const std::function<void(DBConnection&)>& block) const
{
    // Read before the queue, so that a selection made at any point afterwards shows as a changed
    // ticket. A replacement reuses the ticket of its selection and so doesn't count as a change.
    const quint64 ticket = currentDBTicket();
    std::shared_ptr<DBQueue> queue = dbQueue();
    if (queue && queue->waitsForRoom() && !DBQueue::isInsideBlock() &&
        !DBDiskFull::lacksRoom(queue->path())) {
        queue = sharedInstance().reopenWithRoom(queue);
        if (!servesScope(queue))
            return false;
    }
    if (queue && queue->inDatabase(block))
        return true;
    // Refused inside a block, or for a queue retired by anything but the damage its check found.
    if (DBQueue::isInsideBlock() || (queue && !queue->checkFailed()))
        return false;
    // A store refused to the thread's session is no damaged one.
    if (!queue && SessionScope::current())
        return false;
    // With a null queue this replaces nothing: it waits for a replacement in progress and gives
    // the queue that is current then, or null when none is.
    const std::shared_ptr<DBQueue> fresh = sharedInstance().replaceDamaged(queue);
    // A selection made meanwhile may be another account's.
    if (!fresh || fresh == queue || currentDBTicket() != ticket || !servesScope(fresh))
        return false;
    // One retry only; a second refusal is reported to the caller as false.
    return fresh->inDatabase(block);
}

std::shared_ptr<DBQueue> DBserver::replaceDamaged(const std::shared_ptr<DBQueue>& damaged)
{
    return reselect(damaged, true);
}

std::shared_ptr<DBQueue> DBserver::reopenWithRoom(const std::shared_ptr<DBQueue>& reader)
{
    return reselect(reader, false);
}

std::shared_ptr<DBQueue> DBserver::reselect(const std::shared_ptr<DBQueue>& queue, bool damaged)
{
    // Two threads may find the same damage. The second waits here, then sees that m_dbQueue is no
    // longer the queue it came with and takes the first one's result instead of replacing the file
    // again.
    std::lock_guard replacing(m_replaceMutex);
    QString account;
    quint64 ticket = 0;
    {
        std::lock_guard lock(m_mutex);
        if (!queue || m_dbQueue != queue)
            return m_dbQueue;
        // Account and ticket are read under the same lock as the queue comparison, so they belong
        // to the selection that made this queue.
        account = m_dbAccount;
        ticket = m_dbTicket;
    }
    if (damaged)
        TLOG_ERROR(
            QStringLiteral("database %1 failed its full check; it is replaced").arg(queue->path()));
    else
        TLOG_INFO(QStringLiteral("database %1 has room again; it is opened for writing")
                      .arg(queue->path()));
    // The ticket of the selection `queue` was made for: a selection made since wins over this one.
    select(account, ticket, damaged ? queue : nullptr);
    // Read afresh, since the selection may have been overtaken or may have ended with no database.
    std::lock_guard lock(m_mutex);
    return m_dbQueue;
}

QString DBserver::currentDBPath() const
{
    // Goes through dbQueue, so asking for the path obeys the session scope and may first replace a
    // damaged file.
    const std::shared_ptr<DBQueue> queue = dbQueue();
    return queue ? queue->path() : QString();
}

QString DBserver::currentDBAccount() const
{
    std::lock_guard lock(m_mutex);
    // Reads the members directly: the answer is the current account whatever scope the thread has,
    // and no replacement is set off.
    return m_dbQueue ? m_dbAccount : QString();
}

quint64 DBserver::currentDBTicket() const
{
    std::lock_guard lock(m_mutex);
    return m_dbTicket;
}

bool DBserver::swapDbQueue(const std::shared_ptr<DBQueue>& queue, quint64 ticket,
                           const QString& account)
{
    NBDBHelper& helper = NBDBHelper::shareInstance();
    std::shared_ptr<DBQueue> old;
    std::shared_ptr<DBQueue> helperOld;
    {
        std::lock_guard lock(m_mutex);
        // Only a lower ticket loses. If 8 is already in place, 7 is refused; 8 may swap again,
        // which one selection needs when it first releases the file and later installs the new
        // queue. On false the caller still owns its queue and has to close it.
        if (ticket < m_dbTicket)
            return false;
        m_dbTicket = ticket;
        m_dbAccount = account;
        old = std::exchange(m_dbQueue, queue);
        // The opener keeps what the store uses; the queue it held is let go after the lock.
        helperOld = helper.dbQueue();
        // Set under the same lock, so that helper and store change over together.
        helper.setDbQueue(queue);
    }
    // An operation in progress there ends on it; whoever still holds the old queue can no longer
    // write to the previous account.
    if (old && old != queue)
        old->retire();
    return true;
}

void DBserver::releaseFile(const QString& path, quint64 ticket)
{
    // A copy is enough to compare paths outside the lock; the swap then decides by ticket whether
    // the release still applies. It also leaves the account empty until the selection installs its
    // queue.
    std::shared_ptr<DBQueue> current;
    {
        std::lock_guard lock(m_mutex);
        current = m_dbQueue;
    }
    if (current && current->path() == path && swapDbQueue(nullptr, ticket))
        current->close();
}

void DBserver::closeDB()
{
    // Taking a new ticket also defeats a selection still under way: one opened with 4 finds 5 in
    // place when it tries to swap, and closes its own queue.
    swapDbQueue(nullptr, ++m_nextTicket);
}

QString DBserver::dbFile() const
{
    std::lock_guard lock(m_mutex);
    return m_dbFile;
}

void DBserver::setDbFile(const QString& file)
{
    // Only remembers the string; the file opened by a selection is derived from the account name
    // instead.
    std::lock_guard lock(m_mutex);
    m_dbFile = file;
}

bool DBserver::inDatabase(const std::function<void(DBConnection&)>& block) const
{
    // Unlike writeBlock, a queue that refuses the block is not replaced and tried again.
    const std::shared_ptr<DBQueue> queue = dbQueue();
    if (!queue)
        return false;
    return queue->inDatabase(block);
}

bool DBserver::write(const std::function<bool(DBConnection&)>& block) const
{
    // Stays false when the block doesn't run. No transaction is opened here, so a block of several
    // statements needs its own.
    bool ok = false;
    writeBlock([&](DBConnection& db) { ok = block(db); });
    return ok;
}

bool DBserver::batch(qsizetype count,
                     const std::function<bool(DBConnection&, qsizetype)>& each) const
{
    bool ok = false;
    writeBlock([&](DBConnection& db) {
        // An empty batch succeeds without a transaction, but the test sits inside the block so
        // that it still reports false when no database is open.
        if (count == 0) {
            ok = true;
            return;
        }
        ok = db.transaction([&] {
            for (qsizetype i = 0; i < count; ++i) {
                // Stops at the first failure: with a count of 3 and a failure at index 1, index 2
                // is not tried and the transaction is told to fail.
                if (!each(db, i))
                    return false;
            }
            return true;
        });
    });
    return ok;
}

bool DBserver::deleteRows(DBConnection& db, const QString& table, const QString& where,
                          const QVariantList& args)
{
    // `table` and `where` become part of the statement text, so they must come from the code and
    // not from data; values belong in `args`. An empty `where` removes every row of the table.
    if (!db.tableExists(table))
        return false;
    return db.exec(QStringLiteral("DELETE FROM ") % table %
                       (where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where),
                   args);
}

void DBserver::selectDB(const QString& account)
{
    if (DBQueue::isInsideBlock()) {
        TLOG_ERROR(QStringLiteral("selectDB called from inside a database block; refused"));
        return;
    }
    // Numbered at the call, not at completion, so the order of the calls decides which selection
    // stays.
    select(account, ++m_nextTicket);
}

void DBserver::select(const QString& account, quint64 ticket,
                      const std::shared_ptr<DBQueue>& damaged)
{
    // Checked here too, because reselect comes here without passing through selectDB.
    if (DBQueue::isInsideBlock())
        return;
    const QString path = NBDBHelper::dbPathWithAccount(account);
    // A file that may be damaged is checked in full and moved aside when it fails: no other
    // connection of ours may hold it then.
    if (!path.isEmpty() && DBFileHealth::needsFullCheck(path))
        releaseFile(path, ticket);
    DBKeptRows::Rows kept;
    if (damaged) {
        // Waits for the block in progress there, whose rows are kept too.
        damaged->close();
        // Taken after the close, so that rows of the last block are among them.
        kept = damaged->takeKeptRows();
    }
    std::function<FolderHold()> folderHold;
    {
        std::lock_guard lock(m_mutex);
        // Copied out and called without the lock: a callback that reached a method taking m_mutex
        // would otherwise deadlock.
        folderHold = m_folderHold;
    }
    const FolderHold hold = folderHold ? folderHold() : FolderHold::Held;
    if (hold != FolderHold::Held) {
        // Stays null for a folder held elsewhere. The swap then still runs, which retires the
        // previous account's queue and leaves the store without a database.
        std::shared_ptr<DBQueue> reader;
        if (hold == FolderHold::Unlockable) {
            TLOG_ERROR(QStringLiteral("data folder not locked: db %1 is only read").arg(account));
            DBWriteFault::noteUnwritable(path);
            reader = DBQueue::openReadOnly(path);
        } else {
            TLOG_ERROR(QStringLiteral("data folder held by another process: db %1 is not opened")
                           .arg(account));
        }
        if (!swapDbQueue(reader, ticket, account) && reader)
            reader->close();
        return;
    }
    std::shared_ptr<DBQueue> queue = DBQueue::open(path);
    if (queue) {
        // Done while no other thread can reach the queue, so nobody meets a store with missing
        // tables.
        prepareDatabase(*queue);
        if (queue->corruptionSeen()) {
            // The file reported damage while its tables and seeds were written.
            queue->close();
            // Another queue of ours may still be current on this path; it is closed before the
            // file is opened a second time.
            releaseFile(path, ticket);
            queue = DBQueue::open(path);
            if (queue)
                prepareDatabase(*queue);
        }
    }
    // A file that takes no writes is still read, so that what it holds shows.
    if (!queue) {
        queue = DBQueue::openReadOnly(path);
        if (queue)
            TLOG_ERROR(QStringLiteral("db %1 is only read").arg(account));
    }
    // What was reported written to the damaged file is written again into the fresh one.
    if (queue && !kept.isEmpty()) {
        // Comes after the tables are made, which the rows need, and before the swap, so that new
        // writes follow the restored rows.
        const int written = queue->restoreKeptRows(kept);
        TLOG_INFO(QStringLiteral("%1 of %2 rows written while the check ran kept in the new file")
                      .arg(written)
                      .arg(kept.rows.size()));
    }
    // Only now: the check reads the file as its tables and seeds left it.
    if (queue)
        queue->startCheckBeside();
    if (!swapDbQueue(queue, ticket, account)) {
        // The overtaken queue was not installed, so nothing else would close it.
        if (queue)
            queue->close();
        TLOG_INFO(QStringLiteral("selection of db %1 overtaken by a later one").arg(account));
        return;
    }
    TLOG_INFO(QStringLiteral("now use db: ") + account);
    // Reported after the swap, when the fresh file is already the current one. The flag tells a
    // file replaced while in use from one found damaged on being selected.
    if (queue && queue->replacedDamaged())
        AppCenter::sharedInstance().localDataReplaced(account, damaged != nullptr);
}

void DBserver::setFolderHold(std::function<FolderHold()> hold)
{
    std::lock_guard lock(m_mutex);
    // Takes effect at the next selection; a database already open stays as it is.
    m_folderHold = std::move(hold);
}

void DBserver::createTablesInDB(const QString&)
{
    // The account argument is unused: the tables are made in whichever database is current.
    if (const std::shared_ptr<DBQueue> queue = dbQueue())
        prepareDatabase(*queue);
}

// Runs at every selection, so each step has to be harmless on a file that is already prepared.
void DBserver::prepareDatabase(DBQueue& queue)
{
    // Tells whether the block ran, not whether each statement in it succeeded.
    const bool open = queue.inDatabase([](DBConnection& db) {
        for (const DBSchema::Table& table : DBSchema::tables()) {
            if (!db.tableExists(table.name))
                db.exec(DBSchema::createStatement(table));
        }
        bool indexed = true;
        for (const QString& index : DBSchema::indexStatements())
            indexed = db.exec(index) && indexed;
        // An index goes only once the one that replaces it is there (a full disk builds none).
        if (indexed) {
            for (const QString& retired : DBSchema::retiredIndexStatements())
                db.exec(retired);
        }
        db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS ") % syncTagTable() %
                QStringLiteral(" (_key TEXT PRIMARY KEY, _value TEXT)"));
        prepareServerNewest(db);
    });
    if (!open)
        return;
    // These two open blocks of their own, so they must stay outside the one above: a block started
    // inside another is refused.
    writeSeeds(queue);
    moveCallOrgKeysToKeychain(queue);
}

void DBserver::writeSeeds(DBQueue& queue)
{
    struct Seed
    {
        const char* profileId;
        const char* jid;
        const char* name;
        int infoType;
    };
    // The names hold non-ASCII text, hence the UTF-8 conversion below.
    static const Seed seeds[] = {
        {"RNCenterProfileID", "relnotice.q", "通知中心", AppUser::InfoNoticeCenter},
        {"ServiceCenterProfileID", "ServiceCenteJid", "服务中心", AppUser::InfoServiceCenter},
        {"sec.q", "sec.q", "Tessel小助手", AppUser::InfoLittleHelper},
    };
    for (const Seed& seed : seeds) {
        AppUser user;
        user.profileId = QString::fromUtf8(seed.profileId);
        user.Jid = QString::fromUtf8(seed.jid);
        user.nickName = QString::fromUtf8(seed.name);
        user.infoType = seed.infoType;
        // The two flags are insertOnly and infoLog. Each seed has its own block and its result is
        // not looked at; the next preparation of the file goes through all of them again.
        queue.inDatabase([&](DBConnection& db) { writeUser(db, user, true, false); });
    }
}

QString DBserver::callOrgKeyService()
{
    return OrgCallKeys::service();
}

void DBserver::moveCallOrgKeysToKeychain(DBQueue& queue)
{
    // Call keys that older databases kept in the clear move to the keychain (or, when it refuses,
    // to memory) and leave the file: the column is blanked, and the file is rewritten so that no
    // earlier copy stays in free space, the journal or the write-ahead log.
    QList<QVariantMap> rows;
    // The rows are copied out first, so that the queue is not occupied while the keychain is used.
    queue.inDatabase([&](DBConnection& db) {
        if (db.tableExists(QStringLiteral("org_info")))
            rows = db.query(QStringLiteral("SELECT _orgId, _callOrgKey FROM org_info WHERE "
                                           "_callOrgKey IS NOT NULL AND _callOrgKey <> ''"));
    });
    // The usual way out once the keys have moved; without it every selection would pay for
    // rewriting the whole file.
    if (rows.isEmpty())
        return;
    for (const QVariantMap& row : std::as_const(rows)) {
        // If the keychain holds "B" and the column "A", "B" stays and "A" is simply blanked below.
        const QString orgId = row.value(QStringLiteral("_orgId")).toString();
        // An item already in the keychain is newer than the column.
        if (OrgCallKeys::shared().key(orgId).isEmpty())
            OrgCallKeys::shared().store(orgId, row.value(QStringLiteral("_callOrgKey")).toString());
    }
    queue.inDatabase([&](DBConnection& db) {
        // Must precede the update, since it makes SQLite overwrite deleted content with zeros.
        db.exec(QStringLiteral("PRAGMA secure_delete = ON"));
        db.exec(QStringLiteral("UPDATE org_info SET _callOrgKey = '' WHERE _callOrgKey IS NOT "
                               "NULL AND _callOrgKey <> ''"));
        // SQLite refuses VACUUM within a transaction, so these statements can't be wrapped in one.
        db.exec(QStringLiteral("VACUUM"));
        // Last of the rewriting steps, because in write-ahead mode the update and the VACUUM pass
        // through the log, which this empties.
        db.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        db.exec(QStringLiteral("PRAGMA secure_delete = OFF"));
    });
    TLOG_INFO(
        QStringLiteral("call keys of %1 organisations moved out of the database").arg(rows.size()));
}

void DBserver::deleteDB(const QString& account)
{
    if (!SafePath::isSafeAccountName(account))
        return;
    const QString path =
        Paths::documents() % QStringLiteral("/Nimbara/") % account % QStringLiteral(".sqlite");
    if (QFile::exists(path))
        QFile::remove(path);
}

// Builds the path only; whether the file exists is not checked. A refused account name gives an
// empty string.
QString DBserver::databaseFilePath(const QString& account) const
{
    if (!SafePath::isSafeAccountName(account))
        return {};
    return Paths::documents() % QStringLiteral("/Tessel/") % account % QStringLiteral(".sqlite");
}

QString DBserver::getChatUserJid(const AppMessagePtr& message) const
{
    if (!message)
        return {};
    // Gives the other side of a conversation: for a message addressed to the signed-in user the
    // sender, otherwise the recipient. With nobody signed in it is the recipient.
    const AppUserPtr me = AppCenter::sharedInstance().appUser();
    if (me && message->toUser == me->Jid)
        return message->fromUser;
    return message->toUser;
}

void DBserver::checkExternalName(const AppUserPtr& user) const
{
    if (!user)
        return;
    const auto names = AppCenter::sharedInstance().externalNameDic();
    const auto it = names.constFind(user->profileId);
    // Changes the record passed in, so everyone sharing the pointer sees the new name; the stored
    // row is untouched.
    if (it != names.constEnd())
        user->nickName = it.value();
}

AppUserPtr DBserver::userFromRow(const QVariantMap& row) const
{
    // Rows read through here get the external name applied on each load, so nickName can differ
    // from the column.
    AppUserPtr user = AppUser::initWithUserInfoResultRow(row);
    checkExternalName(user);
    return user;
}

QString DBserver::signedInProfileId()
{
    const AppUserPtr me = AppCenter::sharedInstance().appUser();
    // Empty when nobody is signed in, so callers should not take it for a stored profile id.
    return me ? me->profileId : QString();
}
