// ctest-label: e2e
// ctest-timeout: 180
#include "support/RealAppFixture.h"
#include "support/TestSupport.h"
#include "support/XvfbDisplay.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <signal.h>
#include <vector>

using TestSupport::waitUntil;

namespace {

const QByteArray Refusal = QByteArrayLiteral("is in use by another Tessel");

// Starts of the real program on one home from different sessions: each session has a runtime
// folder of its own, as a desktop session and a remote login beside it do.
class SecondProcessE2ETest : public RealAppFixture
{
protected:
    // Under the temporary folder, whatever the build folder's depth: the instance socket's
    // path must stay within the 107 bytes a local socket's address holds.
    QString runtimeFolder()
    {
        m_runtimes.push_back(std::make_unique<QTemporaryDir>(QDir::tempPath() +
                                                             QStringLiteral("/tessel-rt-XXXXXX")));
        const QString folder = m_runtimes.back()->path();
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return folder;
    }

    std::unique_ptr<QProcess> startIn(const QString& runtime) const
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env =
            desktopEnvironment(m_x.environment(QProcessEnvironment::systemEnvironment()));
        env.insert(QStringLiteral("TESSEL_HOME"), m_home);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        process->setProcessEnvironment(env);
        process->start(QStringLiteral(TESSEL_BINARY_DIR) + QStringLiteral("/Tessel"), {});
        return process;
    }

    // A visible window besides `besides`.
    QString otherWindow(const QString& besides, int timeoutMs) const
    {
        QString found;
        waitUntil(
            [&] {
                for (const QString& id : m_x.windowsNamed(QString())) {
                    int x = 0, y = 0, w = 0, h = 0;
                    if (id != besides && m_x.windowGeometry(id, &x, &y, &w, &h) && w > 0) {
                        found = id;
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
        return found;
    }

    static void stop(QProcess& process)
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
        process.waitForFinished(3000);
    }

    std::vector<std::unique_ptr<QTemporaryDir>> m_runtimes;
};

TEST_F(SecondProcessE2ETest, OneDataFolderServesOneProcessWhateverItsSession)
{
    const QString desktop = runtimeFolder();
    const QString remote = runtimeFolder();

    m_app = startIn(desktop);
    ASSERT_TRUE(m_app->waitForStarted(kStartTimeoutMs));
    const QString login = loginWindow();
    ASSERT_FALSE(login.isEmpty()) << "the first start showed no login window";

    // From another session the socket is not found; the data folder's lock refuses the start.
    m_second = startIn(remote);
    ASSERT_TRUE(m_second->waitForStarted(kStartTimeoutMs));
    QByteArray errors;
    ASSERT_TRUE(waitUntil(
        [&] {
            errors += m_second->readAllStandardError();
            return errors.contains(Refusal);
        },
        30000))
        << "no refusal on stderr: " << errors.toStdString();
    const QString alert = otherWindow(login, 20000);
    TestSupport::pumpFor(500);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("second-process-1-refused.png")));
    ASSERT_FALSE(alert.isEmpty()) << "the refusal showed no alert";
    m_x.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), alert});
    key(QStringLiteral("Return"));
    ASSERT_TRUE(m_second->waitForFinished(10000)) << "the refused start did not end";
    EXPECT_EQ(m_second->exitCode(), 1);
    EXPECT_EQ(m_app->state(), QProcess::Running);

    // From the same session the running one is asked to come forward, as before.
    std::unique_ptr<QProcess> again = startIn(desktop);
    ASSERT_TRUE(again->waitForFinished(20000)) << "a start in the same session kept running: "
                                               << again->readAllStandardError().toStdString();
    EXPECT_EQ(again->exitCode(), 0);
    EXPECT_FALSE(again->readAllStandardError().contains(Refusal));
    EXPECT_EQ(m_app->state(), QProcess::Running);

    // A lock left by a killed process is stale: the next start, from any session, goes on.
    ::kill(pid_t(m_app->processId()), SIGKILL);
    ASSERT_TRUE(m_app->waitForFinished(10000));
    // Its window goes with its connection to the display; the next one's may get the same id.
    ASSERT_TRUE(
        waitUntil([&] { return windowNamedExactly(QStringLiteral("Tessel")).isEmpty(); }, 10000));
    m_second = startIn(remote);
    ASSERT_TRUE(m_second->waitForStarted(kStartTimeoutMs));
    const QString next = loginWindow();
    m_x.saveScreenshot(screenshotPath(QStringLiteral("second-process-2-after-kill.png")));
    EXPECT_FALSE(next.isEmpty()) << "the start after the killed one showed no login window";
    EXPECT_FALSE(m_second->readAllStandardError().contains(Refusal));
    EXPECT_EQ(m_second->state(), QProcess::Running);
    stop(*m_second);
}

} // namespace
