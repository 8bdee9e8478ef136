// ctest-label: e2e
// ctest-timeout: 300
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/RawTerminal.h"
#include "Platform/XMLElement.h"
#include "support/DevServer.h"
#include "support/RealAppFixture.h"
#include "support/TestSupport.h"
#include "support/XvfbDisplay.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>

using TestSupport::waitUntil;

namespace {

const QString kPhoneA = QStringLiteral("13900000001");
const QString kPhoneB = QStringLiteral("13900000002");
const QString kPassword = QStringLiteral("demo1234");
const QString kJidA = QStringLiteral("100001@q");
const QString kJidB = QStringLiteral("100002@q");
// The demo seed's group that A owns and B belongs to.
const QString kGroup = QStringLiteral("g100@conference.q");
// Points of the main window (960 x 640, its menu bar 23 high): the first conversation row right
// of the 70-wide side bar, and the input pane at the page's bottom.
constexpr int kRowX = 70 + 125;
constexpr int kFirstRowY = 23 + 65 + 30;
constexpr int kInputX = 640;
constexpr int kInputY = 640 - 50;
// The message list's part of the page.
const QRect kListArea(330, 80, 620, 300);
// The input pane (150 high): its text view under a bar of buttons, the emoticon button first.
const QRect kInputArea(330, 530, 620, 105);
const QRect kEmotionButton(320 + 5, 640 - 150 + 6, 30, 25);
// The emoticon picker opens centred above its button, its frame's arrow 2 away, the border and
// the arrow's 8 below the picker: 10 columns and 6 rows of 32.
const QRect kPickerArea(kEmotionButton.center().x() - (10 * 32 + 2) / 2,
                        kEmotionButton.top() - 3 - 8 - 1 - (6 * 32 + 2), 10 * 32 + 2, 6 * 32 + 2);

// A chat text as a client sends it: one text section.
// The next message the terminal receives that `matches`; the others are passed over.
XMLElementPtr nextMessageWhere(RawTerminal& terminal,
                               const std::function<bool(const XMLElementPtr&)>& matches,
                               int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        const XMLElementPtr element = terminal.next(int(timeoutMs - clock.elapsed()));
        if (!element)
            return nullptr;
        if (element->name() == QLatin1String("message") && matches(element))
            return element;
    }
    return nullptr;
}

// The next chat message the terminal receives whose text holds `needle`.
XMLElementPtr nextChatWith(RawTerminal& terminal, const QString& needle, int timeoutMs)
{
    return nextMessageWhere(
        terminal, [&](const XMLElementPtr& m) { return m->compactXMLString().contains(needle); },
        timeoutMs);
}

// The sections of a received mixed message: (type, text) in order; empty for any other body.
QList<std::pair<QString, QString>> sectionsOf(const XMLElementPtr& message)
{
    QList<std::pair<QString, QString>> found;
    const XMLElementPtr body = message ? message->elementForName(QStringLiteral("body")) : nullptr;
    const XMLElementPtr sections = body ? XMLElement::parse(body->stringValue()) : nullptr;
    if (!sections || sections->name() != QLatin1String("sections"))
        return found;
    for (const XMLElementPtr& s : sections->children())
        found.append({s->attribute(QStringLiteral("type")), s->stringValue()});
    return found;
}

QString describe(const XMLElementPtr& message)
{
    return message ? message->compactXMLString() : QStringLiteral("(none)");
}

// The whole body of a GET from the local file server; empty on failure.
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

// The real program under a private X server signs in as A; B is a bare terminal of the same
// local server that writes first and answers.
class ConversationPageTest : public RealAppFixture
{
protected:
    // Waits until that part of the window shows at least `count` coloured pixels: an emoticon
    // or a picture, never the grey caret blinking there.
    bool waitForColour(const QString& window, const QRect& area, int count = 40) const
    {
        return waitUntil(
            [&] {
                const QImage now = region(window, area);
                int coloured = 0;
                for (int y = 0; y < now.height(); ++y) {
                    for (int x = 0; x < now.width(); ++x)
                        coloured += QColor(now.pixel(x, y)).hsvSaturation() > 100;
                }
                return coloured >= count;
            },
            20000);
    }

    QString signInA()
    {
        return signInThroughLoginWindow(kPhoneA, kPassword, QStringLiteral("张伟"));
    }

    void TearDown() override
    {
        for (auto& peer : m_peers) {
            if (peer->state() != QProcess::NotRunning) {
                peer->kill();
                peer->waitForFinished(3000);
            }
        }
        RealAppFixture::TearDown();
    }

    // A second program on the display (a clipboard owner, a drag source) once it says READY.
    QProcess* startPeer(const QStringList& arguments)
    {
        auto peer = std::make_unique<QProcess>();
        peer->setProcessEnvironment(
            desktopEnvironment(m_x.environment(QProcessEnvironment::systemEnvironment())));
        peer->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        peer->start(QStringLiteral(TESSEL_E2E_PEER_PATH), arguments);
        QProcess* started = peer.get();
        m_peers.push_back(std::move(peer));
        if (!waitForLine(started, QStringLiteral("READY"), 20000))
            return nullptr;
        return started;
    }

    static bool waitForLine(QProcess* process, const QString& prefix, int timeoutMs)
    {
        return waitUntil(
                   [&] {
                       while (process->canReadLine()) {
                           if (QString::fromUtf8(process->readLine()).startsWith(prefix))
                               return true;
                       }
                       return process->state() == QProcess::NotRunning;
                   },
                   timeoutMs) &&
               process->state() != QProcess::NotRunning;
    }

    // The send state A's store keeps for the message with that stanza id: 0 sending, 1 sent, 3
    // failed; -2 while there is no such row.
    int sendState(const QString& stanzaId) const
    {
        const QString value = readStore(
            QStringLiteral("SELECT _sndState FROM msg_center WHERE _msgUuid = '%1'").arg(stanzaId));
        return value.isEmpty() ? -2 : value.toInt();
    }

    // B's first message puts the conversation at the top of A's list; A opens it.
    void openFirstConversation(const QString& main, const QImage& emptyRow)
    {
        const QRect rowArea(70, 88, 250, 60);
        EXPECT_TRUE(waitForChange(main, rowArea, emptyRow));
        const QImage noPage = region(main, kListArea);
        click(main, kRowX, kFirstRowY);
        EXPECT_TRUE(waitForChange(main, kListArea, noPage));
    }

    // The message B gets that `matches`, once A's store has it as sent.
    XMLElementPtr receivedAsSent(RawTerminal& b,
                                 const std::function<bool(const XMLElementPtr&)>& matches,
                                 int timeoutMs = 60000)
    {
        const XMLElementPtr got = nextMessageWhere(b, matches, timeoutMs);
        if (got) {
            EXPECT_TRUE(waitUntil(
                [&] { return sendState(got->attribute(QStringLiteral("id"))) == 1; }, 20000))
                << "A's store never took the message as sent: " << describe(got).toStdString();
        }
        return got;
    }

    std::vector<std::unique_ptr<QProcess>> m_peers;
};

TEST_F(ConversationPageTest, OpenSendAndReceiveAnAnswer)
{
    launch();
    ASSERT_TRUE(m_app->waitForStarted(kStartTimeoutMs));
    const QString main = signInA();
    ASSERT_FALSE(main.isEmpty());
    m_server->waitForReport(QStringLiteral("presence"), 5000);

    const QImage emptyRow = region(main, QRect(70, 88, 250, 60));
    RawTerminal b(*m_server);
    ASSERT_FALSE(b.signIn(kPhoneB, kPassword, QStringLiteral("pc_linux")).isEmpty());
    b.send(chatText(kJidA, QStringLiteral("e2e-b-1"), QStringLiteral("在吗？")));

    // B's message puts the conversation at the top of A's list; A opens it.
    const QRect rowArea(70, 88, 250, 60);
    EXPECT_TRUE(waitForChange(main, rowArea, emptyRow));
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-page-1-list.png")));
    const QImage noPage = region(main, kListArea);
    click(main, kRowX, kFirstRowY);
    EXPECT_TRUE(waitForChange(main, kListArea, noPage));
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-page-2-opened.png")));
    // Opening asks for the peer's presence and tells the server the conversation is open.
    EXPECT_TRUE(m_server->waitForReport(QStringLiteral("presence-probe"), 5000)
                    .contains(QStringLiteral("100002@q")));
    EXPECT_FALSE(m_server->waitForReport(QStringLiteral(" 100002@q 1"), 5000).isEmpty());

    // Into the input pane, a text, Return.
    click(main, kInputX, kInputY);
    type(QStringLiteral("hello from A"));
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-page-3-typed.png")));
    key(QStringLiteral("Return"));
    const XMLElementPtr got = nextChatWith(b, QStringLiteral("hello from A"), 30000);
    ASSERT_TRUE(got) << "B never received A's text";
    EXPECT_TRUE(got->attribute(QStringLiteral("from")).startsWith(kJidA))
        << got->compactXMLString().toStdString();
    // Sent: A's store has it so, and the spinner beside the bubble stops.
    EXPECT_TRUE(
        waitUntil([&] { return sendState(got->attribute(QStringLiteral("id"))) == 1; }, 20000));
    QImage last = region(main, kListArea);
    EXPECT_TRUE(waitUntil([&] {
        const QImage now = region(main, kListArea);
        const bool still = now == last;
        last = now;
        return still;
    }));
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-page-4-sent.png")));

    // B answers; A's open page shows it.
    const QImage beforeAnswer = region(main, kListArea);
    b.send(chatText(kJidA, QStringLiteral("e2e-b-2"), QStringLiteral("收到，谢谢")));
    EXPECT_TRUE(waitForChange(main, kListArea, beforeAnswer));
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-page-5-answer.png")));
    EXPECT_EQ(m_app->state(), QProcess::Running);
}

TEST_F(ConversationPageTest, EmoticonPastedPictureAndDroppedFileReachThePeer)
{
    launch();
    ASSERT_TRUE(m_app->waitForStarted(kStartTimeoutMs));
    const QString main = signInA();
    ASSERT_FALSE(main.isEmpty());
    m_server->waitForReport(QStringLiteral("presence"), 5000);
    const QImage emptyRow = region(main, QRect(70, 88, 250, 60));
    RawTerminal b(*m_server);
    ASSERT_FALSE(b.signIn(kPhoneB, kPassword, QStringLiteral("pc_linux")).isEmpty());
    b.send(chatText(kJidA, QStringLiteral("e2e-b-1"), QStringLiteral("在吗？")));
    openFirstConversation(main, emptyRow);

    // The picker from its button; its first emoticon, a text behind it, Return.
    const QImage noPicker = region(main, kPickerArea);
    click(main, kEmotionButton.center().x(), kEmotionButton.center().y());
    ASSERT_TRUE(waitForChange(main, kPickerArea, noPicker)) << "the emoticon picker never showed";
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-page-6-emoticon-picker.png")));
    click(main, kPickerArea.left() + 1 + 16, kPickerArea.top() + 1 + 16);
    ASSERT_TRUE(waitForColour(main, kInputArea)) << "no emoticon in the input";
    type(QStringLiteral(" smile from A"));
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-page-7-emoticon-typed.png")));
    key(QStringLiteral("Return"));
    const XMLElementPtr smile = receivedAsSent(b, [](const XMLElementPtr& m) {
        return m->compactXMLString().contains(QStringLiteral("smile from A"));
    });
    ASSERT_TRUE(smile) << "B never received the emoticon message";
    // The emoticon goes as its word, a text section of its own before the typed text.
    const QList<std::pair<QString, QString>> smileSections = sectionsOf(smile);
    ASSERT_EQ(smileSections.size(), 2) << describe(smile).toStdString();
    EXPECT_EQ(smileSections.at(0), std::make_pair(QStringLiteral("0"), QStringLiteral("[微笑]")));
    EXPECT_EQ(smileSections.at(1),
              std::make_pair(QStringLiteral("0"), QStringLiteral(" smile from A")));
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-page-8-emoticon-sent.png")));

    // A picture on the display's clipboard from another program, pasted with Ctrl+V.
    QImage picture(240, 160, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb((x * 7 + y * 13) % 256, (x * y) % 256, (x ^ y) % 256));
    }
    {
        QPainter painter(&picture);
        painter.fillRect(20, 20, 80, 60, Qt::red);
    }
    const QString picturePath = m_home + QStringLiteral("/clipboard.png");
    ASSERT_TRUE(picture.save(picturePath));
    ASSERT_TRUE(startPeer({QStringLiteral("clipboard"), picturePath, QStringLiteral("image/png")}))
        << "no clipboard owner";
    click(main, kInputX, kInputY);
    key(QStringLiteral("ctrl+v"));
    ASSERT_TRUE(waitForColour(main, kInputArea, 2000)) << "the paste put nothing in";
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-page-9-picture-pasted.png")));
    // A slow upload keeps the message sending long enough to be seen so.
    ASSERT_TRUE(m_server->command(QStringLiteral("file-rate 8000")).startsWith(u"OK"));
    // The pane ignores a second send within 650 ms of the last one; on a quick machine the
    // paste comes sooner than that after the emoticon's send.
    TestSupport::pumpFor(700);
    key(QStringLiteral("Return"));
    QString pictureId;
    EXPECT_TRUE(waitUntil(
        [&] {
            pictureId = readStore(QStringLiteral("SELECT _msgUuid FROM msg_center WHERE "
                                                 "_sndState = 0 AND _imgList != ''"));
            return !pictureId.isEmpty();
        },
        20000))
        << "the picture message was never stored as sending";
    // Its bubble in the list, most often with the upload still under way.
    EXPECT_TRUE(waitForColour(main, kListArea, 2000));
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-page-10-picture-sending.png")));
    const XMLElementPtr pictureMessage = nextMessageWhere(
        b,
        [](const XMLElementPtr& m) {
            for (const auto& [type, text] : sectionsOf(m)) {
                if (type == QLatin1String("1"))
                    return true;
            }
            return false;
        },
        60000);
    ASSERT_TRUE(pictureMessage) << "B never received the picture";
    m_server->command(QStringLiteral("file-rate 0"));
    EXPECT_EQ(pictureMessage->attribute(QStringLiteral("id")), pictureId);
    EXPECT_TRUE(waitUntil([&] { return sendState(pictureId) == 1; }, 20000));
    // Its address names the picture on the file server, whole.
    const QList<std::pair<QString, QString>> pictureSections = sectionsOf(pictureMessage);
    ASSERT_EQ(pictureSections.size(), 1) << describe(pictureMessage).toStdString();
    const QString address = pictureSections.at(0).second;
    const QString fileServer =
        QStringLiteral("http://%1:%2/").arg(m_server->address()).arg(m_server->filePort());
    ASSERT_TRUE(address.startsWith(fileServer)) << address.toStdString();
    const QImage served = QImage::fromData(download(AppCenter::getOriginURL(address)));
    EXPECT_EQ(served.size(), picture.size()) << address.toStdString();
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-page-11-picture-sent.png")));

    // A small file dragged from another program's window onto the input pane.
    const QString filePath = m_home + QStringLiteral("/notes-e2e.txt");
    {
        QFile file(filePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("dropped from outside\n");
    }
    QProcess* source = startPeer(
        {QStringLiteral("drag"), filePath, QStringLiteral("1170"), QStringLiteral("710")});
    ASSERT_TRUE(source) << "no drag source";
    ASSERT_TRUE(waitUntil(
        [&] { return !windowNamedExactly(QStringLiteral("tessel-e2e-drag")).isEmpty(); }, 20000));
    int wx = 0, wy = 0, w = 0, h = 0;
    ASSERT_TRUE(m_x.windowGeometry(main, &wx, &wy, &w, &h));
    auto moveTo = [&](int x, int y) {
        m_x.xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(x),
                     QString::number(y)});
        TestSupport::pumpFor(50);
    };
    moveTo(1220, 750);
    m_x.xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
    const QPoint target(wx + kInputX, wy + kInputY);
    for (int step = 1; step <= 10; ++step)
        moveTo(1220 + (target.x() - 1220) * step / 10, 750 + (target.y() - 750) * step / 10);
    // The drop target answers each position; a few more let the last answer come back.
    for (int i = 0; i < 5; ++i)
        moveTo(target.x() + (i % 2), target.y());
    m_x.xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});

    EXPECT_TRUE(waitForLine(source, QStringLiteral("DROPPED 1"), 20000))
        << "the drop was not taken as a copy";
    QElapsedTimer sinceDrop;
    sinceDrop.start();
    // B's desktop is not on line: the answer to the presence probe says so at once, and the file
    // is uploaded without waiting out the client's five seconds.
    EXPECT_FALSE(m_server->waitForReport(QStringLiteral("name=notes-e2e.txt ok"), 20000).isEmpty());
    EXPECT_LT(sinceDrop.elapsed(), 4000) << "the upload waited for the presence time-out";
    const XMLElementPtr fileMessage = receivedAsSent(b, [](const XMLElementPtr& m) {
        return m->compactXMLString().contains(QStringLiteral("notes-e2e.txt"));
    });
    ASSERT_TRUE(fileMessage) << "B never received the dropped file";
    EXPECT_TRUE(
        m_server->command(QStringLiteral("files")).contains(QStringLiteral("name=notes-e2e.txt")));
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-page-12-file-sent.png")));

    // B answers; A's open page shows it.
    const QImage beforeAnswer = region(main, kListArea);
    b.send(chatText(kJidA, QStringLiteral("e2e-b-2"), QStringLiteral("都收到了")));
    EXPECT_TRUE(waitForChange(main, kListArea, beforeAnswer));
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-page-13-answer.png")));
    // A picture's row is built again when its address is stored, when the server's copy comes
    // back and as later messages arrive: the sender shows the file it pasted and fetches
    // neither the thumbnail nor the full size (the one full-size download is the test's).
    const QStringList gets = m_server->reportLines(QStringLiteral("http GET /download?"));
    const auto fetches = [&](const QString& fileName) {
        const QString id = QStringLiteral("&fileId=") + fileName.chopped(4) + u'&';
        return gets.filter(id).size();
    };
    EXPECT_EQ(fetches(AppCenter::getThumbnailNameFromURL(address)), 0)
        << gets.join(u'\n').toStdString();
    EXPECT_EQ(fetches(AppCenter::getOriginNameFromURL(address)), 1)
        << gets.join(u'\n').toStdString();
    EXPECT_EQ(m_app->state(), QProcess::Running);
}

TEST_F(ConversationPageTest, MentionInAGroupReachesTheMentionedMember)
{
    launch();
    ASSERT_TRUE(m_app->waitForStarted(kStartTimeoutMs));
    const QString main = signInA();
    ASSERT_FALSE(main.isEmpty());
    m_server->waitForReport(QStringLiteral("presence"), 5000);
    const QImage emptyRow = region(main, QRect(70, 88, 250, 60));
    RawTerminal b(*m_server);
    ASSERT_FALSE(b.signIn(kPhoneB, kPassword, QStringLiteral("pc_linux")).isEmpty());
    b.send(chatText(kGroup, QStringLiteral("e2e-b-g1"), QStringLiteral("中午吃什么？"),
                    QStringLiteral("groupchat")));
    openFirstConversation(main, emptyRow);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-page-14-group-opened.png")));

    // "@" opens the member list; the filter keeps B, Return takes B.
    click(main, kInputX, kInputY);
    const QRect around(320, 300, 640, 340);
    const QImage noList = region(main, around);
    type(QStringLiteral("@"));
    ASSERT_TRUE(waitForChange(main, around, noList)) << "no member list";
    type(QStringLiteral("li"));
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-page-15-mention-list.png")));
    key(QStringLiteral("Return"));
    type(QStringLiteral("lunch at noon?"));
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-page-16-mention-typed.png")));
    key(QStringLiteral("Return"));
    const XMLElementPtr mention = receivedAsSent(b, [](const XMLElementPtr& m) {
        return m->attribute(QStringLiteral("type")) == QLatin1String("groupchat") &&
               m->compactXMLString().contains(QStringLiteral("lunch at noon?"));
    });
    ASSERT_TRUE(mention) << "B never received the mention";
    const QList<std::pair<QString, QString>> sections = sectionsOf(mention);
    EXPECT_TRUE(sections.contains(std::make_pair(QStringLiteral("2"), kJidB)))
        << describe(mention).toStdString();
    EXPECT_FALSE(sections.contains(std::make_pair(QStringLiteral("0"), QStringLiteral("@li"))))
        << "the filter text stayed: " << describe(mention).toStdString();
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-page-17-mention-sent.png")));

    const QImage beforeAnswer = region(main, kListArea);
    b.send(chatText(kGroup, QStringLiteral("e2e-b-g2"), QStringLiteral("好的，十二点"),
                    QStringLiteral("groupchat")));
    EXPECT_TRUE(waitForChange(main, kListArea, beforeAnswer));
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-page-18-group-answer.png")));
    EXPECT_EQ(m_app->state(), QProcess::Running);
}

} // namespace
