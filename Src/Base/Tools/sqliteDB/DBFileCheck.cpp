#include "Base/Tools/sqliteDB/DBFileCheck.h"

#include "Base/Tools/sqliteDB/DBFileHealth.h"

#include <QtCore/QFile>
#include <sqlite3.h>
#include <thread>

namespace {

constexpr int kFileCheckBusyMs = 1000;

std::mutex g_holdMutex;
std::function<void()> g_hold;

} // namespace

std::shared_ptr<DBFileCheck> DBFileCheck::start(const QString& path)
{
    auto check = std::make_shared<DBFileCheck>(path);
    // Detached: the thread holds the check until it ends; nothing it touches is destroyed at exit.
    std::thread([check] { check->run(); }).detach();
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
        std::lock_guard lock(g_holdMutex);
        hold = g_hold;
    }
    if (hold)
        hold();
    const QByteArray file = QFile::encodeName(m_path);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        finish(Result::Unknown);
        return;
    }
    sqlite3_busy_timeout(db, kFileCheckBusyMs);
    {
        std::lock_guard lock(m_mutex);
        if (m_cancelled) {
            sqlite3_close_v2(db);
            finish(Result::Unknown);
            return;
        }
        m_db = db;
    }
    Result result = Result::Unknown;
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &stmt, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
            const char* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
            result = text && qstrcmp(text, "ok") == 0 ? Result::Passed : Result::Failed;
        }
    }
    if (rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB)
        result = Result::Failed;
    sqlite3_finalize(stmt);
    {
        std::lock_guard lock(m_mutex);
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

void DBFileCheck::cancel()
{
    std::lock_guard lock(m_mutex);
    m_cancelled = true;
    if (m_db)
        sqlite3_interrupt(m_db);
}
