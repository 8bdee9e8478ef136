/*
 * Runs SQLite's quick_check on a database file in a detached thread, over a read-only connection
 * of its own. The thread reads the report, turns it into a verdict and passes that to the registry
 * before storing it. Cancelling may happen on another thread, so a mutex guards the flag and the
 * published handle. A cancel noticed before the handle is withdrawn makes the result Unknown,
 * whatever the report says.
 */
#include "Base/Tools/sqliteDB/DBFileCheck.h"

#include "Base/Tools/sqliteDB/DBFileHealth.h"
#include "Platform/ThreadSetup.h"

#include <QtCore/QFile>
#include <sqlite3.h>
#include <thread>

namespace {

constexpr int kFileCheckBusyMs = 1000;

std::mutex g_holdMutex;
std::function<void()> g_hold;

bool isDamageCode(int code)
{
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

} // namespace

DBFileCheck::Result DBFileCheck::verdict(int code, const QByteArray& report)
{
    if (isDamageCode(code))
        return Result::Failed;
    // SQLITE_ROW stands for a report read to its end. A busy, interrupted or empty check proves
    // neither health nor damage.
    if (code != SQLITE_ROW)
        return Result::Unknown;
    if (report == "ok")
        return Result::Passed;
    // A page that could not be read also shows as pages never used or index rows missing.
    static const QByteArray unreadable("unable to get the page. error code=");
    for (const QByteArray& line : report.split('\n')) {
        const qsizetype at = line.indexOf(unreadable);
        if (at < 0)
            continue;
        bool number = false;
        const int pageCode = line.mid(at + unreadable.size()).trimmed().toInt(&number);
        // A page unreadable for another reason makes the whole report Unknown: code 10
        // (SQLITE_IOERR) does so, while 11 (SQLITE_CORRUPT) leaves it at Failed.
        if (!number || !isDamageCode(pageCode))
            return Result::Unknown;
    }
    return Result::Failed;
}

int DBFileCheck::readReport(sqlite3_stmt* stmt, QByteArray* report)
{
    report->clear();
    int rc = SQLITE_DONE;
    bool rows = false;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        if (rows)
            report->append('\n');
        rows = true;
        report->append(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    }
    if (rc != SQLITE_DONE)
        return rc;
    // The loop has ended with SQLITE_DONE either way, so SQLITE_ROW is returned to say that there
    // was a report.
    return rows ? SQLITE_ROW : SQLITE_DONE;
}

std::shared_ptr<DBFileCheck> DBFileCheck::start(const QString& path)
{
    auto check = std::make_shared<DBFileCheck>(path);
    // Detached: the thread holds the check until it ends; nothing it touches is destroyed at exit.
    std::thread([check] {
        ThreadSetup::enter();
        check->run();
    }).detach();
    return check;
}

void DBFileCheck::setHoldForTesting(std::function<void()> hold)
{
    std::lock_guard lock(g_holdMutex);
    g_hold = std::move(hold);
}

void DBFileCheck::run()
{
    std::function<void()> hold;
    {
        // Copied under the lock and called outside it, so a hold that blocks does not block
        // setHoldForTesting.
        std::lock_guard lock(g_holdMutex);
        hold = g_hold;
    }
    if (hold)
        hold();
    const QByteArray file = QFile::encodeName(m_path);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, and it must be closed;
        // closing null does nothing.
        sqlite3_close_v2(db);
        finish(Result::Unknown);
        return;
    }
    sqlite3_busy_timeout(db, kFileCheckBusyMs);
    {
        // A cancel before this point had no handle to interrupt. Testing the flag under the lock
        // that publishes the handle leaves no gap between the two.
        std::lock_guard lock(m_mutex);
        if (m_cancelled) {
            sqlite3_close_v2(db);
            finish(Result::Unknown);
            return;
        }
        m_db = db;
    }
    sqlite3_stmt* stmt = nullptr;
    QByteArray report;
    int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &stmt, nullptr);
    if (rc == SQLITE_OK)
        rc = readReport(stmt, &report);
    sqlite3_finalize(stmt);
    Result result = verdict(rc, report);
    {
        std::lock_guard lock(m_mutex);
        // Withdrawn before the close, so that cancel cannot interrupt a closed connection.
        m_db = nullptr;
        // An interrupted check may have skipped pages: it proves nothing.
        if (m_cancelled)
            result = Result::Unknown;
    }
    sqlite3_close_v2(db);
    finish(result);
}

void DBFileCheck::finish(Result result)
{
    // The registry first: a store that sees the result finds the file marked damaged.
    DBFileHealth::checkEnded(*this, result);
    m_result = result;
}

// Does not wait for the thread; the result still arrives through finish.
void DBFileCheck::cancel()
{
    std::lock_guard lock(m_mutex);
    m_cancelled = true;
    if (m_db)
        sqlite3_interrupt(m_db);
}
