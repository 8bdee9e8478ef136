#pragma once

#include <QtCore/QString>
#include <functional>

enum class LogLevel { Error = 1, Warning = 2, Info = 4, Debug = 8, Verbose = 16 };

// The system's log. Every line starts with "[<file name>][<line>] ". Lines go to stderr (coloured
// when it is a terminal) and to the sink, when one is set.
class Log
{
public:
    using Sink = std::function<void(LogLevel, const QString& line)>;

    static void write(LogLevel level, const char* file, int line, const QString& message);

    // Installs a sink that receives every formatted line; returns the previous one.
    static Sink setSink(Sink sink);

    static QString formatLine(const char* file, int line, const QString& message);
};

#define TLOG_AT(level, msg) Log::write(level, __FILE_NAME__, __LINE__, (msg))
#define TLOG_ERROR(msg) TLOG_AT(LogLevel::Error, msg)
#define TLOG_WARN(msg) TLOG_AT(LogLevel::Warning, msg)
#define TLOG_INFO(msg) TLOG_AT(LogLevel::Info, msg)
#define TLOG_DEBUG(msg) TLOG_AT(LogLevel::Debug, msg)
#define TLOG_VERBOSE(msg) TLOG_AT(LogLevel::Verbose, msg)
