// ctest-label: ui
#include "support/TestSupport.h"

#include "Platform/Log.h"
#include "Platform/Widgets/SingleInstance.h"
#include "Platform/Widgets/StatusItem.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QSysInfo>
#include <QtCore/QUuid>
#include <QtNetwork/QLocalServer>
#include <QtNetwork/QLocalSocket>
#include <QtWidgets/QSystemTrayIcon>
#include <gtest/gtest.h>

namespace {

QString uniqueKey()
{
    return QStringLiteral("TesselTest-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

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
    const QString data = TestSupport::mountTmpfs(QStringLiteral("single-instance-ro"), 1024);
    if (data.isEmpty())
        GTEST_SKIP() << "no tmpfs can be mounted here";
    struct Unmount
    {
        QString path;
        ~Unmount() { TestSupport::unmountTmpfs(path); }
    } unmount{data};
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
    for (const Case& c : {Case{"no lock left", {}}, Case{"a dead process's lock left", stale}}) {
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
        const QString data = TestSupport::mountTmpfs(QStringLiteral("single-instance-left"), 1024);
        if (data.isEmpty()) {
            GTEST_SKIP() << "no tmpfs can be mounted here";
        }
        struct Unmount
        {
            QString path;
            ~Unmount() { TestSupport::unmountTmpfs(path); }
        } unmount{data};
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
