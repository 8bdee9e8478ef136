#pragma once

#include "Platform/Log.h"
#include "Platform/LogBacklog.h"

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QString>
#include <memory>
#include <mutex>
#include <vector>

class QFile;

// Rolling log files in one folder. A file is rolled when the next line would take it past the
// maximum size or when it is older than the rolling frequency; only the newest files are kept.
// The creation time is part of each file's name, so it survives copies and file systems without
// birth times. Every time is a Clock time in seconds since 1970. The folder and the files are the
// user's alone. Lines that cannot be written (a full disk) are held, repeats folded, and written
// as a summary before the next lines once the file takes them again.
class FileLogger
{
public:
    static constexpr qint64 DefaultMaximumFileSize = 1048576;
    static constexpr double DefaultRollingFrequency = 10454400;
    static constexpr int DefaultMaximumNumberOfLogFiles = 7;

    struct LogFileInfo
    {
        QString filePath;
        QString fileName;
        QDateTime creationDate;
        QDateTime modificationDate;
        qint64 fileSize = 0;
    };

    explicit FileLogger(const QString& logsDirectory,
                        qint64 maximumFileSize = DefaultMaximumFileSize,
                        double rollingFrequency = DefaultRollingFrequency,
                        int maximumNumberOfLogFiles = DefaultMaximumNumberOfLogFiles);
    ~FileLogger();
    FileLogger(const FileLogger&) = delete;
    FileLogger& operator=(const FileLogger&) = delete;

    QString logsDirectory() const { return m_directory; }
    qint64 maximumFileSize() const { return m_maximumFileSize; }
    double rollingFrequency() const { return m_rollingFrequency; }
    int maximumNumberOfLogFiles() const { return m_maximumNumberOfLogFiles; }

    // Appends "<local time> <line>\n" to the current file, rolling first when needed; on disk
    // at the latest with the next flush().
    void logMessage(double time, const QByteArray& line, LogLevel level = LogLevel::Info);
    void flush();
    // Closes the current file; the next line starts a new one.
    void rollLogFile();
    QString currentLogFilePath() const;

    // This logger's files, newest first.
    QList<LogFileInfo> sortedLogFileInfos() const;

    // The file name for a file created at `time`, and the creation time read back from one
    // (invalid for a name this logger did not make).
    static QString fileNameForCreation(double time);
    static QDateTime creationDateFromFileName(const QString& name);

private:
    struct Unwritten
    {
        LogLevel level;
        double time;
        QByteArray text;
    };

    bool openFileFor(double time);
    void writeOut();
    QByteArray backlogSummary();
    void closeFile();
    void deleteOldFiles();
    QByteArray timeStamp(double time);

    const QString m_directory;
    const qint64 m_maximumFileSize;
    const double m_rollingFrequency;
    const int m_maximumNumberOfLogFiles;

    mutable std::mutex m_mutex;
    std::unique_ptr<QFile> m_file;
    bool m_resumeChecked = false;
    double m_fileCreated = 0;
    qint64 m_fileSize = 0;
    // Lines for the current file not yet written, as bytes and as they came.
    QByteArray m_buffer;
    std::vector<Unwritten> m_unwritten;
    LogBacklog m_backlog;
    double m_lastTime = 0;
    bool m_openFailed = false;
    qint64 m_stampSecond = -1;
    QByteArray m_stampPrefix;
};
