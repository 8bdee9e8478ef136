// ctest-label: e2e
// ctest-timeout: 300
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/RawTerminal.h"
#include "Platform/XMLElement.h"
#include "Snip/SnipUtil.h"
#include "support/DevServer.h"
#include "support/RealAppFixture.h"
#include "support/TestSupport.h"
#include "support/XvfbDisplay.h"

#include <QtCore/QElapsedTimer>
#include <QtGui/QImage>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

const QString kPhoneA = QStringLiteral("13900000001");
const QString kPhoneB = QStringLiteral("13900000002");
const QString kPassword = QStringLiteral("demo1234");
const QString kJidA = QStringLiteral("100001@q");
// Points of the main window (960 x 640, its menu bar 23 high): the first conversation row, the
// input pane's text, and its screenshot button, second in the pane's bar of buttons.
constexpr int kRowX = 70 + 125;
constexpr int kFirstRowY = 23 + 65 + 30;
constexpr int kInputX = 640;
constexpr int kInputY = 640 - 50;
const QRect kCaptureButton(320 + 40, 640 - 150 + 6, 30, 25);
// The capture's overlay window.
const QString kOverlayName = QStringLiteral("Tessel截图");

// The address of the first picture section of a received message; empty for none.
QString pictureOf(const XMLElementPtr& message)
{
    const XMLElementPtr body = message ? message->elementForName(QStringLiteral("body")) : nullptr;
    const XMLElementPtr sections = body ? XMLElement::parse(body->stringValue()) : nullptr;
    if (!sections || sections->name() != QLatin1String("sections"))
        return QString();
    for (const XMLElementPtr& s : sections->children()) {
        if (s->attribute(QStringLiteral("type")) == QLatin1String("1"))
            return s->stringValue();
    }
    return QString();
}

QByteArray download(const QString& address)
{
    QNetworkAccessManager network;
    QNetworkReply* reply = network.get(QNetworkRequest(QUrl(address, QUrl::TolerantMode)));
    waitUntil([&] { return reply->isFinished(); }, 30000);
    const QByteArray body =
        reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
    delete reply;
    return body;
}

// The real program signs in as A, opens B's conversation, captures a part of the screen with the
// input pane's button and sends it; B, a bare terminal of the same local server, receives it.
class SnipSendE2ETest : public RealAppFixture
{
protected:
    void moveTo(QPoint p)
    {
        m_x.xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(p.x()),
                     QString::number(p.y())});
        TestSupport::pumpFor(30);
    }
    void clickAt(QPoint p)
    {
        moveTo(p);
        m_x.xdotool({QStringLiteral("click"), QStringLiteral("1")});
    }
    bool overlayShown() const { return !m_x.windowsNamed(kOverlayName).isEmpty(); }
};

TEST_F(SnipSendE2ETest, ACapturedRegionReachesThePeerAtItsSize)
{
    const QString main = launchAndSignIn(kPhoneA, kPassword, QStringLiteral("张伟"));
    ASSERT_FALSE(main.isEmpty());
    RawTerminal b(*m_server);
    ASSERT_FALSE(b.signIn(kPhoneB, kPassword, QStringLiteral("pc_linux")).isEmpty());
    b.send(chatText(kJidA, QStringLiteral("e2e-snip-1"), QStringLiteral("截个图给我")));
    ASSERT_TRUE(waitUntil(
        [&] {
            return readStore(QStringLiteral("SELECT _unReadNum FROM chat_conversation "
                                            "WHERE _userJID = '100002@q'")) == QLatin1String("1");
        },
        15000));
    int wx = 0, wy = 0, w = 0, h = 0;
    ASSERT_TRUE(m_x.windowGeometry(main, &wx, &wy, &w, &h));
    // The row can be drawn a while after the message is stored.
    ASSERT_TRUE(clickUntilReported(main, kRowX, kFirstRowY, QStringLiteral(" 100002@q 1")))
        << "the conversation did not open";
    TestSupport::pumpFor(500);

    click(main, kCaptureButton.center().x(), kCaptureButton.center().y());
    ASSERT_TRUE(waitUntil([&] { return overlayShown(); }, 10000)) << "no capture overlay";
    TestSupport::pumpFor(300);
    // A part of the main window, dragged from its bottom-right to its top-left.
    const QPoint from(wx + 260, wy + 180), to(wx + 60, wy + 60);
    moveTo(from);
    m_x.xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
    for (int step = 1; step <= 4; ++step)
        moveTo(from + (to - from) * step / 4);
    m_x.xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    TestSupport::pumpFor(300);
    const QRectF selection(to, QSizeF(201, 121));
    m_x.saveScreenshot(screenshotPath(QStringLiteral("snip-send-1-selected.png")));
    // The tick, right of the toolbar under the selection.
    const QRectF bar = SnipUtil::toolbarFrame(selection, QSizeF(1280, 800));
    clickAt(QPoint(int(bar.x()) + 150 + 14, int(bar.y()) + 13));
    ASSERT_TRUE(waitUntil([&] { return !overlayShown(); }, 10000)) << "the tick did not confirm";
    TestSupport::pumpFor(500);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("snip-send-2-in-pane.png")));

    click(main, kInputX + 200, kInputY + 20);
    key(QStringLiteral("Return"));
    XMLElementPtr got;
    QElapsedTimer clock;
    clock.start();
    while (!got && clock.elapsed() < 60000) {
        const XMLElementPtr next = b.next(int(60000 - clock.elapsed()));
        if (!next)
            break;
        if (next->name() == QLatin1String("message") && !pictureOf(next).isEmpty())
            got = next;
    }
    ASSERT_TRUE(got) << "B never received the picture";
    const QImage served = QImage::fromData(download(AppCenter::getOriginURL(pictureOf(got))));
    EXPECT_EQ(served.size(), QSize(201, 121)) << pictureOf(got).toStdString();
    m_x.saveScreenshot(screenshotPath(QStringLiteral("snip-send-3-sent.png")));
    EXPECT_EQ(m_app->state(), QProcess::Running);
}

} // namespace
