// ctest-label: ui
#include "support/TestSupport.h"

#include "Platform/Log.h"
#include "Platform/Widgets/SingleInstance.h"
#include "Platform/Widgets/StatusItem.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QStandardPaths>
#include <QtCore/QSysInfo>
#include <QtCore/QUuid>
#include <QtNetwork/QLocalServer>
#include <QtNetwork/QLocalSocket>
#include <QtWidgets/QSystemTrayIcon>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace {

QString uniqueKey()
{
    return QStringLiteral("TesselTest-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QByteArray ownProgramName()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8();
}

// A lock's text as QLockFile writes it for that process.
QByteArray lockNaming(qint64 pid, const QByteArray& program,
                      const QByteArray& bootId = QSysInfo::bootUniqueId())
{
    return QByteArray::number(pid) + '\n' + program + '\n' + QSysInfo::machineHostName().toUtf8() +
           '\n' + QSysInfo::machineUniqueId() + '\n' + bootId + '\n';
}

// The lock file at `path` with that text, last written that long ago, held by no process.
bool leaveLock(const QString& path, const QByteArray& text, int secondsAgo)
{
    QFile lock(path);
    return lock.open(QIODevice::WriteOnly | QIODevice::Unbuffered) &&
           lock.write(text) == text.size() &&
           lock.setFileTime(QDateTime::currentDateTime().addSecs(-secondsAgo),
                            QFileDevice::FileModificationTime);
}

QByteArray commandOf(qint64 pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    return comm.open(QIODevice::ReadOnly) ? comm.readAll().trimmed() : QByteArray();
}

// Starts `program` with `arguments`, which ends as (or execs) sleep, and waits until it sleeps.
bool startSleeper(QProcess& process, const QString& program, const QStringList& arguments)
{
    TestSupport::endWithTest(process);
    process.start(program, arguments);
    return process.waitForStarted(10000) &&
           TestSupport::waitUntil([&] { return commandOf(process.processId()) == "sleep"; }, 20000);
}

struct Stop
{
    QProcess& process;
    ~Stop()
    {
        process.kill();
        process.waitForFinished(10000);
    }
};

TEST(SingleInstanceTest, ASecondLaunchAsksTheFirstToComeForward)
{
    const QString key = uniqueKey();
    SingleInstance first(key);
    ASSERT_TRUE(first.start());
    EXPECT_TRUE(first.isPrimary());
    int requests = 0;
    QObject::connect(&first, &SingleInstance::activationRequested, [&] { ++requests; });

    SingleInstance second(key);
    EXPECT_FALSE(second.start());
    EXPECT_FALSE(second.isPrimary());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return requests == 1; }));

    // Anything else on the socket is not a request.
    QLocalSocket stranger;
    stranger.connectToServer(first.serverName());
    ASSERT_TRUE(stranger.waitForConnected(1000));
    stranger.write("quit-now\n");
    stranger.flush();
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return stranger.state() == QLocalSocket::UnconnectedState; }));
    EXPECT_EQ(requests, 1);
}

TEST(SingleInstanceTest, ASocketLeftByADeadInstanceIsTakenOver)
{
    const QString key = uniqueKey();
    QString path;
    {
        SingleInstance probe(key);
        path = probe.serverName();
    }
    // A plain file where the socket would be, as a crashed instance leaves it.
    QFile stale(path);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    SingleInstance instance(key);
    EXPECT_TRUE(instance.start());
    EXPECT_TRUE(instance.isPrimary());
}

TEST(SingleInstanceTest, TheDataFolderIsHeldByOneInstanceWhateverItsSocket)
{
    const QString data = TestSupport::freshDir(QStringLiteral("single-instance-data"));
    const QString key = uniqueKey();
    auto first = std::make_unique<SingleInstance>(key, data);
    ASSERT_TRUE(first->start());
    EXPECT_TRUE(first->holdsDataFolder());
    EXPECT_TRUE(QFile::exists(first->lockFilePath()));

    // Another session's socket: it goes on only to say that the data is taken, and listens not.
    SingleInstance elsewhere(uniqueKey(), data);
    EXPECT_TRUE(elsewhere.start());
    EXPECT_FALSE(elsewhere.holdsDataFolder());
    EXPECT_FALSE(elsewhere.isPrimary());
    // The same session's socket: the running one is asked to come forward, as without the lock.
    SingleInstance same(key, data);
    EXPECT_FALSE(same.start());

    // Another data folder is no one else's.
    SingleInstance other(uniqueKey(), TestSupport::freshDir(QStringLiteral("single-instance-b")));
    EXPECT_TRUE(other.start());
    EXPECT_TRUE(other.holdsDataFolder());

    first.reset();
    EXPECT_FALSE(QFile::exists(SingleInstance(key, data).lockFilePath()));
    SingleInstance next(uniqueKey(), data);
    EXPECT_TRUE(next.start());
    EXPECT_TRUE(next.holdsDataFolder());
}

TEST(SingleInstanceTest, AFolderThatTakesNoLockIsNotHeldUntilItTakesOne)
{
    const TestSupport::MountedTmpfs tmpfs(QStringLiteral("single-instance-ro"), 1024);
    const QString data = tmpfs.path();
    if (data.isEmpty())
        GTEST_SKIP() << "no tmpfs can be mounted here";
    // A process of this machine that is gone left its lock, which the folder now keeps.
    QProcess gone;
    gone.start(QStringLiteral("true"), {});
    ASSERT_TRUE(gone.waitForStarted(10000));
    const qint64 gonePid = gone.processId();
    ASSERT_TRUE(gone.waitForFinished(10000));
    const QString lockPath = SingleInstance(uniqueKey(), data).lockFilePath();
    const QByteArray stale =
        QByteArray::number(gonePid) + "\nTessel\n" + QSysInfo::machineHostName().toUtf8() + '\n';
    struct Case
    {
        const char* name;
        QByteArray lockLeft;
    };
    for (const Case& c : {Case{"no lock left", {}}, Case{"a dead process's lock left", stale},
                          Case{"a lock naming this living process, which holds it not",
                               lockNaming(QCoreApplication::applicationPid(), ownProgramName())}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(TestSupport::remountTmpfs(data, false));
        QFile::remove(lockPath);
        if (!c.lockLeft.isEmpty()) {
            QFile lock(lockPath);
            ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
            lock.write(c.lockLeft);
        }
        ASSERT_TRUE(TestSupport::remountTmpfs(data, true));
        // Nothing says another process has it: the program goes on, but does not hold it.
        SingleInstance instance(uniqueKey(), data);
        ASSERT_TRUE(instance.start());
        EXPECT_TRUE(instance.holdsDataFolder());
        EXPECT_EQ(instance.holdDataFolder(), SingleInstance::FolderLock::Unlockable);
    }
    SingleInstance first(uniqueKey(), data);
    ASSERT_TRUE(first.start());

    // Writable again, whoever asks first holds it, and the other one is kept off.
    ASSERT_TRUE(TestSupport::remountTmpfs(data, false));
    SingleInstance later(uniqueKey(), data);
    ASSERT_TRUE(later.start());
    EXPECT_EQ(later.holdDataFolder(), SingleInstance::FolderLock::Held);
    EXPECT_EQ(first.holdDataFolder(), SingleInstance::FolderLock::HeldElsewhere);
}

// The lock a killed instance left is this user's own: with or without room on the disk, the next
// start holds the folder (not only reads it), names itself in that lock, and keeps others off.
TEST(SingleInstanceTest, ALockAGoneProcessLeftIsTakenOverAlsoOnAFullDisk)
{
    QProcess gone;
    gone.start(QStringLiteral("true"), {});
    ASSERT_TRUE(gone.waitForStarted(10000));
    const qint64 gonePid = gone.processId();
    ASSERT_TRUE(gone.waitForFinished(10000));
    const QByteArray stale =
        QByteArray::number(gonePid) + "\nTessel\n" + QSysInfo::machineHostName().toUtf8() + '\n';
    const struct
    {
        const char* name;
        bool full;
    } cases[] = {{"room on the disk", false}, {"a full disk", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TestSupport::MountedTmpfs tmpfs(QStringLiteral("single-instance-left"), 1024);
        const QString data = tmpfs.path();
        if (data.isEmpty()) {
            GTEST_SKIP() << "no tmpfs can be mounted here";
        }
        const QString lockPath = SingleInstance(uniqueKey(), data).lockFilePath();
        {
            QFile lock(lockPath);
            ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
            ASSERT_EQ(lock.write(stale), stale.size());
        }
        if (c.full) {
            ASSERT_FALSE(TestSupport::fillDisk(data).isEmpty());
        }

        auto first = std::make_unique<SingleInstance>(uniqueKey(), data);
        ASSERT_TRUE(first->start());
        EXPECT_TRUE(first->holdsDataFolder());
        EXPECT_EQ(first->holdDataFolder(), SingleInstance::FolderLock::Held);
        QFile lock(lockPath);
        ASSERT_TRUE(lock.open(QIODevice::ReadOnly));
        EXPECT_EQ(lock.readLine().trimmed().toLongLong(), QCoreApplication::applicationPid());
        lock.close();
        // Another session's start finds it taken.
        SingleInstance elsewhere(uniqueKey(), data);
        EXPECT_TRUE(elsewhere.start());
        EXPECT_FALSE(elsewhere.holdsDataFolder());

        first.reset();
        EXPECT_FALSE(QFile::exists(lockPath));
        SingleInstance next(uniqueKey(), data);
        EXPECT_NE(next.holdDataFolder(), SingleInstance::FolderLock::HeldElsewhere);
    }
}

// Whom a lock that no process holds names, with or without room on the disk.
enum class LeftBy { ThisProcess, AnotherUsersProcess, TheFirstProcess, AnEarlierBoot, NoOne };
struct LeftLock
{
    const char* name;
    LeftBy by;
};
void PrintTo(const LeftLock& left, std::ostream* out)
{
    *out << left.name;
}
class LeftLockTest : public ::testing::TestWithParam<std::tuple<LeftLock, bool>>
{
};

// The process a lock names says nothing of its holder: a sandbox's first process is its next
// run's too, and after a reboot the number is some other process's, maybe another user's. No
// process holds these locks, so the next start holds the folder and names itself there.
TEST_P(LeftLockTest, ALockNoProcessHoldsIsTakenOverWhateverItNames)
{
    const auto& [left, full] = GetParam();
    QProcess other;
    Stop stopOther{other};
    const qint64 self = QCoreApplication::applicationPid();
    QByteArray text;
    switch (left.by) {
    case LeftBy::ThisProcess:
        text = lockNaming(self, ownProgramName());
        break;
    case LeftBy::AnotherUsersProcess: {
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (::geteuid() != 0 || setpriv.isEmpty())
            GTEST_SKIP() << "a process of another user needs root and setpriv(1)";
        ASSERT_TRUE(startSleeper(other, setpriv,
                                 {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                  QStringLiteral("--clear-groups"), QStringLiteral("sleep"),
                                  QStringLiteral("300")}));
        text = lockNaming(other.processId(), "sleep");
        break;
    }
    case LeftBy::TheFirstProcess: {
        // The program the first process runs, as a sandboxed run's lock names its own.
        const QString first =
            QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/1/exe"))).fileName();
        text = lockNaming(1, first.isEmpty() ? QByteArray("Tessel") : first.toUtf8());
        break;
    }
    case LeftBy::AnEarlierBoot:
        text = lockNaming(self, ownProgramName(),
                          QUuid::createUuid().toByteArray(QUuid::WithoutBraces));
        break;
    case LeftBy::NoOne:
        // A start killed after it made the file and before it wrote it.
        break;
    }
    const TestSupport::MountedTmpfs tmpfs(QStringLiteral("single-instance-left-lock"), 1024);
    const QString data = tmpfs.path();
    if (data.isEmpty())
        GTEST_SKIP() << "no tmpfs can be mounted here";
    const QString lockPath = SingleInstance(uniqueKey(), data).lockFilePath();
    ASSERT_TRUE(leaveLock(lockPath, text, 3600));
    if (full) {
        ASSERT_FALSE(TestSupport::fillDisk(data).isEmpty());
    }

    auto first = std::make_unique<SingleInstance>(uniqueKey(), data);
    ASSERT_TRUE(first->start());
    EXPECT_TRUE(first->holdsDataFolder());
    EXPECT_EQ(first->holdDataFolder(), SingleInstance::FolderLock::Held);
    // An empty file has no room for the new text on a full disk; the held descriptor is the lock.
    if (!(full && text.isEmpty())) {
        QFile lock(lockPath);
        ASSERT_TRUE(lock.open(QIODevice::ReadOnly));
        EXPECT_EQ(lock.readLine().trimmed().toLongLong(), self);
    }
    SingleInstance elsewhere(uniqueKey(), data);
    EXPECT_TRUE(elsewhere.start());
    EXPECT_FALSE(elsewhere.holdsDataFolder());

    first.reset();
    EXPECT_FALSE(QFile::exists(lockPath));
}

const LeftLock kLeftLocks[] = {
    {"ThisProcessAnHourAgo", LeftBy::ThisProcess},
    {"AnotherUsersProcess", LeftBy::AnotherUsersProcess},
    {"TheFirstProcess", LeftBy::TheFirstProcess},
    {"AnEarlierBoot", LeftBy::AnEarlierBoot},
    {"EmptyAnHourAgo", LeftBy::NoOne},
};
INSTANTIATE_TEST_SUITE_P(SingleInstance, LeftLockTest,
                         ::testing::Combine(::testing::ValuesIn(kLeftLocks), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_FullDisk" : "_Room");
                         });

// A lock the kernel says a process holds keeps a start off whatever it names, an empty one a start
// has just made and not yet written too.
TEST(SingleInstanceTest, ALockALivingProcessHoldsKeepsOthersOff)
{
    const QString flock = QStandardPaths::findExecutable(QStringLiteral("flock"));
    if (flock.isEmpty())
        GTEST_SKIP() << "flock(1) is needed";
    QProcess gone;
    gone.start(QStringLiteral("true"), {});
    ASSERT_TRUE(gone.waitForStarted(10000));
    const qint64 gonePid = gone.processId();
    ASSERT_TRUE(gone.waitForFinished(10000));
    QProcess holder;
    Stop stopHolder{holder};
    const struct
    {
        const char* name;
        QByteArray text;
        int secondsAgo;
    } cases[] = {
        {"naming a gone process", lockNaming(gonePid, "Tessel"), 3600},
        {"made a moment ago and not written yet", {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString data = TestSupport::freshDir(QStringLiteral("single-instance-held"));
        const QString lockPath = SingleInstance(uniqueKey(), data).lockFilePath();
        ASSERT_TRUE(leaveLock(lockPath, c.text, c.secondsAgo));
        ASSERT_TRUE(startSleeper(holder, flock,
                                 {QStringLiteral("--no-fork"), lockPath, QStringLiteral("sleep"),
                                  QStringLiteral("300")}));
        SingleInstance instance(uniqueKey(), data);
        ASSERT_TRUE(instance.start());
        EXPECT_FALSE(instance.holdsDataFolder());
        EXPECT_FALSE(instance.isPrimary());
        EXPECT_EQ(instance.holdDataFolder(), SingleInstance::FolderLock::HeldElsewhere);
        QFile lock(lockPath);
        ASSERT_TRUE(lock.open(QIODevice::ReadOnly));
        EXPECT_EQ(lock.readAll(), c.text);
        holder.kill();
        holder.waitForFinished(10000);
    }
}

// A holder of the data folder in a process of its own (tests/Platform/Widgets/DataFolderHolder).
class FolderHolder
{
public:
    // With `holdup`, its removal of the lock waits at that step (before or after the unlink).
    FolderHolder(const QString& data, const QByteArray& holdup = {})
    {
        TestSupport::endWithTest(m_process);
        if (!holdup.isEmpty()) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(TESSEL_UNLINK_HOLDUP_PATH));
            env.insert(QStringLiteral("TESSEL_HOLDUP"), QString::fromLatin1(holdup));
            env.insert(QStringLiteral("ASAN_OPTIONS"),
                       env.value(QStringLiteral("ASAN_OPTIONS")) +
                           QStringLiteral(":verify_asan_link_order=0"));
            m_process.setProcessEnvironment(env);
        }
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(TESSEL_FOLDER_HOLDER_PATH), {data});
        m_said = nextLine();
    }
    ~FolderHolder()
    {
        m_process.kill();
        m_process.waitForFinished(10000);
    }

    bool holds() const { return m_said.startsWith("held "); }
    // The lock file it holds, as device:inode.
    std::string heldFile() const { return holds() ? m_said.mid(5).toStdString() : std::string(); }
    QByteArray said() const { return m_said; }
    // Asks it to let go; it then ends, or says "holdup" where its removal waits.
    void letGo() { m_process.write("\n"); }
    QByteArray nextLine()
    {
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(30000) && !m_process.canReadLine())
                return {};
        }
        return m_process.readLine().trimmed();
    }
    bool ended() { return m_process.waitForFinished(30000) && m_process.exitCode() == 0; }

private:
    QProcess m_process;
    QByteArray m_said;
};

std::string fileAt(const QString& path)
{
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return std::to_string(info.st_dev) + ':' + std::to_string(info.st_ino);
}

// A holder held up while it quits, between its steps, as a loaded machine or a stop signal holds
// it: starts that meet it meanwhile, and after it, never hold the folder two at once, and none
// removes a lock file that is not its own.
TEST(SingleInstanceTest, StartsThatMeetAQuittingHolderNeverHoldTheFolderTwice)
{
    const struct
    {
        const char* name;
        QByteArray holdup;
        bool thirdDuringHoldup;
    } cases[] = {
        {"held up before the unlink, the third start after it", "before", false},
        {"held up before the unlink, the third start during it", "before", true},
        {"held up after the unlink, the third start after it", "after", false},
        {"held up after the unlink, the third start during it", "after", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString data = TestSupport::freshDir(QStringLiteral("single-instance-quitting"));
        const QString lockPath = SingleInstance(uniqueKey(), data).lockFilePath();
        auto quitting = std::make_unique<FolderHolder>(data, c.holdup);
        ASSERT_TRUE(quitting->holds()) << quitting->said().constData();
        quitting->letGo();
        ASSERT_EQ(quitting->nextLine(), "holdup");

        FolderHolder second(data);
        std::unique_ptr<FolderHolder> third;
        if (c.thirdDuringHoldup)
            third = std::make_unique<FolderHolder>(data);
        quitting->letGo();
        ASSERT_TRUE(quitting->ended());
        quitting.reset();
        if (!third)
            third = std::make_unique<FolderHolder>(data);

        EXPECT_FALSE(second.holds() && third->holds());
        // One that started after the quitting one ended finds the folder free or held.
        if (!c.thirdDuringHoldup) {
            EXPECT_TRUE(second.holds() || third->holds())
                << second.said().constData() << " / " << third->said().constData();
        }
        if (second.holds() || third->holds()) {
            EXPECT_EQ(fileAt(lockPath), second.holds() ? second.heldFile() : third->heldFile())
                << "the quitting one removed the holder's lock file";
        }
        second.letGo();
        ASSERT_TRUE(second.ended());
        if (third->holds()) {
            EXPECT_EQ(fileAt(lockPath), third->heldFile()) << "the second start removed it";
        }
    }
}

TEST(StatusItemTest, WithoutATrayTheProgramGoesOnAndSaysSoOnce)
{
    int warnings = 0;
    const Log::Sink previous = Log::setSink([&](LogLevel level, const QString& line) {
        if (level == LogLevel::Warning && line.contains(QStringLiteral("tray")))
            ++warnings;
    });
    StatusItem item;
    int clicks = 0;
    QObject::connect(&item, &StatusItem::clicked, [&] { ++clicks; });
    item.setToolTip(QStringLiteral("Tessel"));
    if (!StatusItem::isAvailable()) {
        item.show();
        item.show();
        EXPECT_FALSE(item.isShown());
        EXPECT_LE(warnings, 1);
    }
    Q_EMIT item.trayIcon()->activated(QSystemTrayIcon::Trigger);
    Q_EMIT item.trayIcon()->activated(QSystemTrayIcon::Context);
    EXPECT_EQ(clicks, 1);
    item.remove();
    EXPECT_FALSE(item.isShown());
    Log::setSink(previous);
}

} // namespace
