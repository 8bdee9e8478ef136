// ctest-label: ui
#include "Message/serviceCenter/View/ServiceCellView.h"
#include "Base/Model/NBRichTextMsg.h"
#include "Base/Tools/AppBundle.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Views/AppButton.h"
#include "Base/Views/AppImageView.h"
#include "Base/Views/AppLabel.h"
#include "Base/Views/ImageDownloader.h"
#include "Base/Views/ViewEvents.h"
#include "Platform/HttpClient.h"
#include "Platform/OperationQueue.h"
#include "support/HttpTestServer.h"
#include "support/TestSupport.h"
#include "support/UrlOpenRecorder.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QPointer>
#include <QtGui/QDesktopServices>
#include <QtNetwork/QTcpSocket>

#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

// Serves both as the picture sent and as the one expected, so the two cannot drift apart in size
// or colour.
QImage picture(QColor colour)
{
    QImage image(16, 12, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Red pictures under "/red…", blue ones elsewhere; paths under "/hold/" are answered only on
// release().
class PictureServer : public HttpTestServer
{
public:
    PictureServer() : HttpTestServer(QStringLiteral("127.0.0.71")) {}

    // The list is copied and emptied before sending, so a request held during the loop goes onto a
    // fresh list instead of changing the one being walked. An entry whose socket has been deleted
    // meanwhile is null and is skipped.
    void release()
    {
        const auto waiting = held;
        held.clear();
        for (const auto& [socket, path] : waiting) {
            if (socket)
                send(socket, path);
        }
    }

    // Does not own the sockets. The path is kept with each one because send() derives the colour
    // from it.
    QList<std::pair<QPointer<QTcpSocket>, QByteArray>> held;

protected:
    // The start of the path decides when the answer goes out, and "/red" anywhere in it decides
    // the colour. So "/hold/red1.png" waits and is red, while "/blue1.png" is answered at once in
    // blue.
    void answer(QTcpSocket* socket, const Request& request) override
    {
        if (request.path.startsWith("/hold/"))
            held.append({QPointer<QTcpSocket>(socket), request.path});
        else
            send(socket, request.path);
    }

private:
    static void send(QTcpSocket* socket, const QByteArray& path)
    {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        // PNG is lossless, so shows() can compare whole images instead of allowing for small
        // colour differences.
        picture(path.contains("/red") ? Qt::red : Qt::blue).save(&buffer, "PNG");
        reply(socket, 200, "image/png", bytes);
    }
};

// One visible row whose content picture is fetched from a local server. Tests hand it items
// through setRichTextMsg() and then read its labels, its image or the links it opens.
class ServiceCellViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // No image cache: every picture comes from the server.
        AppCenter::sharedInstance().setAccountSavePath(QString());
        // Fetching through the fixture's own downloader lets a test wait until runningDownloads()
        // is back at 0.
        row.contentimageView()->setDownloader(&downloader);
        row.show();
    }

    // Without an argument the item has no picture address. Each call gives a new id and a date one
    // minute later, so two items are never the same message.
    static std::shared_ptr<NBRichTextMsg> item(const QString& picture = QString())
    {
        auto m = std::static_pointer_cast<NBRichTextMsg>(
            AppMessage::appMsgWithType(AppMessage::RichText));
        m->msgId = 9000 + (++s_counter);
        m->msgDate = QDateTime::fromSecsSinceEpoch(1700000000 + s_counter * 60);
        m->titleStr = QStringLiteral("服务通知");
        m->detailStr = QStringLiteral("您的申请已受理。");
        m->imageUrlStr = picture;
        return m;
    }

    // QImage equality also compares the pixel format, and a decoded PNG need not be RGB32, hence
    // the conversion. A null image stays null and matches no colour.
    bool shows(QColor colour) const
    {
        return row.contentimageView()->image().convertToFormat(QImage::Format_RGB32) ==
               picture(colour);
    }

    // Declaration order matters: the downloader is built on the queue, and destruction runs
    // backwards, so the row goes first and the server last.
    PictureServer server;
    OperationQueue queue{4, QStringLiteral("test.service-images")};
    ImageDownloader downloader{HttpClient::create(), queue, 4};
    ServiceCellView row;
    static inline int s_counter = 0;
};

TEST_F(ServiceCellViewTest, TheTimeShowsOnlyWhenTheItemAsksForItAndTheRowIsWhite)
{
    // Only the value 1 shows the time; 2 does not. The second 1 checks that the label comes back
    // on a row that has just hidden it. A hidden label must be empty as well, so no earlier time
    // lingers in it.
    const struct
    {
        int showMsgDate;
        bool shown;
    } cases[] = {{0, false}, {1, true}, {2, false}, {1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.showMsgDate);
        auto message = item();
        message->showMsgDate = c.showMsgDate;
        row.setRichTextMsg(message);
        EXPECT_EQ(row.richTextMsg(), message);
        EXPECT_EQ(row.timeLabel()->isVisible(), c.shown);
        EXPECT_EQ(row.timeLabel()->text(),
                  c.shown ? AppCenter::sharedInstance().timeIntervalChat(message->msgDate)
                          : QString());
        if (c.shown) {
            EXPECT_FALSE(row.timeLabel()->text().isEmpty());
        }
        EXPECT_EQ(row.titleLabel()->text(), message->titleStr);
        EXPECT_EQ(row.detailLabel()->text(), message->detailStr);
    }
    const QImage shot = row.grab().toImage();
    EXPECT_EQ(shot.pixelColor(2, shot.height() - 2), QColor(Qt::white));
    EXPECT_EQ(row.bubbleImageView()->image().size(), QSize(580, 250)) << "the stretched bubble";
    const QString folder = QStringLiteral(TESSEL_BINARY_DIR) + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    EXPECT_TRUE(shot.save(folder + QStringLiteral("/service-row.png")));

    // Absent texts show as empty labels.
    auto bare = item();
    bare->titleStr.clear();
    bare->detailStr.clear();
    row.setRichTextMsg(bare);
    EXPECT_TRUE(row.titleLabel()->text().isEmpty());
    EXPECT_TRUE(row.detailLabel()->text().isEmpty());
}

// Each case asks for a red picture that the server holds back, changes what the row shows, then
// releases the red one. It may land only if the row still has the same tag and item.
TEST_F(ServiceCellViewTest, APictureLandsOnlyOnTheRowAndItemItWasAskedFor)
{
    enum class Then { Nothing, OtherRow, SameRowOtherPicture, SameRowNoPicture };
    const struct
    {
        const char* name;
        Then then;
        bool redLands;
    } cases[] = {
        {"the row keeps its item", Then::Nothing, true},
        {"the row is reused for another row", Then::OtherRow, false},
        {"the row shows another item with a picture", Then::SameRowOtherPicture, false},
        {"the row shows another item without one", Then::SameRowNoPicture, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++n;
        row.setTag(3);
        // The case number gives every case its own address, so no picture of an earlier case can
        // stand in for this one.
        const QString late = server.base() + QStringLiteral("/hold/red%1.png").arg(n);
        row.setRichTextMsg(item(late));
        // No placeholder of its own: the default picture until the item's comes.
        EXPECT_EQ(row.contentimageView()->image(),
                  AppBundle::imageNamed(QStringLiteral("默认头像")));
        // The request must have reached the server before the row changes, or the case would not
        // test a late answer. The count is 1 each time because release() empties the list.
        ASSERT_TRUE(waitUntil([&] { return server.held.size() == 1; }));
        // Taken after the red request has arrived, so any increase in the case without a picture
        // would be a new fetch.
        const qsizetype requests = server.received.size();
        switch (c.then) {
        case Then::Nothing:
            break;
        case Then::OtherRow:
            row.setTag(4);
            row.setRichTextMsg(item(server.base() + QStringLiteral("/blue%1.png").arg(n)));
            break;
        case Then::SameRowOtherPicture:
            // The tag stays 3 here, so only the change of item can keep the red picture out.
            row.setRichTextMsg(item(server.base() + QStringLiteral("/blue%1.png").arg(n)));
            break;
        case Then::SameRowNoPicture:
            row.setRichTextMsg(item());
            TestSupport::pumpFor(50);
            EXPECT_EQ(server.received.size(), requests); // nothing fetched
            EXPECT_TRUE(row.contentimageView()->image().isNull());
            break;
        }
        if (c.then == Then::OtherRow || c.then == Then::SameRowOtherPicture) {
            // Blue has to be in place before red is released. If blue could come last, it would
            // cover a red picture that had wrongly landed.
            ASSERT_TRUE(waitUntil([&] { return shows(Qt::blue); }));
        }
        server.release();
        if (c.redLands) {
            EXPECT_TRUE(waitUntil([&] { return shows(Qt::red); }));
            continue;
        }
        // Something that must not happen cannot be waited for. The test waits for the downloads to
        // end, then runs the event loop 100 ms longer so that a delivery still queued would show.
        ASSERT_TRUE(waitUntil([&] { return downloader.runningDownloads() == 0; }));
        TestSupport::pumpFor(100);
        EXPECT_FALSE(shows(Qt::red));
        EXPECT_EQ(row.contentimageView()->image().isNull(), c.then == Then::SameRowNoPicture);
    }
}

TEST_F(ServiceCellViewTest, TheLinkOpensOnlyWebAndMailAddressesAndOnlyOnAClick)
{
    // Besides refused schemes, the table has an address with no scheme at all and an http one
    // whose scheme is allowed but whose host is empty.
    const struct
    {
        const char* link;
        const char* opened; // empty: nothing reaches the desktop
    } cases[] = {
        {"https://service.example.com/a?id=1", "https://service.example.com/a?id=1"},
        {"http://service.example.com/b", "http://service.example.com/b"},
        {"mailto:help@example.com", "mailto:help@example.com"},
        {"file:///etc/passwd", ""},
        {"smb://server/share", ""},
        {"javascript:alert(1)", ""},
        {"tessel://open?x", ""},
        {"ftp://files.example.com/a", ""},
        {"service.example.com/no-scheme", ""},
        {"http:///no-host", ""},
        {"", ""},
    };
    // The schemes the row must refuse are listed too, so that a link opened by mistake would turn
    // up in `opened`.
    UrlOpenRecorder desktop{{QStringLiteral("http"), QStringLiteral("https"),
                             QStringLiteral("mailto"), QStringLiteral("file"),
                             QStringLiteral("ftp"), QStringLiteral("smb"),
                             QStringLiteral("javascript"), QStringLiteral("tessel")}};
    ViewEvents::click(row.linkButton()); // no item yet
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        // One recorder serves all cases; clearing it makes a size of 1 mean exactly this click.
        desktop.opened.clear();
        auto message = item();
        message->urlStr = QString::fromUtf8(c.link);
        row.setRichTextMsg(message);
        EXPECT_TRUE(desktop.opened.isEmpty()); // showing opens nothing
        ViewEvents::click(row.linkButton());
        if (QString::fromUtf8(c.opened).isEmpty()) {
            EXPECT_TRUE(desktop.opened.isEmpty());
        } else {
            // Stops the test here on an empty list, on which first() must not be called.
            ASSERT_EQ(desktop.opened.size(), 1);
            EXPECT_EQ(desktop.opened.first(), QUrl(QString::fromUtf8(c.opened)));
        }
    }
}

} // namespace
