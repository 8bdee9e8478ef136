// ctest-label: e2e
// ctest-timeout: 300
#include "e2e/HistoryGapFixture.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSysInfo>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

constexpr int kStored = 40;
const QString DiskFullText =
    QStringLiteral("磁盘空间已满，收到的消息暂时无法保存。请清理磁盘空间。");

// How the program left its store before the disk filled. Signing in on the full disk keeps the
// store where it is (nothing moved aside as damaged), shows what it holds, tells the disk-full
// alert alone, and once there is room and the program is started again every stored message is
// there.
struct Left
{
    const char* name;
    bool killed;
    // The disk fills once the program shows its login window, not before it starts.
    bool fillAtLogin;
};

class DiskFullAtStartE2ETest : public HistoryGapFixture, public ::testing::WithParamInterface<Left>
{
protected:
    void quitFromTheMenu(const QString& main)
    {
        openAccountMenu(main);
        key(QStringLiteral("Up"));
        key(QStringLiteral("Return"));
        ASSERT_TRUE(m_app->waitForFinished(15000)) << "the program did not quit";
    }

    // Files beside the store that a damaged store is moved to.
    QStringList movedAside(const QString& store) const
    {
        const QFileInfo info(store);
        return info.dir().entryList({info.fileName() + QStringLiteral(".corrupt-*")}, QDir::Files);
    }

    QString output() const { return QString::fromUtf8(m_app->peek(m_app->bytesAvailable())); }

    QString settingsPath() const { return m_home + QStringLiteral("/config/Tessel/Tessel.conf"); }

    QByteArray settingsText() const
    {
        QFile file(settingsPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The lock a process killed while it wrote its settings leaves, as QLockFile writes it.
    void leaveSettingsLockOf(qint64 pid) const
    {
        QFile lock(settingsPath() + QStringLiteral(".lock"));
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        lock.write(QByteArray::number(pid) + "\nTessel\n" + QSysInfo::machineHostName().toUtf8() +
                   '\n' + QSysInfo::machineUniqueId() + '\n' + QSysInfo::bootUniqueId() + '\n');
    }

    // The process the data folder's lock names; 0 without a lock.
    qint64 lockHolder() const
    {
        QFile lock(m_home + QStringLiteral("/data/Tessel/Tessel.lock"));
        return lock.open(QIODevice::ReadOnly) ? lock.readLine().trimmed().toLongLong() : 0;
    }
};

TEST_P(DiskFullAtStartE2ETest, AStoreOpenedOnAFullDiskKeepsItsMessagesAndTellsTheDiskIsFull)
{
    if (!homeOnTmpfs(30))
        GTEST_SKIP() << "no tmpfs can be mounted here";
    QString main = launchAndSignIn(PhoneA, Password, QStringLiteral("张伟"));
    ASSERT_FALSE(main.isEmpty());
    ASSERT_TRUE(
        m_server
            ->command(QStringLiteral("push-messages %1 %2 %3").arg(PhoneA).arg(kStored).arg(PhoneB))
            .startsWith(u"OK"));
    ASSERT_TRUE(
        waitUntil([&] { return storedFromB(QStringLiteral("COUNT(*)")) == kStored; }, 30000));
    const QString store = accountStorePath();
    ASSERT_FALSE(store.isEmpty());
    if (GetParam().killed) {
        const qint64 killed = m_app->processId();
        m_app->kill();
        ASSERT_TRUE(m_app->waitForFinished(10000));
        ASSERT_TRUE(QFile::exists(store + QStringLiteral("-wal")));
        // The program writes its settings often: a kill lands inside a write often.
        leaveSettingsLockOf(killed);
    } else {
        quitFromTheMenu(main);
    }

    // A write the kill cut short leaves its new file beside the settings; the start removes it,
    // and the room it took may take a whole new version.
    const bool writeCutShort = !QDir(QFileInfo(settingsPath()).absolutePath())
                                    .entryList({QStringLiteral("Tessel.conf.new-*")}, QDir::Files)
                                    .isEmpty();
    QString filler;
    if (!GetParam().fillAtLogin)
        filler = TestSupport::fillDisk(m_home);
    // What the settings hold when the program starts on a full disk.
    const QByteArray settings = settingsText();
    ASSERT_TRUE(settings.contains("lastAccounts=")) << settings.constData();
    launch();
    const QString login = loginWindow();
    ASSERT_FALSE(login.isEmpty()) << "no login window";
    if (GetParam().fillAtLogin)
        filler = TestSupport::fillDisk(m_home);
    ASSERT_FALSE(filler.isEmpty());
    main = signInAt(login, PhoneA, Password, QStringLiteral("张伟"));
    ASSERT_FALSE(main.isEmpty()) << "the program did not sign in on a full disk";
    ASSERT_TRUE(waitUntil([&] { return !alertsOver(main).isEmpty(); }, 30000))
        << "nothing told that the disk is full";
    TestSupport::pumpFor(2000);
    const QString screenshot = screenshotPath(
        QStringLiteral("disk-full-at-start-%1.png").arg(QString::fromUtf8(GetParam().name)));
    ASSERT_TRUE(m_x.saveScreenshot(screenshot));
    const QStringList alerts = alertsOver(main);
    EXPECT_EQ(alerts.size(), 1) << alerts.join(u' ').toStdString();
    EXPECT_TRUE(output().contains(DiskFullText)) << "not the disk-full alert";
    EXPECT_FALSE(output().contains(QStringLiteral("无法写入数据文件夹")));
    EXPECT_TRUE(movedAside(store).isEmpty()) << movedAside(store).join(u' ').toStdString();
    if (!GetParam().fillAtLogin && !writeCutShort) {
        EXPECT_EQ(settingsText().toStdString(), settings.toStdString())
            << "the settings were not kept";
    } else if (!GetParam().fillAtLogin) {
        const QByteArray now = settingsText();
        EXPECT_TRUE(now.endsWith('\n') && now.contains("lastAccounts="))
            << "the settings were not kept whole: " << now.toStdString();
    }
    // The lock the killed process left is the program's own: it holds the folder by it, and its
    // store is not taken for a folder that only reads.
    if (GetParam().killed) {
        EXPECT_EQ(lockHolder(), m_app->processId());
        EXPECT_FALSE(output().contains(QStringLiteral("is only read")));
    }
    // B's conversation is in the list. (The home's disk takes no screenshot: the one saved
    // elsewhere is read.)
    int wx = 0, wy = 0, ww = 0, wh = 0;
    ASSERT_TRUE(m_x.windowGeometry(main, &wx, &wy, &ww, &wh));
    EXPECT_GT(inkIn(QImage(screenshot).copy(QRect(75, 100, 240, 52).translated(wx, wy))), 100)
        << "the stored conversation is not shown";

    ASSERT_TRUE(QFile::remove(filler));
    for (const QString& alert : alerts) {
        m_x.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), alert});
        key(QStringLiteral("Return"));
    }
    ASSERT_TRUE(waitUntil([&] { return alertsOver(main).isEmpty(); }, 10000));
    quitFromTheMenu(main);
    main = launchAndSignIn(PhoneA, Password, QStringLiteral("张伟"));
    ASSERT_FALSE(main.isEmpty());
    EXPECT_EQ(storedFromB(QStringLiteral("COUNT(DISTINCT _msgID)")), kStored);
    EXPECT_TRUE(movedAside(store).isEmpty()) << movedAside(store).join(u' ').toStdString();
    EXPECT_TRUE(alertsOver(main).isEmpty());
    EXPECT_EQ(m_app->state(), QProcess::Running);
}

const Left kLeft[] = {
    {"killed", true, false},
    {"closed", false, false},
    {"closedFullAtLogin", false, true},
};

INSTANTIATE_TEST_SUITE_P(Left, DiskFullAtStartE2ETest, ::testing::ValuesIn(kLeft),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
