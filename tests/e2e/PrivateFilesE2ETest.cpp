// ctest-label: e2e
// ctest-timeout: 180
#include "support/RealAppFixture.h"
#include "support/TestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QStringList>
#include <gtest/gtest.h>
#include <sys/stat.h>

using TestSupport::waitUntil;

namespace {

const QString kPhone = QStringLiteral("13900000001");
const QString kPassword = QStringLiteral("demo1234");

class PrivateFilesE2ETest : public RealAppFixture
{
protected:
    // Every folder and file below the roots that the group or others may read, write or enter.
    QStringList openToOthers() const
    {
        QStringList open;
        const QStringList roots = {m_home + QStringLiteral("/data/Tessel"),
                                   m_home + QStringLiteral("/config/Tessel")};
        for (const QString& root : roots) {
            QStringList paths = {root};
            QDirIterator entries(
                root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                QDirIterator::Subdirectories);
            while (entries.hasNext())
                paths << entries.next();
            for (const QString& path : paths) {
                struct stat info;
                if (::lstat(QFile::encodeName(path).constData(), &info) != 0 ||
                    S_ISLNK(info.st_mode))
                    continue;
                if (info.st_mode & 077)
                    open << QStringLiteral("%1 %2").arg(info.st_mode & 0777, 0, 8).arg(path);
            }
        }
        return open;
    }

    QStringList filesNamed(const QString& pattern) const
    {
        QStringList found;
        QDirIterator files(m_home, {pattern}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext())
            found << files.next();
        return found;
    }

    QString output() { return QString::fromUtf8(m_app->readAll()); }
};

// After a sign-in the log (message texts, colleagues' phones and mail addresses), the store, the
// pictures and the settings are the user's alone, also those an earlier version left open.
TEST_F(PrivateFilesE2ETest, AfterSignInTheDataAndSettingsAreTheUsersAlone)
{
    m_everyLogLineOnStderr = false;
    // What an earlier version left: settings 0644 in folders 0755, an old log beside them.
    const QString oldLog =
        m_home + QStringLiteral("/data/Tessel/Log/Tessel-20260101-000000-000.log");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(oldLog).path()));
    QFile old(oldLog);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("2026-01-01 00:00:00.000 [A.cpp][1] an old line\n");
    old.close();
    for (const QString& path : QStringList{m_home + QStringLiteral("/data/Tessel"),
                                           m_home + QStringLiteral("/data/Tessel/Log"),
                                           m_home + QStringLiteral("/config/Tessel")})
        ::chmod(QFile::encodeName(path).constData(), 0755);
    for (const QString& path :
         QStringList{oldLog, m_home + QStringLiteral("/config/Tessel/Tessel.conf")})
        ::chmod(QFile::encodeName(path).constData(), 0644);
    ASSERT_FALSE(openToOthers().isEmpty());

    const QString main = launchAndSignIn(kPhone, kPassword, QStringLiteral("张伟"));
    ASSERT_FALSE(main.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !readStore(QStringLiteral("SELECT 1")).isEmpty(); }, 20000));
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-private-files-signed-in.png")));

    EXPECT_FALSE(filesNamed(QStringLiteral("*.sqlite")).isEmpty());
    EXPECT_GE(filesNamed(QStringLiteral("Tessel-*.log")).size(), 1);
    EXPECT_FALSE(filesNamed(QStringLiteral("Tessel.conf")).isEmpty());
    QStringList open;
    waitUntil(
        [&] {
            open = openToOthers();
            return open.isEmpty();
        },
        10000);
    EXPECT_TRUE(open.isEmpty()) << open.join(QLatin1Char('\n')).toStdString();

    // The terminal shows no info lines; the log files keep them.
    EXPECT_TRUE(readLog().contains(QStringLiteral("] now use db: ")));
    const QString printed = output();
    EXPECT_FALSE(printed.contains(QStringLiteral("] now use db: "))) << printed.toStdString();
    EXPECT_FALSE(printed.contains(QStringLiteral("<iq "))) << "no stanza on the terminal";
}

// TESSEL_LOG_STDERR=1 copies every line to the terminal, as before.
TEST_F(PrivateFilesE2ETest, EveryLineReachesTheTerminalWhenAskedFor)
{
    m_everyLogLineOnStderr = true;
    const QString main = launchAndSignIn(kPhone, kPassword, QStringLiteral("张伟"));
    ASSERT_FALSE(main.isEmpty());
    QString printed;
    EXPECT_TRUE(waitUntil(
        [&] {
            printed += output();
            return printed.contains(QStringLiteral("] now use db: "));
        },
        10000));
}

} // namespace
