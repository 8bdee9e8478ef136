#include "Platform/Log.h"

#include "Platform/Clock.h"
#include "Platform/FileLogger.h"
#include "Platform/LogWriter.h"

#include <QtCore/QByteArray>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

std::mutex& sinkMutex()
{
    // Never destroyed: queue threads may still use it while the process ends.
    static std::mutex& m = *new std::mutex;
    return m;
}

Log::Sink& currentSink()
{
    // Never destroyed: queue threads may still use it while the process ends.
    static Log::Sink& sink = *new Log::Sink;
    return sink;
}

LogWriter& writer()
{
    // Never destroyed, so that lines logged while the process ends still have a writer; what is
    // queued is written out when the process exits normally.
    static LogWriter* instance = [] {
        // The files keep every line; the terminal shows warnings and errors unless asked for all.
        const bool all = qEnvironmentVariable("TESSEL_LOG_STDERR") == QLatin1String("1");
        auto* w = new LogWriter(stderr, 1 << 18, all ? LogLevel::Verbose : LogLevel::Warning);
        std::atexit([] { Log::flush(); });
        return w;
    }();
    return *instance;
}

} // namespace

QString Log::formatLine(const char* file, int line, const QString& message)
{
    const char* name = file ? file : "";
    if (const char* slash = std::strrchr(name, '/'))
        name = slash + 1;
    return QLatin1Char('[') + QString::fromUtf8(name) + QStringLiteral("][") +
           QString::number(line) + QStringLiteral("] ") + message;
}

void Log::write(LogLevel level, const char* file, int line, const QString& message)
{
    const QString text = formatLine(file, line, message);
    LogWriter& w = writer();
    const quint64 ticket = w.enqueue(level, Clock::now(), text.toUtf8());
    if (level == LogLevel::Error)
        w.waitFor(ticket);

    Sink sink;
    {
        std::lock_guard lock(sinkMutex());
        sink = currentSink();
    }
    // Called outside the lock so that a sink may itself log.
    if (sink)
        sink(level, text);
}

Log::Sink Log::setSink(Sink sink)
{
    std::lock_guard lock(sinkMutex());
    std::swap(currentSink(), sink);
    return sink;
}

std::shared_ptr<FileLogger> Log::setFileLogger(std::shared_ptr<FileLogger> logger)
{
    return writer().setFileLogger(std::move(logger));
}

std::shared_ptr<FileLogger> Log::fileLogger()
{
    return writer().fileLogger();
}

void Log::flush()
{
    writer().flush();
}
