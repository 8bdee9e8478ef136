// ctest-label: e2e
// ctest-timeout: 120
#include "support/RealAppFixture.h"
#include "support/TestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QLockFile>
#include <csignal>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

// Checks that a fatal signal sent while the program still shows its folder-in-use window leaves
// one crash report under the fixture's home. The test locks the data folder itself, launches the
// program, and polls output() and then the window list until the new window has painted. Only then
// does it send the signal, and after the process has ended dumps() finds the report to be read.
// The lock must be taken before the launch and outlive the window.
class CrashReportE2ETest : public RealAppFixture
{
protected:
    // The crash reports under the fixture's home.
    QStringList dumps() const
    {
        QStringList found;
        QDirIterator files(m_home, {QStringLiteral("vane_dump_Mac_*")}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext())
            found << files.next();
        return found;
    }
    // Peeking leaves the bytes in the process's buffer, so each poll sees the output from its
    // start and a failure message can still print it.
    QString output() const { return QString::fromUtf8(m_app->peek(m_app->bytesAvailable())); }
};

// The first window the program can show is the one saying another process holds its data folder,
// before the application proper starts: a crash while it shows leaves its report too.
TEST_F(CrashReportE2ETest, ACrashWhileTheFirstWindowShowsLeavesAReport)
{
    const QString data = m_home + QStringLiteral("/data/Tessel");
    ASSERT_TRUE(QDir().mkpath(data));
    // This process holds the folder, as another running client would.
    QLockFile held(data + QStringLiteral("/Tessel.lock"));
    ASSERT_TRUE(held.tryLock(0));

    // The windows already there before the launch; an id missing from this list is taken for the
    // program's own.
    const QStringList before = m_x.windowsNamed(QString());
    const TestSupport::NoSanitizerHandlers ownHandlersOnly;
    launch();
    ASSERT_TRUE(m_app->waitForStarted(kStartTimeoutMs));
    ASSERT_TRUE(waitUntil([&] { return output().contains(QStringLiteral("is in use")); }, 30000))
        << output().toStdString();
    QString window;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const QString& id : m_x.windowsNamed(QString())) {
                if (!before.contains(id) && waitForPaint(id, 10, 10, 100))
                    window = id;
            }
            return !window.isEmpty();
        },
        20000))
        << "the window saying the folder is in use did not show";
    m_x.saveScreenshot(screenshotPath(QStringLiteral("crash-report-1-folder-in-use.png")));

    ASSERT_EQ(::kill(pid_t(m_app->processId()), SIGSEGV), 0);
    ASSERT_TRUE(m_app->waitForFinished(20000));
    EXPECT_EQ(m_app->exitStatus(), QProcess::CrashExit);
    const QStringList reports = dumps();
    ASSERT_EQ(reports.size(), 1) << "no crash report under " << m_home.toStdString();
    QFile file(reports.first());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString report = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(report.startsWith(QStringLiteral("Exception reason：signal 11\n")))
        << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("\nException name：SIGSEGV\n")))
        << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("\nException stack：(\n"))) << report.toStdString();
    // The closing bracket ends the stack list, so a report cut off while being written fails here;
    // trimming allows for a final newline.
    EXPECT_TRUE(report.trimmed().endsWith(QLatin1Char(')'))) << report.toStdString();
}

} // namespace
