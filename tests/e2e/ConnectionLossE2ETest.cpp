// ctest-label: e2e
// ctest-timeout: 300
#include "support/DevServer.h"
#include "support/RealAppFixture.h"
#include "support/TestSupport.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtGui/QColor>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <sys/types.h>

using TestSupport::waitUntil;

namespace {

const QString Password = QStringLiteral("demo1234");
const QString ZhangPhone = QStringLiteral("13900000001");
const QString LiPhone = QStringLiteral("13900000002");
const QString Lost = QStringLiteral("stream disconnected");

// The colours of the state button's dots.
const QColor Online(76, 217, 100);
const QColor Busy(255, 59, 48);
const QColor Offline(158, 158, 158);

// The real programs against the local server while it goes away: what each shows and when it
// notices.
class ConnectionLossE2ETest : public RealAppFixture
{
protected:
    void TearDown() override
    {
        // A stopped server would never end.
        if (m_server && m_server->processId() > 0)
            ::kill(pid_t(m_server->processId()), SIGCONT);
        RealAppFixture::TearDown();
    }
    // Where the own state shows: the top left of the main window, over the avatar.
    static QRect stateArea() { return QRect(0, 0, 100, 120); }
    static bool near(QRgb pixel, const QColor& colour)
    {
        const QColor c(pixel);
        return qAbs(c.red() - colour.red()) + qAbs(c.green() - colour.green()) +
                   qAbs(c.blue() - colour.blue()) <
               30;
    }
    static int pixelsLike(const QImage& image, const QColor& colour)
    {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += near(image.pixel(x, y), colour);
        return n;
    }
    // The centre of the dot of that colour in the state area, in window coordinates; (-1, -1)
    // when there is none.
    QPoint dotOf(const QString& window, const QColor& colour) const
    {
        const QImage image = region(window, stateArea());
        int sx = 0, sy = 0, n = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (near(image.pixel(x, y), colour)) {
                    sx += x;
                    sy += y;
                    ++n;
                }
            }
        }
        return n >= 40 ? QPoint(sx / n, sy / n) + stateArea().topLeft() : QPoint(-1, -1);
    }
    // Whether the dot at `dot` (found with dotOf) has that colour.
    bool showsState(const QString& window, const QPoint& dot, const QColor& colour) const
    {
        return pixelsLike(region(window, QRect(dot - QPoint(8, 8), QSize(17, 17))), colour) >= 40;
    }
    bool serverSeesPresence(const QString& phone, const QString& show)
    {
        for (const QString& line : m_server->streams()) {
            if (line.contains(QStringLiteral("account=") + phone) &&
                line.contains(QStringLiteral("state=signed-in")) &&
                line.contains(QStringLiteral("<show>%1</show>").arg(show)))
                return true;
        }
        return false;
    }
    // The server's line of that account's signed-in stream; empty when none.
    QString signedInStream(const QString& phone)
    {
        for (const QString& line : m_server->streams()) {
            if (line.contains(QStringLiteral("account=") + phone) &&
                line.contains(QStringLiteral("state=signed-in")))
                return line;
        }
        return {};
    }
};

TEST_F(ConnectionLossE2ETest, BothProgramsNoticeAtOnceThatTheServerEnded)
{
    // A first run stores the server list; the next signs in with the stored copy.
    launch();
    ASSERT_FALSE(loginWindow().isEmpty());
    ASSERT_FALSE(m_server->waitForReport(QStringLiteral("udp "), 10000).isEmpty());
    m_app->terminate();
    ASSERT_TRUE(m_app->waitForFinished(10000));
    ASSERT_FALSE(launchAndSignIn(ZhangPhone, Password, QStringLiteral("张伟")).isEmpty());

    const QString secondHome = makeHome(QStringLiteral("app-second"));
    m_second = startProgram(secondHome);
    ASSERT_TRUE(m_second->waitForStarted(kStartTimeoutMs));
    ASSERT_FALSE(signInThroughLoginWindow(LiPhone, Password, QStringLiteral("李娜")).isEmpty());
    ASSERT_TRUE(waitUntil([&] { return m_server->streams().size() >= 2; }, 10000));

    const qsizetype before[] = {readLog().count(Lost), readLog(secondHome).count(Lost)};
    ASSERT_TRUE(m_server->terminate());
    QElapsedTimer since;
    since.start();
    qint64 noticed[] = {-1, -1};
    waitUntil(
        [&] {
            if (noticed[0] < 0 && readLog().count(Lost) > before[0])
                noticed[0] = since.elapsed();
            if (noticed[1] < 0 && readLog(secondHome).count(Lost) > before[1])
                noticed[1] = since.elapsed();
            return noticed[0] >= 0 && noticed[1] >= 0;
        },
        30000);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("connection-loss-1-server-ended.png")));
    // Its socket closed with the server: neither waits for a ping to find out.
    for (const qint64 ms : noticed) {
        EXPECT_GE(ms, 0);
        EXPECT_LT(ms, 2500);
    }
}

TEST_F(ConnectionLossE2ETest, OwnStateShowsTheLossAndComesBackAsChosen)
{
    const QString main = launchAndSignIn(ZhangPhone, Password, QStringLiteral("张伟"));
    ASSERT_FALSE(main.isEmpty());
    QPoint button;
    ASSERT_TRUE(waitUntil([&] { return (button = dotOf(main, Online)).x() >= 0; }, 10000));

    // 忙碌 from the state button's menu: the second item.
    const QRect menuArea(button.x() - 10, button.y() + 10, 120, 70);
    const QImage beforeMenu = region(main, menuArea);
    click(main, button.x(), button.y());
    ASSERT_TRUE(waitForChange(main, menuArea, beforeMenu, 5000));
    m_x.saveScreenshot(screenshotPath(QStringLiteral("connection-loss-2-menu.png")));
    key(QStringLiteral("Down"));
    key(QStringLiteral("Down"));
    key(QStringLiteral("Return"));
    ASSERT_TRUE(
        waitUntil([&] { return serverSeesPresence(ZhangPhone, QStringLiteral("dnd")); }, 10000));
    ASSERT_TRUE(waitUntil([&] { return showsState(main, button, Busy); }, 5000));
    m_x.saveScreenshot(screenshotPath(QStringLiteral("connection-loss-3-busy.png")));

    // The server goes away: the own state turns grey at once, long before the banner.
    ASSERT_TRUE(m_server->command(QStringLiteral("stop")).startsWith(QStringLiteral("OK")));
    QElapsedTimer since;
    since.start();
    EXPECT_TRUE(waitUntil([&] { return showsState(main, button, Offline); }, 5000));
    EXPECT_LT(since.elapsed(), 3000);
    EXPECT_FALSE(showsState(main, button, Busy));
    m_x.saveScreenshot(screenshotPath(QStringLiteral("connection-loss-4-offline.png")));

    // Back again: signed in anew, announcing the presence chosen before, and showing it.
    ASSERT_TRUE(m_server->command(QStringLiteral("start")).startsWith(QStringLiteral("OK")));
    EXPECT_TRUE(
        waitUntil([&] { return serverSeesPresence(ZhangPhone, QStringLiteral("dnd")); }, 20000))
        << m_server->streams().join('\n').toStdString();
    EXPECT_TRUE(waitUntil([&] { return showsState(main, button, Busy); }, 5000));
    EXPECT_FALSE(showsState(main, button, Offline));
    m_x.saveScreenshot(screenshotPath(QStringLiteral("connection-loss-5-back-busy.png")));
}

// A server that takes the connection and ends it before the sign-in: the own state stays grey
// until a sign-in is accepted. (A sign-in the server refuses ends the session instead:
// RefusedReconnectionE2ETest.)
TEST_F(ConnectionLossE2ETest, OwnStateStaysOfflineWhileTheSignInIsRefused)
{
    const QString main = launchAndSignIn(ZhangPhone, Password, QStringLiteral("张伟"));
    ASSERT_FALSE(main.isEmpty());
    QPoint button;
    ASSERT_TRUE(waitUntil([&] { return (button = dotOf(main, Online)).x() >= 0; }, 10000));

    struct Refusal
    {
        const char* name;
        QStringList commands;
        // The report line of a refused attempt, and the program's log line once it took it.
        QString refused;
        QString handled;
    };
    const Refusal refusals[] = {
        {"closed before the sign-in",
         {QStringLiteral("close-before-auth on")},
         QStringLiteral("closed "),
         QStringLiteral("main: stream disconnected")},
    };
    int step = 0;
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        ++step;
        ASSERT_TRUE(m_server->command(QStringLiteral("stop")).startsWith(QStringLiteral("OK")));
        ASSERT_TRUE(waitUntil([&] { return showsState(main, button, Offline); }, 5000));
        for (const QString& command : refusal.commands)
            ASSERT_TRUE(m_server->command(command).startsWith(QStringLiteral("OK")));
        const qsizetype before = m_server->reportLines(refusal.refused).size();
        const qsizetype handled = readLog().count(refusal.handled);
        const qsizetype opened = m_server->reportLines(QStringLiteral("open ")).size();
        ASSERT_TRUE(m_server->command(QStringLiteral("start")).startsWith(QStringLiteral("OK")));
        ASSERT_TRUE(waitUntil(
            [&] { return m_server->reportLines(refusal.refused).size() > before; }, 20000))
            << m_server->report().join('\n').toStdString();
        EXPECT_GT(m_server->reportLines(QStringLiteral("open ")).size(), opened);
        ASSERT_TRUE(waitUntil([&] { return readLog().count(refusal.handled) > handled; }, 10000));
        EXPECT_TRUE(showsState(main, button, Offline));
        EXPECT_FALSE(showsState(main, button, Online));
        m_x.saveScreenshot(
            screenshotPath(QStringLiteral("connection-loss-%1-refused.png").arg(5 + step * 2)));

        // Accepted again after the next loss: the chosen state shows.
        ASSERT_TRUE(m_server->command(QStringLiteral("reset")).startsWith(QStringLiteral("OK")));
        ASSERT_TRUE(m_server->command(QStringLiteral("stop")).startsWith(QStringLiteral("OK")));
        ASSERT_TRUE(m_server->command(QStringLiteral("start")).startsWith(QStringLiteral("OK")));
        EXPECT_TRUE(waitUntil([&] { return showsState(main, button, Online); }, 30000));
        m_x.saveScreenshot(
            screenshotPath(QStringLiteral("connection-loss-%1-accepted.png").arg(6 + step * 2)));
    }
}

// However the signed-in connection ends, the own state turns grey at once and stays so while no
// server signs the program in: not only once a disconnect is reported after every listed server
// was tried.
TEST_F(ConnectionLossE2ETest, OwnStateTurnsGreyAsSoonAsTheSessionEnds)
{
    const QString main = launchAndSignIn(ZhangPhone, Password, QStringLiteral("张伟"));
    ASSERT_FALSE(main.isEmpty());
    QPoint button;
    ASSERT_TRUE(waitUntil([&] { return (button = dotOf(main, Online)).x() >= 0; }, 10000));
    const QList<quint16> ports = m_server->tcpPorts();
    ASSERT_EQ(ports.size(), 2);

    // A server that takes connections on the second listed port and never answers.
    QTcpServer hung;
    int taken = 0, closedByClient = 0;
    QObject::connect(&hung, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* s = hung.nextPendingConnection()) {
            ++taken;
            QObject::connect(s, &QTcpSocket::disconnected, [&] { ++closedByClient; });
        }
    });
    qsizetype pingsGivenUp = 0, reconnectionsFailed = 0;

    struct Loss
    {
        const char* name;
        // Ends the signed-in connection.
        std::function<void()> cause;
        // The program has surely left its signed-in connection.
        std::function<bool()> left;
        // A sign-in attempt since then went unanswered and the program gave it up.
        std::function<bool()> attemptEnded;
        std::function<void()> release;
    };
    const Loss losses[] = {
        {"the server closes the connection and the next listed one hangs",
         [&] {
             const QString stream = signedInStream(ZhangPhone);
             // Signed in on the first listed port, the program tries the second one next.
             ASSERT_TRUE(stream.contains(QStringLiteral(" port=%1 ").arg(ports[0])))
                 << stream.toStdString();
             for (const quint16 port : ports)
                 ASSERT_EQ(m_server->command(QStringLiteral("refuse-connect %1").arg(port)),
                           QStringLiteral("OK"));
             ASSERT_TRUE(hung.listen(QHostAddress(m_server->address()), ports[1]))
                 << hung.errorString().toStdString();
             ASSERT_EQ(m_server->command(QStringLiteral("close ") + stream.section(' ', 0, 0)),
                       QStringLiteral("OK"));
         },
         [&] { return taken > 0; }, [&] { return closedByClient > 0; },
         [&] {
             hung.close();
             ASSERT_EQ(m_server->command(QStringLiteral("reset")), QStringLiteral("OK"));
         }},
        {"the server freezes and answers no ping",
         [&] {
             pingsGivenUp = readLog().count(QStringLiteral("need reConnect"));
             reconnectionsFailed = readLog().count(QStringLiteral("重连失败"));
             ASSERT_EQ(::kill(pid_t(m_server->processId()), SIGSTOP), 0);
         },
         [&] { return readLog().count(QStringLiteral("need reConnect")) > pingsGivenUp; },
         // The reconnection asked the frozen server for a server list, got no answer in time
         // and reported so.
         [&] { return readLog().count(QStringLiteral("重连失败")) > reconnectionsFailed; },
         [&] { ASSERT_EQ(::kill(pid_t(m_server->processId()), SIGCONT), 0); }},
    };
    int step = 0;
    for (const Loss& loss : losses) {
        SCOPED_TRACE(loss.name);
        ++step;
        loss.cause();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(waitUntil(loss.left, 60000));
        // Sampled before the screen, so that grey seen only after the attempt ended fails.
        bool greyWhileTrying = false;
        waitUntil(
            [&] {
                const bool ended = loss.attemptEnded();
                if (showsState(main, button, Offline)) {
                    greyWhileTrying = !ended;
                    return true;
                }
                return ended;
            },
            30000);
        EXPECT_TRUE(greyWhileTrying);
        m_x.saveScreenshot(
            screenshotPath(QStringLiteral("connection-loss-%1-left.png").arg(9 + step * 2)));
        ASSERT_TRUE(waitUntil(loss.attemptEnded, 30000));
        EXPECT_TRUE(showsState(main, button, Offline));
        EXPECT_FALSE(showsState(main, button, Online));

        // Signed in again once a server answers: the chosen state shows.
        loss.release();
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_TRUE(waitUntil([&] { return showsState(main, button, Online); }, 40000));
        m_x.saveScreenshot(
            screenshotPath(QStringLiteral("connection-loss-%1-back.png").arg(10 + step * 2)));
    }
}

} // namespace
