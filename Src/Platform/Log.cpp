#include "Platform/Log.h"

#include <QtCore/QByteArray>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace {

std::mutex& sinkMutex()
{
    static std::mutex m;
    return m;
}

Log::Sink& currentSink()
{
    static Log::Sink sink;
    return sink;
}

const char* colourFor(LogLevel level)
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

bool stderrIsTerminal()
{
    static const bool tty = isatty(STDERR_FILENO) == 1;
    return tty;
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
    const QByteArray bytes = text.toUtf8();

    Sink sink;
    {
        std::lock_guard lock(sinkMutex());
        const char* colour = stderrIsTerminal() ? colourFor(level) : nullptr;
        if (colour)
            std::fprintf(stderr, "%s%s\x1b[0m\n", colour, bytes.constData());
        else
            std::fprintf(stderr, "%s\n", bytes.constData());
        if (level == LogLevel::Error)
            std::fflush(stderr);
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
