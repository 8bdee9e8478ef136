// ctest-label: e2e
// ctest-timeout: 600
#include "e2e/HistoryGapFixture.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <gtest/gtest.h>
#include <sqlite3.h>

using TestSupport::waitUntil;

namespace {

// Mounts the folder ($0) on itself read-only in a mount namespace of the command that follows
// alone, so that the mount goes with the program and nothing else sees it.
const QString ReadOnlyLauncher =
    QStringLiteral("mount --bind \"$0\" \"$0\" && mount -o remount,ro,bind \"$0\" \"$0\" && "
                   "exec \"$@\"");

class ReadOnlyDataE2ETest : public HistoryGapFixture
{
protected:
    QStringList readOnlyLaunch(const QString& folder) const
    {
        return {QStringLiteral("unshare"), QStringLiteral("-m"), QStringLiteral("sh"),
                QStringLiteral("-c"),      ReadOnlyLauncher,     folder};
    }

    // True when a folder mounted that way really refuses a write (it does not where mounts or
    // namespaces are not allowed).
    bool readOnlyMountWorks(const QString& folder) const
    {
        const QStringList launch = readOnlyLaunch(folder);
        QProcess probe;
        probe.start(launch.first(),
                    launch.mid(1) << QStringLiteral("/bin/sh") << QStringLiteral("-c")
                                  << QStringLiteral("! touch \"$0/probe\" 2>/dev/null") << folder);
        if (!probe.waitForFinished(20000))
            return false;
        return probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0 &&
               !QFile::exists(folder + QStringLiteral("/probe"));
    }

    void quitFromTheMenu(const QString& main)
    {
        openAccountMenu(main);
        key(QStringLiteral("Up"));
        key(QStringLiteral("Return"));
        ASSERT_TRUE(m_app->waitForFinished(10000)) << "the program did not quit";
    }

    // One value from A's own store (not the placeholder account's file beside it).
    qint64 storedFromB(const QString& column) const
    {
        const QString path = m_home + QStringLiteral("/data/Tessel/100001/Tessel_DB/100001.sqlite");
        if (!QFile::exists(path)) {
            ADD_FAILURE() << "no store of A at " << path.toStdString();
            return -1;
        }
        sqlite3* db = nullptr;
        qint64 value = -1;
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY,
                            nullptr) == SQLITE_OK) {
            sqlite3_busy_timeout(db, 2000);
            const QByteArray query = (QStringLiteral("SELECT ") + column +
                                      QStringLiteral(" FROM msg_center WHERE ") + FromB)
                                         .toUtf8();
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(db, query.constData(), -1, &statement, nullptr) == SQLITE_OK &&
                sqlite3_step(statement) == SQLITE_ROW)
                value = sqlite3_column_int64(statement, 0);
            sqlite3_finalize(statement);
        }
        sqlite3_close(db);
        return value;
    }

    // What the program wrote to its output so far, left there for the fixture's report.
    QString output() const { return QString::fromUtf8(m_app->peek(m_app->bytesAvailable())); }
};

TEST_F(ReadOnlyDataE2ETest, ADataFolderThatTakesNoWritesIsToldAndWhatCameMeanwhileComesBack)
{
    const QString data = m_home + QStringLiteral("/data");
    ASSERT_TRUE(QDir().mkpath(data));
    if (!readOnlyMountWorks(data))
        GTEST_SKIP() << "no read-only bind mount can be made here (unshare -m and mount)";

    // A used account: five of B's messages stored.
    QString main = launchAndSignIn(PhoneA, Password, QStringLiteral("张伟"));
    ASSERT_FALSE(main.isEmpty());
    ASSERT_TRUE(m_server->command(QStringLiteral("push-messages %1 5 %2").arg(PhoneA, PhoneB))
                    .startsWith(u"OK"));
    ASSERT_TRUE(waitUntil([&] { return storedFromB(QStringLiteral("COUNT(*)")) == 5; }, 30000));
    quitFromTheMenu(main);

    // Sixty more wait at the server while A is away; A comes back on a data folder it may read
    // but not write.
    ASSERT_TRUE(m_server->command(QStringLiteral("route-messages %1 60 %2").arg(PhoneA, PhoneB))
                    .startsWith(u"OK"));
    m_launchThrough = readOnlyLaunch(data);
    main = launchAndSignIn(PhoneA, Password, QStringLiteral("张伟"));
    ASSERT_FALSE(main.isEmpty()) << "the program did not sign in on a read-only data folder";
    ASSERT_TRUE(waitUntil(
        [&] { return !m_server->reportLines(QStringLiteral("offline-delivered ")).isEmpty(); },
        30000));
    ASSERT_TRUE(waitUntil([&] { return !alertsOver(main).isEmpty(); }, 30000))
        << "nothing told that the data folder takes no writes";
    // Every message of the sign-in meets the refusal; the user is told once.
    ASSERT_TRUE(waitUntil(
        [&] { return output().count(QStringLiteral("in: INSERT INTO msg_center")) >= 60; }, 30000))
        << "the waiting messages were not all handled";
    m_x.saveScreenshot(screenshotPath(QStringLiteral("readonly-1-told.png")));
    const QStringList alerts = alertsOver(main);
    EXPECT_EQ(alerts.size(), 1) << alerts.join(u' ').toStdString();
    const QString told = QStringLiteral("无法写入数据文件夹 ") + QDir::toNativeSeparators(data) +
                         QStringLiteral("（文件系统为只读）");
    // The alert can be on the screen before its line, written first, is read from the pipe.
    EXPECT_TRUE(waitUntil([&] { return output().contains(told); }, 10000))
        << "the alert does not name the folder and the fault";
    EXPECT_EQ(m_app->state(), QProcess::Running);
    EXPECT_EQ(storedFromB(QStringLiteral("COUNT(*)")), 5);
    for (const QString& alert : alerts) {
        m_x.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), alert});
        key(QStringLiteral("Return"));
    }
    ASSERT_TRUE(waitUntil([&] { return alertsOver(main).isEmpty(); }, 10000));
    quitFromTheMenu(main);

    // The folder takes writes again: the restarted program stores what was routed meanwhile.
    m_launchThrough.clear();
    main = launchAndSignIn(PhoneA, Password, QStringLiteral("张伟"));
    ASSERT_FALSE(main.isEmpty());
    const bool complete =
        waitUntil([&] { return storedFromB(QStringLiteral("COUNT(*)")) == 65; }, 120000);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("readonly-2-writable-again.png")));
    EXPECT_TRUE(complete) << "stored: " << storedFromB(QStringLiteral("COUNT(*)")) << " of 65";
    EXPECT_EQ(storedFromB(QStringLiteral("COUNT(DISTINCT _msgID)")), 65);
    EXPECT_EQ(storedFromB(QStringLiteral("MIN(_msgID)")), 1);
    EXPECT_EQ(storedFromB(QStringLiteral("MAX(_msgID)")), 65);
    EXPECT_TRUE(alertsOver(main).isEmpty());
    EXPECT_FALSE(output().contains(QStringLiteral("无法写入数据文件夹")));
    EXPECT_EQ(m_app->state(), QProcess::Running);
}

} // namespace
