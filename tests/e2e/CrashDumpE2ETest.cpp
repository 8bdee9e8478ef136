// ctest-label: e2e
// ctest-timeout: 120
#include "support/RealAppFixture.h"
#include "support/TestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <csignal>
#include <gtest/gtest.h>

namespace {

// The program on its login window, ended by a fatal signal from outside: it leaves its dump in
// its own log folder.
class CrashDumpE2ETest : public RealAppFixture
{
};

TEST_F(CrashDumpE2ETest, AProgramEndedByAFatalSignalLeavesItsDumpInItsLogFolder)
{
    // The sanitizer's own handler would answer the signal instead of the program's.
    const QByteArray saved = qgetenv("ASAN_OPTIONS");
    qputenv("ASAN_OPTIONS", saved + ":handle_segv=0");
    launch();
    qputenv("ASAN_OPTIONS", saved);
    ASSERT_FALSE(loginWindow().isEmpty());
    const QString folder = m_home + QStringLiteral("/data/Tessel/Log");
    const QStringList pattern{QStringLiteral("vane_dump_Mac_*.log")};
    EXPECT_TRUE(QDir(folder).entryList(pattern, QDir::Files).isEmpty());

    ASSERT_EQ(::kill(pid_t(m_app->processId()), SIGSEGV), 0);
    ASSERT_TRUE(m_app->waitForFinished(20000));
    EXPECT_EQ(m_app->exitStatus(), QProcess::CrashExit);
    const QStringList dumps = QDir(folder).entryList(pattern, QDir::Files);
    ASSERT_EQ(dumps.size(), 1) << readLog().toStdString();
    QFile file(folder + QLatin1Char('/') + dumps.first());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString dump = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(dump.startsWith(QStringLiteral("Exception reason：signal 11\n")))
        << dump.toStdString();
    EXPECT_TRUE(dump.contains(QStringLiteral("\nException name：SIGSEGV\n"))) << dump.toStdString();
    // The stack of the thread that took the signal, one frame a line.
    EXPECT_GE(dump.count(QStringLiteral("\n    ")), 3) << dump.toStdString();
}

} // namespace
