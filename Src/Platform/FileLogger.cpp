/*
 * Stamps lines, collects them in memory and writes them in batches to files named by their UTC
 * creation time. logMessage rolls or opens a file when needed and then queues the line; writeOut,
 * also reached from flush, a manual roll and destruction, empties the queue, with a summary of
 * held lines first. Lines that fail to reach a file move to m_backlog, which is cleared only after
 * a complete write. The private steps expect m_mutex to be held already and must not lock it
 * again, as std::mutex isn't recursive.
 */
#include "Platform/FileLogger.h"

#include "Platform/Paths.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace {

// Buffered bytes that trigger a write without waiting for flush().
constexpr qsizetype kWriteAt = 64 * 1024;
constexpr QFileDevice::Permissions kPrivate = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

const QRegularExpression& fileNamePattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("^Tessel-(\\d{8}-\\d{6}-\\d{3})\\.log$"));
    return pattern;
}

qint64 toMs(double time)
{
    // Floor, not truncation, so times before 1970 also round towards the earlier millisecond.
    return qint64(std::floor(time * 1000.0));
}

QString fileNameForMs(qint64 ms)
{
    const QDateTime utc = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    return QStringLiteral("Tessel-") + utc.toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")) +
           QStringLiteral(".log");
}

} // namespace

// The lower bounds keep the later arithmetic valid: 64 bytes leave room for a stamp and some text,
// and at least one file is kept.
FileLogger::FileLogger(const QString& logsDirectory, qint64 maximumFileSize,
                       double rollingFrequency, int maximumNumberOfLogFiles)
    : m_directory(logsDirectory), m_maximumFileSize(std::max<qint64>(maximumFileSize, 64)),
      m_rollingFrequency(rollingFrequency),
      m_maximumNumberOfLogFiles(std::max(maximumNumberOfLogFiles, 1))
{}

FileLogger::~FileLogger()
{
    std::lock_guard lock(m_mutex);
    writeOut();
    closeFile();
}

QString FileLogger::fileNameForCreation(double time)
{
    return fileNameForMs(toMs(time));
}

QDateTime FileLogger::creationDateFromFileName(const QString& name)
{
    const QRegularExpressionMatch match = fileNamePattern().match(name);
    if (!match.hasMatch())
        return {};
    QDateTime date =
        QDateTime::fromString(match.captured(1), QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    if (!date.isValid())
        return {};
    // Relabels the parsed digits as UTC without converting them, matching how fileNameForMs wrote
    // them.
    date.setTimeSpec(Qt::UTC);
    return date;
}

// Takes no lock, because openFileFor and deleteOldFiles call it with m_mutex held; it reads only
// the constant folder path. Files whose names don't match the pattern are skipped, so they are
// never resumed or deleted.
QList<FileLogger::LogFileInfo> FileLogger::sortedLogFileInfos() const
{
    QList<LogFileInfo> infos;
    const QFileInfoList entries = QDir(m_directory).entryInfoList(QDir::Files);
    for (const QFileInfo& entry : entries) {
        const QDateTime created = creationDateFromFileName(entry.fileName());
        if (!created.isValid())
            continue;
        infos.append({entry.absoluteFilePath(), entry.fileName(), created, entry.lastModified(),
                      entry.size()});
    }
    std::sort(infos.begin(), infos.end(), [](const LogFileInfo& a, const LogFileInfo& b) {
        if (a.creationDate != b.creationDate)
            return a.creationDate > b.creationDate;
        return a.fileName > b.fileName;
    });
    return infos;
}

QString FileLogger::currentLogFilePath() const
{
    std::lock_guard lock(m_mutex);
    return m_file ? m_file->fileName() : QString();
}

void FileLogger::logMessage(double time, const QByteArray& line, LogLevel level)
{
    std::lock_guard lock(m_mutex);
    const QByteArray stamp = timeStamp(time);
    QByteArray text = line;
    // The 2 covers the space and the newline. A stamp is 23 bytes, so a limit of 64 leaves 39 for
    // the text.
    const qint64 room = m_maximumFileSize - stamp.size() - 2;
    if (text.size() > room)
        text.truncate(room);
    const qint64 length = stamp.size() + 1 + text.size() + 1;
    m_lastTime = time;

    // Buffered bytes count towards the size, since they are bound for this same file. With a limit
    // of 1000 and 960 used, a 40-byte line still fits and a 41-byte one rolls.
    const qint64 size = m_fileSize + m_buffer.size();
    if (m_file && (time - m_fileCreated >= m_rollingFrequency ||
                   (size > 0 && size + length > m_maximumFileSize))) {
        // Must come before closeFile, or the buffered lines would miss the file they were counted
        // for.
        writeOut();
        closeFile();
    }
    if (!m_file && !openFileFor(time)) {
        m_backlog.add(level, time, text);
        return;
    }

    m_buffer.reserve(m_buffer.size() + length);
    m_buffer += stamp;
    m_buffer += ' ';
    m_buffer += text;
    m_buffer += '\n';
    // Kept beside the bytes with its level and time, so that a failed write can hand single lines
    // to the backlog.
    m_unwritten.push_back({level, time, std::move(text)});
    if (m_buffer.size() >= kWriteAt)
        writeOut();
}

void FileLogger::flush()
{
    std::lock_guard lock(m_mutex);
    writeOut();
}

void FileLogger::rollLogFile()
{
    std::lock_guard lock(m_mutex);
    writeOut();
    closeFile();
}

// Leaves m_buffer and m_unwritten empty on every path, whether the lines reached the file or the
// backlog.
void FileLogger::writeOut()
{
    if (!m_file) {
        for (Unwritten& line : m_unwritten)
            m_backlog.add(line.level, line.time, line.text);
        m_unwritten.clear();
        m_buffer.clear();
        return;
    }
    QByteArray data;
    if (!m_backlog.isEmpty()) {
        data = backlogSummary();
        // The summary starts a file of its own when it would take this one past its size.
        if (m_fileSize > 0 && m_fileSize + data.size() + m_buffer.size() > m_maximumFileSize) {
            closeFile();
            if (!openFileFor(m_lastTime)) {
                // With no file open now, this call takes the first branch and moves the waiting
                // lines to the backlog, so it goes no deeper.
                writeOut();
                return;
            }
        }
    }
    if (data.isEmpty() && m_buffer.isEmpty())
        return;
    data += m_buffer;
    // The file is opened unbuffered, so a short count shows here and not at some later flush.
    const qint64 written = m_file->write(data);
    if (written == data.size()) {
        m_fileSize += written;
        // Only now is the summary known to be in the file; after a short write the backlog stays
        // and is summarised again next time.
        m_backlog.clear();
    } else {
        // The file keeps whole lines only; what did not fit waits in the backlog.
        if (written > 0)
            m_file->resize(m_fileSize);
        for (Unwritten& line : m_unwritten)
            m_backlog.add(line.level, line.time, line.text);
    }
    m_unwritten.clear();
    m_buffer.clear();
}

// Builds the text without clearing the backlog, as the write may still fail.
QByteArray FileLogger::backlogSummary()
{
    QByteArray out;
    const QByteArray from = timeStamp(m_backlog.firstTime());
    const QByteArray header =
        Log::formatLine(__FILE_NAME__, __LINE__,
                        QStringLiteral("%1 lines could not be written to the log from %2; "
                                       "they follow, each once with the times it came")
                            .arg(m_backlog.total())
                            .arg(QString::fromLatin1(from)))
            .toUtf8();
    out += timeStamp(m_lastTime) + ' ' + header + '\n';
    for (const LogBacklog::Entry& entry : m_backlog.entries()) {
        out += timeStamp(entry.firstTime) + ' ' + entry.text;
        if (entry.count > 1)
            out += " (" + QByteArray::number(entry.count) + " times, the last at " +
                   timeStamp(entry.lastTime) + ')';
        out += '\n';
    }
    if (m_backlog.lost() > 0) {
        const QByteArray lost =
            Log::formatLine(__FILE_NAME__, __LINE__,
                            QStringLiteral("%1 more lines (%2 warnings or errors) found no room")
                                .arg(m_backlog.lost())
                                .arg(m_backlog.lostSevere()))
                .toUtf8();
        out += timeStamp(m_lastTime) + ' ' + lost + '\n';
    }
    return out;
}

bool FileLogger::openFileFor(double time)
{
    if (!Paths::makePrivateFolder(m_directory)) {
        // Reports the first failure only; a successful open resets the flag, so a later failure is
        // reported again.
        if (!std::exchange(m_openFailed, true))
            std::fprintf(stderr, "can't create the log folder %s\n", qPrintable(m_directory));
        return false;
    }
    // The first file of a run may be the newest one of an earlier run, while it is young and
    // small enough; after a roll, a new file always starts.
    const QList<LogFileInfo> existing =
        m_resumeChecked ? QList<LogFileInfo>() : sortedLogFileInfos();
    m_resumeChecked = true;
    if (!existing.isEmpty()) {
        const LogFileInfo& newest = existing.first();
        const double created = double(newest.creationDate.toMSecsSinceEpoch()) / 1000.0;
        if (time - created < m_rollingFrequency && newest.fileSize < m_maximumFileSize &&
            time >= created) {
            auto file = std::make_unique<QFile>(newest.filePath);
            if (file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
                Paths::tighten(newest.filePath);
                m_file = std::move(file);
                m_openFailed = false;
                // Taken from the file name, so the file's age keeps counting across runs.
                m_fileCreated = created;
                m_fileSize = newest.fileSize;
                return true;
            }
        }
    }

    // Names stay unique and in creation order: a taken millisecond moves on to the next one.
    qint64 createdMs = toMs(time);
    QString path = m_directory + QLatin1Char('/') + fileNameForMs(createdMs);
    while (QFileInfo::exists(path)) {
        ++createdMs;
        path = m_directory + QLatin1Char('/') + fileNameForMs(createdMs);
    }
    auto file = std::make_unique<QFile>(path);
    // NewOnly refuses a file that appeared since the check above, and the permissions apply from
    // the moment of creation.
    if (!file->open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Append |
                        QIODevice::Unbuffered,
                    kPrivate)) {
        if (!std::exchange(m_openFailed, true))
            std::fprintf(stderr, "can't create the log file %s\n", qPrintable(path));
        return false;
    }
    m_file = std::move(file);
    m_openFailed = false;
    // Uses the millisecond in the name, which may be later than the requested time.
    m_fileCreated = double(createdMs) / 1000.0;
    m_fileSize = 0;
    // Runs after m_file is set, so the new file is recognised and spared.
    deleteOldFiles();
    return true;
}

void FileLogger::closeFile()
{
    if (!m_file)
        return;
    m_file->close();
    m_file.reset();
    m_fileSize = 0;
}

void FileLogger::deleteOldFiles()
{
    const QList<LogFileInfo> infos = sortedLogFileInfos();
    const QString current = m_file ? QFileInfo(m_file->fileName()).absoluteFilePath() : QString();
    int kept = 0;
    for (const LogFileInfo& info : infos) {
        // The current file is kept whatever its place in the order and takes one slot: a maximum
        // of 7 keeps it and the 6 newest others.
        if (info.filePath == current || kept < m_maximumNumberOfLogFiles - 1) {
            if (info.filePath != current)
                ++kept;
            continue;
        }
        QFile::remove(info.filePath);
    }
}

QByteArray FileLogger::timeStamp(double time)
{
    const qint64 ms = toMs(time);
    // Rounds down for negative times too: -1 ms gives second -1 and 999 ms, so the millisecond
    // part stays within 0 to 999.
    const qint64 second = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    // The local date and time text is rebuilt only when the second changes; lines within one
    // second share it.
    if (second != m_stampSecond) {
        m_stampSecond = second;
        m_stampPrefix = QDateTime::fromSecsSinceEpoch(second)
                            .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                            .toLatin1();
    }
    char millis[8];
    std::snprintf(millis, sizeof millis, ".%03d", int(ms - second * 1000));
    return m_stampPrefix + millis;
}
