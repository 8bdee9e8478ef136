#include "Base/Tools/sqliteDB/DBQueue.h"

#include "Base/Tools/sqliteDB/DBConnection.h"
#include "Platform/Log.h"

#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <cstdlib>
#include <sqlite3.h>

namespace {

thread_local int t_blockDepth = 0;

struct DepthGuard
{
    DepthGuard() { ++t_blockDepth; }
    ~DepthGuard() { --t_blockDepth; }
};

enum class OpenResult { Ok, CantOpen, Corrupt };

OpenResult openChecked(const QString& path, sqlite3** out)
{
    *out = nullptr;
    sqlite3* db = nullptr;
    const QByteArray file = QFile::encodeName(path);
    int rc =
        sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        TLOG_ERROR(QStringLiteral("cannot open database %1: %2 (%3)")
                       .arg(path, QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory"))
                       .arg(rc));
        const bool corrupt = rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT;
        sqlite3_close_v2(db);
        return corrupt ? OpenResult::Corrupt : OpenResult::CantOpen;
    }
    sqlite3_extended_result_codes(db, 0);
    sqlite3_busy_timeout(db, 5000);

    // The first statement reads the header: a file that is not a database fails here.
    sqlite3_stmt* stmt = nullptr;
    rc = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &stmt, nullptr);
    bool healthy = false;
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
            const char* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
            healthy = text && qstrcmp(text, "ok") == 0;
            rc = SQLITE_OK;
        }
    }
    sqlite3_finalize(stmt);
    if (!healthy) {
        const int code = rc == SQLITE_OK ? SQLITE_CORRUPT : rc;
        TLOG_ERROR(QStringLiteral("database %1 failed its check: %2 (%3)")
                       .arg(path, QString::fromUtf8(sqlite3_errmsg(db)))
                       .arg(code));
        sqlite3_close_v2(db);
        if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT)
            return OpenResult::Corrupt;
        return OpenResult::CantOpen;
    }
    char* error = nullptr;
    if (sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr,
                     &error) != SQLITE_OK) {
        TLOG_WARN(QStringLiteral("database %1: %2").arg(path, QString::fromUtf8(error)));
    }
    sqlite3_free(error);
    *out = db;
    return OpenResult::Ok;
}

// Moves the damaged file (and its journal files, which would otherwise be applied to the new
// one) to a name that is not taken yet.
bool moveAside(const QString& path)
{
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
    OpenResult result = openChecked(path, &db);
    if (result == OpenResult::Corrupt) {
        if (!moveAside(path))
            return nullptr;
        result = openChecked(path, &db);
    }
    if (result != OpenResult::Ok)
        return nullptr;
    return std::shared_ptr<DBQueue>(new DBQueue(path, std::make_unique<DBConnection>(db)));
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
    if (!m_connection)
        return false;
    DepthGuard guard;
    block(*m_connection);
    return true;
}

void DBQueue::close()
{
    std::lock_guard lock(m_mutex);
    m_connection.reset();
}
