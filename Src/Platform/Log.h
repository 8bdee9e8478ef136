#pragma once

#include <QtCore/QString>
#include <functional>
#include <memory>

class FileLogger;

enum class LogLevel { Error = 1, Warning = 2, Info = 4, Debug = 8, Verbose = 16 };

// The system's log. Every line starts with "[<file name>][<line>] ". Lines go to the file logger
// when one is installed and to the sink when one is set; warnings and errors also go to stderr
// (coloured when it is a terminal), every line with TESSEL_LOG_STDERR=1. Error lines are on stderr
// and in the file before write() returns; lines of the other levels are handed to a background
// writer, so the caller never waits on the disk. The sink is called on the caller's thread.
class Log
{
public:
    using Sink = std::function<void(LogLevel, const QString& line)>;

    static void write(LogLevel level, const char* file, int line, const QString& message);

    // Installs a sink that receives every formatted line; returns the previous one.
    static Sink setSink(Sink sink);

    // Installs the rolling file logger (none to stop writing files); returns the previous one.
    static std::shared_ptr<FileLogger> setFileLogger(std::shared_ptr<FileLogger> logger);
    static std::shared_ptr<FileLogger> fileLogger();

    // Returns once every line written before the call is on stderr and in the file.
    static void flush();

    static QString formatLine(const char* file, int line, const QString& message);
};

#define TLOG_AT(level, msg) Log::write(level, __FILE_NAME__, __LINE__, (msg))
#define TLOG_ERROR(msg) TLOG_AT(LogLevel::Error, msg)
#define TLOG_WARN(msg) TLOG_AT(LogLevel::Warning, msg)
#define TLOG_INFO(msg) TLOG_AT(LogLevel::Info, msg)
#define TLOG_DEBUG(msg) TLOG_AT(LogLevel::Debug, msg)
#define TLOG_VERBOSE(msg) TLOG_AT(LogLevel::Verbose, msg)
