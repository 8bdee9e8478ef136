// ctest-label: e2e
// ctest-timeout: 180
#include "support/RealAppFixture.h"
#include "support/TestSupport.h"

#include <QtCore/QDateTime>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QSysInfo>
#include <gtest/gtest.h>
#include <signal.h>

using TestSupport::waitUntil;

namespace {

const QString kPhone = QStringLiteral("13900000001");
const QString kPassword = QStringLiteral("demo1234");
// A sign-in whose settings writes each waited out a lock took half a minute; one takes a few
// seconds, more on a loaded machine.
constexpr qint64 kQuickSignInMs = 15000;

// The program in a pid namespace of its own, as a sandbox runs it: it is the first process there,
// so the number a lock of an earlier run names is its own again.
class PidNamespaceSettingsE2ETest : public RealAppFixture
{
protected:
    QString settingsPath() const { return m_home + QStringLiteral("/config/Tessel/Tessel.conf"); }

    QByteArray settingsText() const
    {
        QFile file(settingsPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QString output() const { return QString::fromUtf8(m_app->peek(m_app->bytesAvailable())); }

    // Makes each start go through a pid namespace of its own; why it cannot, or empty.
    QString throughOwnPidNamespace()
    {
        const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
        if (unshare.isEmpty())
            return QStringLiteral("unshare(1) is needed");
        const QStringList through = {unshare, QStringLiteral("--pid"), QStringLiteral("--fork"),
                                     QStringLiteral("--mount-proc"),
                                     QStringLiteral("--kill-child")};
        QProcess probe;
        probe.start(unshare, through.mid(1) << QStringLiteral("true"));
        if (!probe.waitForFinished(20000) || probe.exitStatus() != QProcess::NormalExit ||
            probe.exitCode() != 0)
            return QStringLiteral("this machine refuses a pid namespace: ") +
                   QString::fromLocal8Bit(probe.readAllStandardError().trimmed());
        m_launchThrough = through;
        return {};
    }

    // The program as seen from outside its namespace: the one child of unshare(1).
    qint64 programPid() const
    {
        const qint64 unshare = m_app->processId();
        QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(unshare));
        return children.open(QIODevice::ReadOnly) ? children.readAll().trimmed().toLongLong() : 0;
    }

    // The lock a sandboxed run killed inside a settings write an hour ago left, as QLockFile
    // writes it: the first process, this program.
    void leaveSettingsLockOfTheFirstProcess() const
    {
        QFile lock(settingsPath() + QStringLiteral(".lock"));
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        lock.write("1\nTessel\n" + QSysInfo::machineHostName().toUtf8() + '\n' +
                   QSysInfo::machineUniqueId() + '\n' + QSysInfo::bootUniqueId() + '\n');
        ASSERT_TRUE(lock.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                     QFileDevice::FileModificationTime));
    }

    // The process the data folder's lock names, as the program saw its own number.
    QByteArray dataLockHolder() const
    {
        QFile lock(m_home + QStringLiteral("/data/Tessel/Tessel.lock"));
        return lock.open(QIODevice::ReadOnly) ? lock.readLine().trimmed() : QByteArray();
    }
};

TEST_F(PidNamespaceSettingsE2ETest, ALockNamingTheProgramsOwnNumberHoldsUpNoSettingsWrite)
{
    const QString refused = throughOwnPidNamespace();
    if (!refused.isEmpty())
        GTEST_SKIP() << refused.toStdString();

    leaveSettingsLockOfTheFirstProcess();
    launch();
    ASSERT_TRUE(m_app->waitForStarted(kStartTimeoutMs));
    const QString login = loginWindow();
    ASSERT_FALSE(login.isEmpty()) << "no login window";
    QElapsedTimer signIn;
    signIn.start();
    const QString main = signInAt(login, kPhone, kPassword, QStringLiteral("张伟"));
    ASSERT_FALSE(main.isEmpty()) << "the program did not sign in";
    const qint64 signInMs = signIn.elapsed();
    m_x.saveScreenshot(screenshotPath(QStringLiteral("pid-namespace-signed-in.png")));
    ASSERT_EQ(dataLockHolder(), "1") << "the program was not the first process of its namespace";

    openAccountMenu(main);
    key(QStringLiteral("Up"));
    key(QStringLiteral("Return"));
    ASSERT_TRUE(m_app->waitForFinished(15000)) << "the program did not quit";

    EXPECT_LT(signInMs, kQuickSignInMs) << "the sign-in waited";
    EXPECT_TRUE(settingsText().contains("lastAccounts=")) << settingsText().constData();
    EXPECT_FALSE(QFile::exists(settingsPath() + QStringLiteral(".lock")))
        << "a settings lock was left";
    EXPECT_FALSE(output().contains(QStringLiteral("cannot write settings")));
}

// A sandboxed run killed leaves its data folder's lock naming the first process, which the next
// run is again: the lock has no holder, so that run starts, signs in and holds the folder.
TEST_F(PidNamespaceSettingsE2ETest, ADataFolderLockAKilledRunLeftHoldsUpNoLaterRun)
{
    const QString refused = throughOwnPidNamespace();
    if (!refused.isEmpty())
        GTEST_SKIP() << refused.toStdString();
    const QString lockPath = m_home + QStringLiteral("/data/Tessel/Tessel.lock");

    launch();
    ASSERT_TRUE(m_app->waitForStarted(kStartTimeoutMs));
    ASSERT_FALSE(signInThroughLoginWindow(kPhone, kPassword, QStringLiteral("张伟")).isEmpty())
        << "the program did not sign in";
    m_x.saveScreenshot(screenshotPath(QStringLiteral("pid-namespace-kill-1-signed-in.png")));
    ASSERT_EQ(dataLockHolder(), "1") << "the program was not the first process of its namespace";
    const qint64 program = programPid();
    ASSERT_GT(program, 0) << "the program's process was not found";
    // The namespace ends with its first process.
    ASSERT_EQ(::kill(pid_t(program), SIGKILL), 0);
    ASSERT_TRUE(m_app->waitForFinished(15000)) << "the namespace did not end";
    // Its window goes with its connection to the display; the next one's may get the same id.
    ASSERT_TRUE(waitUntil(
        [&] {
            return windowNamedExactly(QStringLiteral("Tessel")).isEmpty() &&
                   mainWindowTitled(QString(), 0).isEmpty();
        },
        15000));
    ASSERT_EQ(dataLockHolder(), "1") << "the killed run left no lock";

    launch();
    ASSERT_TRUE(m_app->waitForStarted(kStartTimeoutMs));
    const QString login = loginWindow();
    m_x.saveScreenshot(screenshotPath(QStringLiteral("pid-namespace-kill-2-started-again.png")));
    EXPECT_FALSE(output().contains(QStringLiteral("is in use by another Tessel")))
        << output().toStdString();
    ASSERT_FALSE(login.isEmpty()) << "the start after the killed run showed no login window";
    const QString main = signInAt(login, kPhone, kPassword, QStringLiteral("张伟"));
    m_x.saveScreenshot(screenshotPath(QStringLiteral("pid-namespace-kill-3-signed-in-again.png")));
    ASSERT_FALSE(main.isEmpty()) << "the start after the killed run did not sign in";
    EXPECT_EQ(dataLockHolder(), "1");

    openAccountMenu(main);
    key(QStringLiteral("Up"));
    key(QStringLiteral("Return"));
    ASSERT_TRUE(m_app->waitForFinished(15000)) << "the program did not quit";
    EXPECT_FALSE(QFile::exists(lockPath)) << "the lock taken over outlived the run";
    EXPECT_TRUE(settingsText().contains("lastAccounts=")) << settingsText().constData();
}

} // namespace
