#pragma once

#include "Platform/Log.h"

#include <QtCore/QByteArray>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class FileLogger;

// Writes log lines on a thread of its own: to the console stream (coloured when that is a
// terminal) those of `consoleLevel` and more severe, and every line to the file logger. Lines keep
// the order in which they were queued. When more lines wait than the writer can hold, the caller
// waits for room instead of losing lines. Lines written before the first file logger is set are
// kept (up to a limit) and go to that logger first.
class LogWriter
{
public:
    // `console` may be null for no console output.
    explicit LogWriter(std::FILE* console, std::size_t maximumPending = 1 << 18,
                       LogLevel consoleLevel = LogLevel::Verbose);
    ~LogWriter(); // writes what is queued, then stops
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;

    // Queues a line; the ticket tells waitFor() when it is written.
    quint64 enqueue(LogLevel level, double time, QByteArray line);
    void waitFor(quint64 ticket);
    void flush();

    std::shared_ptr<FileLogger> setFileLogger(std::shared_ptr<FileLogger> logger);
    std::shared_ptr<FileLogger> fileLogger() const;

    static const char* colourFor(LogLevel level);

private:
    struct Line
    {
        LogLevel level;
        double time;
        QByteArray text;
    };

    void run();
    void writeBatch(const std::vector<Line>& batch, const std::shared_ptr<FileLogger>& file);

    std::FILE* const m_console;
    const bool m_colour;
    const LogLevel m_consoleLevel;
    const std::size_t m_maximumPending;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_written;
    std::vector<Line> m_pending;
    std::shared_ptr<FileLogger> m_fileLogger;
    bool m_hadFileLogger = false;
    std::vector<Line> m_early;
    quint64 m_queued = 0;
    quint64 m_done = 0;
    bool m_idle = false;
    bool m_stop = false;
    std::thread m_thread;
};
