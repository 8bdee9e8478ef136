#include "Platform/LogWriter.h"

#include "Platform/FileLogger.h"
#include "Platform/ThreadSetup.h"

#include <unistd.h>

namespace {

constexpr std::chrono::milliseconds kLinger{5};
constexpr std::size_t kEarlyLines = 10000;

} // namespace

LogWriter::LogWriter(std::FILE* console, std::size_t maximumPending, LogLevel consoleLevel)
    : m_console(console), m_colour(console && isatty(fileno(console)) == 1),
      m_consoleLevel(consoleLevel), m_maximumPending(std::max<std::size_t>(maximumPending, 1))
{
    m_thread = std::thread([this] { run(); });
}

LogWriter::~LogWriter()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

const char* LogWriter::colourFor(LogLevel level)
{
    switch (level) {
    case LogLevel::Error:
        return "\x1b[38;2;128;4;64m";
    case LogLevel::Warning:
        return "\x1b[38;2;255;165;0m";
    case LogLevel::Info:
        return "\x1b[38;2;0;0;255m";
    default:
        return nullptr;
    }
}

quint64 LogWriter::enqueue(LogLevel level, double time, QByteArray line)
{
    std::unique_lock lock(m_mutex);
    if (m_pending.size() >= m_maximumPending) {
        m_wake.notify_one();
        m_written.wait(lock, [this] { return m_pending.size() < m_maximumPending; });
    }
    m_pending.push_back({level, time, std::move(line)});
    const quint64 ticket = ++m_queued;
    // The writer is woken when it sleeps for want of lines or when no more fit; otherwise it
    // picks the line up itself.
    if (m_idle || m_pending.size() >= m_maximumPending) {
        m_idle = false;
        lock.unlock();
        m_wake.notify_one();
    }
    return ticket;
}

void LogWriter::waitFor(quint64 ticket)
{
    std::unique_lock lock(m_mutex);
    // A writer lingering after a batch is not woken by new lines; a waiter wakes it.
    if (m_done < ticket)
        m_wake.notify_one();
    m_written.wait(lock, [this, ticket] { return m_done >= ticket; });
}

void LogWriter::flush()
{
    quint64 ticket = 0;
    {
        std::lock_guard lock(m_mutex);
        ticket = m_queued;
    }
    waitFor(ticket);
}

std::shared_ptr<FileLogger> LogWriter::setFileLogger(std::shared_ptr<FileLogger> logger)
{
    // Lines queued before the change still go to the old logger.
    flush();
    std::vector<Line> early;
    {
        std::lock_guard lock(m_mutex);
        if (logger && !m_hadFileLogger) {
            m_hadFileLogger = true;
            early.swap(m_early);
        }
        std::swap(m_fileLogger, logger);
    }
    if (!early.empty()) {
        const std::shared_ptr<FileLogger> file = fileLogger();
        for (const Line& line : early)
            file->logMessage(line.time, line.text, line.level);
        file->flush();
    }
    return logger;
}

std::shared_ptr<FileLogger> LogWriter::fileLogger() const
{
    std::lock_guard lock(m_mutex);
    return m_fileLogger;
}

void LogWriter::run()
{
    std::vector<Line> batch;
    bool wrote = false;
    for (;;) {
        std::shared_ptr<FileLogger> file;
        {
            std::unique_lock lock(m_mutex);
            // After a batch the writer stays awake for a moment, so that a run of lines is
            // picked up in batches without the callers waking it for each.
            if (wrote && m_pending.empty() && !m_stop)
                m_wake.wait_for(lock, kLinger, [this] { return !m_pending.empty() || m_stop; });
            if (m_pending.empty() && !m_stop) {
                m_idle = true;
                m_wake.wait(lock, [this] { return !m_pending.empty() || m_stop; });
                m_idle = false;
            }
            if (m_pending.empty() && m_stop)
                return;
            batch.swap(m_pending);
            file = m_fileLogger;
        }
        // It starts before the program sets up its threads: it looks again at each batch.
        ThreadSetup::enter();
        writeBatch(batch, file);
        {
            std::lock_guard lock(m_mutex);
            m_done += batch.size();
        }
        m_written.notify_all();
        wrote = !batch.empty();
        batch.clear();
    }
}

void LogWriter::writeBatch(const std::vector<Line>& batch, const std::shared_ptr<FileLogger>& file)
{
    if (m_console) {
        QByteArray out;
        for (const Line& line : batch) {
            if (int(line.level) > int(m_consoleLevel))
                continue;
            const char* colour = m_colour ? colourFor(line.level) : nullptr;
            if (colour)
                out += colour;
            out += line.text;
            if (colour)
                out += "\x1b[0m";
            out += '\n';
        }
        if (!out.isEmpty()) {
            std::fwrite(out.constData(), 1, std::size_t(out.size()), m_console);
            std::fflush(m_console);
        }
    }
    if (file) {
        for (const Line& line : batch)
            file->logMessage(line.time, line.text, line.level);
        file->flush();
    } else {
        std::shared_ptr<FileLogger> now;
        {
            std::lock_guard lock(m_mutex);
            if (!m_hadFileLogger) {
                for (const Line& line : batch) {
                    if (m_early.size() < kEarlyLines)
                        m_early.push_back(line);
                }
            }
            now = m_fileLogger;
        }
        // The first logger came while this batch was on its way.
        if (now) {
            for (const Line& line : batch)
                now->logMessage(line.time, line.text, line.level);
            now->flush();
        }
    }
}
