// ctest-label: e2e
// ctest-timeout: 240
// The server process stopped (SIGSTOP) while texts are sent: each send gives up waiting for its
// copy and the client gives its stream up after two unanswered pings. Resumed, the server routes
// what it had taken in; the sender signs in again and must show those texts sent, once each.
#include "Base/Tools/Connection/RawTerminal.h"
#include "support/DevServer.h"
#include "support/RealAppFixture.h"
#include "support/TestSupport.h"

#include <QtGui/QColor>
#include <QtGui/QImage>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/types.h>

using TestSupport::waitUntil;

namespace {

const QString kPhoneA = QStringLiteral("13900000001");
const QString kPhoneC = QStringLiteral("13900000003");
const QString kPassword = QStringLiteral("demo1234");
const QString kJidA = QStringLiteral("100001@q");
const QString kJidC = QStringLiteral("100003@q");
constexpr int kTexts = 3;
// Points of the main window (960 x 640, its menu bar 23 high): the first conversation row right
// of the 70-wide side bar, the input pane at the page's bottom and the message list above it.
constexpr int kRowX = 70 + 125;
constexpr int kFirstRowY = 23 + 65 + 30;
constexpr int kInputX = 640;
constexpr int kInputY = 640 - 50;
const QRect kListArea(330, 90, 620, 395);
const QRect kFirstRow(70, 88, 250, 60);

// A's messages to C in the account's store that match `where`.
QString ownToC(const QString& what, const QString& where)
{
    return QStringLiteral("SELECT %1 FROM msg_center WHERE _fromUser = '%2' AND _toUser = '%3' "
                          "AND %4 HAVING COUNT(*) > 0")
        .arg(what, kJidA, kJidC, where);
}

// The resend button's red beside a failed bubble.
int failedMarkPixels(const QImage& list)
{
    int n = 0;
    for (int y = 0; y < list.height(); ++y) {
        for (int x = 0; x < list.width(); ++x) {
            const QColor c(list.pixel(x, y));
            n += c.red() > 200 && c.green() < 120 && c.blue() < 120;
        }
    }
    return n;
}

class FrozenServerE2ETest : public RealAppFixture
{
protected:
    void TearDown() override
    {
        // A stopped server would never end.
        resumeServer();
        RealAppFixture::TearDown();
    }
    bool stopServer() { return ::kill(pid_t(m_server->processId()), SIGSTOP) == 0; }
    void resumeServer()
    {
        if (m_server && m_server->processId() > 0)
            ::kill(pid_t(m_server->processId()), SIGCONT);
    }
    void shot(const QString& name) { m_x.saveScreenshot(screenshotPath(name)); }
    int stored(const QString& where) { return readStore(ownToC("COUNT(*)", where)).toInt(); }
};

// The sign-in's sync replays only the newest text; the first two come back in the history the
// client fetches for the numbers its store lacks.
TEST_F(FrozenServerE2ETest, TextsTheServerRoutedAfterAFreezeShowSentOnce)
{
    const QString main = launchAndSignIn(kPhoneA, kPassword, QStringLiteral("张伟"));
    ASSERT_FALSE(main.isEmpty());
    RawTerminal c(*m_server);
    ASSERT_FALSE(c.signIn(kPhoneC, kPassword, QStringLiteral("pc_linux")).isEmpty());
    const QImage emptyRow = region(main, kFirstRow);
    c.send(chatText(kJidA, QStringLiteral("e2e-c-1"), QStringLiteral("在吗？")));
    ASSERT_TRUE(waitForChange(main, kFirstRow, emptyRow)) << "C's conversation did not show";
    m_server->command(QStringLiteral("clear-report"));
    const QImage closedPage = region(main, kListArea);
    click(main, kRowX, kFirstRowY);
    ASSERT_TRUE(m_server->waitForReportEnding(QStringLiteral("publish "),
                                              QStringLiteral(" %1 1").arg(kJidC), 15000) &&
                waitForChange(main, kListArea, closedPage))
        << "C's conversation did not open";

    ASSERT_TRUE(stopServer());
    click(main, kInputX, kInputY);
    for (int i = 1; i <= kTexts; ++i) {
        // Typed over whatever the input holds: the input pane takes one send in 650 ms.
        ASSERT_TRUE(waitUntil(
            [&] {
                key(QStringLiteral("ctrl+a"));
                type(QStringLiteral("冻结时的第%1条").arg(i));
                key(QStringLiteral("Return"));
                return waitUntil([&] { return stored(QStringLiteral("1")) >= i; }, 3000);
            },
            30000))
            << "text " << i << " was not sent";
    }
    ASSERT_EQ(stored(QStringLiteral("1")), kTexts);
    // No copy comes: every send gives up, and two unanswered pings end the stream.
    EXPECT_TRUE(waitUntil(
        [&] {
            return stored(QStringLiteral("_sndState = 3")) == kTexts &&
                   readLog().contains(QStringLiteral("need reConnect"));
        },
        90000))
        << "failed: " << stored(QStringLiteral("_sndState = 3"));
    shot(QStringLiteral("frozen-server-1-failed.png"));
    EXPECT_GT(failedMarkPixels(region(main, kListArea)), 150) << "no resend button shows";

    // Resumed, the server routes what it had taken in, once each.
    resumeServer();
    EXPECT_TRUE(waitUntil(
        [&] {
            return m_server->command(QStringLiteral("delivered ") + kPhoneC)
                       .count(QStringLiteral("=")) == kTexts;
        },
        20000))
        << m_server->command(QStringLiteral("delivered ") + kPhoneC).toStdString();

    // Signed in again, the account's store holds each text once, sent under the server's number.
    EXPECT_TRUE(waitUntil(
        [&] { return stored(QStringLiteral("_sndState = 1 AND _msgID > 0")) == kTexts; }, 60000))
        << "sent: " << stored(QStringLiteral("_sndState = 1"))
        << ", failed: " << stored(QStringLiteral("_sndState = 3"));
    EXPECT_EQ(stored(QStringLiteral("1")), kTexts);
    EXPECT_EQ(readStore(ownToC(QStringLiteral("COUNT(DISTINCT _msgID)"), QStringLiteral("1"))),
              QString::number(kTexts));

    // The open page shows them sent: no resend button is left.
    EXPECT_TRUE(waitUntil([&] { return failedMarkPixels(region(main, kListArea)) == 0; }, 20000))
        << failedMarkPixels(region(main, kListArea)) << " red pixels";
    settled(main, kListArea);
    shot(QStringLiteral("frozen-server-2-sent.png"));
    EXPECT_EQ(m_app->state(), QProcess::Running);
}

} // namespace
