#pragma once

#include <QtCore/QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

struct sqlite3;
struct sqlite3_stmt;

// The full integrity check of a database file, run on a thread of its own over a read-only
// connection, so that the file can be used while it runs. Started for a file that a session
// left open; reads and writes go on meanwhile (DBserver).
class DBFileCheck : public std::enable_shared_from_this<DBFileCheck>
{
public:
    enum class Result { Running, Passed, Failed, Unknown };

    // What a check says of its file: SQLite's code for the check's statement (SQLITE_ROW when it
    // ran) and its report, one line per finding. Only damage makes it Failed: a check that could
    // not run or could not read a page for want of space or an I/O error proves nothing.
    static Result verdict(int code, const QByteArray& report);
    // Steps a check's statement to its end: SQLITE_ROW with its rows' first column in `report`,
    // one per line, or the code of the step that failed (SQLITE_DONE for no row).
    static int readReport(sqlite3_stmt* stmt, QByteArray* report);

    // The thread reports its result to DBFileHealth, which owns the check while it runs.
    static std::shared_ptr<DBFileCheck> start(const QString& path);

    QString path() const { return m_path; }
    Result result() const { return m_result.load(); }
    // Ends the check early; its result is then Unknown. Safe from any thread.
    void cancel();

    // Tests: `hold` runs on each check's thread before the check reads its file.
    static void setHoldForTesting(std::function<void()> hold);

    explicit DBFileCheck(QString path) : m_path(std::move(path)) {}

private:
    void run();
    void finish(Result result);

    const QString m_path;
    std::atomic<Result> m_result{Result::Running};
    std::mutex m_mutex;
    sqlite3* m_db = nullptr;
    bool m_cancelled = false;
};
