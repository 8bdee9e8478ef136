#include "Platform/Log.h"

#include <QtCore/QList>
#include <QtCore/QMutex>
#include <QtCore/QThread>
#include <gtest/gtest.h>

namespace {

struct Captured
{
    LogLevel level;
    QString line;
};

class LogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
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
    for (const Case& c : cases)
        EXPECT_EQ(Log::formatLine(c.file, c.line, QStringLiteral("hello")),
                  QString::fromUtf8(c.expected))
            << (c.file ? c.file : "null");
}

TEST_F(LogTest, MacrosCarryLevelFileAndLine)
{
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
    Log::Sink back = Log::setSink(mine);
    ASSERT_TRUE(back);
    TLOG_INFO(QStringLiteral("to the first sink"));
    EXPECT_EQ(second, 1);
    EXPECT_EQ(lines.size(), 1);
}

TEST_F(LogTest, SinkMayLogItself)
{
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
    QList<QThread*> threads;
    for (int t = 0; t < 4; ++t) {
        threads.append(QThread::create([t] {
            for (int i = 0; i < 200; ++i)
                TLOG_DEBUG(QStringLiteral("thread %1 line %2").arg(t).arg(i));
        }));
        threads.last()->start();
    }
    for (QThread* thread : threads) {
        thread->wait();
        delete thread;
    }
    ASSERT_EQ(lines.size(), 800);
    for (const Captured& c : lines)
        EXPECT_TRUE(c.line.startsWith(QStringLiteral("[LogTest.cpp][")));
}

} // namespace
