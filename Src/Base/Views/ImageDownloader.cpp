/*
 * Fetches pictures over HTTP, with simultaneous requests for one address sharing a download. A
 * request stores its callback under an id, then joins a known download or queues a new one;
 * startWaiting() starts queued ones while slots are free. The bytes go to the image queue for
 * decoding and writing, and the result returns to the main queue, where finishDownload() answers
 * every waiting id. Pending work holds the shared State weakly, so answers arriving after the
 * downloader is gone are dropped.
 */
#include "Base/Views/ImageDownloader.h"

#include "Base/Category/NSImage+JPEGAlpha.h"
#include "Base/Tools/AppCenter.h"
#include "Platform/DispatchQueue.h"
#include "Platform/HttpClient.h"
#include "Platform/Log.h"
#include "Platform/OperationQueue.h"
#include "Platform/Paths.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QQueue>
#include <QtCore/QSaveFile>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <utility>

namespace {

// The address as a URL; escaping only what needs it, so "%20" stays one blank.
QUrl downloadUrl(const QString& address)
{
    const QUrl url(address, QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        return QUrl();
    }
    return url;
}

bool writeAtomically(const QString& path, const QByteArray& bytes)
{
    // Paths starting with a colon are Qt resources and cannot be written.
    if (path.isEmpty() || path.startsWith(QLatin1Char(':')))
        return false;
    Paths::makePrivateFolder(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !Paths::keepPrivate(file))
        return false;
    file.write(bytes);
    // Also reports an earlier failed write; the target file is replaced only on success.
    return file.commit();
}

} // namespace

struct ImageDownloader::State
{
    // One download per address: every request for it while it runs waits for the same answer.
    struct Download
    {
        QUrl url;
        QStringList cachePaths;
        QList<quint64> waiting; // the requests it serves
    };

    std::unique_ptr<HttpClient> client;
    OperationQueue* imageQueue = nullptr;
    int maxDownloads = 20;
    int running = 0;
    quint64 nextId = 1;
    QQueue<QString> queued;             // keys of downloads not started yet
    QHash<QString, Download> downloads; // by the address's encoded form; main thread only
    QHash<quint64, Done> done;          // main thread only

    static void finish(const std::weak_ptr<State>& weak, quint64 id, const QImage& image)
    {
        // The strong reference keeps State alive during the callback, even if the callback
        // destroys the downloader.
        const std::shared_ptr<State> self = weak.lock();
        if (!self)
            return;
        // Taken out before the call, so a callback runs at most once and may itself request
        // another picture.
        const Done callback = self->done.take(id);
        if (callback)
            callback(image);
    }

    // Hands the picture to every request of the download; paths asked for after the bytes were
    // written get them now.
    static void finishDownload(const std::weak_ptr<State>& weak, const QString& key,
                               const QImage& image, const QByteArray& bytes,
                               const QStringList& written)
    {
        const std::shared_ptr<State> self = weak.lock();
        if (!self)
            return;
        // Removed before the callbacks run, so a request made inside one starts a new download
        // instead of joining a finished one.
        const Download download = self->downloads.take(key);
        QStringList late;
        for (const QString& path : download.cachePaths) {
            // Covers paths added while the bytes were being decoded, and gives paths whose first
            // write failed a second try. The callbacks do not wait for these writes.
            if (!written.contains(path))
                late << path;
        }
        if (!image.isNull() && !late.isEmpty()) {
            self->imageQueue->addOperation([late, bytes] {
                for (const QString& path : late)
                    writeAtomically(path, bytes);
            });
        }
        for (const quint64 id : download.waiting)
            finish(weak, id, image);
    }

    void startWaiting(const std::shared_ptr<State>& self)
    {
        // With a limit of 20, 18 running and 5 queued, two start and three stay queued in their
        // order.
        while (running < maxDownloads && !queued.isEmpty())
            start(self, queued.dequeue());
    }

    void start(const std::shared_ptr<State>& self, const QString& key)
    {
        ++running;
        // State owns the client, which holds this closure; a strong reference would keep both
        // alive in a circle.
        const std::weak_ptr<State> weak = self;
        const QUrl url = downloads.value(key).url;
        client->get(url, [weak, key, url](const HttpResponse& response) {
            const std::shared_ptr<State> self = weak.lock();
            if (!self)
                return;
            // The slot is free once the answer is in, so decoding does not hold up the next
            // download. The entry stays in `downloads`, and new requests can still join it.
            --self->running;
            self->startWaiting(self);
            if (!response.error.isNull() || response.body.isEmpty()) {
                TLOG_WARN(QStringLiteral("picture download failed: ") +
                          url.toDisplayString(QUrl::RemoveQuery));
                finishDownload(weak, key, QImage(), QByteArray(), QStringList());
                return;
            }
            // Copied here because the image queue must not touch `downloads`.
            const QStringList paths = self->downloads.value(key).cachePaths;
            self->imageQueue->addOperation([weak, key, paths, bytes = response.body] {
                const QImage image = NSImageJPEGAlpha::imageWithData(bytes);
                QStringList written;
                if (!image.isNull()) {
                    for (const QString& path : paths) {
                        if (writeAtomically(path, bytes))
                            written << path;
                    }
                }
                DispatchQueue::main().async([weak, key, image, bytes, written] {
                    finishDownload(weak, key, image, bytes, written);
                });
            });
        });
    }
};

namespace {

// Main thread only. Not a function-local static: its client's queue can only be stopped while
// the application still delivers events, so it is ended before `main` returns, never at exit.
ImageDownloader* s_shared = nullptr;

} // namespace

ImageDownloader& ImageDownloader::shared()
{
    if (!s_shared)
        s_shared =
            new ImageDownloader(HttpClient::create(), AppCenter::sharedInstance().QueueImage(), 20);
    return *s_shared;
}

void ImageDownloader::endShared()
{
    // The pointer is cleared before the deletion, and a second call deletes nothing.
    delete std::exchange(s_shared, nullptr);
}

ImageDownloader::ImageDownloader(std::unique_ptr<HttpClient> client, OperationQueue& imageQueue,
                                 int maxDownloads)
    : d(std::make_shared<State>())
{
    d->client = std::move(client);
    // Answers of any media type: a picture is known by decoding it.
    d->client->setAcceptableContentTypes({});
    d->client->setMaximumAnswerBytes(kMaxPictureBytes);
    d->imageQueue = &imageQueue;
    // With a limit of zero, startWaiting() would never start anything.
    d->maxDownloads = std::max(1, maxDownloads);
}

// Callbacks still waiting at this point are dropped without being called.
ImageDownloader::~ImageDownloader() = default;

void ImageDownloader::loadImageFromServer(const QString& address, const QString& cachePath,
                                          Done done)
{
    const quint64 id = d->nextId++;
    d->done.insert(id, std::move(done));
    const QUrl url = downloadUrl(address);
    if (url.isEmpty()) {
        // Answered through the queue, so `done` never runs before this method has returned.
        DispatchQueue::main().async(
            [weak = std::weak_ptr<State>(d), id] { State::finish(weak, id, QImage()); });
        return;
    }
    // The encoded form makes "a b" and "a%20b" in a path the same key, hence one download.
    const QString key = QString::fromLatin1(url.toEncoded());
    const auto found = d->downloads.find(key);
    if (found != d->downloads.end()) {
        found->waiting << id;
        // Each different path gets its own copy of the bytes; a repeated one is written once.
        if (!cachePath.isEmpty() && !found->cachePaths.contains(cachePath))
            found->cachePaths << cachePath;
        return;
    }
    State::Download download{url, {}, {id}};
    if (!cachePath.isEmpty())
        download.cachePaths << cachePath;
    // Must come before startWaiting(), because start() looks up the URL by this key.
    d->downloads.insert(key, download);
    d->queued.enqueue(key);
    d->startWaiting(d);
}

int ImageDownloader::maxDownloads() const
{
    return d->maxDownloads;
}

int ImageDownloader::runningDownloads() const
{
    return d->running;
}
