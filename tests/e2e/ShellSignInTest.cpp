// ctest-label: e2e
// ctest-timeout: 120
#include "support/DevServer.h"
#include "support/TestSupport.h"
#include "support/XvfbDisplay.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

const QString Phone = QStringLiteral("13900000001");
const QString Password = QStringLiteral("demo1234");

QString screenshotPath(const QString& name)
{
    return QStringLiteral(TESSEL_BINARY_DIR) + QStringLiteral("/screenshots/") + name;
}

// The real program under a private X server, signed in and out by real key and mouse events
// against the local platform server with the demo accounts.
class ShellSignInTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!XvfbDisplay::isAvailable())
            GTEST_SKIP() << "Xvfb and xdotool are needed";
        ASSERT_TRUE(m_x.start()) << m_x.lastError().toStdString();
        m_server = std::make_unique<DevServer>(QStringLiteral(TESSEL_SOURCE_DIR) +
                                               QStringLiteral("/tools/devserver/demo.json"));
        m_server->setUdpPort(0);
        m_server->setTcpPorts({0, 0});
        ASSERT_TRUE(m_server->start()) << m_server->lastError().toStdString();
        m_home = TestSupport::freshDir(QStringLiteral("app"));
        QDir().mkpath(m_home + QStringLiteral("/config/Tessel"));
        QFile conf(m_home + QStringLiteral("/config/Tessel/Tessel.conf"));
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        conf.write(QStringLiteral("[General]\nDiscoveryServers=%1\nDiscoveryPorts=%2\n")
                       .arg(m_server->address())
                       .arg(m_server->udpPort())
                       .toUtf8());
    }

    void TearDown() override
    {
        for (QProcess* process : {m_app.get(), m_second.get()}) {
            if (process && process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(3000))
                    process->kill();
                process->waitForFinished(3000);
            }
        }
        if (HasFailure() && m_app)
            std::cerr << m_app->readAll().toStdString();
    }

    std::unique_ptr<QProcess> launch()
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = m_x.environment(QProcessEnvironment::systemEnvironment());
        env.insert(QStringLiteral("TESSEL_HOME"), m_home);
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->start(QStringLiteral(TESSEL_BINARY_DIR) + QStringLiteral("/Tessel"), {});
        return process;
    }

    // The one visible window whose name is exactly `name`.
    QString windowNamedExactly(const QString& name) const
    {
        for (const QString& id : m_x.windowsNamed(name)) {
            if (m_x.windowName(id) == name)
                return id;
        }
        return QString();
    }

    void click(const QString& window, int x, int y)
    {
        int wx = 0, wy = 0, w = 0, h = 0;
        ASSERT_TRUE(m_x.windowGeometry(window, &wx, &wy, &w, &h));
        m_x.xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(wx + x),
                     QString::number(wy + y)});
        m_x.xdotool({QStringLiteral("click"), QStringLiteral("1")});
    }

    void type(const QString& text)
    {
        m_x.xdotool(
            {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text});
    }

    void key(const QString& name) { m_x.xdotool({QStringLiteral("key"), name}); }

    XvfbDisplay m_x;
    std::unique_ptr<DevServer> m_server;
    QString m_home;
    std::unique_ptr<QProcess> m_app;
    std::unique_ptr<QProcess> m_second;
};

TEST_F(ShellSignInTest, SignsInOutAndComesForwardOnASecondLaunch)
{
    m_app = launch();
    ASSERT_TRUE(m_app->waitForStarted(5000));

    QString login;
    ASSERT_TRUE(waitUntil(
        [&] { return !(login = windowNamedExactly(QStringLiteral("Tessel"))).isEmpty(); }, 15000));
    // Mapped is not yet painted: wait for the login button's colour in the window.
    ASSERT_TRUE(waitUntil(
        [&] {
            int x = 0, y = 0, width = 0, height = 0;
            return m_x.windowGeometry(login, &x, &y, &width, &height) &&
                   m_x.showsPixelAt(x + 150, y + 372);
        },
        10000));
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-1-login.png")));

    // The phone field, then the password field by Tab; Return signs in.
    click(login, 150, 238);
    type(Phone);
    key(QStringLiteral("Tab"));
    type(Password);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-2-typed.png")));
    key(QStringLiteral("Return"));

    QString main;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const QString& id : m_x.windowsNamed(QStringLiteral(" - Tessel"))) {
                const QString name = m_x.windowName(id);
                if (name.contains(QStringLiteral("张伟")) || name.contains(Phone)) {
                    main = id;
                    return true;
                }
            }
            return false;
        },
        15000));
    EXPECT_TRUE(m_x.windowsNamed(QStringLiteral("Tessel")).size() == 1)
        << "the login window goes when the main window comes";
    m_server->waitForReport(QStringLiteral("presence"), 5000);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-3-main.png")));

    // The account menu is the first of the menu bar; its second item signs out.
    click(main, 24, 12);
    waitUntil([&] { return m_x.windowsNamed(QStringLiteral("Tessel")).size() > 1; }, 3000);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-4-menu.png")));
    key(QStringLiteral("Down"));
    key(QStringLiteral("Down"));
    key(QStringLiteral("Return"));
    ASSERT_TRUE(waitUntil(
        [&] {
            return !windowNamedExactly(QStringLiteral("Tessel")).isEmpty() &&
                   m_x.windowsNamed(QStringLiteral(" - Tessel")).isEmpty();
        },
        10000));
    login = windowNamedExactly(QStringLiteral("Tessel"));
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-5-signed-out.png")));

    // Another window over it, then a second launch: that one ends and the running window
    // comes forward.
    int x = 0, y = 0, w = 0, h = 0;
    ASSERT_TRUE(m_x.windowGeometry(login, &x, &y, &w, &h));
    const QString cover = m_x.coverWithWindow(x, y, w, h);
    ASSERT_FALSE(cover.isEmpty());
    ASSERT_TRUE(m_x.isStackedAbove(cover, login));
    m_second = launch();
    ASSERT_TRUE(m_second->waitForFinished(10000));
    EXPECT_EQ(m_second->exitCode(), 0);
    EXPECT_TRUE(waitUntil([&] { return m_x.isStackedAbove(login, cover); }, 5000));
    EXPECT_EQ(m_app->state(), QProcess::Running);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-6-second-launch.png")));
}

} // namespace
