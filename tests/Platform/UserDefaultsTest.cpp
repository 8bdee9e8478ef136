#include "Platform/UserDefaults.h"

#include "Platform/Log.h"
#include "Platform/Paths.h"
#include "Platform/SettingsWriteErrors.h"
#include "support/TestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLockFile>
#include <QtCore/QProcess>
#include <QtCore/QSysInfo>
#include <QtCore/QThread>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

class UserDefaultsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        path = TestSupport::freshDir(QStringLiteral("defaults")) + QStringLiteral("/Tessel.conf");
    }
    std::unique_ptr<UserDefaults> open() { return std::make_unique<UserDefaults>(path); }

    QString path;
};

TEST_F(UserDefaultsTest, TypedValuesSurviveAReopen)
{
    const QByteArray archive("\x00\x01\xff bytes with a NUL and @ByteArray(", 36);
    {
        auto defaults = open();
        defaults->setValue(QStringLiteral("currentVersion"), QStringLiteral("1.2.1"));
        defaults->setValue(QStringLiteral("lastAccounts"), QStringLiteral("张三@q"));
        defaults->setValue(QStringLiteral("isAutoLogin"), true);
        defaults->setValue(QStringLiteral("MakePhoneMethod"), 3);
        defaults->setValue(QStringLiteral("maxMsgIDFromNet"), qint64(9007199254740993LL));
        defaults->setValue(QStringLiteral("negative"), -42);
        defaults->setValue(QStringLiteral("13800000000"), archive);
        defaults->setValue(QStringLiteral("atText"), QStringLiteral("@all"));
        defaults->synchronize();
    }
    auto defaults = open();
    EXPECT_EQ(defaults->stringForKey(QStringLiteral("currentVersion")), QStringLiteral("1.2.1"));
    EXPECT_EQ(defaults->stringForKey(QStringLiteral("lastAccounts")), QStringLiteral("张三@q"));
    EXPECT_TRUE(defaults->boolForKey(QStringLiteral("isAutoLogin")));
    EXPECT_EQ(defaults->integerForKey(QStringLiteral("MakePhoneMethod")), 3);
    EXPECT_EQ(defaults->integerForKey(QStringLiteral("maxMsgIDFromNet")), 9007199254740993LL);
    EXPECT_EQ(defaults->integerForKey(QStringLiteral("negative")), -42);
    EXPECT_EQ(defaults->dataForKey(QStringLiteral("13800000000")), archive);
    EXPECT_EQ(defaults->stringForKey(QStringLiteral("atText")), QStringLiteral("@all"));
}

TEST_F(UserDefaultsTest, MissingKeysReadAsEmptyFalseAndZero)
{
    auto defaults = open();
    EXPECT_FALSE(defaults->contains(QStringLiteral("absent")));
    EXPECT_FALSE(defaults->value(QStringLiteral("absent")).isValid());
    EXPECT_TRUE(defaults->stringForKey(QStringLiteral("absent")).isEmpty());
    EXPECT_FALSE(defaults->boolForKey(QStringLiteral("absent")));
    EXPECT_EQ(defaults->integerForKey(QStringLiteral("absent")), 0);
    EXPECT_TRUE(defaults->dataForKey(QStringLiteral("absent")).isEmpty());
}

TEST_F(UserDefaultsTest, KeysWithSeparatorsStayExactAndDistinct)
{
    const QStringList keys = {QStringLiteral("a"),     QStringLiteral("a/b"),
                              QStringLiteral("a//b"),  QStringLiteral("/a"),
                              QStringLiteral("a\\b"),  QStringLiteral("a%2Fb"),
                              QStringLiteral("键 名"), QStringLiteral("x=y;z")};
    {
        auto defaults = open();
        for (int i = 0; i < keys.size(); ++i)
            defaults->setValue(keys[i], i);
        defaults->synchronize();
    }
    auto defaults = open();
    for (int i = 0; i < keys.size(); ++i)
        EXPECT_EQ(defaults->integerForKey(keys[i]), i) << keys[i].toStdString();
    defaults->removeObjectForKey(QStringLiteral("a"));
    EXPECT_FALSE(defaults->contains(QStringLiteral("a")));
    EXPECT_TRUE(defaults->contains(QStringLiteral("a/b"))) << "removing a key removes no group";
}

TEST_F(UserDefaultsTest, RemoveInvalidValueAndClear)
{
    auto defaults = open();
    defaults->setValue(QStringLiteral("currentUser"), QByteArray("archive"));
    defaults->setValue(QStringLiteral("keep"), QStringLiteral("k"));
    defaults->removeObjectForKey(QString());
    EXPECT_TRUE(defaults->contains(QStringLiteral("keep"))) << "an empty key must not clear all";

    defaults->setValue(QStringLiteral("currentUser"), QVariant());
    EXPECT_FALSE(defaults->contains(QStringLiteral("currentUser")));

    defaults->clear();
    EXPECT_FALSE(defaults->contains(QStringLiteral("keep")));
    EXPECT_FALSE(open()->contains(QStringLiteral("keep")));
}

TEST_F(UserDefaultsTest, PendingChangesReachTheFileWithoutSynchronize)
{
    auto defaults = open();
    defaults->setValue(QStringLiteral("currentVersion"), QStringLiteral("1.2.1"));
    // The main loop writes changes out on its own.
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) && file.readAll().contains("1.2.1");
    }));
}

// A new instance reads what the last write left, also after writes of the same size within the
// same clock tick, which QSettings' parsed copy of the file cannot tell apart by size and time.
TEST_F(UserDefaultsTest, AReopenReadsTheLastOfWritesOfOneSize)
{
    // A tmpfs needs no time to flush: many writes fall in one tick.
    const TestSupport::MountedTmpfs tmpfs(QStringLiteral("one-size"), 1024);
    const QString mount = tmpfs.path();
    if (!mount.isEmpty())
        path = mount + QStringLiteral("/Tessel.conf");
    auto writer = open();
    for (int i = 0; i < 50; ++i) {
        const QString account = QStringLiteral("139000000%1").arg(i, 2, 10, QLatin1Char('0'));
        writer->setValue(QStringLiteral("lastAccounts"), account);
        writer->synchronize();
        ASSERT_EQ(open()->stringForKey(QStringLiteral("lastAccounts")).toStdString(),
                  account.toStdString())
            << "after " << i + 1 << " writes";
    }
}

// Two writers of one file, as two programs of a user: each write keeps what the other wrote since
// it read the file, but for the keys it changed itself.
TEST_F(UserDefaultsTest, AWriteKeepsWhatAnotherWriterWroteSince)
{
    auto first = open();
    auto second = open();
    first->setValue(QStringLiteral("lastAccounts"), QStringLiteral("13900000001"));
    first->setValue(QStringLiteral("currentVersion"), QStringLiteral("1"));
    first->synchronize();
    second->setValue(QStringLiteral("isAutoLogin"), true);
    second->removeObjectForKey(QStringLiteral("currentVersion"));
    second->synchronize();
    first->setValue(QStringLiteral("MakePhoneMethod"), 3);
    first->synchronize();

    auto reopened = open();
    EXPECT_EQ(reopened->stringForKey(QStringLiteral("lastAccounts")),
              QStringLiteral("13900000001"));
    EXPECT_TRUE(reopened->boolForKey(QStringLiteral("isAutoLogin")));
    EXPECT_FALSE(reopened->contains(QStringLiteral("currentVersion")));
    EXPECT_EQ(reopened->integerForKey(QStringLiteral("MakePhoneMethod")), 3);
    EXPECT_TRUE(first->boolForKey(QStringLiteral("isAutoLogin"))) << "the writer read nothing new";
}

// Sets the file's modification time to the whole second `seconds`, as a filesystem keeping whole
// seconds has it.
void setWholeSecond(const QString& path, time_t seconds)
{
    const struct timespec times[2] = {{0, UTIME_OMIT}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// On a filesystem keeping whole seconds, another writer's change that leaves the file's size and
// second as they were is still read: the next write keeps it.
TEST_F(UserDefaultsTest, AWriteKeepsAChangeOfTheSameSizeAndSecond)
{
    const struct
    {
        const char* name;
        std::function<void(UserDefaults&)> change;
        QByteArray kept;
        QByteArray gone;
    } changes[] = {
        {"a value of the same length",
         [](UserDefaults& other) {
             other.setValue(QStringLiteral("lastAccounts"), QStringLiteral("13900000002"));
         },
         "lastAccounts=13900000002", "lastAccounts=13900000001"},
        {"a key renamed to one of the same length",
         [](UserDefaults& other) {
             other.removeObjectForKey(QStringLiteral("MakePhoneMethod"));
             other.setValue(QStringLiteral("MakePhoneMethoX"), 3);
         },
         "MakePhoneMethoX=3", "MakePhoneMethod="},
    };
    const time_t second = ::time(nullptr) - 60;
    int made = 0;
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        path = TestSupport::freshDir(QStringLiteral("same-second-%1").arg(made++)) +
               QStringLiteral("/Tessel.conf");
        auto other = open();
        other->setValue(QStringLiteral("lastAccounts"), QStringLiteral("13900000001"));
        other->setValue(QStringLiteral("MakePhoneMethod"), 3);
        other->synchronize();
        setWholeSecond(path, second);
        auto writer = open();
        const qint64 size = QFileInfo(path).size();

        c.change(*other);
        other->synchronize();
        ASSERT_EQ(QFileInfo(path).size(), size);
        setWholeSecond(path, second);
        writer->setValue(QStringLiteral("isAutoLogin"), true);
        writer->synchronize();

        const QByteArray now = TestSupport::readFile(path);
        EXPECT_TRUE(now.contains(c.kept)) << now.constData();
        EXPECT_FALSE(now.contains(c.gone)) << now.constData();
        EXPECT_TRUE(now.contains("isAutoLogin=true")) << now.constData();
    }
}

TEST_F(UserDefaultsTest, ConcurrentWritersLoseNothing)
{
    auto defaults = open();
    QList<QThread*> threads;
    for (int t = 0; t < 4; ++t) {
        threads.append(QThread::create([&, t] {
            for (int i = 0; i < 100; ++i)
                defaults->setValue(QStringLiteral("k%1_%2").arg(t).arg(i), i);
        }));
        threads.last()->start();
    }
    for (QThread* thread : threads) {
        // Pump so that the main thread's own writes run alongside.
        TestSupport::waitUntil([thread] { return thread->isFinished(); });
        delete thread;
    }
    defaults->synchronize();
    auto reopened = open();
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(reopened->integerForKey(QStringLiteral("k%1_%2").arg(t).arg(i)), i);
}

// Ends the test program with a message when a step has not returned in time: the step holds the
// thread that would report it.
class Deadline
{
public:
    Deadline(const std::string& step, int seconds)
        : m_thread([this, step, seconds] {
              std::unique_lock lock(m_mutex);
              if (!m_done.wait_for(lock, std::chrono::seconds(seconds),
                                   [this] { return m_ended; })) {
                  std::fprintf(stderr, "HUNG: %s has not returned within %d s\n", step.c_str(),
                               seconds);
                  std::_Exit(1);
              }
          })
    {}
    ~Deadline()
    {
        {
            std::lock_guard lock(m_mutex);
            m_ended = true;
        }
        m_done.notify_all();
        m_thread.join();
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_ended = false;
    std::thread m_thread;
};

// What QLockFile writes in a lock file.
QByteArray lockText(qint64 pid, const QString& program = QStringLiteral("Tessel"),
                    const QByteArray& boot = QSysInfo::bootUniqueId())
{
    return QByteArray::number(pid) + '\n' + program.toUtf8() + '\n' +
           QSysInfo::machineHostName().toUtf8() + '\n' + QSysInfo::machineUniqueId() + '\n' + boot +
           '\n';
}

QString ownProgram()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

// A living process of another user, as a lock's number is after a restart: one the test starts
// as nobody when it runs as root, else the first process, which kill refuses to others.
class OtherUsersProcess
{
public:
    OtherUsersProcess()
    {
        if (::geteuid() != 0)
            return;
        m_process.setChildProcessModifier([] {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(127);
        });
        m_process.start(QStringLiteral("sleep"), {QStringLiteral("600")});
        m_process.waitForStarted(10000);
    }
    ~OtherUsersProcess()
    {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
    OtherUsersProcess(const OtherUsersProcess&) = delete;
    OtherUsersProcess& operator=(const OtherUsersProcess&) = delete;

    qint64 pid() const { return ::geteuid() == 0 ? m_process.processId() : 1; }
    // The program that number runs, as QLockFile would have named it.
    QString program() const
    {
        if (::geteuid() == 0)
            return QStringLiteral("sleep");
        const QString init = QFileInfo(QStringLiteral("/proc/1/exe")).symLinkTarget();
        return init.isEmpty() ? QStringLiteral("init") : QFileInfo(init).fileName();
    }
    // Whether it still runs as another user.
    bool runs() const
    {
        struct stat st = {};
        return pid() > 0 &&
               ::stat(QStringLiteral("/proc/%1").arg(pid()).toLocal8Bit().constData(), &st) == 0 &&
               st.st_uid != ::geteuid();
    }

private:
    QProcess m_process;
};

qint64 goneProcess()
{
    QProcess gone;
    gone.start(QStringLiteral("true"), {});
    if (!gone.waitForStarted(10000))
        return 0;
    const qint64 pid = gone.processId();
    gone.waitForFinished(10000);
    return pid;
}

void writeFile(const QString& path, const QByteArray& text, int agoSeconds = 0)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(text), text.size());
    if (agoSeconds > 0)
        file.setFileTime(QDateTime::currentDateTime().addSecs(-agoSeconds),
                         QFileDevice::FileModificationTime);
}

// Longer than a write takes on a loaded machine, shorter than waiting out a lock.
constexpr qint64 kMomentMs = 1000;

// Lock files beside the settings: what a process killed inside a settings write leaves, or a lock
// a living process holds.
class SettingsLockTest : public SettingsWriteErrorsTest
{
};

// Whatever lock files a gone process left, with or without room on the disk: every way a write
// goes returns at once; without room the file keeps what it held and the write is said in the log
// and stays pending until there is room.
TEST_F(SettingsLockTest, LocksLeftByTheGoneNeitherStopAWriteNorCostTheSettings)
{
    const qint64 gone = goneProcess();
    ASSERT_GT(gone, 0);
    const OtherUsersProcess other;
    constexpr int kHour = 3600;
    const struct
    {
        const char* name;
        std::function<void(const QString& lock)> leave;
        bool namesAnotherUser = false;
    } left[] = {
        {"no lock", [](const QString&) {}},
        {"a lock of a gone process", [&](const QString& lock) { writeFile(lock, lockText(gone)); }},
        {"a lock killed before it named anyone",
         [](const QString& lock) { writeFile(lock, QByteArray(), 60); }},
        {"a lock whose number another program now runs under, and the removal's lock of a gone "
         "process",
         [&](const QString& lock) {
             writeFile(lock, lockText(QCoreApplication::applicationPid()));
             writeFile(lock + QStringLiteral(".rmlock"), lockText(gone));
         }},
        // What a killed process leaves when its number is taken again by the time the next one
        // writes: in its own pid namespace, or after the machine started again.
        {"an hour old lock naming this very process",
         [](const QString& lock) {
             writeFile(lock, lockText(QCoreApplication::applicationPid(), ownProgram()), kHour);
         }},
        {"an hour old lock naming a living process of another user",
         [&](const QString& lock) {
             writeFile(lock, lockText(other.pid(), other.program()), kHour);
         },
         true},
        {"a lock of an earlier boot naming this very process",
         [](const QString& lock) {
             writeFile(lock,
                       lockText(QCoreApplication::applicationPid(), ownProgram(),
                                "00000000-0000-0000-0000-000000000000"),
                       kHour);
         }},
    };
    enum class Disk { Room, Full, OnePageFree };
    const struct
    {
        const char* name;
        Disk disk;
    } disks[] = {{"room", Disk::Room},
                 {"a full disk", Disk::Full},
                 {"room for the lock alone", Disk::OnePageFree}};
    for (const auto& l : left) {
        if (l.namesAnotherUser && !other.runs()) {
            std::printf("skipped \"%s\": no process of another user runs here\n", l.name);
            continue;
        }
        for (const auto& d : disks) {
            const std::string name = std::string(l.name) + " and " + d.name;
            SCOPED_TRACE(name);
            const TestSupport::MountedTmpfs tmpfs(QStringLiteral("settings-lock"), 1024);
            const QString folder = tmpfs.path();
            if (folder.isEmpty())
                GTEST_SKIP() << "no tmpfs can be mounted here";
            const QString path = folder + QStringLiteral("/Tessel.conf");
            UserDefaults(path).setValue(QStringLiteral("lastAccounts"), QStringLiteral("before"));
            const QByteArray before = TestSupport::readFile(path);
            ASSERT_TRUE(before.contains("before"));
            l.leave(path + QStringLiteral(".lock"));
            const QString spare = folder + QStringLiteral("/spare");
            writeFile(spare, "x");
            const QString filler = d.disk == Disk::Room ? QString() : TestSupport::fillDisk(folder);
            if (d.disk == Disk::OnePageFree) {
                ASSERT_TRUE(QFile::remove(spare));
            }
            m_writeErrors = 0;

            Deadline deadline(name, 20);
            auto defaults = std::make_unique<UserDefaults>(path);
            // The file holds what it held or all that was set, never less.
            const auto holds = [&](const QList<QByteArray>& set) {
                const QByteArray now = TestSupport::readFile(path);
                if (now == before)
                    return true;
                for (const QByteArray& line : set) {
                    if (!now.contains(line))
                        return false;
                }
                return true;
            };
            // Written by the main loop on its own, then at once; neither waits on the main
            // thread for more than a moment.
            QElapsedTimer took;
            defaults->setValue(QStringLiteral("lastAccounts"), QStringLiteral("after"));
            took.start();
            QCoreApplication::sendPostedEvents();
            EXPECT_LT(took.elapsed(), kMomentMs) << "the main loop's write waited";
            EXPECT_TRUE(holds({"lastAccounts=after"})) << "the settings were not kept";
            if (d.disk == Disk::Room) {
                EXPECT_TRUE(TestSupport::readFile(path).contains("lastAccounts=after"))
                    << "the main loop did not write";
            }
            defaults->setValue(QStringLiteral("currentVersion"), QStringLiteral("2"));
            took.start();
            defaults->synchronize();
            EXPECT_LT(took.elapsed(), kMomentMs) << "synchronize() waited";
            const QList<QByteArray> all = {"lastAccounts=after", "currentVersion=2"};
            EXPECT_TRUE(holds(all)) << "the settings were not kept";
            const QStringList locks =
                QDir(folder).entryList({QStringLiteral("Tessel.conf.*")}, QDir::Files);
            EXPECT_TRUE(locks.isEmpty()) << locks.join(u' ').toStdString();
            if (d.disk == Disk::Room) {
                EXPECT_EQ(m_writeErrors, 0);
                EXPECT_NE(TestSupport::readFile(path), before);
            } else if (TestSupport::readFile(path) == before) {
                EXPECT_GT(m_writeErrors, 0) << "the failed write was not said";
            }
            if (!filler.isEmpty()) {
                ASSERT_TRUE(QFile::remove(filler));
                defaults->synchronize();
            }
            defaults.reset();
            EXPECT_EQ(UserDefaults(path).stringForKey(QStringLiteral("lastAccounts")),
                      QStringLiteral("after"));
        }
    }
}

// A lock a living process holds is waited for a while only; what could not be written is
// written once it is free, and settings given up with it do not hold up their end.
TEST_F(SettingsLockTest, ALockALivingProcessHoldsIsWaitedForOnlyAWhile)
{
    const QString path =
        TestSupport::freshDir(QStringLiteral("settings-held")) + QStringLiteral("/Tessel.conf");
    QLockFile held(path + QStringLiteral(".lock"));
    ASSERT_TRUE(held.tryLock(0));
    {
        Deadline deadline("a write under a held lock", 20);
        UserDefaults defaults(path);
        defaults.setValue(QStringLiteral("lastAccounts"), QStringLiteral("a"));
        QCoreApplication::sendPostedEvents();
        defaults.synchronize();
        EXPECT_GT(m_writeErrors, 0);
        EXPECT_FALSE(TestSupport::readFile(path).contains("lastAccounts"));

        held.unlock();
        defaults.synchronize();
        EXPECT_TRUE(TestSupport::readFile(path).contains("lastAccounts=a"));
        ASSERT_TRUE(held.tryLock(0));
        defaults.setValue(QStringLiteral("lastAccounts"), QStringLiteral("b"));
    }
    EXPECT_TRUE(TestSupport::readFile(path).contains("lastAccounts=a"));
}

TEST(UserDefaultsStandardTest, LivesInTheConfigRoot)
{
    UserDefaults& defaults = UserDefaults::standard();
    EXPECT_EQ(defaults.filePath(), Paths::configRoot() + QStringLiteral("/Tessel.conf"));
    EXPECT_TRUE(defaults.filePath().startsWith(qEnvironmentVariable("TESSEL_HOME")));
    defaults.setValue(QStringLiteral("probe"), QStringLiteral("v"));
    defaults.synchronize();
    EXPECT_TRUE(QFile::exists(defaults.filePath()));
}

} // namespace

namespace {

const char* const kExitWriteChild = "TESSEL_EXIT_WRITE_CHILD";

// The last write runs from an exit handler: a program that started with no settings file, wrote
// one, and set another value just before it ends still writes that there and ends normally.
TEST(UserDefaultsExitTest, WhatIsSetJustBeforeTheEndIsWrittenAtExit)
{
    const QString home = TestSupport::freshDir(QStringLiteral("exit-write-home"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kExitWriteChild), QStringLiteral("1"));
    env.insert(QStringLiteral("TESSEL_HOME"), home);
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=UserDefaultsExitTest.DISABLED_SetsAValueAndEnds")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const std::string output = child.readAll().toStdString();
    ASSERT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(child.exitCode(), 0) << output;
    QFile written(home + QStringLiteral("/config/Tessel/Tessel.conf"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().contains("setAtTheEnd=written at exit"));
}

// Run only by the test above, in a process of its own.
TEST(UserDefaultsExitTest, DISABLED_SetsAValueAndEnds)
{
    if (qEnvironmentVariableIsEmpty(kExitWriteChild))
        GTEST_SKIP() << "started by WhatIsSetJustBeforeTheEndIsWrittenAtExit only";
    UserDefaults& defaults = UserDefaults::standard();
    defaults.setValue(QStringLiteral("setFirst"), 1);
    defaults.synchronize();
    defaults.setValue(QStringLiteral("setAtTheEnd"), QStringLiteral("written at exit"));
}

} // namespace
