// ctest-label: e2e
// ctest-timeout: 240
#include "support/DevServer.h"
#include "support/RealAppFixture.h"
#include "support/TestSupport.h"
#include "support/XvfbDisplay.h"

#include <QtCore/QBuffer>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>
#include <QtGui/QImage>
#include <QtNetwork/QHttpMultiPart>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

const QString PhoneA = QStringLiteral("13900000001");
const QString JidA = QStringLiteral("100001@q");
const QString JidB = QStringLiteral("100002@q");
const QString Password = QStringLiteral("demo1234");
// The open conversation's message list, and a point inside the first received picture.
const QRect kListArea(320, 23 + 65, 640, 400);
constexpr int kPictureX = 400, kPictureY = 200;

// B writes to A: a text with an emoticon, a picture and a file, through the local server; A's
// program moves the conversation to the top with its badge, opens it on a click and shows the
// three messages; the badge clears.
class MessageListE2ETest : public RealAppFixture
{
protected:
    // Signs A in through the login window; the main window's id.
    QString signIn() { return launchAndSignIn(PhoneA, Password, QStringLiteral("张伟")); }

    // Stores a file on the local file server as B would; its download address. `query` adds to
    // the upload's query (a chat picture: "&needIcon=true").
    QString upload(const QString& name, const QByteArray& data, const QString& query = QString())
    {
        QNetworkAccessManager network;
        auto* multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"file\"; filename=\"%1\"").arg(name));
        part.setBody(data);
        multipart->append(part);
        QNetworkRequest request(QUrl(QStringLiteral("http://%1:%2/upload?fileName=%3")
                                         .arg(m_server->address())
                                         .arg(m_server->filePort())
                                         .arg(name) +
                                     query));
        QNetworkReply* reply = network.post(request, multipart);
        multipart->setParent(reply);
        waitUntil([&] { return reply->isFinished(); }, 10000);
        const QString url = QJsonDocument::fromJson(reply->readAll())
                                .object()
                                .value(QStringLiteral("url"))
                                .toString();
        reply->deleteLater();
        return url;
    }

    // The picture's bytes in a file format Qt writes ("PNG", "JPG").
    static QByteArray encoded(const QImage& picture, const char* format)
    {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, format);
        return bytes;
    }
    // B's picture message, from an address of the file server.
    void deliverPictureFromB(int sequence, const QString& pictureUrl)
    {
        deliverFromB(sequence, QStringLiteral("type=\"1\" hasAt=\"false\""),
                     QStringLiteral("<sections><s type=\"1\">%1</s></sections>")
                         .arg(pictureUrl.toHtmlEscaped()));
    }
    // B's conversation stored with `unread` messages unread, within 15 s.
    bool conversationStoredWith(const QString& unread)
    {
        return waitUntil(
            [&] {
                return readStore(QStringLiteral("SELECT _unReadNum FROM chat_conversation "
                                                "WHERE _userJID = '100002@q'")) == unread;
            },
            15000);
    }

    // A message of B's as the server routes it to A's stream, with its sequence: the body's
    // children go as its escaped text, as a client writes them. The "status" field is A's unread
    // count of the conversation after this message, as the server counts it: in a conversation
    // that starts here, the sequence itself.
    void deliverFromB(int sequence, const QString& bodyAttributes, const QString& children)
    {
        const QString date = QDateTime::currentDateTime().addSecs(sequence).toString(
            QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        const QString stanza =
            QStringLiteral("<message type=\"chat\" id=\"e2e-b-%1\" from=\"%2/mac\" to=\"%3\">"
                           "<body %4>%5</body>"
                           "<x xmlns=\"jabber:x:data\" type=\"result\"><field var=\"sequence\">"
                           "<value>%1</value></field><field var=\"date\"><value>%6</value>"
                           "</field><field var=\"status\"><value>%1</value></field></x></message>")
                .arg(sequence)
                .arg(JidB, JidA)
                .arg(bodyAttributes, children.toHtmlEscaped(), date);
        EXPECT_TRUE(m_server->command(QStringLiteral("send ") + PhoneA + QLatin1Char(' ') + stanza)
                        .startsWith(QStringLiteral("OK")));
    }
};

TEST_F(MessageListE2ETest, ReceivedConversationRisesWithItsBadgeAndOpensWithItsMessages)
{
    const QString main = signIn();
    ASSERT_FALSE(main.isEmpty());

    QImage picture(120, 80, QImage::Format_RGB32);
    picture.fill(QColor(40, 110, 235));
    const QString pictureUrl = upload(QStringLiteral("blue.png"), encoded(picture, "PNG"));
    const QString fileUrl = upload(QStringLiteral("notes.txt"), QByteArray("meeting notes\n"));
    ASSERT_FALSE(pictureUrl.isEmpty());
    ASSERT_FALSE(fileUrl.isEmpty());

    deliverFromB(1, QStringLiteral("type=\"1\" hasAt=\"false\""),
                 QStringLiteral("<sections><s type=\"0\">下午开会[微笑]</s></sections>"));
    deliverPictureFromB(2, pictureUrl);
    deliverFromB(3, QStringLiteral("type=\"3\""),
                 QStringLiteral("<file fileName=\"notes.txt\" fileSize=\"14\"><fileUrl>%1</fileUrl>"
                                "<validity></validity></file>")
                     .arg(fileUrl.toHtmlEscaped()));

    // The conversation is stored with the last of the three and a badge of three unread.
    ASSERT_TRUE(waitUntil(
        [&] {
            return readStore(QStringLiteral("SELECT _msgID FROM chat_conversation "
                                            "WHERE _userJID = '100002@q' AND "
                                            "_unReadNum > 0")) == QLatin1String("3");
        },
        15000))
        << "no conversation with unread messages was stored";
    EXPECT_EQ(readStore(QStringLiteral("SELECT _unReadNum FROM chat_conversation "
                                       "WHERE _userJID = '100002@q'")),
              QStringLiteral("3"));
    EXPECT_EQ(readStore(QStringLiteral("SELECT COUNT(*) FROM msg_center WHERE "
                                       "_fromUser LIKE '100002@q%'")),
              QStringLiteral("3"));
    // The text and the picture belong to the message list; the offered file waits for the
    // page's incoming-file panel until it is taken.
    EXPECT_EQ(readStore(QStringLiteral("SELECT COUNT(*) FROM msg_center WHERE "
                                       "_fromUser LIKE '100002@q%' AND _msgShowArea = 0")),
              QStringLiteral("2"));
    EXPECT_EQ(readStore(QStringLiteral("SELECT _msgShowArea FROM msg_center WHERE "
                                       "_contentType = 3")),
              QStringLiteral("1"));
    TestSupport::pumpFor(1500);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("msglist-1-conversations.png")));

    // The first row of the conversation list pane.
    ASSERT_TRUE(openConversationAt(main, 125, 100, JidB)) << "the conversation did not open";
    ASSERT_TRUE(conversationStoredWith(QStringLiteral("0")))
        << "the badge did not clear on opening";
    TestSupport::pumpFor(2000);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("msglist-2-open-conversation.png")));
    EXPECT_EQ(m_app->state(), QProcess::Running);
}

TEST_F(MessageListE2ETest, ReceivedPictureIsFetchedOnceInEachSize)
{
    const QString main = signIn();
    ASSERT_FALSE(main.isEmpty());

    // Noise, so that each size takes a while to come down at the rate set below.
    QImage picture(200, 140, QImage::Format_RGB32);
    quint32 x = 2463534242u;
    for (int row = 0; row < picture.height(); ++row) {
        for (int column = 0; column < picture.width(); ++column) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            picture.setPixel(column, row, x & 0xFFFFFF);
        }
    }
    const QByteArray png = encoded(picture, "PNG");
    const QString pictureUrl =
        upload(QStringLiteral("noise.png"), png, QStringLiteral("&needIcon=true"));
    const QUrlQuery query{QUrl(pictureUrl)};
    const QString thumbId = query.queryItemValue(QStringLiteral("fileId"));
    const QString originId = query.queryItemValue(QStringLiteral("srcFileId"));
    ASSERT_FALSE(thumbId.isEmpty()) << pictureUrl.toStdString();
    ASSERT_FALSE(originId.isEmpty()) << pictureUrl.toStdString();
    const auto requests = [&](const QString& id) {
        return m_server->reportLines(QStringLiteral("http GET /download?"))
            .filter(QStringLiteral("fileId=") + id + u'&')
            .size();
    };
    const auto served = [&](const QString& id) {
        return m_server->reportLines(QStringLiteral("http-download ") + id + u' ')
            .filter(QStringLiteral(" done"))
            .size();
    };
    ASSERT_TRUE(
        m_server->command(QStringLiteral("file-rate %1").arg(png.size() / 3)).startsWith(u"OK"));

    deliverPictureFromB(1, pictureUrl);
    ASSERT_TRUE(conversationStoredWith(QStringLiteral("1")))
        << "the picture's conversation was not stored";
    ASSERT_TRUE(openConversationAt(main, 125, 100, JidB))
        << "the picture's conversation did not open";
    // The thumbnail is in and the full size on its way: the row is built again as the next
    // message arrives.
    ASSERT_TRUE(waitUntil([&] { return requests(originId) > 0; }, 30000))
        << m_server->reportLines(QStringLiteral("http")).join(u'\n').toStdString();
    deliverFromB(2, QStringLiteral("type=\"1\" hasAt=\"false\""),
                 QStringLiteral("<sections><s type=\"0\">看到了吗</s></sections>"));
    ASSERT_TRUE(waitUntil(
        [&] {
            return served(originId) > 0 && served(thumbId) == requests(thumbId) &&
                   readStore(QStringLiteral("SELECT COUNT(*) FROM msg_center WHERE "
                                            "_fromUser LIKE '100002@q%'")) == QLatin1String("2");
        },
        30000));
    m_server->command(QStringLiteral("file-rate 0"));
    m_x.saveScreenshot(screenshotPath(QStringLiteral("msglist-3-picture-fetched.png")));
    const QString log = m_server->reportLines(QStringLiteral("http GET /download?")).join(u'\n');
    EXPECT_EQ(requests(thumbId), 1) << log.toStdString();
    EXPECT_EQ(requests(originId), 1) << log.toStdString();
    EXPECT_EQ(m_app->state(), QProcess::Running);
}

// The chat-picture address carries the picture's width and height, so that the bubble has the
// picture's proportions rather than a square.
TEST_F(MessageListE2ETest, AReceivedPictureIsDrawnAtItsOwnProportions)
{
    const QString main = signIn();
    ASSERT_FALSE(main.isEmpty());
    const QColor colour(200, 40, 160);
    QImage picture(240, 120, QImage::Format_RGB32);
    picture.fill(colour);
    const QString pictureUrl = upload(QStringLiteral("wide.jpg"), encoded(picture, "JPG"),
                                      QStringLiteral("&needIcon=true"));
    ASSERT_TRUE(pictureUrl.contains(QStringLiteral("&srcPicSize=240x120")))
        << pictureUrl.toStdString();
    deliverPictureFromB(1, pictureUrl);
    ASSERT_TRUE(conversationStoredWith(QStringLiteral("1")))
        << "the picture's conversation was not stored";
    ASSERT_TRUE(openConversationAt(main, 125, 100, JidB))
        << "the picture's conversation did not open";

    int wx = 0, wy = 0, w = 0, h = 0;
    ASSERT_TRUE(m_x.windowGeometry(main, &wx, &wy, &w, &h));
    // The extent of the picture's colour in the window.
    const auto drawn = [&](const QImage& image) {
        QRect box;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c(image.pixel(x, y));
                if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                        std::abs(c.blue() - colour.blue()) <
                    40)
                    box |= QRect(x, y, 1, 1);
            }
        }
        return box;
    };
    ASSERT_TRUE(
        waitUntil([&] { return drawn(region(main, QRect(0, 0, w, h))).width() > 20; }, 30000))
        << "the picture was never drawn";
    const QRect box = drawn(settled(main, QRect(0, 0, w, h)));
    m_x.saveScreenshot(screenshotPath(QStringLiteral("msglist-4-picture-proportions.png")));
    // 240 x 120 fits the list's 160 points as 160 x 80.
    EXPECT_NEAR(box.width(), 160, 3) << box.width() << "x" << box.height();
    EXPECT_NEAR(box.height(), 80, 3) << box.width() << "x" << box.height();
    EXPECT_EQ(m_app->state(), QProcess::Running);
}

// The fixture's desktop has no program for pictures: a click on a received picture says so
// instead of doing nothing.
TEST_F(MessageListE2ETest, APictureTheDesktopCannotOpenSaysSo)
{
    const QString main = signIn();
    ASSERT_FALSE(main.isEmpty());
    QImage picture(160, 120, QImage::Format_RGB32);
    picture.fill(qRgb(200, 40, 40));
    const QString pictureUrl = upload(QStringLiteral("red.jpg"), encoded(picture, "JPG"),
                                      QStringLiteral("&needIcon=true"));
    const QString originId =
        QUrlQuery(QUrl(pictureUrl)).queryItemValue(QStringLiteral("srcFileId"));
    ASSERT_FALSE(originId.isEmpty()) << pictureUrl.toStdString();
    deliverPictureFromB(1, pictureUrl);
    ASSERT_TRUE(conversationStoredWith(QStringLiteral("1")));
    // On a loaded machine the row may be drawn a while after it was stored: clicked again until
    // opening it fetches the picture.
    ASSERT_TRUE(
        clickUntilReported(main, 125, 100, QStringLiteral("http-download ") + originId + u' '))
        << "opening the conversation fetched no picture";
    ASSERT_TRUE(waitUntil(
        [&] {
            return !m_server->reportLines(QStringLiteral("http-download ") + originId + u' ')
                        .filter(QStringLiteral(" done"))
                        .isEmpty();
        },
        30000))
        << "the picture was never fetched whole";
    settled(main, kListArea);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("msglist-4-picture-shown.png")));
    const QStringList before = m_x.windowsNamed(QString());
    click(main, kPictureX, kPictureY);
    QString alert;
    EXPECT_TRUE(waitUntil(
        [&] {
            for (const QString& id : m_x.windowsNamed(QString())) {
                if (!before.contains(id))
                    alert = id;
            }
            return !alert.isEmpty();
        },
        10000))
        << "a click on the picture showed nothing";
    TestSupport::pumpFor(500);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("msglist-5-picture-not-opened.png")));
    EXPECT_TRUE(readLog().contains(QStringLiteral("the desktop could not open a file address")));
    EXPECT_EQ(m_app->state(), QProcess::Running);
}

} // namespace
