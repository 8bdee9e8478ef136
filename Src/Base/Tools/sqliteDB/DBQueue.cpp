#include "Base/Tools/sqliteDB/DBQueue.h"

#include "Base/Tools/sqliteDB/DBConnection.h"
#include "Base/Tools/sqliteDB/DBDiskFull.h"
#include "Base/Tools/sqliteDB/DBFileHealth.h"
#include "Base/Tools/sqliteDB/DBWriteFault.h"
#include "Platform/Log.h"
#include "Platform/Paths.h"

#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QUrl>
#include <cstdlib>
#include <sqlite3.h>
#include <unistd.h>

namespace {

thread_local int t_blockDepth = 0;

struct DepthGuard
{
    DepthGuard() { ++t_blockDepth; }
    ~DepthGuard() { --t_blockDepth; }
};

enum class OpenResult { Ok, CantOpen, Corrupt };

// How long the check at opening waits for a lock held elsewhere before it is put off.
constexpr int kCheckBusyMs = 1000;
constexpr int kBusyMs = 5000;

bool isCorruptCode(int rc)
{
    return rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT;
}

// A file that could not be opened or checked: a full disk or a refused write is told.
void noteFailure(int rc, int systemErrno, const QString& path)
{
    DBDiskFull::noteFailure(rc, systemErrno);
    DBWriteFault::noteFailure(rc, systemErrno, path);
}

// Runs the check: the full integrity check, or reading the schema (which also reads the header).
// SQLITE_OK when the file passed, SQLITE_CORRUPT when it is damaged, else the code of what kept
// the check from running (a full disk, an I/O error, a lock).
int runCheck(sqlite3* db, bool full)
{
    sqlite3_stmt* stmt = nullptr;
    const char* sql = full ? "PRAGMA quick_check" : "SELECT count(*) FROM sqlite_master";
    QByteArray report;
    int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    if (rc == SQLITE_OK)
        rc = DBFileCheck::readReport(stmt, &report);
    sqlite3_finalize(stmt);
    if (!full && rc == SQLITE_ROW)
        return SQLITE_OK;
    switch (DBFileCheck::verdict(rc, report)) {
    case DBFileCheck::Result::Passed:
        return SQLITE_OK;
    case DBFileCheck::Result::Failed:
        return SQLITE_CORRUPT;
    case DBFileCheck::Result::Running:
    case DBFileCheck::Result::Unknown:
        break;
    }
    // A page the check could not read.
    return rc == SQLITE_ROW ? SQLITE_IOERR : rc;
}

// `deferred` is set when the file was locked and could not be checked; the connection is kept.
OpenResult openChecked(const QString& path, bool full, sqlite3** out, bool* deferred)
{
    *out = nullptr;
    *deferred = false;
    sqlite3* db = nullptr;
    const QByteArray file = QFile::encodeName(path);
    // SQLite gives its journal, WAL and shared-memory files the rights of the database file.
    Paths::makePrivateFile(path);
    int rc =
        sqlite3_open_v2(file.constData(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        TLOG_ERROR(QStringLiteral("cannot open database %1: %2 (%3)")
                       .arg(path, QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory"),
                            QString::number(rc)));
        noteFailure(rc, db ? sqlite3_system_errno(db) : 0, path);
        sqlite3_close_v2(db);
        return isCorruptCode(rc) ? OpenResult::Corrupt : OpenResult::CantOpen;
    }
    sqlite3_extended_result_codes(db, 0);
    sqlite3_busy_timeout(db, kCheckBusyMs);

    rc = runCheck(db, full);
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
        TLOG_WARN(QStringLiteral("database %1 is locked; its check waits for the next opening")
                      .arg(path));
        *deferred = true;
    } else if (isCorruptCode(rc)) {
        TLOG_ERROR(QStringLiteral("database %1 failed its check: %2 (%3)")
                       .arg(path, QString::fromUtf8(sqlite3_errmsg(db)), QString::number(rc)));
        sqlite3_close_v2(db);
        return OpenResult::Corrupt;
    } else if (rc != SQLITE_OK) {
        // Nothing says the file is damaged: it stays, and is checked again at its next opening.
        TLOG_ERROR(QStringLiteral("database %1 could not be checked: %2 (%3)")
                       .arg(path, QString::fromUtf8(sqlite3_errmsg(db)), QString::number(rc)));
        noteFailure(rc, sqlite3_system_errno(db), path);
        sqlite3_close_v2(db);
        return OpenResult::CantOpen;
    }
    sqlite3_busy_timeout(db, kBusyMs);
    char* error = nullptr;
    if (sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr,
                     &error) != SQLITE_OK) {
        TLOG_WARN(QStringLiteral("database %1: %2").arg(path, QString::fromUtf8(error)));
    }
    sqlite3_free(error);
    // SQLite falls back to reading a file it may not write.
    if (sqlite3_db_readonly(db, "main") == 1) {
        TLOG_ERROR(QStringLiteral("database %1 can only be read").arg(path));
        DBWriteFault::noteUnwritable(path);
    }
    *out = db;
    return OpenResult::Ok;
}

// Moves the damaged file (and its journal files, which would otherwise be applied to the new
// one) to a name that is not taken yet.
bool moveAside(const QString& path)
{
    // A connection still open would later remove the new file's journal files by name.
    if (DBFileHealth::isOpen(path)) {
        TLOG_ERROR(QStringLiteral("damaged database %1 is still in use; not moved").arg(path));
        return false;
    }
    const QString stamp =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target;
    for (int n = 0;; ++n) {
        target = path % QStringLiteral(".corrupt-") % stamp %
                 (n ? QStringLiteral("-") + QString::number(n) : QString());
        if (!QFileInfo::exists(target) && !QFileInfo::exists(target + QStringLiteral("-wal")) &&
            !QFileInfo::exists(target + QStringLiteral("-shm")))
            break;
    }
    if (QFileInfo::exists(path) && !QFile::rename(path, target)) {
        TLOG_ERROR(QStringLiteral("cannot move damaged database %1 aside").arg(path));
        return false;
    }
    for (const char* suffix : {"-wal", "-shm"}) {
        const QString from = path + QLatin1String(suffix);
        if (QFileInfo::exists(from) && !QFile::rename(from, target + QLatin1String(suffix)))
            QFile::remove(from);
    }
    DBFileHealth::movedAside(path);
    TLOG_ERROR(
        QStringLiteral("damaged database %1 moved to %2; a new one is made").arg(path, target));
    return true;
}

} // namespace

DBQueue::DBQueue(QString path, std::unique_ptr<DBConnection> connection)
    : m_path(std::move(path)), m_connection(std::move(connection))
{}

DBQueue::~DBQueue()
{
    close();
}

std::shared_ptr<DBQueue> DBQueue::open(const QString& path)
{
    if (path.isEmpty())
        return nullptr;
    sqlite3* db = nullptr;
    bool deferred = false;
    bool full = DBFileHealth::needsFullCheck(path);
    bool beside = !full && DBFileHealth::needsCheckBeside(path);
    OpenResult result = OpenResult::Corrupt;
    if (DBFileHealth::knownDamaged(path)) {
        TLOG_ERROR(QStringLiteral("database %1 failed its full check").arg(path));
    } else {
        switch (DBFileHealth::readHeader(path)) {
        case DBFileHealth::Header::Damaged:
            TLOG_ERROR(QStringLiteral("database %1 has no valid header").arg(path));
            break;
        case DBFileHealth::Header::Unsure:
            full = true;
            beside = false;
            [[fallthrough]];
        case DBFileHealth::Header::Empty:
        case DBFileHealth::Header::Sound:
            result = openChecked(path, full, &db, &deferred);
            break;
        }
    }
    bool replaced = false;
    if (result == OpenResult::Corrupt) {
        if (!moveAside(path))
            return nullptr;
        replaced = true;
        full = false;
        beside = false;
        result = openChecked(path, false, &db, &deferred);
    }
    if (result != OpenResult::Ok)
        return nullptr;
    if (deferred)
        DBFileHealth::suspect(path);
    else if (full)
        DBFileHealth::cleared(path);
    DBFileHealth::opened(path);
    std::shared_ptr<DBQueue> queue(new DBQueue(path, std::make_unique<DBConnection>(db)));
    queue->m_checkBeside = beside && !deferred;
    queue->m_replacedDamaged = replaced;
    return queue;
}

std::shared_ptr<DBQueue> DBQueue::openReadOnly(const QString& path)
{
    if (path.isEmpty() || DBFileHealth::knownDamaged(path) ||
        DBFileHealth::readHeader(path) != DBFileHealth::Header::Sound)
        return nullptr;
    // A file in write-ahead mode is read through its shared-memory file; where none is left and
    // none can be made, the folder takes no writes from anyone here and the file is read as it
    // lies. So is a file with no log to apply on a disk without room for a shared-memory file.
    const QFileInfo info(path);
    const QFileInfo log(path + QStringLiteral("-wal"));
    const bool immutable =
        (!QFileInfo::exists(path + QStringLiteral("-shm")) &&
         ::access(QFile::encodeName(info.absolutePath()).constData(), W_OK) != 0) ||
        ((!log.exists() || log.size() == 0) && DBDiskFull::lacksRoom(path));
    const QByteArray uri =
        QUrl::fromLocalFile(info.absoluteFilePath()).toEncoded() +
        (immutable ? QByteArrayLiteral("?immutable=1") : QByteArrayLiteral("?mode=ro"));
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(uri.constData(), &db,
                             SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_extended_result_codes(db, 0);
        sqlite3_busy_timeout(db, kBusyMs);
        rc = runCheck(db, false);
    }
    if (rc != SQLITE_OK) {
        TLOG_ERROR(QStringLiteral("cannot read database %1: %2 (%3)")
                       .arg(path, QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory"),
                            QString::number(rc)));
        sqlite3_close_v2(db);
        return nullptr;
    }
    std::shared_ptr<DBQueue> queue(new DBQueue(path, std::make_unique<DBConnection>(db)));
    queue->m_readOnly = true;
    queue->m_waitsForRoom = DBDiskFull::lacksRoom(path);
    return queue;
}

void DBQueue::startCheckBeside()
{
    if (m_readOnly)
        return;
    m_check = m_checkBeside ? DBFileHealth::startCheck(m_path) : DBFileHealth::runningCheck(m_path);
    m_checkBeside = false;
    std::lock_guard lock(m_mutex);
    if (m_check && m_connection && m_check->result() != DBFileCheck::Result::Passed)
        m_kept.start(m_connection->handle());
}

DBKeptRows::Rows DBQueue::takeKeptRows()
{
    std::lock_guard lock(m_mutex);
    return m_kept.take();
}

int DBQueue::restoreKeptRows(const DBKeptRows::Rows& rows)
{
    int written = 0;
    if (!rows.isEmpty())
        inDatabase([&](DBConnection& db) { written = DBKeptRows::restore(db, rows); });
    return written;
}

bool DBQueue::checkFailed() const
{
    return m_check && m_check->result() == DBFileCheck::Result::Failed;
}

bool DBQueue::isInsideBlock()
{
    return t_blockDepth > 0;
}

bool DBQueue::inDatabase(const std::function<void(DBConnection&)>& block)
{
    if (t_blockDepth > 0) {
        TLOG_ERROR(QStringLiteral("database block started from inside a database block; "
                                  "refused"));
#ifndef NDEBUG
        std::abort();
#endif
        return false;
    }
    std::lock_guard lock(m_mutex);
    if (m_retired) {
        closeLocked();
        return false;
    }
    if (!m_connection)
        return false;
    const bool wasCorrupt = m_connection->corruptionSeen();
    {
        DepthGuard guard;
        block(*m_connection);
    }
    if (m_kept.active())
        keepChanges();
    // The next opening of the file, also while this connection lives, runs the full check.
    if (!wasCorrupt && m_connection->corruptionSeen())
        DBFileHealth::suspect(m_path);
    if (m_retired)
        closeLocked();
    return true;
}

void DBQueue::keepChanges()
{
    m_kept.afterBlock(*m_connection);
    const DBFileCheck::Result result = m_check->result();
    // A file that passed, or whose check was cut short, stays: nothing kept is needed.
    if (result == DBFileCheck::Result::Passed || result == DBFileCheck::Result::Unknown)
        m_kept.stop(m_connection->handle());
}

void DBQueue::close()
{
    std::lock_guard lock(m_mutex);
    closeLocked();
}

void DBQueue::retire()
{
    m_retired = true;
    // When a block is in progress, it closes the connection as it ends.
    std::unique_lock lock(m_mutex, std::try_to_lock);
    if (lock.owns_lock())
        closeLocked();
}

void DBQueue::closeLocked()
{
    if (!m_connection)
        return;
    const bool corrupt = m_connection->corruptionSeen();
    m_connection.reset();
    if (!m_readOnly)
        DBFileHealth::closed(m_path, corrupt);
}

bool DBQueue::corruptionSeen()
{
    std::lock_guard lock(m_mutex);
    return m_connection && m_connection->corruptionSeen();
}
