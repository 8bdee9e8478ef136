/*
 * Follows log lines from the TLOG macros through Log to a sink, and through LogWriter's queue to a
 * console stream and FileLogger files. Log's sink and file logger are shared by the whole process,
 * so the fixture and guards swap their own in and put the previous ones back. The LogWriterTest
 * cases build their own writers instead, to control the stream, the queue's room and the console
 * level. Output is read once something has made the writer catch up: a flush, an error line, a
 * change of logger or the writer's destruction.
 */
#include "Platform/Log.h"

#include "Platform/Clock.h"
#include "Platform/FileLogger.h"
#include "Platform/LogWriter.h"
#include "support/TestSupport.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QList>
#include <QtCore/QMutex>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <thread>

namespace {

struct Captured
{
    LogLevel level;
    QString line;
};

// Four threads each log `count` lines "thread <t> line <i>" and are joined.
void logFromFourThreads(int count, LogLevel level)
{
    QList<QThread*> threads;
    for (int t = 0; t < 4; ++t) {
        // Captured by value, because t changes and goes out of scope while the threads still run.
        threads.append(QThread::create([t, count, level] {
            for (int i = 0; i < count; ++i)
                TLOG_AT(level, QStringLiteral("thread %1 line %2").arg(t).arg(i));
        }));
        threads.last()->start();
    }
    for (QThread* thread : threads) {
        // A QThread must have finished before it is deleted.
        thread->wait();
        delete thread;
    }
}

// The lines earlier tests logged before any file logger was set go to the first one set; that one
// is set and taken away before the tests run, so that each test's files hold its own lines.
class FirstFileLoggerTaken : public ::testing::Environment
{
public:
    void SetUp() override
    {
        Log::setFileLogger(std::make_shared<FileLogger>(m_dir.path()));
        Log::setFileLogger(nullptr);
    }

private:
    QTemporaryDir m_dir;
};
// The variable exists to run the registration during static initialisation, before the tests
// start. GoogleTest owns the environment and deletes it.
[[maybe_unused]] ::testing::Environment* const firstFileLoggerTaken =
    ::testing::AddGlobalTestEnvironment(new FirstFileLoggerTaken);

class LogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The sink can be called from several threads at once, so the append is locked. It
        // captures the fixture, which is why TearDown has to take it out before the fixture is
        // destroyed.
        previous = Log::setSink([this](LogLevel level, const QString& line) {
            QMutexLocker lock(&mutex);
            lines.append({level, line});
        });
    }
    void TearDown() override { Log::setSink(previous); }

    QMutex mutex;
    QList<Captured> lines;
    Log::Sink previous;
};

TEST_F(LogTest, PrefixesFileNameWithoutFoldersAndLine)
{
    struct Case
    {
        const char* file;
        int line;
        const char* expected;
    } cases[] = {
        {"/work/Src/Base/Tools/AppCenter.cpp", 42, "[AppCenter.cpp][42] hello"},
        {"AppCenter.cpp", 7, "[AppCenter.cpp][7] hello"},
        {"Src/a/", 1, "[][1] hello"},
        {nullptr, 0, "[][0] hello"},
    };
    // What follows the last slash is kept, so "Src/a/" leaves an empty name, and a null file gives
    // the same empty brackets.
    for (const Case& c : cases)
        EXPECT_EQ(Log::formatLine(c.file, c.line, QStringLiteral("hello")),
                  QString::fromUtf8(c.expected))
            << (c.file ? c.file : "null");
}

TEST_F(LogTest, MacrosCarryLevelFileAndLine)
{
    // Gives the line of the first macro. The five calls must stay on consecutive lines, as the
    // last is expected at line + 4; a line put in between breaks the check.
    const int line = __LINE__ + 1;
    TLOG_ERROR(QStringLiteral("获取并存储==%1").arg(7));
    TLOG_WARN(QStringLiteral("w"));
    TLOG_INFO(QStringLiteral("i"));
    TLOG_DEBUG(QStringLiteral("d"));
    TLOG_VERBOSE(QStringLiteral("v"));

    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0].line, QStringLiteral("[LogTest.cpp][%1] 获取并存储==7").arg(line));
    const LogLevel levels[] = {LogLevel::Error, LogLevel::Warning, LogLevel::Info, LogLevel::Debug,
                               LogLevel::Verbose};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(lines[i].level, levels[i]);
    EXPECT_EQ(lines[4].line, QStringLiteral("[LogTest.cpp][%1] v").arg(line + 4));
}

TEST_F(LogTest, SetSinkHandsBackThePreviousOne)
{
    int second = 0;
    Log::Sink mine = Log::setSink([&](LogLevel, const QString&) { ++second; });
    TLOG_INFO(QStringLiteral("to the second sink"));
    // Puts the fixture's sink back before the local counter goes out of scope. Each sink must have
    // heard exactly the one line logged while it was installed.
    Log::Sink back = Log::setSink(mine);
    ASSERT_TRUE(back);
    TLOG_INFO(QStringLiteral("to the first sink"));
    EXPECT_EQ(second, 1);
    EXPECT_EQ(lines.size(), 1);
}

TEST_F(LogTest, SinkMayLogItself)
{
    // Lets the sink log once: the outer line finds depth 0 and logs again, the nested one finds 1
    // and stops. If Log held a plain lock while calling the sink, the nested call would deadlock.
    int depth = 0;
    Log::setSink([&](LogLevel, const QString& line) {
        lines.append({LogLevel::Info, line});
        if (depth++ == 0)
            TLOG_DEBUG(QStringLiteral("from the sink"));
    });
    TLOG_INFO(QStringLiteral("outer"));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].line.endsWith(QStringLiteral("from the sink")));
}

TEST_F(LogTest, LinesFromManyThreadsArriveWhole)
{
    logFromFourThreads(200, LogLevel::Debug);
    // Four threads with 200 lines each.
    ASSERT_EQ(lines.size(), 800);
    for (const Captured& c : lines)
        EXPECT_TRUE(c.line.startsWith(QStringLiteral("[LogTest.cpp][")));
}

// Installs a file logger on a fresh folder for one test and puts the previous one back.
class FileLoggerGuard
{
public:
    explicit FileLoggerGuard(qint64 maximumFileSize = FileLogger::DefaultMaximumFileSize)
        : logger(std::make_shared<FileLogger>(TestSupport::freshDir(QStringLiteral("log-files")),
                                              maximumFileSize)),
          previous(Log::setFileLogger(logger))
    {}
    ~FileLoggerGuard() { Log::setFileLogger(previous); }

    QByteArrayList lines() const { return TestSupport::logLines(*logger); }

    // Must stay declared before previous: members are initialised in this order, and previous gets
    // its value from the call that installs logger.
    std::shared_ptr<FileLogger> logger;
    std::shared_ptr<FileLogger> previous;
};

struct ClockGuard
{
    explicit ClockGuard(double now)
    {
        // Freezes the time at now, captured by value since the source outlives the constructor's
        // argument. The second source stays at 0.
        Clock::setSourceForTesting([now] { return now; }, [] { return qint64(0); });
    }
    ~ClockGuard() { Clock::resetForTesting(); }
};

TEST_F(LogTest, ErrorLinesAreInTheFileWhenTheCallReturns)
{
    FileLoggerGuard files;
    TLOG_INFO(QStringLiteral("queued first"));
    TLOG_ERROR(QStringLiteral("错误 written at once"));
    // No flush: the error line and everything queued before it are on disk already.
    const QByteArrayList lines = files.lines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith("] queued first"));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("] 错误 written at once").toUtf8()));
}

TEST_F(LogTest, QueuedLinesReachTheFileInOrderWithTheClockTime)
{
    FileLoggerGuard files;
    // A fraction of .25 is exact in binary, so the stamp must read .250 without any rounding.
    const ClockGuard clock(1772323200.25);
    // The logging call is two lines further down, and all 50 lines carry that number. Keep the
    // distance when editing.
    const int line = __LINE__ + 2;
    for (int i = 0; i < 50; ++i)
        TLOG_DEBUG(QStringLiteral("n=%1").arg(i));
    Log::flush();
    const QByteArrayList lines = files.lines();
    ASSERT_EQ(lines.size(), 50);
    // Formatted in local time through QDateTime, so the expected text fits the time zone of the
    // machine.
    const QByteArray stamp = QDateTime::fromSecsSinceEpoch(1772323200)
                                 .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                 .toLatin1() +
                             ".250 ";
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(lines[i], stamp + "[LogTest.cpp][" + QByteArray::number(line) +
                                "] n=" + QByteArray::number(i));
}

TEST_F(LogTest, EveryLineFromManyThreadsReachesTheRollingFiles)
{
    // Small enough to force several files: a line takes about 60 bytes, so 8000 lines make some
    // 480,000 bytes against a limit of 131,072 for each file.
    FileLoggerGuard files(128 * 1024);
    logFromFourThreads(2000, LogLevel::Info);
    Log::flush();
    const QByteArrayList lines = files.lines();
    ASSERT_EQ(lines.size(), 8000);
    ASSERT_GT(files.logger->sortedLogFileInfos().size(), 1);
    // Each thread's lines keep their order.
    int next[4] = {0, 0, 0, 0};
    for (const QByteArray& l : lines) {
        const qsizetype at = l.indexOf("] thread ");
        ASSERT_GE(at, 0) << l.constData();
        const QByteArrayList parts = l.mid(at + 9).split(' ');
        const int t = parts.value(0).toInt();
        ASSERT_EQ(parts.value(2).toInt(), next[t]) << l.constData();
        ++next[t];
    }
}

TEST_F(LogTest, SetFileLoggerHandsBackThePreviousOneAfterItsLines)
{
    FileLoggerGuard first;
    TLOG_INFO(QStringLiteral("for the first"));
    auto second = std::make_shared<FileLogger>(TestSupport::freshDir(QStringLiteral("second")));
    // Nothing here flushes, so the change of logger itself has to write the queued line to the
    // first one.
    EXPECT_EQ(Log::setFileLogger(second), first.logger);
    TLOG_ERROR(QStringLiteral("for the second"));
    EXPECT_EQ(Log::setFileLogger(first.logger), second);
    EXPECT_EQ(Log::fileLogger(), first.logger);
    const QByteArrayList lines = first.lines();
    // One line means that the error logged after the change went to the second logger.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].endsWith("for the first"));
    EXPECT_EQ(second->sortedLogFileInfos().size(), 1);
}

TEST(LogWriterTest, ConsoleGetsLinesInOrderWithoutColoursWhenNotATerminal)
{
    // A temporary file is not a terminal, so the writer must leave out the colour codes.
    std::FILE* console = std::tmpfile();
    ASSERT_TRUE(console);
    {
        // Room for one waiting line only: callers wait for the writer instead of losing lines.
        LogWriter writer(console, 1);
        // The end of the block destroys the writer, which has to write all waiting lines first.
        // The stream stays open and is closed by the test.
        for (int i = 0; i < 300; ++i)
            writer.enqueue(i % 2 ? LogLevel::Error : LogLevel::Info, 0,
                           "line " + QByteArray::number(i));
    }
    std::rewind(console);
    QByteArray text;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, console)) > 0)
        text.append(buffer, qsizetype(n));
    std::fclose(console);
    const QByteArrayList lines = text.split('\n');
    // 300 lines, each ended by a line break, split into 301 parts with an empty last one.
    ASSERT_EQ(lines.size(), 301);
    for (int i = 0; i < 300; ++i)
        EXPECT_EQ(lines[i], "line " + QByteArray::number(i));
    // Each colour code would start with the escape character.
    EXPECT_FALSE(text.contains('\x1b'));
}

// A console stream that counts the writes reaching it.
struct CountingConsole
{
    int writes = 0;
    QByteArray text;
    std::FILE* file = nullptr;

    CountingConsole()
    {
        cookie_io_functions_t io{};
        // Called when stdio passes its buffer on, so writes counts flushes rather than lines.
        // Returning the full size reports everything as taken; a smaller number would count as a
        // write error.
        io.write = [](void* cookie, const char* buffer, std::size_t size) -> ssize_t {
            auto* self = static_cast<CountingConsole*>(cookie);
            ++self->writes;
            self->text.append(buffer, qsizetype(size));
            return ssize_t(size);
        };
        // The stream keeps this object's address, so the object must stay where it was built.
        file = fopencookie(this, "w", io);
    }
    // Closing flushes what is still buffered into text, which is possible because members are
    // destroyed after this body.
    ~CountingConsole() { std::fclose(file); }
};

TEST(LogWriterTest, LinesComingOneByOneAreWrittenInBatchesAndWaitersAreNotHeldBack)
{
    CountingConsole console;
    ASSERT_TRUE(console.file);
    const int lines = 200;
    {
        LogWriter writer(console.file);
        // Spaced so that a writer woken for each line would write each on its own.
        for (int i = 0; i < lines; ++i) {
            writer.enqueue(LogLevel::Info, 0, "line " + QByteArray::number(i));
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        writer.flush();
        // Fewer than 50 writes for 200 lines, so on average each write carries more than four.
        EXPECT_LT(console.writes, lines / 4);

        // A caller waiting for its line is served at once, not when the writer looks again.
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < lines; ++i)
            writer.waitFor(writer.enqueue(LogLevel::Error, 0, "error " + QByteArray::number(i)));
        // 600 ms for 200 waits allows 3 ms each. Waits that ran until a slower periodic look at
        // the queue would exceed this.
        EXPECT_LT(timer.elapsed(), 600);
    }
    const QByteArrayList written = console.text.split('\n');
    // 200 spaced lines, 200 error lines and the empty part after the last line break.
    ASSERT_EQ(written.size(), 2 * lines + 1);
    for (int i = 0; i < lines; ++i) {
        EXPECT_EQ(written[i], "line " + QByteArray::number(i));
        EXPECT_EQ(written[lines + i], "error " + QByteArray::number(i));
    }
}

TEST(LogWriterTest, ConsoleGetsOnlyTheLevelsAskedForAndTheFileEveryLine)
{
    struct Case
    {
        LogLevel consoleLevel;
        QByteArray expected;
    } cases[] = {
        {LogLevel::Warning, "error\nwarning\n"},
        {LogLevel::Verbose, "error\nwarning\ninfo\ndebug\nverbose\n"},
    };
    for (const Case& c : cases) {
        CountingConsole console;
        ASSERT_TRUE(console.file);
        auto file = std::make_shared<FileLogger>(TestSupport::freshDir(QStringLiteral("levels")));
        {
            // The level limits the console alone: with Warning it gets two of the five lines,
            // while the file gets all five in both cases.
            LogWriter writer(console.file, 16, c.consoleLevel);
            writer.setFileLogger(file);
            writer.enqueue(LogLevel::Error, 0, "error");
            writer.enqueue(LogLevel::Warning, 0, "warning");
            writer.enqueue(LogLevel::Info, 0, "info");
            writer.enqueue(LogLevel::Debug, 0, "debug");
            writer.enqueue(LogLevel::Verbose, 0, "verbose");
        }
        // The text may still sit in the stream's buffer, and the callback fills console.text only
        // when that is flushed.
        std::fflush(console.file);
        EXPECT_EQ(console.text, c.expected) << int(c.consoleLevel);
        const QList<FileLogger::LogFileInfo> files = file->sortedLogFileInfos();
        ASSERT_EQ(files.size(), 1);
        QFile written(files.first().filePath);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll().count('\n'), 5);
    }
}

TEST(LogWriterTest, LinesBeforeTheFirstFileLoggerGoToItFirst)
{
    auto file = std::make_shared<FileLogger>(TestSupport::freshDir(QStringLiteral("early")));
    {
        LogWriter writer(nullptr);
        writer.enqueue(LogLevel::Info, 0, "before any file");
        // With no file logger set yet, the flush must keep the line for the first one instead of
        // dropping it.
        writer.flush();
        writer.setFileLogger(file);
        writer.enqueue(LogLevel::Info, 0, "with the file");
        writer.setFileLogger(nullptr);
        // Lines are held back for the first logger only. This one comes after it was taken away
        // and is dropped, so two lines reach the file, or three parts after the split.
        writer.enqueue(LogLevel::Info, 0, "after the file was taken away");
        writer.setFileLogger(file);
    }
    const QList<FileLogger::LogFileInfo> files = file->sortedLogFileInfos();
    ASSERT_EQ(files.size(), 1);
    QFile written(files.first().filePath);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArrayList lines = written.readAll().split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].endsWith(" before any file"));
    EXPECT_TRUE(lines[1].endsWith(" with the file"));
}

TEST(LogWriterTest, TerminalColoursFollowTheLevel)
{
    struct Case
    {
        LogLevel level;
        const char* colour;
    } cases[] = {
        {LogLevel::Error, "\x1b[38;2;128;4;64m"},
        {LogLevel::Warning, "\x1b[38;2;255;165;0m"},
        {LogLevel::Info, "\x1b[38;2;0;0;255m"},
        {LogLevel::Debug, nullptr},
        {LogLevel::Verbose, nullptr},
    };
    for (const Case& c : cases) {
        const char* colour = LogWriter::colourFor(c.level);
        // A null colour means that the level is printed plain, and it needs its own check because
        // EXPECT_STREQ is for comparing text.
        if (c.colour)
            EXPECT_STREQ(colour, c.colour) << int(c.level);
        else
            EXPECT_EQ(colour, nullptr) << int(c.level);
    }
}

} // namespace
