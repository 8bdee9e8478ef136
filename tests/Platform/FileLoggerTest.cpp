/*
 * Drives the logger with made-up times passed to logMessage, so that rolling after months can be
 * checked without waiting. Lines go to the current file until size or age calls for a new one, and
 * old files are removed beyond a maximum number. The tests read the results back through
 * sortedLogFileInfos, which lists the newest file first, and compare file counts, names and
 * contents. Where contents or sizes matter, the logger is flushed or destroyed before the files
 * are examined.
 */
#include "Platform/FileLogger.h"

#include "support/TestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <gtest/gtest.h>

namespace {

// 2026-03-01 00:00:00 UTC
constexpr double T0 = 1772323200.0;
// In seconds, the unit of both the message times and the rolling age.
constexpr double Day = 86400.0;

// Splitting "a\nb\n" gives a third, empty piece after the last newline; it is dropped so that the
// size equals the number of lines. A file that can't be opened gives an empty list.
QByteArrayList linesIn(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArrayList lines = file.readAll().split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Every line of every file, oldest file first, without the time stamps.
QByteArrayList messagesIn(const FileLogger& logger)
{
    QByteArrayList all;
    const QList<FileLogger::LogFileInfo> files = logger.sortedLogFileInfos();
    // Walks backwards because the list starts with the newest file. Each line is cut just before
    // its first bracket; without one, indexOf gives -1 and the line is kept whole from position 0.
    for (auto it = files.crbegin(); it != files.crend(); ++it) {
        for (const QByteArray& line : linesIn(it->filePath))
            all << line.mid(line.indexOf(" [") + 1);
    }
    return all;
}

class FileLoggerTest : public ::testing::Test
{
protected:
    // The test framework builds a new fixture for each test, so the folder is requested anew every
    // time and tests don't share log files.
    QString folder = TestSupport::freshDir(QStringLiteral("file-logger"));
};

TEST_F(FileLoggerTest, DefaultsAreOneMebibyteHundredTwentyOneDaysSevenFiles)
{
    const FileLogger logger(folder);
    EXPECT_EQ(logger.maximumFileSize(), 1048576);
    // 121 days of 86400 seconds each.
    EXPECT_EQ(logger.rollingFrequency(), 10454400.0);
    EXPECT_EQ(logger.maximumNumberOfLogFiles(), 7);
}

TEST_F(FileLoggerTest, RollsBeforeALineWouldPassTheMaximumSize)
{
    // The limit of 50 files keeps old ones from being removed, so all 40 lines can be read back. A
    // line takes 44 bytes: 24 for the time stamp and its space, 19 for the message and 1 for the
    // newline. Nine lines make 396 bytes and a tenth would pass 400, which gives four files of
    // nine lines and one of four.
    FileLogger logger(folder, 400, 121 * Day, 50);
    for (int i = 0; i < 40; ++i)
        logger.logMessage(T0 + i, QStringLiteral("[A.cpp][1] line %1").arg(i, 3).toUtf8());
    logger.flush();

    const QList<FileLogger::LogFileInfo> files = logger.sortedLogFileInfos();
    ASSERT_GT(files.size(), 3);
    for (const FileLogger::LogFileInfo& file : files) {
        EXPECT_LE(file.fileSize, 400) << file.fileName.toStdString();
        // The newest file is still being filled, so only the older ones must be nearly full.
        if (file.filePath != files.first().filePath) {
            EXPECT_GT(file.fileSize, 400 - 60)
                << "rolled too early: " << file.fileName.toStdString();
        }
    }
    const QByteArrayList messages = messagesIn(logger);
    ASSERT_EQ(messages.size(), 40);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(messages[i], QStringLiteral("[A.cpp][1] line %1").arg(i, 3).toUtf8());
}

TEST_F(FileLoggerTest, ALineLongerThanAFileIsCutToFit)
{
    FileLogger logger(folder, 200, 121 * Day, 7);
    logger.logMessage(T0, QByteArray(1000, 'x'));
    logger.logMessage(T0 + 1, QByteArrayLiteral("after"));
    logger.flush();
    const QList<FileLogger::LogFileInfo> files = logger.sortedLogFileInfos();
    // The cut line uses up the first file, so the short one that follows has to open a second.
    ASSERT_EQ(files.size(), 2);
    for (const FileLogger::LogFileInfo& file : files)
        EXPECT_LE(file.fileSize, 200);
    EXPECT_TRUE(linesIn(files.first().filePath).value(0).endsWith(" after"));
}

TEST_F(FileLoggerTest, RollsWhenTheFileReachesTheRollingAge)
{
    struct Case
    {
        double second;
        int files;
    } cases[] = {
        {0, 1}, {120 * Day, 1}, {121 * Day - 1, 1}, {121 * Day, 2}, {200 * Day, 2}, {242 * Day, 3},
    };
    FileLogger logger(folder);
    // The rows share one logger and must stay in rising order. Age counts from the creation of the
    // current file and the limit is inclusive: the file made at day 0 rolls at day 121, day 200 is
    // only 79 days into the second file, and day 242 rolls again.
    for (const Case& c : cases) {
        logger.logMessage(T0 + c.second, QByteArrayLiteral("[A.cpp][2] tick"));
        EXPECT_EQ(logger.sortedLogFileInfos().size(), c.files) << "at day " << c.second / Day;
    }
    const QList<FileLogger::LogFileInfo> files = logger.sortedLogFileInfos();
    EXPECT_EQ(files.first().creationDate.toSecsSinceEpoch(), qint64(T0 + 242 * Day));
    EXPECT_EQ(files.last().creationDate.toSecsSinceEpoch(), qint64(T0));
}

TEST_F(FileLoggerTest, KeepsTheNewestFilesAndLeavesOtherFilesAlone)
{
    QFile foreign(folder + QStringLiteral("/notes.txt"));
    ASSERT_TRUE(foreign.open(QIODevice::WriteOnly));
    foreign.close();

    // Messages come 10 seconds apart and the rolling age is 10 seconds, so each one opens a new
    // file. Of the six files, those holding 5, 4 and 3 remain.
    FileLogger logger(folder, 4096, 10, 3);
    for (int i = 0; i < 6; ++i)
        logger.logMessage(T0 + 10 * i, QByteArray::number(i));
    logger.flush();

    const QList<FileLogger::LogFileInfo> files = logger.sortedLogFileInfos();
    ASSERT_EQ(files.size(), 3);
    for (int i = 0; i < 3; ++i) {
        // Newest first: index 0 was created at T0 + 50 and holds 5, index 2 at T0 + 30 and holds
        // 3.
        EXPECT_EQ(files[i].creationDate.toSecsSinceEpoch(), qint64(T0 + 10 * (5 - i)));
        EXPECT_TRUE(linesIn(files[i].filePath).value(0).endsWith(QByteArray::number(5 - i)));
    }
    EXPECT_TRUE(foreign.exists());
    EXPECT_EQ(logger.currentLogFilePath(), files.first().filePath);
}

TEST_F(FileLoggerTest, ANewLoggerGoesOnWithAYoungSmallFileOnly)
{
    struct Case
    {
        const char* name;
        double later;
        qint64 maximumSize;
        bool sameFile;
    } cases[] = {
        {"young and small", Day, 1048576, true},
        {"too old", 121 * Day, 1048576, false},
        {"full", Day, 64, false},
    };
    for (const Case& c : cases) {
        const QString dir = TestSupport::freshDir(QStringLiteral("resume"));
        QString first;
        {
            // The scope ends the first logger before the second one opens the same folder, as a
            // restart of the program would. In the "full" case the first line would need 24 + 40 +
            // 1 = 65 bytes, so a limit of 64 leaves no room for another.
            FileLogger logger(dir, c.maximumSize, 121 * Day, 7);
            logger.logMessage(T0, QByteArray(40, 'a'));
            first = logger.currentLogFilePath();
        }
        FileLogger again(dir, c.maximumSize, 121 * Day, 7);
        again.logMessage(T0 + c.later, QByteArrayLiteral("b"));
        again.flush();
        EXPECT_EQ(again.currentLogFilePath() == first, c.sameFile) << c.name;
        // A resumed file holds both lines, while one that was passed over keeps its single line.
        EXPECT_EQ(linesIn(first).size(), c.sameFile ? 2 : 1) << c.name;
    }
}

TEST_F(FileLoggerTest, FilesOfTheSameMillisecondGetTheirOwnNames)
{
    FileLogger logger(folder, 4096, 121 * Day, 7);
    for (int i = 0; i < 3; ++i) {
        logger.logMessage(T0, QByteArray::number(i));
        // Forces a new file although the time has not changed, so the name made from the creation
        // time is already taken. The listing must still put the file written last first.
        logger.rollLogFile();
    }
    const QList<FileLogger::LogFileInfo> files = logger.sortedLogFileInfos();
    ASSERT_EQ(files.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(linesIn(files[i].filePath).value(0).right(1), QByteArray::number(2 - i));
}

TEST_F(FileLoggerTest, CreationTimeIsReadBackFromTheNameOnly)
{
    // T0 is midnight UTC and the name shows 000000, so file names carry UTC, with the fraction
    // 0.25 written as 250 milliseconds.
    EXPECT_EQ(FileLogger::fileNameForCreation(T0 + 0.25),
              QStringLiteral("Tessel-20260301-000000-250.log"));
    struct Case
    {
        const char* name;
        qint64 ms;
    } cases[] = {
        {"Tessel-20260301-000000-250.log", qint64(T0) * 1000 + 250},
        {"Tessel-19700101-000000-000.log", 0},
        {"Tessel-20261399-000000-000.log", -1},
        {"Tessel-20260301-000000-250.log.zip", -1},
        {"notes.txt", -1},
        {"Tessel-20260301-000000.log", -1},
    };
    for (const Case& c : cases) {
        const QDateTime date = FileLogger::creationDateFromFileName(QString::fromLatin1(c.name));
        // Validity is asked separately because 0 is a real time, the start of 1970; -1 stands for
        // a name that was refused, such as one with month 13.
        EXPECT_EQ(date.isValid() ? date.toMSecsSinceEpoch() : -1, c.ms) << c.name;
    }
}

TEST_F(FileLoggerTest, LinesStartWithTheLocalTimeOfTheCall)
{
    FileLogger logger(folder);
    logger.logMessage(T0 + 1.5, QByteArrayLiteral("[A.cpp][3] x"));
    logger.flush();
    // Unlike file names, lines carry local time, so the expected text is computed with the time
    // zone of the machine instead of being written out. The half second is added by hand as .500.
    const QByteArray expected = QDateTime::fromSecsSinceEpoch(qint64(T0) + 1)
                                    .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                    .toLatin1() +
                                ".500 [A.cpp][3] x";
    EXPECT_EQ(linesIn(logger.currentLogFilePath()).value(0), expected);
}

TEST_F(FileLoggerTest, AFolderThatCanNotBeMadeLosesLinesQuietly)
{
    // A plain file stands where the parent folder would have to be, so the log folder can't be
    // created. Logging must then return normally, with an empty path and no files listed.
    QFile blocker(folder + QStringLiteral("/file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    FileLogger logger(blocker.fileName() + QStringLiteral("/Log"));
    logger.logMessage(T0, QByteArrayLiteral("lost"));
    EXPECT_TRUE(logger.currentLogFilePath().isEmpty());
    EXPECT_TRUE(logger.sortedLogFileInfos().isEmpty());
}

} // namespace
