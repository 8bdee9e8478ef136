#include "Platform/SettingsWriteErrors.h"
#include "Platform/UserDefaults.h"
#include "support/TestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <cerrno>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// The sanitizers read their options through /proc, which the child lacks: its leak check, which
// needs /proc too, is off by default here.
extern "C" const char* __lsan_default_options()
{
    return "detect_leaks=0";
}

namespace {

// The settings file the child writes, named to it in its environment.
constexpr char kPathVariable[] = "TESSEL_TEST_SETTINGS_WITHOUT_PROC";
// Exit statuses of a child that never ran its test.
constexpr int kNoNamespace = 97;
constexpr int kNoMount = 98;
constexpr int kNoExec = 99;

// Runs this program's test `test` anew in a child with a mount namespace of its own, whose /proc is
// an empty tmpfs: Qt learns once per process whether /proc is there. The child's exit status.
int runWithoutProc(const char* test, const QString& settingsPath)
{
    QByteArray program = QFile::encodeName(QCoreApplication::applicationFilePath());
    QByteArray filter = QByteArray("--gtest_filter=") + test;
    QByteArray disabled("--gtest_also_run_disabled_tests");
    char* argv[] = {program.data(), filter.data(), disabled.data(), nullptr};
    QByteArray variable = QByteArray(kPathVariable) + '=' + QFile::encodeName(settingsPath);
    std::vector<char*> environment;
    for (char** entry = environ; *entry; ++entry) {
        // The child's report is its output and status, not the parent's files.
        if (!QByteArray(*entry).startsWith("GTEST_"))
            environment.push_back(*entry);
    }
    environment.push_back(variable.data());
    environment.push_back(nullptr);

    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        if (::unshare(CLONE_NEWNS) != 0)
            ::_exit(kNoNamespace);
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("none", "/proc", "tmpfs", 0, "size=16k") != 0)
            ::_exit(kNoMount);
        ::execve(program.constData(), argv, environment.data());
        ::_exit(kNoExec);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Settings on a small disk with a record, written in a process where /proc is not the kernel's;
// the writes are the child's test below.
TEST(SettingsWithoutProcTest, WritesLandWholeAndShortOnesAreRefused)
{
    const TestSupport::MountedTmpfs tmpfs(QStringLiteral("without-proc"), 400);
    if (tmpfs.path().isEmpty())
        GTEST_SKIP() << "no tmpfs can be mounted here";
    const QString path = tmpfs.path() + QStringLiteral("/Tessel.conf");
    {
        UserDefaults defaults(path);
        defaults.setValue(QStringLiteral("currentUser"), QByteArray(20000, 'r'));
        defaults.synchronize();
    }
    ASSERT_TRUE(TestSupport::readFile(path).contains("currentUser="));

    const int status = runWithoutProc(
        "SettingsWithoutProcChildTest.DISABLED_WritesLandWholeAndShortOnesAreRefused", path);
    if (status == kNoNamespace)
        GTEST_SKIP() << "this machine refuses a mount namespace of our own (unshare(CLONE_NEWNS))";
    if (status == kNoMount)
        GTEST_SKIP() << "this machine refuses a tmpfs on /proc in our own mount namespace";
    ASSERT_NE(status, kNoExec) << "the test program could not be started again";
    EXPECT_EQ(status, 0) << "the child's test failed: its output is above";
    const QByteArray now = TestSupport::readFile(path);
    EXPECT_TRUE(now.contains("lastAccounts=after")) << "no whole write landed";
    EXPECT_TRUE(now.contains("kSystemHead=")) << "the refused write did not land once it fit";
    EXPECT_TRUE(now.contains("currentUser=")) << "the settings were lost";
}

class SettingsWithoutProcChildTest : public SettingsWriteErrorsTest
{
};

// Run only by the test above, in its child.
TEST_F(SettingsWithoutProcChildTest, DISABLED_WritesLandWholeAndShortOnesAreRefused)
{
    const QString path = qEnvironmentVariable(kPathVariable);
    ASSERT_FALSE(path.isEmpty()) << kPathVariable << " names no settings file";
    ASSERT_FALSE(QFile::exists(QStringLiteral("/proc/version"))) << "/proc is the kernel's here";
    const QString folder = QFileInfo(path).path();
    UserDefaults defaults(path);

    defaults.setValue(QStringLiteral("lastAccounts"), QStringLiteral("after"));
    defaults.synchronize();
    EXPECT_EQ(m_writeErrors, 0);
    const QByteArray written = TestSupport::readFile(path);
    EXPECT_TRUE(written.contains("lastAccounts=after"));

    // Some 120 KiB free: the new file falls short of the disk.
    const QString spare = folder + QStringLiteral("/spare");
    ASSERT_TRUE(TestSupport::writeFileOfSize(spare, 120 * 1024));
    const QString filler = TestSupport::fillDisk(folder);
    ASSERT_FALSE(filler.isEmpty());
    ASSERT_TRUE(QFile::remove(spare));
    m_writeErrors = 0;
    defaults.setValue(QStringLiteral("kSystemHead"), QString(150000, QLatin1Char('t')));
    defaults.synchronize();
    EXPECT_EQ(TestSupport::readFile(path), written) << "a write cut the settings short";
    EXPECT_GT(m_writeErrors, 0) << "the refused write was not said";

    ASSERT_TRUE(QFile::remove(filler));
    defaults.synchronize();
    EXPECT_TRUE(TestSupport::readFile(path).contains("kSystemHead="))
        << "the write did not land once it fit";
}

} // namespace
