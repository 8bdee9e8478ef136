#pragma once

#include <QtCore/QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

struct sqlite3;

// The full integrity check of a database file, run on a thread of its own over a read-only
// connection, so that the file can be used while it runs. Started for a file that a session
// left open; reads and writes go on meanwhile (DBserver).
class DBFileCheck : public std::enable_shared_from_this<DBFileCheck>
{
public:
    enum class Result { Running, Passed, Failed, Unknown };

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
