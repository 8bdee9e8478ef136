// ctest-label: e2e
// ctest-timeout: 300
#include "Base/Tools/Connection/RawTerminal.h"
#include "Platform/XMLElement.h"
#include "support/DevServer.h"
#include "support/RealAppFixture.h"
#include "support/TestSupport.h"
#include "support/XvfbDisplay.h"

#include <QtCore/QBuffer>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QUrl>
#include <QtCore/QtEndian>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

// Two accounts of the test server: the program signs in as A through its windows, while B is
// played by a RawTerminal inside the test. The server's commands take the phone numbers, and
// messages carry the addresses.
const QString kPhoneA = QStringLiteral("13900000001");
const QString kPhoneB = QStringLiteral("13900000002");
const QString kPassword = QStringLiteral("demo1234");
const QString kJidA = QStringLiteral("100001@q");
const QString kLunchGroup = QStringLiteral("g100@conference.q");
// Points of the 960 x 640 main window (its menu bar 23 high): the search bar's "+", the first
// conversation rows (65 high under the 65-high search bar), the page's incoming-file panel (280
// wide at the right, under the 65-high head) with its rows 100 high.
constexpr int kPlusX = 296;
// The middle of the search bar: 23 for the menu bar and 32 of the bar's 65.
constexpr int kPlusY = 55;
constexpr int kRowX = 70 + 125;
// A point 30 below the top of the row: row 0 gives 23 + 65 + 30 = 118 and row 1 gives 183. Rows
// count from the newest conversation, so a new message elsewhere changes which one a row number
// means.
constexpr int conversationRowY(int row)
{
    return 23 + 65 + 30 + 65 * row;
}
constexpr int kPanelY = 23 + 65;
// The buttons' height inside a panel row: row 0 gives 88 + 78 = 166, row 1 gives 266.
constexpr int panelButtonY(int row)
{
    return kPanelY + 100 * row + 78;
}
// The panel's 取消, from the window's right edge (the window widens by the panel).
constexpr int kPanelCancelFromRight = 44;

// Hexadecimal text in the same form as md5OfFile gives, so the two can be compared directly.
QString md5Of(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// Reads the file through the hash instead of loading it whole. A file that cannot be opened gives
// an empty string, which equals no digest, so a comparison fails instead of passing.
QString md5OfFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Md5);
    hash.addData(&file);
    return QString::fromLatin1(hash.result().toHex());
}

// Bytes that differ along the file, so a lost or doubled piece changes the digest.
QByteArray pattern(qint64 size, int seed)
{
    // Left unset because the loop below writes each byte. The same size and seed give the same
    // bytes again, and different seeds keep two files from sharing their content.
    QByteArray bytes(size, Qt::Uninitialized);
    // The state must not be zero: the shifts and exclusive-ors would then yield zero for ever. The
    // small seeds used here stay clear of that.
    quint32 x = 2463534242u + quint32(seed);
    for (qint64 i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = char(x & 0xFF);
    }
    return bytes;
}

// A short write counts as a failure, so a test does not go on with a truncated sample. The file is
// closed when the function returns.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The next element whose text holds `needle`; the others are passed over.
XMLElementPtr nextWith(RawTerminal& terminal, const QString& needle, int timeoutMs,
                       const QString& name = {})
{
    // One clock covers the whole search: each wait gets only what is left of timeoutMs, so a
    // stream of other elements cannot prolong it.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        const XMLElementPtr element = terminal.next(int(timeoutMs - clock.elapsed()));
        if (!element)
            return nullptr;
        // The search runs over the element's whole XML, attributes and children included. An empty
        // name accepts any kind of element.
        if ((name.isEmpty() || element->name() == name) &&
            element->compactXMLString().contains(needle))
            return element;
    }
    return nullptr;
}

// The next message naming `needle` whose sender starts with `from` (its own messages' copies
// back and the offers it made are passed over).
XMLElementPtr nextMessageFrom(RawTerminal& terminal, const QString& needle, const QString& from,
                              int timeoutMs)
{
    // The same single deadline as in nextWith, handed on as the time left; a message from another
    // sender uses up part of it.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        const XMLElementPtr message =
            nextWith(terminal, needle, int(timeoutMs - clock.elapsed()), QStringLiteral("message"));
        if (!message)
            return nullptr;
        // Only the beginning is compared, so a sender's address may go on after the given one.
        if (message->attribute(QStringLiteral("from")).startsWith(from))
            return message;
    }
    return nullptr;
}

// A picture in the JPEG-with-alpha-mask container: the JPEG, a grey PNG mask, the footer.
QByteArray containerPicture()
{
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(QColor(0, 180, 150));
    // The painter is a temporary that ends with this statement, so the painting is finished before
    // the picture is saved.
    QPainter(&picture).fillRect(10, 10, 30, 20, Qt::white);
    QByteArray jpeg;
    QBuffer jpegBuffer(&jpeg);
    jpegBuffer.open(QIODevice::WriteOnly);
    picture.save(&jpegBuffer, "JPEG", 75);
    QImage mask(64, 48, QImage::Format_Grayscale8);
    mask.fill(200);
    QByteArray png;
    QBuffer pngBuffer(&png);
    pngBuffer.open(QIODevice::WriteOnly);
    mask.save(&pngBuffer, "PNG");
    QByteArray footer(16, '\0');
    // The footer's sizes can be written only after both images are encoded. They let a reader find
    // the parts from the end of the file: the JPEG starts at 0 and the mask right after it. The
    // fields at 0, 4, 8, 10 and 12 fill all 16 bytes.
    qToLittleEndian<quint32>(quint32(jpeg.size()), footer.data());
    qToLittleEndian<quint32>(quint32(png.size()), footer.data() + 4);
    qToLittleEndian<quint16>(16, footer.data() + 8);
    qToLittleEndian<quint16>(1, footer.data() + 10);
    footer.replace(12, 4, QByteArray::fromHex("474E504A"));
    return jpeg + png + footer;
}

// The bytes behind an address of the local file server.
QByteArray fetch(const QString& address)
{
    // Turns the asynchronous request into a blocking call with a local event loop, which ends when
    // the reply finishes, with success or an error; there is no time limit of its own. An error
    // gives empty bytes, whose digest matches none of the samples.
    QNetworkAccessManager network;
    QNetworkReply* reply = network.get(QNetworkRequest(QUrl(address, QUrl::TolerantMode)));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray bytes =
        reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
    reply->deleteLater();
    return bytes;
}

// The file address inside a received file message.
QString fileUrlOf(const XMLElementPtr& message)
{
    // The body's text is itself an XML document and is parsed a second time to reach fileUrl. A
    // null message or a lacking step gives an empty string, so the caller's comparison fails
    // without a crash.
    const XMLElementPtr body = message ? message->elementForName(QStringLiteral("body")) : nullptr;
    const XMLElementPtr file = body ? XMLElement::parse(body->stringValue()) : nullptr;
    const XMLElementPtr url = file ? file->elementForName(QStringLiteral("fileUrl")) : nullptr;
    return url ? url->stringValue() : QString();
}

// Adds to the fixture two ways of following a file: blue spots on the screen, which tell where its
// buttons are, and the row's _fileStatus in the store, which tells what became of it. In these
// tests 0 is a file not downloaded, 2 one being downloaded, 6 a cancelled one and 8 a downloaded
// one. Clicks are followed by a wait on the state, as the screen alone does not prove the outcome.
class FileActionsE2ETest : public RealAppFixture
{
protected:
    // The centres of the spots of a colour inside a rectangle of the screen, top to bottom; a
    // spot is a run of such pixels within 12 points of one another.
    QList<QPoint> spotsOf(const QColor& colour, const QRect& area, int tolerance = 24) const
    {
        // The scan works on a picture of the whole display, so the area and the centres returned
        // are screen points, fit for clickScreen but not for click. The same picture file is
        // written anew at each scan.
        const QString shot = screenshotPath(QStringLiteral("file-actions-scan.png"));
        m_x.saveScreenshot(shot);
        const QImage screen(shot);
        QList<QRect> spots;
        // The area is cut to the picture, since a window may reach past the display's edge. The
        // bounds are inclusive because bottom() and right() of a QRect name its last row and
        // column.
        for (int y = std::max(0, area.top()); y <= std::min(screen.height() - 1, area.bottom());
             ++y) {
            for (int x = std::max(0, area.left()); x <= std::min(screen.width() - 1, area.right());
                 ++x) {
                const QColor c = screen.pixelColor(x, y);
                // Each channel is compared by itself: for a red of 40 and a tolerance of 24,
                // values from 16 to 64 pass.
                if (std::abs(c.red() - colour.red()) > tolerance ||
                    std::abs(c.green() - colour.green()) > tolerance ||
                    std::abs(c.blue() - colour.blue()) > tolerance)
                    continue;
                bool joined = false;
                for (QRect& spot : spots) {
                    // A pixel joins the first spot whose box, widened by 12 on each side, holds
                    // it. A box from x 100 to 107 takes a pixel at 119, while one at 120 starts a
                    // new spot. Spots are not merged afterwards, so buttons must lie further apart
                    // than this to be counted singly.
                    if (spot.adjusted(-12, -12, 12, 12).contains(x, y)) {
                        spot = spot.united(QRect(x, y, 1, 1));
                        joined = true;
                        break;
                    }
                }
                if (!joined)
                    spots.append(QRect(x, y, 1, 1));
            }
        }
        QList<QPoint> centres;
        for (const QRect& spot : spots) {
            // Measured by the box and not by the number of pixels: a 3 by 3 box is dropped as a
            // speck, a 3 by 4 one is kept.
            if (spot.width() * spot.height() >= 12)
                centres.append(spot.center());
        }
        // Only the height is compared, so an index means a row from the top; spots at the same
        // height come in no fixed order.
        std::sort(centres.begin(), centres.end(),
                  [](const QPoint& a, const QPoint& b) { return a.y() < b.y(); });
        return centres;
    }

    // In screen points. The main window widens and narrows with the file panel, so the frame has
    // to be asked for again after the panel opens or closes.
    QRect frameOf(const QString& window) const
    {
        int x = 0, y = 0, w = 0, h = 0;
        m_x.windowGeometry(window, &x, &y, &w, &h);
        return QRect(x, y, w, h);
    }

    // Takes a point of the screen, as spotsOf returns it. The move waits with --sync until the
    // pointer has arrived, otherwise the click could land at the old place.
    void clickScreen(const QPoint& at)
    {
        m_x.xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()),
                     QString::number(at.y())});
        m_x.xdotool({QStringLiteral("click"), QStringLiteral("1")});
    }

    // Finds the message by the file name inside its content, newest first, wherever it is shown.
    // It is empty until the offer is stored, which the tests use to wait for an arrival. The name
    // goes into the SQL as it stands, so it must hold no quote and no LIKE wildcard (% or _).
    QString storedState(const QString& fileName)
    {
        return readStore(QStringLiteral("SELECT _fileStatus FROM msg_center WHERE _content LIKE "
                                        "'%") +
                         fileName + QStringLiteral("%' ORDER BY _msgID DESC"));
    }
    // The state of the file's row in the message list; empty while it is in the panel.
    QString rowState(const QString& fileName)
    {
        // Unlike storedState this one stays empty until the file has left the panel, so a value
        // here proves both the move and the state.
        return readStore(QStringLiteral("SELECT _fileStatus FROM msg_center WHERE _content LIKE "
                                        "'%") +
                         fileName + QStringLiteral("%' AND _msgShowArea = 0"));
    }
};

// Goes through the menu, the name form and the member window as a user would, then compares the
// group the server holds with what was entered. The clicks are fixed points inside each window, so
// a change of layout shows up as a window that never opens.
TEST_F(FileActionsE2ETest, ACustomGroupIsCreatedFromTheSearchBarsPlusMenu)
{
    launch();
    ASSERT_TRUE(m_app->waitForStarted(kStartTimeoutMs));
    const QString main = signInThroughLoginWindow(kPhoneA, kPassword, QStringLiteral("张伟"));
    ASSERT_FALSE(main.isEmpty());
    TestSupport::pumpFor(1500);

    click(main, kPlusX, kPlusY);
    TestSupport::pumpFor(800);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("custom-group-1-menu.png")));
    // The menu's second row, 创建自建群: the menu hangs under the search bar at x 285.
    click(main, 285 + 50, 70 + 4 + 26 + 13);
    const QString form = waitForWindow(QStringLiteral("自建群名称"), 15000);
    ASSERT_FALSE(form.isEmpty()) << "the menu opened no custom-group form";
    TestSupport::pumpFor(500);
    // The click gives the name field the keyboard focus before the text is typed.
    click(form, 215, 61);
    type(QStringLiteral("Readers2026"));
    click(form, 240, 109); // 无需验证
    TestSupport::pumpFor(300);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("custom-group-2-form.png")));
    click(form, 190, 151);
    const QString window = waitForWindow(QStringLiteral("创建自建群"), 15000);
    ASSERT_FALSE(window.isEmpty()) << "the form opened no create-group window";
    // The form must be gone once the member window is there; only an expectation, since the group
    // can still be created.
    EXPECT_TRUE(windowNamedExactly(QStringLiteral("自建群名称")).isEmpty()) << "the form stayed";
    TestSupport::pumpFor(800);
    // The friends tab, then 李娜 and 王芳.
    click(window, 189, 82);
    TestSupport::pumpFor(500);
    click(window, 120, 100 + 17);
    click(window, 120, 100 + 35 + 17);
    TestSupport::pumpFor(500);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("custom-group-3-members.png")));
    // Cleared before the confirming click, so that the line awaited below can only come from this
    // group's creation.
    m_server->command(QStringLiteral("clear-report"));
    click(window, 376, 453);

    const QString pushed = m_server->waitForReport(QStringLiteral("group-push create "), 15000);
    ASSERT_FALSE(pushed.isEmpty()) << "the group was never created";
    // The last word of the report line is the group's address, which the next command needs.
    const QString group = pushed.section(QLatin1Char(' '), -1);
    const QStringList info{m_server->command(QStringLiteral("group-info ") + group)};
    // What the server keeps is checked against the form: audit=0 belongs to the 无需验证 choice and
    // the subject is the typed name.
    EXPECT_TRUE(info.first().contains(QStringLiteral("type=2"))) << info.first().toStdString();
    EXPECT_TRUE(info.first().contains(QStringLiteral("audit=0"))) << info.first().toStdString();
    EXPECT_TRUE(info.first().contains(QStringLiteral("subject=Readers2026")))
        << info.first().toStdString();
    // The two members ticked in the friends tab, looked up by the number in their addresses.
    EXPECT_TRUE(info.first().contains(QStringLiteral("100002")));
    EXPECT_TRUE(info.first().contains(QStringLiteral("100003")));
    ASSERT_TRUE(waitUntil(
        [&] { return windowNamedExactly(QStringLiteral("创建自建群")).isEmpty(); }, 15000))
        << "the create-group window stayed open";
    TestSupport::pumpFor(1500);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("custom-group-4-created.png")));
    EXPECT_EQ(m_app->state(), QProcess::Running);
}

// Covers both ends of a download started from a row in the message list: one file runs to the end
// and is compared byte for byte by digest, the other is stopped while it runs. Both are first
// moved out of the panel, because the rows are what is tested here.
TEST_F(FileActionsE2ETest, AReceivedOfflineFileIsDownloadedFromItsRowAndAnotherCancelledMidway)
{
    const QString folder = TestSupport::freshDir(QStringLiteral("offered"));
    const QByteArray small = pattern(300 * 1024, 1);
    // Much larger than the first file, so that at the lowered rate it is still running when the
    // cancel button is pressed.
    const QByteArray large = pattern(8 * 1024 * 1024, 2);
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/report-one.bin"), small));
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/report-two.bin"), large));

    const QString main = launchAndSignIn(kPhoneA, kPassword, QStringLiteral("张伟"));
    ASSERT_FALSE(main.isEmpty());
    RawTerminal b(*m_server);
    ASSERT_FALSE(b.signIn(kPhoneB, kPassword, QStringLiteral("pc_linux")).isEmpty());
    // The text creates B's conversation in A's list, which gives the click below a row to open
    // before the files are offered.
    b.send(chatText(kJidA, QStringLiteral("e2e-fa-1"), QStringLiteral("给你两个文件")));
    ASSERT_TRUE(waitUntil(
        [&] {
            return !readStore(QStringLiteral("SELECT _msgID FROM chat_conversation "
                                             "WHERE _userJID = '100002@q'"))
                        .isEmpty();
        },
        15000));
    TestSupport::pumpFor(1000);
    click(main, kRowX, conversationRowY(0));
    TestSupport::pumpFor(1500);

    for (const char* name : {"report-one.bin", "report-two.bin"}) {
        const QString sent =
            m_server->command(QStringLiteral("send-file %1 %2 %3/%4")
                                  .arg(kPhoneA, kPhoneB, folder, QLatin1String(name)));
        ASSERT_TRUE(sent.startsWith(QStringLiteral("OK"))) << sent.toStdString();
    }
    // The file sent last is awaited, and the pause after it leaves the panel time to show both
    // rows.
    ASSERT_TRUE(
        waitUntil([&] { return !storedState(QStringLiteral("report-two.bin")).isEmpty(); }, 15000));
    TestSupport::pumpFor(1500);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("file-row-1-panel.png")));

    // Both are put aside in the panel: they stay in the list, not downloaded.
    const int cancelX = frameOf(main).width() - kPanelCancelFromRight;
    click(main, cancelX, panelButtonY(0));
    TestSupport::pumpFor(800);
    // The same row again: with the first file gone, the second has moved up to row 0.
    click(main, cancelX, panelButtonY(0));
    ASSERT_TRUE(waitUntil(
        [&] {
            return rowState(QStringLiteral("report-one.bin")) == QLatin1String("0") &&
                   rowState(QStringLiteral("report-two.bin")) == QLatin1String("0");
        },
        10000))
        << "the panel's 取消 did not put the files into the list";
    TestSupport::pumpFor(1500);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("file-row-2-not-downloaded.png")));

    // The rows' download buttons (blue arrows; nothing else there is blue before a download),
    // top to bottom: report-one.bin first. Each row's cancel button is 25 points right of it.
    // Below the header row's blue 无更多历史消息.
    const QRect list = frameOf(main).adjusted(320, 88 + 25, 0, -160);
    const QList<QPoint> downloads = spotsOf(QColor(40, 110, 235), list);
    // Exactly two spots are needed, since the indexes below stand for the files; a third blue
    // thing in the area would shift them.
    ASSERT_EQ(downloads.size(), 2) << "the rows do not offer their downloads";
    clickScreen(downloads.at(0));
    ASSERT_TRUE(waitUntil(
        [&] { return storedState(QStringLiteral("report-one.bin")) == QLatin1String("8"); }, 20000))
        << storedState(QStringLiteral("report-one.bin")).toStdString();
    const QString local = readStore(QStringLiteral("SELECT _localFileName FROM msg_center WHERE "
                                                   "_content LIKE '%report-one.bin%'"));
    // The state says only that the program thinks it is done; the digest shows that the saved
    // bytes are those that were offered.
    EXPECT_EQ(md5OfFile(local), md5Of(small)) << local.toStdString();
    TestSupport::pumpFor(1000);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("file-row-3-downloaded.png")));

    // The second one slowly: cancelled while it runs.
    m_server->command(QStringLiteral("file-rate 300000"));
    // The point comes from the scan made before the first download. A new scan would also find the
    // blue links that a downloaded row shows.
    clickScreen(downloads.at(1));
    // The cancel must meet a running download, so state 2 is awaited before the pause and the
    // click.
    ASSERT_TRUE(waitUntil(
        [&] { return storedState(QStringLiteral("report-two.bin")) == QLatin1String("2"); },
        10000));
    TestSupport::pumpFor(2500);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("file-row-4-downloading.png")));
    clickScreen(downloads.at(1) + QPoint(25, 0));
    ASSERT_TRUE(waitUntil(
        [&] { return storedState(QStringLiteral("report-two.bin")) == QLatin1String("6"); }, 10000))
        << storedState(QStringLiteral("report-two.bin")).toStdString();
    TestSupport::pumpFor(2000);
    // Asked again after two seconds, so that a transfer still finishing in the background would be
    // noticed if it overwrote the state.
    EXPECT_EQ(storedState(QStringLiteral("report-two.bin")), QStringLiteral("6"))
        << "a cancelled download stays cancelled";
    m_x.saveScreenshot(screenshotPath(QStringLiteral("file-row-5-cancelled.png")));
    m_server->command(QStringLiteral("file-reset"));
    EXPECT_EQ(m_app->state(), QProcess::Running);
}

// Forwards each received file to a group and then to B, and reads both deliveries at B's terminal.
// Each must carry the address of the first upload and yield the original bytes, and the server's
// list of files must stay as it was. The rounds rely on the order of the conversations, which
// every message changes.
TEST_F(FileActionsE2ETest, ForwardedTextPictureAndLargeFileArriveIntactAtAPersonAndAGroup)
{
    const QString folder = TestSupport::freshDir(QStringLiteral("forwarded"));
    struct Sample
    {
        QString name;
        QByteArray bytes;
    };
    // Three kinds of content: text with characters outside ASCII, a picture with data behind its
    // JPEG part that re-encoding would lose, and 10 MiB of pattern bytes.
    const std::vector<Sample> samples = {
        {QStringLiteral("note.txt"), QByteArray("午饭改到十二点半。\nLunch moves to 12:30.\n")},
        {QStringLiteral("picture.jpg"), containerPicture()},
        {QStringLiteral("large.bin"), pattern(10 * 1024 * 1024, 3)},
    };
    for (const Sample& sample : samples)
        ASSERT_TRUE(writeFile(folder + QLatin1Char('/') + sample.name, sample.bytes));

    const QString main = launchAndSignIn(kPhoneA, kPassword, QStringLiteral("张伟"));
    ASSERT_FALSE(main.isEmpty());
    RawTerminal b(*m_server);
    ASSERT_FALSE(b.signIn(kPhoneB, kPassword, QStringLiteral("pc_linux")).isEmpty());
    b.send(chatText(kLunchGroup, QStringLiteral("e2e-fw-g"), QStringLiteral("今天吃什么"),
                    QStringLiteral("groupchat")));
    // B waits for its own group message to come back before writing to A. That makes the group the
    // older conversation and B's the newest, the order the rows and the picker are used in.
    ASSERT_TRUE(nextWith(b, QStringLiteral("e2e-fw-g"), 10000, QStringLiteral("message")));
    TestSupport::pumpFor(500);
    b.send(chatText(kJidA, QStringLiteral("e2e-fw-1"), QStringLiteral("三个文件")));
    QStringList addresses;
    for (const Sample& sample : samples) {
        const QString sent = m_server->command(
            QStringLiteral("send-file %1 %2 %3/%4").arg(kPhoneA, kPhoneB, folder, sample.name));
        ASSERT_TRUE(sent.startsWith(QStringLiteral("OK"))) << sent.toStdString();
        // Everything from the third word of the answer on is the address, so one that contains
        // spaces is kept whole.
        addresses << sent.section(QLatin1Char(' '), 2);
    }
    ASSERT_TRUE(
        waitUntil([&] { return !storedState(QStringLiteral("large.bin")).isEmpty(); }, 20000));
    TestSupport::pumpFor(1500);
    click(main, kRowX, conversationRowY(0));
    TestSupport::pumpFor(1500);

    // A takes the three files from the page's panel; each lands in the list as downloaded.
    const int saveX = frameOf(main).width() - 84;
    for (const Sample& sample : samples) {
        // Row 0 each time: a file that was taken leaves the panel and the next one moves up.
        click(main, saveX, panelButtonY(0));
        ASSERT_TRUE(waitUntil([&] { return rowState(sample.name) == QLatin1String("8"); }, 30000))
            << sample.name.toStdString() << " was not downloaded";
        TestSupport::pumpFor(800);
    }
    TestSupport::pumpFor(1000);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("forward-1-downloaded.png")));
    // The server's list before any forward; it is compared once more at the end.
    const QString filesBefore = m_server->command(QStringLiteral("files"));

    // The 转发 links of the received rows (left side), top to bottom.
    auto receivedForwardLinks = [&] {
        const QRect frame = frameOf(main);
        QList<QPoint> links;
        for (const QPoint& spot :
             spotsOf(QColor(40, 110, 235), frame.adjusted(320, 88 + 25, 0, -160))) {
            // Measured from the window's left edge. The range keeps the links of received rows and
            // leaves out other blue spots, such as those of the rows A sent itself.
            const int x = spot.x() - frame.x();
            if (x > 590 && x < 630)
                links << spot;
        }
        return links;
    };
    // Chooses the recipient by its row, 35 high from 86 down: row 1 is clicked at 86 + 35 + 17 =
    // 138. A failed ASSERT leaves only this lambda, not the test; the wait for the message then
    // fails in its turn.
    auto pickInPicker = [&](int row, const QString& shot) {
        const QString picker = waitForWindow(QStringLiteral("选择联系人"), 15000);
        ASSERT_FALSE(picker.isEmpty()) << "转发 opened no recipient picker";
        TestSupport::pumpFor(800);
        click(picker, 120, 86 + 35 * row + 17);
        TestSupport::pumpFor(400);
        m_x.saveScreenshot(screenshotPath(shot));
        click(picker, 270, 520 - 50 + 25);
        ASSERT_TRUE(waitUntil(
            [&] { return windowNamedExactly(QStringLiteral("选择联系人")).isEmpty(); }, 10000));
    };

    for (int k = 0; k < int(samples.size()); ++k) {
        const Sample& sample = samples[k];
        SCOPED_TRACE(sample.name.toStdString());
        const QString hash = md5Of(sample.bytes);

        // To the group: B's conversation is the newest, the group's the next.
        QList<QPoint> links = receivedForwardLinks();
        ASSERT_GE(links.size(), 3 - k) << "the received rows show no 转发";
        // Counted from the bottom, as each copy sent to B adds a row and may push the oldest ones
        // out of view. With k = 1 the wanted file is the second from the end of the received ones:
        // index 1 of three links, or index 0 when only two are left.
        clickScreen(links.at(links.size() - (int(samples.size()) - k)));
        pickInPicker(1, QStringLiteral("forward-%1-group-picker.png").arg(2 + 2 * k));
        // B belongs to the group, so its terminal receives the group's copy. The sender tells it
        // apart from the offer B made under the same file name.
        const XMLElementPtr inGroup = nextMessageFrom(b, sample.name, kLunchGroup, 20000);
        ASSERT_TRUE(inGroup) << "the group never got the file";
        EXPECT_EQ(inGroup->attribute(QStringLiteral("type")), QStringLiteral("groupchat"));
        EXPECT_TRUE(inGroup->attribute(QStringLiteral("from")).startsWith(kLunchGroup));
        // The same address means that the stored upload was passed on; the digest below then shows
        // that it still yields the original bytes.
        EXPECT_EQ(fileUrlOf(inGroup), addresses.at(k)) << "the file went up again";
        EXPECT_EQ(md5Of(fetch(fileUrlOf(inGroup))), hash);
        TestSupport::pumpFor(1500);

        // Back to B's conversation (now the second row), and to B himself: the group is the
        // newest conversation now.
        click(main, kRowX, conversationRowY(1));
        TestSupport::pumpFor(1500);
        // Scanned again because the conversation was reopened and its rows may have moved.
        links = receivedForwardLinks();
        ASSERT_GE(links.size(), 3 - k);
        clickScreen(links.at(links.size() - (int(samples.size()) - k)));
        pickInPicker(1, QStringLiteral("forward-%1-person-picker.png").arg(3 + 2 * k));
        const XMLElementPtr toB = nextMessageFrom(b, sample.name, kJidA, 20000);
        ASSERT_TRUE(toB) << "B never got the file";
        EXPECT_EQ(toB->attribute(QStringLiteral("type")), QStringLiteral("chat"));
        EXPECT_TRUE(toB->attribute(QStringLiteral("from")).startsWith(kJidA));
        EXPECT_EQ(fileUrlOf(toB), addresses.at(k));
        EXPECT_EQ(md5Of(fetch(fileUrlOf(toB))), hash);
        // B's conversation is now the newest again and the group's the second, which is what the
        // next round's row 1 in the picker relies on.
        TestSupport::pumpFor(1500);
    }
    m_x.saveScreenshot(screenshotPath(QStringLiteral("forward-8-done.png")));
    EXPECT_EQ(m_server->command(QStringLiteral("files")), filesBefore)
        << "a forwarded file was uploaded again";
    EXPECT_EQ(m_app->state(), QProcess::Running);
}

// A desktop whose opener finds nothing for the file: the opener's own answer brings the alert.
TEST_F(FileActionsE2ETest, AReceivedFileNothingOpensGivesTheAlertNamingIt)
{
    // The machine's own opener on the fixture's bare desktop: no handler for any type and no
    // browser to fall back to.
    m_machineOpener = true;
    // Checked before the program is launched: without the opener there would be no answer of its
    // own to test.
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty())
        GTEST_SKIP() << "xdg-open is not installed (tools/install-deps.sh test)";
    const QString folder = TestSupport::freshDir(QStringLiteral("unopenable"));
    // A name outside ASCII, so it also has to survive the offer, the store and the local path.
    const QString name = QStringLiteral("季度数据.bin");
    ASSERT_TRUE(writeFile(folder + u'/' + name, pattern(40 * 1024, 3)));

    const QString main = launchAndSignIn(kPhoneA, kPassword, QStringLiteral("张伟"));
    ASSERT_FALSE(main.isEmpty());
    RawTerminal b(*m_server);
    ASSERT_FALSE(b.signIn(kPhoneB, kPassword, QStringLiteral("pc_linux")).isEmpty());
    b.send(chatText(kJidA, QStringLiteral("e2e-fa-open"), QStringLiteral("这个文件你打开看看")));
    ASSERT_TRUE(waitUntil(
        [&] {
            return !readStore(QStringLiteral("SELECT _msgID FROM chat_conversation "
                                             "WHERE _userJID = '100002@q'"))
                        .isEmpty();
        },
        15000));
    const QRect head(320, 23, 300, 60);
    // The page's head before the click; a change in it shows that the conversation opened, without
    // a fixed pause.
    const QImage empty = region(main, head);
    click(main, kRowX, conversationRowY(0));
    ASSERT_TRUE(waitForChange(main, head, empty)) << "the conversation did not open";
    // The width without the panel. Only when the frame exceeds it is the panel there, and its 取消
    // is measured from the widened right edge.
    const int narrow = frameOf(main).width();
    const QString sent = m_server->command(
        QStringLiteral("send-file %1 %2 %3/%4").arg(kPhoneA, kPhoneB, folder, name));
    ASSERT_TRUE(sent.startsWith(QStringLiteral("OK"))) << sent.toStdString();
    ASSERT_TRUE(waitUntil([&] { return !storedState(name).isEmpty(); }, 15000));
    // The window widens by the incoming-file panel.
    ASSERT_TRUE(waitUntil([&] { return frameOf(main).width() > narrow; }, 10000));
    const int cancelX = frameOf(main).width() - kPanelCancelFromRight;
    // The window may be wider before the panel is drawn, so the click waits until something is
    // painted at the button.
    ASSERT_TRUE(waitForPaint(main, cancelX, panelButtonY(0), 10000));
    click(main, cancelX, panelButtonY(0));
    ASSERT_TRUE(waitUntil([&] { return rowState(name) == QLatin1String("0"); }, 10000))
        << "the panel's 取消 did not put the file into the list";

    const QRect list = frameOf(main).adjusted(320, 88 + 25, 0, -160);
    QList<QPoint> downloads;
    ASSERT_TRUE(waitUntil(
        [&] {
            // Each try scans anew and keeps its result, so after the wait the list holds the one
            // button found last.
            downloads = spotsOf(QColor(40, 110, 235), list);
            return downloads.size() == 1;
        },
        10000))
        << "the row does not offer its download";
    clickScreen(downloads.at(0));
    ASSERT_TRUE(waitUntil([&] { return storedState(name) == QLatin1String("8"); }, 20000))
        << storedState(name).toStdString();
    const QString local =
        readStore(QStringLiteral("SELECT _localFileName FROM msg_center WHERE _content LIKE '%") +
                  name + QStringLiteral("%'"));
    // The file must exist, otherwise a failure to open it would say nothing about the desktop's
    // opener.
    ASSERT_TRUE(QFileInfo::exists(local)) << local.toStdString();

    // The row's 打开 sits under its download button, left of 打开文件夹 and 转发.
    const QPoint openButton = downloads.at(0) + QPoint(-97, 12);
    // Taken before the click, so that the alert can be recognised as a window that was not there,
    // whatever its title.
    const QStringList before = m_x.windowsNamed(QString());
    // region() counts from the window's corner while the button is a screen point, hence the
    // subtraction. The box is 30 by 16 with the button at its middle.
    const QRect openArea(openButton - frameOf(main).topLeft() - QPoint(15, 8), QSize(30, 16));
    ASSERT_TRUE(waitUntil([&] { return inkIn(region(main, openArea)) > 20; }, 10000))
        << "the row shows no 打开";
    clickScreen(openButton);
    QString alert;
    EXPECT_TRUE(waitUntil(
        [&] {
            for (const QString& id : m_x.windowsNamed(QString())) {
                // A new window counts only once it has painted something near its corner; one
                // still blank is looked at again in the next try.
                if (id != main && !before.contains(id) && waitForPaint(id, 10, 10, 100))
                    alert = id;
            }
            return !alert.isEmpty();
        },
        15000))
        << "the opener found nothing and the user was told nothing";
    // Ties the alert to the failed opening, since a new window alone could have another cause.
    EXPECT_TRUE(readLog().contains(QStringLiteral("the desktop could not open a file address")));
    m_x.saveScreenshot(screenshotPath(QStringLiteral("file-open-1-nothing-opens-it.png")));
    EXPECT_EQ(m_app->state(), QProcess::Running);
}

} // namespace
