#pragma once

#include <QtCore/QString>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

struct sqlite3;

// The full integrity check of a database file, run on a thread of its own over a read-only
// connection, so that the file can be used while it runs. Started for a file that a session
// left open; until it ends, the store's writes wait for it (DBserver), reads go on.
class DBFileCheck : public std::enable_shared_from_this<DBFileCheck>
{
public:
    enum class Result { Running, Passed, Failed, Unknown };

    // The thread reports its result to DBFileHealth, which owns the check while it runs.
    static std::shared_ptr<DBFileCheck> start(const QString& path);

    QString path() const { return m_path; }
    Result result() const { return m_result.load(); }
    // Blocks until the check has ended.
    Result wait();
    // Ends the check early; its result is then Unknown. Safe from any thread.
    void cancel();

    explicit DBFileCheck(QString path) : m_path(std::move(path)) {}

private:
    void run();
    void finish(Result result);

    const QString m_path;
    std::atomic<Result> m_result{Result::Running};
    std::mutex m_mutex;
    std::condition_variable m_done;
    sqlite3* m_db = nullptr;
    bool m_cancelled = false;
};
