#include "Base/Model/AppMessage.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/sqliteDB/ChatMsgTableItem.h"
#include "Base/Tools/sqliteDB/DBConnection.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Platform/Log.h"

#include <QtCore/QFileInfo>
#include <QtCore/QStringBuilder>
#include <sqlite3.h>

namespace {

// The columns the notes write. An unread count below 0 leaves the stored one (a new row keeps
// it, read as 0).
struct OwedNumber
{
    qint64 newest = 0;
    qint64 unread = -1;
    qint64 owedFrom = 0;
    bool operator==(const OwedNumber&) const = default;

    // The row as the table holds it once `noted` is written over it.
    OwedNumber with(const OwedNumber& noted) const
    {
        OwedNumber row = *this;
        row.newest = std::max(newest, noted.newest);
        if (noted.unread >= 0)
            row.unread = noted.unread;
        if (noted.owedFrom > 0 && (owedFrom == 0 || noted.owedFrom < owedFrom))
            row.owedFrom = noted.owedFrom;
        return row;
    }
};

// What was noted and not yet written, for one account; and what the table of one connection
// holds of the noted columns, read once and then kept by each write of the notes, so that a
// write leaves alone the rows whose values it would not change. Another write to the table
// drops that copy (a new epoch), and a write whose epoch has passed keeps nothing of it.
struct OwedNumbers
{
    std::mutex mutex;
    QString account;
    QHash<QString, OwedNumber> rows;
    quint64 writtenConnection = 0;
    quint64 writtenEpoch = 0;
    QHash<QString, OwedNumber> written;
};

OwedNumbers& owedNumbers()
{
    static OwedNumbers* owed = new OwedNumbers;
    return *owed;
}

QString owingAccount()
{
    const AppUserPtr user = AppCenter::sharedInstance().appUser();
    return user ? user->account : QString();
}

// The rows noted for the signed-in account, while a store other than the placeholder's is the
// current one; none after a sign-out or for another account.
QHash<QString, OwedNumber> owedForCurrentStore(const DBserver& store)
{
    const QString account = owingAccount();
    const QString path = store.currentDBPath();
    OwedNumbers& owed = owedNumbers();
    std::lock_guard lock(owed.mutex);
    if (owed.account.isEmpty() || owed.rows.isEmpty() || owed.account != account ||
        path.isEmpty() || QFileInfo(path).completeBaseName() == DBserver::placeholderAccount())
        return {};
    if (const QString* session = DBserver::SessionScope::current();
        session && *session != store.currentDBAccount())
        return {};
    return owed.rows;
}

// Forgets what `written` holds that was not noted again meanwhile.
void settleOwed(const QHash<QString, OwedNumber>& written)
{
    OwedNumbers& owed = owedNumbers();
    std::lock_guard lock(owed.mutex);
    for (auto it = written.constBegin(); it != written.constEnd(); ++it) {
        const auto found = owed.rows.constFind(it.key());
        if (found != owed.rows.constEnd() && *found == *it)
            owed.rows.erase(found);
    }
}

// Inside a block: the table's copy is no longer known.
void dropWrittenCopy()
{
    OwedNumbers& owed = owedNumbers();
    std::lock_guard lock(owed.mutex);
    owed.writtenConnection = 0;
    ++owed.writtenEpoch;
    owed.written.clear();
}

// What a write of the notes changes in the table: kept once the write committed.
struct OwedWrite
{
    quint64 connection = 0;
    quint64 epoch = 0;
    QHash<QString, OwedNumber> rows;
};

// Inside a block: the rows of `noted` whose values the table does not hold yet, as they will be.
OwedWrite changedRows(DBConnection& db, const QHash<QString, OwedNumber>& noted)
{
    OwedNumbers& owed = owedNumbers();
    OwedWrite change{db.generation(), 0, {}};
    std::unique_lock lock(owed.mutex);
    if (owed.writtenConnection != db.generation()) {
        lock.unlock();
        QHash<QString, OwedNumber> table;
        const bool read =
            db.queryEach(QStringLiteral("SELECT _peer, _newest, _unread, _owedFrom FROM ") %
                             DBserver::serverNewestTable(),
                         {}, [&](const DBRow& row) {
                             const QVariantMap values = row.map();
                             table.insert(values.value(QStringLiteral("_peer")).toString(),
                                          {values.value(QStringLiteral("_newest")).toLongLong(),
                                           values.value(QStringLiteral("_unread")).toLongLong(),
                                           values.value(QStringLiteral("_owedFrom")).toLongLong()});
                         });
        lock.lock();
        if (!read) {
            // Unknown: every row is written.
            for (auto it = noted.constBegin(); it != noted.constEnd(); ++it)
                change.rows.insert(it.key(), *it);
            change.connection = 0;
            return change;
        }
        owed.written = std::move(table);
        owed.writtenConnection = db.generation();
        ++owed.writtenEpoch;
    }
    change.epoch = owed.writtenEpoch;
    for (auto it = noted.constBegin(); it != noted.constEnd(); ++it) {
        const auto found = owed.written.constFind(it.key());
        if (found == owed.written.constEnd())
            change.rows.insert(it.key(), *it);
        else if (const OwedNumber row = found->with(*it); row != *found)
            change.rows.insert(it.key(), row);
    }
    return change;
}

void keepWritten(const OwedWrite& change)
{
    OwedNumbers& owed = owedNumbers();
    std::lock_guard lock(owed.mutex);
    if (change.connection == 0 || owed.writtenConnection != change.connection ||
        owed.writtenEpoch != change.epoch)
        return;
    for (auto it = change.rows.constBegin(); it != change.rows.constEnd(); ++it) {
        const auto found = owed.written.constFind(it.key());
        owed.written.insert(it.key(), found == owed.written.constEnd() ? *it : found->with(*it));
    }
}

// Up to kRowsAStatement rows a statement rather than one statement a row: a sign-in's list of a
// thousand conversations takes four.
constexpr qsizetype kRowsAStatement = 250;

bool writeRows(DBConnection& db, const QHash<QString, OwedNumber>& rows)
{
    QVariantList args;
    args.reserve(qsizetype(std::min(rows.size(), kRowsAStatement)) * 4);
    const auto flush = [&] {
        if (args.isEmpty())
            return true;
        QStringList marks(args.size() / 4, QStringLiteral("(?, ?, ?, ?)"));
        const bool ok = db.exec(
            QStringLiteral("INSERT INTO ") % DBserver::serverNewestTable() %
                QStringLiteral(" (_peer, _newest, _unread, _owedFrom) VALUES ") %
                marks.join(QStringLiteral(", ")) %
                QStringLiteral(
                    " ON CONFLICT(_peer) DO UPDATE SET _newest = MAX(_newest, excluded._newest), "
                    "_unread = CASE WHEN excluded._unread < 0 THEN _unread ELSE excluded._unread "
                    "END, _owedFrom = CASE WHEN excluded._owedFrom > 0 AND (_owedFrom = 0 OR "
                    "excluded._owedFrom < _owedFrom) THEN excluded._owedFrom ELSE _owedFrom END"),
            args);
        args.clear();
        return ok;
    };
    for (auto it = rows.constBegin(); it != rows.constEnd(); ++it) {
        args << it.key() << it->newest << it->unread << it->owedFrom;
        if (args.size() == kRowsAStatement * 4 && !flush())
            return false;
    }
    return flush();
}

// Inside a block: the notes of the current store, of which the rows they change are written;
// `change` is kept once the caller's transaction committed.
bool writeOwed(DBConnection& db, const DBserver& store, QHash<QString, OwedNumber>& noted,
               OwedWrite& change)
{
    noted = owedForCurrentStore(store);
    if (noted.isEmpty())
        return true;
    change = changedRows(db, noted);
    return writeRows(db, change.rows);
}

} // namespace

QString DBserver::serverNewestTable()
{
    return QStringLiteral("server_newest");
}

void DBserver::prepareServerNewest(DBConnection& db)
{
    db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS ") % serverNewestTable() %
            QStringLiteral(" (_peer TEXT PRIMARY KEY, _newest INTEGER, _unread INTEGER, "
                           "_owedFrom INTEGER DEFAULT 0, _whole INTEGER DEFAULT 0, _wholeFrom "
                           "INTEGER DEFAULT 0) WITHOUT ROWID"));
    // A table of an earlier version: its whole marks do not say from where, and are looked at
    // again.
    if (!db.scalar(QStringLiteral("SELECT 1 FROM pragma_table_info('") % serverNewestTable() %
                   QStringLiteral("') WHERE name = '_wholeFrom'"))
             .isValid())
        db.exec(QStringLiteral("ALTER TABLE ") % serverNewestTable() %
                QStringLiteral(" ADD COLUMN _wholeFrom INTEGER DEFAULT 0"));
    db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS ") % settledNumberTable() %
            QStringLiteral(" (_peer TEXT, _msgID INTEGER, PRIMARY KEY (_peer, _msgID)) WITHOUT "
                           "ROWID"));
    forgetEmptyAnswerSettlements(db);
    db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS ") % leftOutNumberTable() %
            QStringLiteral(" (_peer TEXT, _msgID INTEGER, _passes INTEGER DEFAULT 0, _lastPass "
                           "TEXT, _countedAt REAL DEFAULT 0, PRIMARY KEY (_peer, _msgID)) WITHOUT "
                           "ROWID"));
}

void DBserver::forgetEmptyAnswerSettlements(DBConnection& db)
{
    // A count table without its time was kept by a version that took any answer, an empty one
    // too, for proof: what it counted and settled is not known to be missing on the server. Its
    // conversations are looked at again whole, once; a number settled for a message without a
    // body is settled again by its next answer.
    if (!db.tableExists(leftOutNumberTable()) ||
        db.scalar(QStringLiteral("SELECT 1 FROM pragma_table_info('") % leftOutNumberTable() %
                  QStringLiteral("') WHERE name = '_countedAt'"))
            .isValid())
        return;
    const bool cleared = db.transaction([&] {
        return (!db.tableExists(serverNewestTable()) ||
                db.exec(QStringLiteral("UPDATE ") % serverNewestTable() %
                        QStringLiteral(" SET _wholeFrom = 0 WHERE _peer IN (SELECT _peer FROM ") %
                        settledNumberTable() % QStringLiteral(" UNION SELECT _peer FROM ") %
                        leftOutNumberTable() % u')')) &&
               db.exec(QStringLiteral("DELETE FROM ") % settledNumberTable()) &&
               db.exec(QStringLiteral("DELETE FROM ") % leftOutNumberTable()) &&
               db.exec(QStringLiteral("ALTER TABLE ") % leftOutNumberTable() %
                       QStringLiteral(" ADD COLUMN _countedAt REAL DEFAULT 0"));
    });
    if (cleared)
        TLOG_INFO(QStringLiteral("numbers settled on answers that showed nothing are asked again"));
}

QString DBserver::leftOutNumberTable()
{
    return QStringLiteral("left_out_number");
}

void DBserver::noteNumberTaken(const QString& peer, const ChatMsgTableItem& item, bool stored)
{
    if (item.msgID < 1 || item.sndState != AppMessage::Sent)
        return;
    oweNumber(peer, item.msgID, -1, stored ? 0 : item.msgID);
}

bool DBserver::writeTaken(const QString& peer, const ChatMsgTableItem& item,
                          const std::function<bool(DBConnection&)>& block) const
{
    bool noted = false;
    const bool stored = write([&](DBConnection& db) {
        const bool ok = block(db);
        noteNumberTaken(peer, item, ok);
        noted = true;
        return ok;
    });
    if (!noted)
        noteNumberTaken(peer, item, false);
    return stored;
}

void DBserver::oweServerNewest(const QString& peer, qint64 newest, qint64 unread)
{
    oweNumber(peer, newest, unread, 0);
}

void DBserver::oweNumber(const QString& peer, qint64 newest, qint64 unread, qint64 owedFrom)
{
    if (peer.isEmpty() || newest < 1)
        return;
    const QString account = owingAccount();
    if (account.isEmpty())
        return;
    // A number of a session that ended is not the signed-in account's.
    if (const QString* session = DBserver::SessionScope::current();
        session && *session != DBserver::sharedInstance().currentDBAccount())
        return;
    OwedNumbers& owed = owedNumbers();
    std::lock_guard lock(owed.mutex);
    if (owed.account != account) {
        owed.account = account;
        owed.rows.clear();
    }
    OwedNumber& row = owed.rows[peer];
    row = row.with({newest, unread, owedFrom});
}

namespace {

// Inside a block: what is noted, in a transaction of its own.
bool storeOwedIn(DBConnection& db, const DBserver& store)
{
    QHash<QString, OwedNumber> noted;
    OwedWrite change;
    if (!db.transaction([&] { return writeOwed(db, store, noted, change); }))
        return false;
    keepWritten(change);
    settleOwed(noted);
    return true;
}

} // namespace

bool DBserver::storeOwedServerNewest()
{
    if (owedForCurrentStore(*this).isEmpty())
        return true;
    bool stored = false;
    writeBlock([&](DBConnection& db) { stored = storeOwedIn(db, *this); });
    return stored;
}

bool DBserver::probeWrite()
{
    QHash<QString, OwedNumber> noted;
    OwedWrite change;
    bool stored = false;
    writeBlock([&](DBConnection& db) {
        // A store opened only for reading takes no write until it is opened anew.
        if (sqlite3_db_readonly(db.handle(), "main") == 1)
            return;
        // The header's own field, written with the value it holds: a page the commit must
        // write, whatever else is owed.
        const qint64 version = db.scalar(QStringLiteral("PRAGMA user_version")).toLongLong();
        stored = db.transaction([&] {
            return writeOwed(db, *this, noted, change) &&
                   db.exec(QStringLiteral("PRAGMA user_version = %1").arg(version));
        });
    });
    if (stored) {
        keepWritten(change);
        settleOwed(noted);
    }
    return stored;
}

bool DBserver::storeSessionAnchor(const QString& key, const QString& value, const WriteMark& since)
{
    // The notes are read inside the write, so that a conversation forgotten meanwhile is not
    // written back.
    QHash<QString, OwedNumber> noted;
    OwedWrite change;
    const bool stored = storeSyncTag(
        key, value, since, [&](DBConnection& db) { return writeOwed(db, *this, noted, change); });
    if (stored) {
        keepWritten(change);
        settleOwed(noted);
    }
    return stored;
}

bool DBserver::forgetServerNewest(DBConnection& db, const QString& peer)
{
    {
        OwedNumbers& owed = owedNumbers();
        std::lock_guard lock(owed.mutex);
        owed.rows.remove(peer);
    }
    for (const QString& numbers : {settledNumberTable(), leftOutNumberTable()}) {
        if (db.tableExists(numbers) &&
            !db.exec(QStringLiteral("DELETE FROM ") % numbers % QStringLiteral(" WHERE _peer = ?"),
                     {peer}))
            return false;
    }
    if (!db.tableExists(serverNewestTable()))
        return true;
    dropWrittenCopy();
    return db.exec(QStringLiteral("DELETE FROM ") % serverNewestTable() %
                       QStringLiteral(" WHERE _peer = ?"),
                   {peer});
}

bool DBserver::forgetServerNewest(const QString& peer)
{
    return write([&](DBConnection& db) { return forgetServerNewest(db, peer); });
}

void DBserver::dropOwedServerNewest()
{
    OwedNumbers& owed = owedNumbers();
    std::lock_guard lock(owed.mutex);
    owed.account.clear();
    owed.rows.clear();
}

namespace {

DBserver::ServerNewest serverNewestOfRow(const QVariantMap& values)
{
    return {values.value(QStringLiteral("_newest")).toLongLong(),
            values.value(QStringLiteral("_unread")).toULongLong(),
            values.value(QStringLiteral("_owedFrom")).toLongLong(),
            values.value(QStringLiteral("_whole")).toLongLong(),
            values.value(QStringLiteral("_wholeFrom")).toLongLong()};
}

void addNoted(DBserver::ServerNewest& conversation, const OwedNumber& noted)
{
    conversation.newest = std::max(conversation.newest, noted.newest);
    if (noted.unread >= 0)
        conversation.unread = quint64(noted.unread);
    if (noted.owedFrom > 0 &&
        (conversation.owedFrom == 0 || noted.owedFrom < conversation.owedFrom))
        conversation.owedFrom = noted.owedFrom;
}

const QString kServerNewestColumns =
    QStringLiteral("SELECT _peer, _newest, MAX(_unread, 0) AS _unread, _owedFrom, _whole, "
                   "_wholeFrom FROM ");

} // namespace

namespace {

// Inside a block: the table's rows, with what is noted for the store and not yet written.
QHash<QString, DBserver::ServerNewest> readServerNewest(DBConnection& db, const DBserver& store)
{
    QHash<QString, DBserver::ServerNewest> conversations;
    if (db.tableExists(DBserver::serverNewestTable()))
        db.queryEach(kServerNewestColumns % DBserver::serverNewestTable(), {},
                     [&](const DBRow& row) {
                         const QVariantMap values = row.map();
                         conversations.insert(values.value(QStringLiteral("_peer")).toString(),
                                              serverNewestOfRow(values));
                     });
    const QHash<QString, OwedNumber> noted = owedForCurrentStore(store);
    for (auto it = noted.constBegin(); it != noted.constEnd(); ++it)
        addNoted(conversations[it.key()], *it);
    return conversations;
}

} // namespace

QHash<QString, DBserver::ServerNewest> DBserver::serverNewestOfConversations()
{
    QHash<QString, ServerNewest> conversations;
    inDatabase([&](DBConnection& db) { conversations = readServerNewest(db, *this); });
    return conversations;
}

DBserver::ServerNewest DBserver::serverNewestOf(const QString& peer, bool* read)
{
    ServerNewest conversation;
    const bool open = inDatabase([&](DBConnection& db) {
        if (!db.tableExists(serverNewestTable()))
            return;
        const QList<QVariantMap> rows = db.query(kServerNewestColumns % serverNewestTable() %
                                                     QStringLiteral(" WHERE _peer = ?"),
                                                 {peer});
        if (!rows.isEmpty())
            conversation = serverNewestOfRow(rows.first());
    });
    if (read)
        *read = open;
    if (!open)
        return conversation;
    const QHash<QString, OwedNumber> owed = owedForCurrentStore(*this);
    if (const auto found = owed.constFind(peer); found != owed.constEnd())
        addNoted(conversation, *found);
    return conversation;
}

namespace {

// Inside a block. A conversation gets the pass's notes only while its row is there: one removed
// since the pass read it stays removed.
bool recordPassStartIn(DBConnection& db, const DBserver::PassStart& start)
{
    if (start.whole.isEmpty() && start.owed.isEmpty())
        return true;
    {
        OwedNumbers& owed = owedNumbers();
        std::lock_guard lock(owed.mutex);
        for (auto it = start.whole.constBegin(); it != start.whole.constEnd(); ++it) {
            const auto found = owed.rows.find(it.key());
            if (found != owed.rows.end() && found->owedFrom >= it->wholeFrom)
                found->owedFrom = 0;
        }
    }
    const QString table = DBserver::serverNewestTable();
    if (!db.tableExists(table))
        return false;
    dropWrittenCopy();
    // Nothing is committed when no row changed: an empty commit would pass for a write the
    // store took, on a folder that takes none.
    qint64 changed = 0;
    return db.transaction([&] {
        for (auto it = start.whole.constBegin(); it != start.whole.constEnd(); ++it) {
            if (!db.exec(QStringLiteral("UPDATE ") % table %
                             QStringLiteral(" SET _whole = ?2, _wholeFrom = ?3, _owedFrom = "
                                            "CASE WHEN _owedFrom >= ?3 THEN 0 ELSE _owedFrom "
                                            "END WHERE _peer = ?1 AND (_whole <> ?2 OR "
                                            "_wholeFrom <> ?3 OR _owedFrom >= ?3) AND ?2 >= "
                                            "_whole"),
                         {it.key(), it->newest, it->wholeFrom}))
                return false;
            changed += db.changes();
        }
        for (auto it = start.owed.constBegin(); it != start.owed.constEnd(); ++it) {
            if (!db.exec(QStringLiteral("UPDATE ") % table %
                             QStringLiteral(" SET _owedFrom = ?2 WHERE _peer = ?1 AND "
                                            "(_owedFrom = 0 OR _owedFrom > ?2)"),
                         {it.key(), it->owedFrom}))
                return false;
            changed += db.changes();
        }
        return changed > 0;
    });
}

} // namespace

DBserver::RepairPlan DBserver::startRepairPass(const RepairSelection& owes, qint64 leastNewest,
                                               const std::function<void()>& afterReads)
{
    RepairPlan plan;
    // One block: a removal, or another account's store, comes wholly before or after it.
    plan.read = writeBlock([&](DBConnection& db) {
        if (!owedForCurrentStore(*this).isEmpty())
            storeOwedIn(db, *this);
        const QHash<QString, ServerNewest> stored = readServerNewest(db, *this);
        for (auto it = stored.constBegin(); it != stored.constEnd(); ++it) {
            if (owes(it.key(), *it))
                plan.conversations.insert(it.key(), *it);
        }
        plan.spans = missingMessageRuns(db, plan.conversations, leastNewest);
        if (afterReads)
            afterReads();
        // Where each conversation starts is kept before anything is asked: a pass cut short
        // after storing the newest messages of a conversation goes on from there, whatever the
        // next list says of its unread count.
        PassStart start;
        for (auto it = plan.spans.constBegin(); it != plan.spans.constEnd(); ++it) {
            const ServerNewest& known = plan.conversations.value(it.key());
            if (it->missing.isEmpty())
                start.whole.insert(it.key(), {known.newest, 0, 0, known.newest, it->wholeFrom});
            else if (it->belowHeld)
                start.owed.insert(it.key(), {known.newest, 0, it->lower, 0, 0});
        }
        recordPassStartIn(db, start);
    });
    return plan;
}

bool DBserver::owesConversation(const QString& peer, bool* read)
{
    return serverNewestOf(peer, read).newest > 0;
}

bool DBserver::settleNumbers(const QString& peer, const QList<qint64>& numbers)
{
    if (peer.isEmpty() || numbers.isEmpty())
        return true;
    return batch(numbers.size(), [&](DBConnection& db, qsizetype i) {
        return numbers.at(i) < 1 ||
               db.exec(QStringLiteral("INSERT OR IGNORE INTO ") % settledNumberTable() %
                           QStringLiteral(" (_peer, _msgID) VALUES (?, ?)"),
                       {peer, numbers.at(i)});
    });
}

bool DBserver::countLeftOutNumbers(const QString& peer, qint64 lower, qint64 upper,
                                   const LeftOutCount& count)
{
    if (peer.isEmpty() || lower > upper || count.pass.isEmpty())
        return false;
    bool whole = false;
    writeBlock([&](DBConnection& db) {
        if (!db.tableExists(serverNewestTable()) || !db.tableExists(leftOutNumberTable()) ||
            !db.tableExists(settledNumberTable()))
            return;
        // A conversation forgotten since the request went keeps nothing of its answer.
        if (!db.scalar(QStringLiteral("SELECT 1 FROM ") % serverNewestTable() %
                           QStringLiteral(" WHERE _peer = ?"),
                       {peer})
                 .isValid())
            return;
        const QString inRange = QStringLiteral(" WHERE _peer = ? AND _msgID BETWEEN ? AND ?");
        const QList<MessageRun> missing = missingRunsBetween(db, peer, lower, upper);
        if (missing.isEmpty() &&
            !db.scalar(QStringLiteral("SELECT 1 FROM ") % leftOutNumberTable() % inRange,
                       {peer, lower, upper})
                 .isValid()) {
            whole = true;
            return;
        }
        // The numbers of the range stored since lose their count: the stored message wins.
        QString lacking = QStringLiteral("0");
        QVariantList stored{peer, lower, upper};
        for (const MessageRun& run : missing) {
            lacking += QStringLiteral(" OR _msgID BETWEEN ? AND ?");
            stored << run.lower << run.upper;
        }
        const bool committed = db.transaction([&] {
            if (!db.exec(QStringLiteral("DELETE FROM ") % leftOutNumberTable() % inRange %
                             QStringLiteral(" AND NOT (") % lacking % u')',
                         stored))
                return false;
            for (const MessageRun& run : missing) {
                // A count stamped later than now (the clock was set back since) is stamped
                // now without counting, so that the interval runs from now.
                const QString due = QStringLiteral("(_lastPass IS NOT excluded._lastPass AND "
                                                   "excluded._countedAt - _countedAt >= ?6)");
                if (!db.exec(QStringLiteral("WITH RECURSIVE n(m) AS (SELECT ?2 UNION ALL SELECT m "
                                            "+ 1 FROM n WHERE m < ?3) INSERT INTO ") %
                                 leftOutNumberTable() %
                                 QStringLiteral(" (_peer, _msgID, _passes, _lastPass, _countedAt) "
                                                "SELECT ?1, m, 1, ?4, ?5 FROM n WHERE true ON "
                                                "CONFLICT(_peer, _msgID) DO UPDATE SET _passes = "
                                                "CASE WHEN ") %
                                 due %
                                 QStringLiteral(" THEN _passes + 1 ELSE _passes END, _lastPass = "
                                                "CASE WHEN ") %
                                 due %
                                 QStringLiteral(" THEN excluded._lastPass ELSE _lastPass END, "
                                                "_countedAt = excluded._countedAt WHERE ") %
                                 due % QStringLiteral(" OR _countedAt > excluded._countedAt"),
                             {peer, run.lower, run.upper, count.pass, count.now, count.interval}))
                    return false;
            }
            const QVariantList due{peer, lower, upper, count.settleAfter};
            const QString dueRows = inRange % QStringLiteral(" AND _passes >= ?");
            return db.exec(QStringLiteral("INSERT OR IGNORE INTO ") % settledNumberTable() %
                               QStringLiteral(" (_peer, _msgID) SELECT _peer, _msgID FROM ") %
                               leftOutNumberTable() % dueRows,
                           due) &&
                   db.exec(QStringLiteral("DELETE FROM ") % leftOutNumberTable() % dueRows, due);
        });
        whole = committed && missingRunsBetween(db, peer, lower, upper).isEmpty();
    });
    return whole;
}
