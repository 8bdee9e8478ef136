// ctest-label: e2e
// ctest-timeout: 300
#include "Base/Tools/Connection/RawTerminal.h"
#include "support/DevServer.h"
#include "support/RealAppFixture.h"
#include "support/TestSupport.h"
#include "support/XvfbDisplay.h"

#include <QtCore/QProcess>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

const QString kPhoneA = QStringLiteral("13900000001");
const QString kPhoneC = QStringLiteral("13900000003");
const QString kPassword = QStringLiteral("demo1234");
const QString kJidA = QStringLiteral("100001@q");
const QString kJidC = QStringLiteral("100003@q");
constexpr int kTexts = 10;
// Points of the main window (960 x 640, its menu bar 23 high): the first conversation row right
// of the 70-wide side bar, the input pane at the page's bottom and the message list above it.
constexpr int kRowX = 70 + 125;
constexpr int kFirstRowY = 23 + 65 + 30;
constexpr int kInputX = 640;
constexpr int kInputY = 640 - 50;
const QRect kListArea(330, 90, 620, 395);
const QRect kFirstRow(70, 88, 250, 60);

// Counts A's messages to C in the account's store that match `where`; the placeholder's store,
// which the reader looks at too, holds none.
QString ownToC(const QString& where)
{
    return QStringLiteral("SELECT COUNT(*) FROM msg_center WHERE _toUser = '%1' AND %2 HAVING "
                          "COUNT(*) > 0")
        .arg(kJidC, where);
}

bool isFailedMark(QRgb pixel)
{
    const QColor c(pixel);
    return c.red() > 200 && c.green() < 120 && c.blue() < 120;
}

// The resend buttons' red in the list, and the middle of the lowest one (the newest message).
struct Marks
{
    int pixels = 0;
    QPoint lowest;
};

Marks failedMarks(const QImage& list)
{
    Marks marks;
    int bottom = -1;
    for (int y = list.height() - 1; y >= 0; --y) {
        for (int x = 0; x < list.width(); ++x) {
            if (!isFailedMark(list.pixel(x, y)))
                continue;
            ++marks.pixels;
            if (bottom < 0)
                bottom = y;
        }
    }
    if (bottom < 0)
        return marks;
    int n = 0, sx = 0, sy = 0;
    for (int y = qMax(0, bottom - 30); y <= bottom; ++y) {
        for (int x = 0; x < list.width(); ++x) {
            if (isFailedMark(list.pixel(x, y))) {
                ++n;
                sx += x;
                sy += y;
            }
        }
    }
    marks.lowest = QPoint(sx / n, sy / n);
    return marks;
}

// A writes ten texts to C while the server takes them in and drops them, and the program is
// killed. Started again and signed in from the login window, it shows them failed with the resend
// button, and a resend takes one to C.
class UnsentAfterCrashE2ETest : public RealAppFixture
{
protected:
    void shot(const QString& name) { m_x.saveScreenshot(screenshotPath(name)); }

    // Opens the first conversation of the list, C's; false when its page did not open.
    bool openFirstConversation(const QString& main)
    {
        m_server->command(QStringLiteral("clear-report"));
        const QImage before = region(main, kListArea);
        click(main, kRowX, kFirstRowY);
        return m_server->waitForReportEnding(QStringLiteral("publish "),
                                             QStringLiteral(" %1 1").arg(kJidC), 15000) &&
               waitForChange(main, kListArea, before);
    }
};

TEST_F(UnsentAfterCrashE2ETest, TextsLeftSendingByAKilledProgramShowFailedAndResend)
{
    QString main = launchAndSignIn(kPhoneA, kPassword, QStringLiteral("张伟"));
    ASSERT_FALSE(main.isEmpty());
    RawTerminal c(*m_server);
    ASSERT_FALSE(c.signIn(kPhoneC, kPassword, QStringLiteral("pc_linux")).isEmpty());
    const QImage emptyRow = region(main, kFirstRow);
    c.send(chatText(kJidA, QStringLiteral("e2e-c-1"), QStringLiteral("在吗？")));
    ASSERT_TRUE(waitForChange(main, kFirstRow, emptyRow)) << "C's conversation did not show";
    ASSERT_TRUE(openFirstConversation(main)) << "C's conversation did not open";

    ASSERT_EQ(m_server->command(QStringLiteral("hold-messages ") + kPhoneA + QStringLiteral(" on")),
              QStringLiteral("OK"));
    // The ten go out as fast as the input pane takes them: a send has 20 s for its copy, and
    // those whose wait ran out before the kill are failed already.
    click(main, kInputX, kInputY);
    const auto own = [&] { return readStore(ownToC(QStringLiteral("1"))).toInt(); };
    for (int i = 1; i <= kTexts; ++i) {
        // Typed over whatever the input holds: the input pane takes one send in 650 ms, and on a
        // slow machine it may clear the last text after the next one was typed.
        ASSERT_TRUE(waitUntil(
            [&] {
                key(QStringLiteral("ctrl+a"));
                type(QStringLiteral("unsent %1").arg(i));
                key(QStringLiteral("Return"));
                return waitUntil([&] { return own() >= i; }, 3000);
            },
            30000))
            << "text " << i << " was not sent";
    }
    // Each reached the server, which dropped it. A text whose store write came late may have
    // gone twice.
    EXPECT_TRUE(waitUntil(
        [&] { return m_server->reportLines(QStringLiteral("message-held")).size() == own(); },
        15000))
        << m_server->reportLines(QStringLiteral("message-held")).size() << " held of " << own();
    const int texts = own();
    ASSERT_GE(texts, kTexts);
    shot(QStringLiteral("unsent-1-sending.png"));
    m_app->kill();
    ASSERT_TRUE(m_app->waitForFinished(10000));
    ASSERT_FALSE(readStore(ownToC(QStringLiteral("_sndState = 0"))).isEmpty())
        << "every send had timed out before the kill";
    ASSERT_EQ(
        m_server->command(QStringLiteral("hold-messages ") + kPhoneA + QStringLiteral(" off")),
        QStringLiteral("OK"));

    // Started again and signed in from the login window: none of the ten can still be on its way.
    launch();
    main = signInThroughLoginWindow(kPhoneA, kPassword, QStringLiteral("张伟"));
    ASSERT_FALSE(main.isEmpty());
    EXPECT_TRUE(waitUntil(
        [&] {
            return readStore(ownToC(QStringLiteral("_sndState = 3"))) == QString::number(texts);
        },
        20000))
        << "sending: " << readStore(ownToC(QStringLiteral("_sndState = 0"))).toStdString()
        << ", -1: " << readStore(ownToC(QStringLiteral("_sndState = -1"))).toStdString();
    EXPECT_TRUE(readStore(ownToC(QStringLiteral("_sndState IN (0, -1)"))).isEmpty());

    // Each shows the resend button beside its bubble.
    ASSERT_TRUE(waitForPaint(main, kRowX, kFirstRowY, 15000)) << "no conversation shows";
    ASSERT_TRUE(openFirstConversation(main)) << "C's conversation did not open again";
    const QImage list = settled(main, kListArea);
    shot(QStringLiteral("unsent-2-failed.png"));
    const Marks marks = failedMarks(list);
    ASSERT_GE(marks.pixels, 150) << "no resend button shows";

    // The newest one's button, its menu's "重新发送": C gets it once and A's row turns sent.
    click(main, kListArea.x() + marks.lowest.x(), kListArea.y() + marks.lowest.y());
    const QImage noMenu = region(main, kListArea);
    key(QStringLiteral("Down"));
    key(QStringLiteral("Return"));
    EXPECT_TRUE(
        waitUntil([&] { return readStore(ownToC(QStringLiteral("_sndState = 1"))) == "1"; }, 20000))
        << "the resend did not get through";
    EXPECT_EQ(readStore(ownToC(QStringLiteral("_sndState = 3"))), QString::number(texts - 1));
    const QString delivered = m_server->command(QStringLiteral("delivered ") + kPhoneC);
    EXPECT_EQ(delivered.count(QStringLiteral("=")), 1) << delivered.toStdString();
    waitForChange(main, kListArea, noMenu, 5000);
    settled(main, kListArea);
    shot(QStringLiteral("unsent-3-resent.png"));
    EXPECT_EQ(m_app->state(), QProcess::Running);
}

} // namespace
