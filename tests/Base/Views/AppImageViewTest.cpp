// ctest-label: ui
#include "Base/Views/AppImageView.h"
#include "Base/Category/NSPasteboard+Extension.h"
#include "Base/Tools/AppBundle.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Views/ImageDownloader.h"
#include "Platform/HttpClient.h"
#include "Platform/OperationQueue.h"
#include "Platform/Paths.h"
#include "Platform/UserDefaults.h"
#include "Platform/Widgets/SavePanel.h"
#include "support/AlphaPicture.h"
#include "support/TestSupport.h"

#include "ViewEvents.h"
#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QScopeGuard>
#include <QtGui/QClipboard>
#include <QtGui/QImageReader>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QMenu>

#include <gtest/gtest.h>
#include <sys/stat.h>

using TestSupport::waitUntil;

namespace {

// Drives AppImageView and its ImageDownloader against a small HTTP server on the loopback
// interface and checks what the view shows, what lands in the account's cache folder and how many
// requests reached the server. Server and views share one thread, so nothing is answered until a
// test runs the event loop through waitUntil or pumpFor. Requests under "/hold/" stay open until a
// test releases them, which lets it fix the order in which downloads finish. The account path
// lives in the AppCenter singleton, so the fixture points it at a fresh folder and puts the old
// one back afterwards.
QImage picture(QColor color)
{
    QImage image(12, 12, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// PNG is lossless, so a picture that went through the server and the cache can be compared pixel
// for pixel with the one picture() made.
QByteArray png(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Pictures by path on a loopback address of this test's own. Paths under "/hold/" are answered
// only once release() was called.
class PictureServer
{
public:
    // Port 0 lets the system pick a free port, so url() gives a usable address only after listen()
    // has succeeded here.
    PictureServer()
    {
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            // Takes every connection that is waiting, as several may have queued up by the time
            // the signal is handled.
            while (QTcpSocket* socket = server.nextPendingConnection())
                serve(socket);
        });
        EXPECT_TRUE(server.listen(QHostAddress(QStringLiteral("127.0.0.57")), 0));
    }

    // The path is substituted last, so percent signs inside it are not taken for placeholders.
    QString url(const QString& path) const
    {
        return QStringLiteral("http://127.0.0.57:%1%2").arg(server.serverPort()).arg(path);
    }

    // Lets the held requests go. The flag is set first and stays set, so later "/hold/" requests
    // are answered at once until a test sets `released` back to false.
    void release()
    {
        released = true;
        const auto waiting = held;
        held.clear();
        for (const auto& [socket, path] : waiting) {
            // The pointer is null when the client hung up while its request was held, since
            // serve() has the socket deleted on disconnect.
            if (socket)
                answer(socket, path);
        }
    }

    // Response body by request path. A path without an entry is answered with 404.
    QHash<QByteArray, QByteArray> bodies;
    // Requests received by path, counting held ones and those answered with 404.
    QHash<QByteArray, int> hits;
    // Requests waiting for release(), in order of arrival. Tests poll its size to know that a
    // download has really reached the server.
    QList<std::pair<QPointer<QTcpSocket>, QByteArray>> held;
    bool released = false;

private:
    void serve(QTcpSocket* socket)
    {
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            // A request may arrive in several pieces, so they are gathered per socket until the
            // blank line that ends the headers is there.
            buffers[socket].append(socket->readAll());
            QByteArray& buffer = buffers[socket];
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            // The second word of the request line is the path: "GET /red.png HTTP/1.1" gives
            // "/red.png".
            const QByteArray path = buffer.left(end).split(' ').value(1);
            // Only the handled request is removed, so the next one on a connection that is kept
            // open starts with a clean buffer.
            buffer.remove(0, end + 4);
            // Counted before the decision to hold, so a test can check the number of requests
            // while the answers are still outstanding.
            ++hits[path];
            if (path.startsWith("/hold/") && !released)
                held.append({QPointer<QTcpSocket>(socket), path});
            else
                answer(socket, path);
        });
    }

    // The connection stays open after the answer, so Content-Length is what tells the client where
    // the body ends. The type is image/png whatever the body holds, which means that "/page.png"
    // can be told from a picture only by its content.
    void answer(QTcpSocket* socket, const QByteArray& path)
    {
        const bool known = bodies.contains(path);
        const QByteArray body = known ? bodies.value(path) : QByteArray("missing");
        socket->write((known ? QByteArray("HTTP/1.1 200 OK\r\n") : "HTTP/1.1 404 Not Found\r\n") +
                      "Content-Type: image/png\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\n\r\n" + body);
    }

    QTcpServer server;
    QHash<QTcpSocket*, QByteArray> buffers;
};

// Member order matters: the downloader is built on the queue, and the view, declared after both,
// is destroyed before them.
class AppImageViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppCenter& centre = AppCenter::sharedInstance();
        savedAccountPath = centre.accountSavePath();
        // An empty folder for each test, so no picture cached by an earlier one can stand in for a
        // download.
        accountPath = TestSupport::freshDir(QStringLiteral("image-view-account"));
        centre.setAccountSavePath(accountPath);
        server.bodies.insert("/red.png", png(picture(Qt::red)));
        server.bodies.insert("/blue.png", png(picture(Qt::blue)));
        // Answered with status 200 although it is no picture, unlike a path that is missing
        // altogether.
        server.bodies.insert("/page.png", "<html>an error page</html>");
        view.setDownloader(&downloader);
        view.resize(40, 40);
    }
    void TearDown() override { AppCenter::sharedInstance().setAccountSavePath(savedAccountPath); }

    // The cache names a file by the last part of the address, so "/hold/red.png" and "/red.png"
    // both end up as "red.png". Tests that need a fresh download must therefore pick a name not
    // used before.
    QString cached(const QString& name) const
    {
        return accountPath + QStringLiteral("/Images/") + name;
    }
    // A decoded picture may come in another pixel format than picture() uses, so the format is
    // evened out before comparing.
    bool shows(const QImage& expected) const
    {
        return view.image().convertToFormat(QImage::Format_RGB32) == expected;
    }

    PictureServer server;
    // The queue is as wide as the downloader's own limit of 20, the number
    // AtMostTwentyDownloadsRunAtOnce checks.
    OperationQueue queue{20, QStringLiteral("test.images")};
    ImageDownloader downloader{HttpClient::create(), queue, 20};
    AppImageView view;
    QString accountPath;
    QString savedAccountPath;
    // Yellow is used for no served picture, so seeing it can only mean the placeholder.
    const QImage placeholder = picture(Qt::yellow);
};

TEST_F(AppImageViewTest, BuiltInNamesAndEmptyAddressesNeverLoad)
{
    for (const QString& name : AppBundle::builtInImageNames()) {
        view.loadImage(name, placeholder, 1);
        EXPECT_EQ(view.image(), AppBundle::imageNamed(name)) << name.toStdString();
        EXPECT_FALSE(view.image().isNull()) << name.toStdString();
    }
    view.loadImage(QString(), placeholder, 1);
    EXPECT_EQ(view.image(), placeholder);
    // With neither an address nor a placeholder the view falls back to the built-in default
    // avatar.
    view.loadImage(QString(), QImage(), 1);
    EXPECT_EQ(view.image(), AppBundle::imageNamed(QStringLiteral("默认头像")));
    // Gives a request that should not exist the time to reach the server before the hits are
    // checked.
    TestSupport::pumpFor(50);
    EXPECT_TRUE(server.hits.isEmpty());
    EXPECT_EQ(view.image(), AppBundle::imageNamed(QStringLiteral("默认头像")));
}

// Pages fill their rows again on every refresh; a picture set again unchanged must not repaint
// the row under it.
TEST_F(AppImageViewTest, OnlyANewPictureIsPaintedAgain)
{
    // Counts paint events on their way to the view. Returning false passes them on, so the view
    // still paints as usual.
    struct PaintCount : QObject
    {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            paints += event->type() == QEvent::Paint ? 1 : 0;
            return false;
        }
    } count;
    const QString builtIn = AppBundle::builtInImageNames().value(0);
    ASSERT_FALSE(builtIn.isEmpty());
    view.loadImage(builtIn, placeholder, 1);
    view.show();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return view.isVisible(); }));
    // Lets the paints caused by showing the view pass before counting starts.
    TestSupport::pumpFor(50);
    view.installEventFilter(&count);
    // Repaints are posted to the event loop rather than done inside the call, so the count is read
    // only after events have run for a while.
    const auto paintsAfter = [&](const std::function<void()>& change) {
        count.paints = 0;
        change();
        TestSupport::pumpFor(50);
        return count.paints;
    };
    EXPECT_EQ(paintsAfter([&] { view.loadImage(builtIn, placeholder, 1); }), 0);
    EXPECT_EQ(paintsAfter([&] { view.setImage(view.image()); }), 0);
    // The steps build on each other: green replaces the built-in picture, the placeholder then
    // replaces green, and asking for the same placeholder once more changes nothing.
    EXPECT_GT(paintsAfter([&] { view.setImage(picture(Qt::green)); }), 0);
    EXPECT_GT(paintsAfter([&] { view.loadImage(QString(), placeholder, 1); }), 0);
    EXPECT_EQ(paintsAfter([&] { view.loadImage(QString(), placeholder, 1); }), 0);
    view.removeEventFilter(&count);
}

TEST_F(AppImageViewTest, DownloadFadesInAndFillsTheCacheWhichThenShowsAtOnce)
{
    const QString address = server.url(QStringLiteral("/red.png"));
    view.loadImage(address, placeholder, 3);
    EXPECT_EQ(view.image(), placeholder);
    bool faded = false;
    // The fade is sampled on every poll because it is over by the time the wait succeeds; a check
    // afterwards would always find it finished.
    ASSERT_TRUE(waitUntil([&] {
        faded = faded || view.isFading();
        return shows(picture(Qt::red)) && !view.isFading();
    }));
    EXPECT_TRUE(faded);
    EXPECT_TRUE(QFile::exists(cached(QStringLiteral("red.png"))));

    // A second view asks for the same address and is checked without running the event loop, so
    // the picture must come from the cache within loadImage() itself, without a fade and without a
    // second request.
    AppImageView other;
    other.setDownloader(&downloader);
    other.loadImage(address, placeholder, 1);
    EXPECT_EQ(other.image().convertToFormat(QImage::Format_RGB32), picture(Qt::red));
    EXPECT_FALSE(other.isFading());
    EXPECT_EQ(server.hits.value("/red.png"), 1);
}

TEST_F(AppImageViewTest, ALateDownloadForAnotherRequestIsDropped)
{
    server.bodies.insert("/hold/red.png", server.bodies.value("/red.png"));
    // A cell reused for another row: a new tag.
    view.loadImage(server.url(QStringLiteral("/hold/red.png")), placeholder, 1);
    // The first request is held, so the blue picture overtakes it.
    view.loadImage(server.url(QStringLiteral("/blue.png")), placeholder, 2);
    ASSERT_TRUE(waitUntil([&] { return shows(picture(Qt::blue)); }));
    // The red request must have arrived before release(), so that there is a late answer to
    // deliver.
    ASSERT_TRUE(waitUntil([&] { return server.held.size() == 1; }));
    server.release();
    // The late picture is still cached even though the view drops it. The file shows that the
    // download finished, and the pause after it gives the view time to swap pictures wrongly.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(cached(QStringLiteral("red.png"))); }));
    TestSupport::pumpFor(100);
    EXPECT_TRUE(shows(picture(Qt::blue)));

    // A single view that keeps one tag: the address decides.
    server.released = false;
    // A new file name is needed, as "red.png" is in the cache by now and would be shown without
    // any download.
    server.bodies.insert("/hold/late.png", server.bodies.value("/red.png"));
    AppImageView card;
    card.setDownloader(&downloader);
    card.loadImage(server.url(QStringLiteral("/hold/late.png")), placeholder, 1000);
    card.loadImage(server.url(QStringLiteral("/blue.png")), placeholder, 1000);
    ASSERT_TRUE(waitUntil(
        [&] { return card.image().convertToFormat(QImage::Format_RGB32) == picture(Qt::blue); }));
    ASSERT_TRUE(waitUntil([&] { return server.held.size() == 1; }));
    server.release();
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(cached(QStringLiteral("late.png"))); }));
    TestSupport::pumpFor(100);
    EXPECT_EQ(card.image().convertToFormat(QImage::Format_RGB32), picture(Qt::blue));
}

TEST_F(AppImageViewTest, FailuresShowThePlaceholderAndCacheNothing)
{
    // Four ways to fail: a 404, a page that is no picture, and two addresses whose scheme is not
    // HTTP.
    const struct
    {
        QString address;
        const char* cacheName;
        QByteArray path;
    } cases[] = {
        {server.url(QStringLiteral("/missing.png")), "missing.png", "/missing.png"},
        {server.url(QStringLiteral("/page.png")), "page.png", "/page.png"},
        {QStringLiteral("file:///etc/hostname"), "hostname", ""},
        {QStringLiteral("ftp://127.0.0.57/x.png"), "x.png", ""},
    };
    for (const auto& c : cases) {
        // Starts each case from a blue picture, so that the placeholder seen afterwards was put
        // there by the failure and is not left over from the case before.
        view.loadImage(server.url(QStringLiteral("/blue.png")), placeholder, 1);
        ASSERT_TRUE(waitUntil([&] { return shows(picture(Qt::blue)) && !view.isFading(); }));
        view.loadImage(c.address, placeholder, 2);
        ASSERT_TRUE(waitUntil([&] { return view.image() == placeholder; }))
            << c.address.toStdString();
        // The placeholder may appear as soon as the request starts, so the view and the cache are
        // checked again after a pause.
        TestSupport::pumpFor(50);
        EXPECT_EQ(view.image(), placeholder) << c.address.toStdString();
        EXPECT_FALSE(QFile::exists(cached(QString::fromUtf8(c.cacheName))))
            << c.address.toStdString();
    }
    // An error page is fetched again rather than remembered.
    view.loadImage(server.url(QStringLiteral("/page.png")), placeholder, 3);
    // One hit came from the table above and the second from this request.
    ASSERT_TRUE(waitUntil([&] { return server.hits.value("/page.png") == 2; }));
}

TEST_F(AppImageViewTest, ACachedFileThatIsNoPictureIsFetchedAgain)
{
    QDir().mkpath(accountPath + QStringLiteral("/Images"));
    // A file with the right name but unreadable content must count as not cached.
    QFile junk(cached(QStringLiteral("red.png")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("garbage");
    junk.close();
    view.loadImage(server.url(QStringLiteral("/red.png")), placeholder, 1);
    ASSERT_TRUE(waitUntil([&] { return shows(picture(Qt::red)); }));
    // Read back without further waiting: the junk has to be replaced by the time the view shows
    // the picture.
    EXPECT_EQ(QImage(cached(QStringLiteral("red.png"))).convertToFormat(QImage::Format_RGB32),
              picture(Qt::red));
}

TEST_F(AppImageViewTest, ViewsOfOneAddressShareOneDownloadAndAllAreServed)
{
    server.bodies.insert("/hold/shared.png", server.bodies.value("/red.png"));
    const QString address = server.url(QStringLiteral("/hold/shared.png"));
    // Rows of one conversation showing the same avatar, each its own view and tag.
    std::vector<std::unique_ptr<AppImageView>> views;
    for (int i = 0; i < 4; ++i) {
        views.push_back(std::make_unique<AppImageView>());
        views.back()->setDownloader(&downloader);
        views.back()->loadImage(address, placeholder, i);
    }
    ASSERT_TRUE(waitUntil([&] { return server.held.size() == 1; }));
    // Gives a second request for the same address time to show up before the count is checked.
    TestSupport::pumpFor(50);
    EXPECT_EQ(server.hits.value("/hold/shared.png"), 1);
    EXPECT_EQ(downloader.runningDownloads(), 1);
    server.release();
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& v : views) {
            if (v->image().convertToFormat(QImage::Format_RGB32) != picture(Qt::red))
                return false;
        }
        return true;
    }));
    EXPECT_EQ(server.hits.value("/hold/shared.png"), 1);
    EXPECT_TRUE(QFile::exists(cached(QStringLiteral("shared.png"))));

    // Once it is over, the address is fetched again for a request the cache cannot serve.
    QFile::remove(cached(QStringLiteral("shared.png")));
    // The server is still in its released state, so this "/hold/" request is answered straight
    // away.
    view.loadImage(address, placeholder, 9);
    ASSERT_TRUE(waitUntil([&] { return shows(picture(Qt::red)); }));
    EXPECT_EQ(server.hits.value("/hold/shared.png"), 2);
}

TEST_F(AppImageViewTest, PicturesWithAnAlphaMaskKeepTheirTransparencyDownloadedAndCached)
{
    server.bodies.insert("/alpha.jpg", AlphaPicture::container());
    const QString address = server.url(QStringLiteral("/alpha.jpg"));
    view.loadImage(address, placeholder, 1);
    ASSERT_TRUE(
        waitUntil([&] { return AlphaPicture::showsMask(view.image()) && !view.isFading(); }));
    ASSERT_TRUE(QFile::exists(cached(QStringLiteral("alpha.jpg"))));

    // The mask must survive in the cached file too, so a second view loads it from there and the
    // hit count stays at one.
    AppImageView fromCache;
    fromCache.setDownloader(&downloader);
    fromCache.loadImage(address, placeholder, 2);
    EXPECT_TRUE(AlphaPicture::showsMask(fromCache.image()));
    EXPECT_FALSE(fromCache.isFading());
    EXPECT_EQ(server.hits.value("/alpha.jpg"), 1);
}

TEST_F(AppImageViewTest, AtMostTwentyDownloadsRunAtOnce)
{
    std::vector<std::unique_ptr<AppImageView>> views;
    for (int i = 0; i < 25; ++i) {
        const QByteArray path = "/hold/" + QByteArray::number(i) + ".png";
        // Each picture has its own shade of red, from 0 to 240 in steps of 10, so a view that was
        // given another view's picture is noticed.
        server.bodies.insert(path, png(picture(QColor(i * 10, 0, 0))));
        views.push_back(std::make_unique<AppImageView>());
        views.back()->setDownloader(&downloader);
        views.back()->loadImage(server.url(QString::fromLatin1(path)), placeholder, i);
    }
    // Checked before any event has run: the limit applies as requests are made, and the remaining
    // five wait their turn.
    EXPECT_EQ(downloader.runningDownloads(), 20);
    ASSERT_TRUE(waitUntil([&] { return !server.held.isEmpty(); }));
    TestSupport::pumpFor(50);
    EXPECT_EQ(downloader.runningDownloads(), 20);
    // Frees the twenty slots. The five that follow find the server released and are not held.
    server.release();
    ASSERT_TRUE(waitUntil(
        [&] {
            for (int i = 0; i < 25; ++i) {
                if (views[i]->image().convertToFormat(QImage::Format_RGB32) !=
                    picture(QColor(i * 10, 0, 0)))
                    return false;
            }
            return true;
        },
        15000));
    EXPECT_EQ(downloader.runningDownloads(), 0);
}

TEST_F(AppImageViewTest, NothingIsCachedWithoutAnAccountFolder)
{
    // Without an account folder there is no cache path, yet the picture must still be downloaded
    // and shown. TearDown puts the saved path back.
    AppCenter::sharedInstance().setAccountSavePath(QString());
    EXPECT_TRUE(
        AppImageView::cachePathFor(server.url(QStringLiteral("/red.png")), QStringLiteral("Images"))
            .isEmpty());
    view.loadImage(server.url(QStringLiteral("/red.png")), placeholder, 1);
    ASSERT_TRUE(waitUntil([&] { return shows(picture(Qt::red)); }));
}

// An address that ends in the name of a built-in picture still maps to a file in the account's
// cache folder.
TEST_F(AppImageViewTest, ANetworkNameNeverStandsForABundlePicture)
{
    const QString path = AppImageView::cachePathFor(server.url(QStringLiteral("/默认头像")),
                                                    QStringLiteral("Images"));
    EXPECT_TRUE(path.startsWith(accountPath + QStringLiteral("/Images/")));
}

TEST_F(AppImageViewTest, SaveAsAsksThroughAPanelAndWritesTheChosenFile)
{
    // As the program starts, under the user's usual mask: the picture he saves is his as any
    // program of his makes it, the cached copy the program's alone.
    const mode_t userMask = ::umask(022);
    // Runs on every way out, including a failed ASSERT, because the mask belongs to the whole
    // process and would leak into later tests.
    const auto maskBack = qScopeGuard([userMask] { ::umask(userMask); });
    Paths::protectUserFiles();
    const QString address = server.url(QStringLiteral("/red.png"));
    view.loadImage(address, placeholder, 1);
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(cached(QStringLiteral("red.png"))); }));
    // Forgets the folder used last, so the panel has to open in the home folder.
    UserDefaults::standard().removeObjectForKey(FilePanel::lastDirectoryKey());
    view.saveImage();
    ASSERT_TRUE(view.savePanel() && view.savePanel()->dialog());
    QFileDialog* dialog = view.savePanel()->dialog();
    EXPECT_EQ(dialog->directory().canonicalPath(), QDir::home().canonicalPath());
    EXPECT_EQ(dialog->labelText(QFileDialog::FileName), QStringLiteral("存储为:"));
    const QString folder = TestSupport::freshDir(QStringLiteral("save-as"));
    QList<QString> saved;
    QObject::connect(&view, &AppImageView::imageSaved, [&](const QString& path, bool ok) {
        if (ok)
            saved << path;
    });
    // Chosen without an extension; the file is expected as "copy.jpg".
    dialog->selectFile(folder + QStringLiteral("/copy"));
    // QFileDialog makes accept() protected, so it is called through the public one of QDialog.
    static_cast<QDialog*>(dialog)->accept();
    ASSERT_TRUE(waitUntil([&] { return saved.size() == 1; }));
    EXPECT_EQ(saved.first(), folder + QStringLiteral("/copy.jpg"));
    // The cached original is a PNG, so the format shows that saving encodes the picture anew
    // instead of copying the file.
    EXPECT_EQ(QImageReader(saved.first()).format(), QByteArray("jpeg"));
    const auto modeOf = [](const QString& path) {
        struct stat info;
        // A failed lstat gives 0, which matches neither expected mode, so a missing file fails the
        // check.
        return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 0777
                                                                        : mode_t(0);
    };
    EXPECT_EQ(modeOf(saved.first()), mode_t(0644)) << "the saved picture is not the user's";
    EXPECT_EQ(modeOf(cached(QStringLiteral("red.png"))), mode_t(0600)) << "the cache is open";
}

TEST_F(AppImageViewTest, CopyAndSaveUseTheCachedFullSizePicture)
{
    const QString address = server.url(QStringLiteral("/red.png"));
    view.loadImage(address, placeholder, 1);
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(cached(QStringLiteral("red.png"))); }));

    view.copyView();
    QClipboard* clipboard = QGuiApplication::clipboard();
    EXPECT_EQ(clipboard->text(), accountPath + QStringLiteral("/ChatImages/red.png"));
    EXPECT_EQ(NSPasteboardExtension::type(clipboard).toInt(), 1);

    // Non-ASCII letters and spaces in both folder and file name must survive the way to the file
    // system.
    const QString folder = TestSupport::freshDir(QStringLiteral("保存 图片"));
    QList<bool> saved;
    QObject::connect(&view, &AppImageView::imageSaved,
                     [&](const QString&, bool ok) { saved << ok; });
    // The return value only says that saving was started; the outcome arrives later through
    // imageSaved.
    ASSERT_TRUE(view.saveImageTo(folder + QStringLiteral("/红色 图.jpg")));
    ASSERT_TRUE(waitUntil([&] { return saved.size() == 1; }));
    EXPECT_TRUE(saved.at(0));
    QImageReader reader(folder + QStringLiteral("/红色 图.jpg"));
    EXPECT_EQ(reader.format(), QByteArray("jpeg"));

    // This view knows an address but has nothing in the cache. Saving still starts, then reports
    // false and leaves no file behind.
    AppImageView uncached;
    uncached.setImageUrl(server.url(QStringLiteral("/never.png")));
    QList<bool> failed;
    QObject::connect(&uncached, &AppImageView::imageSaved,
                     [&](const QString&, bool ok) { failed << ok; });
    ASSERT_TRUE(uncached.saveImageTo(folder + QStringLiteral("/none.jpg")));
    ASSERT_TRUE(waitUntil([&] { return failed.size() == 1; }));
    EXPECT_FALSE(failed.at(0));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/none.jpg")));
}

TEST_F(AppImageViewTest, RightClickOffersCopyOnlyWhenAllowed)
{
    view.show();
    ViewEvents::click(&view, Qt::RightButton);
    EXPECT_FALSE(view.contextMenu());

    // The same click that gave no menu before must open one now, so the switch alone decides.
    view.setIsImageCopy(true);
    ViewEvents::click(&view, Qt::RightButton);
    QMenu* menu = view.contextMenu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->title(), QStringLiteral("copy"));
    QStringList texts;
    for (const QAction* action : menu->actions())
        texts << action->text();
    EXPECT_EQ(texts, (QStringList{QStringLiteral("复制"), QStringLiteral("另存为")}));
    menu->close();
}

} // namespace
