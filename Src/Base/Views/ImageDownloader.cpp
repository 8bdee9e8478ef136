#include "Base/Views/ImageDownloader.h"

#include "Base/Tools/AppCenter.h"
#include "Platform/DispatchQueue.h"
#include "Platform/HttpClient.h"
#include "Platform/Log.h"
#include "Platform/OperationQueue.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QQueue>
#include <QtCore/QSaveFile>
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
    if (path.isEmpty() || path.startsWith(QLatin1Char(':')))
        return false;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(bytes);
    return file.commit();
}

} // namespace

struct ImageDownloader::State
{
    struct Job
    {
        quint64 id = 0;
        QUrl url;
        QString cachePath;
    };

    std::unique_ptr<HttpClient> client;
    OperationQueue* imageQueue = nullptr;
    int maxDownloads = 20;
    int running = 0;
    quint64 nextId = 1;
    QQueue<Job> waiting;
    QHash<quint64, Done> done; // main thread only

    static void finish(const std::weak_ptr<State>& weak, quint64 id, const QImage& image)
    {
        const std::shared_ptr<State> self = weak.lock();
        if (!self)
            return;
        const Done callback = self->done.take(id);
        if (callback)
            callback(image);
    }

    void startWaiting(const std::shared_ptr<State>& self)
    {
        while (running < maxDownloads && !waiting.isEmpty())
            start(self, waiting.dequeue());
    }

    void start(const std::shared_ptr<State>& self, Job job)
    {
        ++running;
        const std::weak_ptr<State> weak = self;
        client->get(job.url, [weak, job](const HttpResponse& response) {
            const std::shared_ptr<State> self = weak.lock();
            if (!self)
                return;
            --self->running;
            self->startWaiting(self);
            if (!response.error.isNull() || response.body.isEmpty()) {
                TLOG_WARN(QStringLiteral("picture download failed: ") +
                          job.url.toDisplayString(QUrl::RemoveQuery));
                finish(weak, job.id, QImage());
                return;
            }
            self->imageQueue->addOperation([weak, job, bytes = response.body] {
                QImage image;
                image.loadFromData(bytes);
                if (!image.isNull())
                    writeAtomically(job.cachePath, bytes);
                DispatchQueue::main().async(
                    [weak, id = job.id, image] { finish(weak, id, image); });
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
    delete std::exchange(s_shared, nullptr);
}

ImageDownloader::ImageDownloader(std::unique_ptr<HttpClient> client, OperationQueue& imageQueue,
                                 int maxDownloads)
    : d(std::make_shared<State>())
{
    d->client = std::move(client);
    // Answers of any media type: a picture is known by decoding it.
    d->client->setAcceptableContentTypes({});
    d->imageQueue = &imageQueue;
    d->maxDownloads = std::max(1, maxDownloads);
}

ImageDownloader::~ImageDownloader() = default;

void ImageDownloader::loadImageFromServer(const QString& address, const QString& cachePath,
                                          Done done)
{
    const quint64 id = d->nextId++;
    d->done.insert(id, std::move(done));
    const QUrl url = downloadUrl(address);
    if (url.isEmpty()) {
        DispatchQueue::main().async(
            [weak = std::weak_ptr<State>(d), id] { State::finish(weak, id, QImage()); });
        return;
    }
    d->waiting.enqueue(State::Job{id, url, cachePath});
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
