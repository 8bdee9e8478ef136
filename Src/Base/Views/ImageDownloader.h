#pragma once

#include <QtCore/QString>
#include <QtGui/QImage>
#include <functional>
#include <memory>

class HttpClient;
class OperationQueue;

// Picture downloads for the image views: at most `maxDownloads` at a time through one HTTP client;
// the bytes are decoded and cached on the image queue, the result handed back on the main queue.
// Only http and https addresses are fetched. Used on the main thread.
class ImageDownloader
{
public:
    // A picture's bytes are held whole for decoding; a chat picture is compressed to well under
    // a megabyte, an original from another client may be a camera's.
    static constexpr qint64 kMaxPictureBytes = 32 * 1024 * 1024;

    // The application's: the centre's image queue and 20 downloads.
    static ImageDownloader& shared();
    // Cancels what the application's downloader still fetches and stops its client, while the
    // application lives; a later shared() makes a new one.
    static void endShared();

    ImageDownloader(std::unique_ptr<HttpClient> client, OperationQueue& imageQueue,
                    int maxDownloads = 20);
    ~ImageDownloader();
    ImageDownloader(const ImageDownloader&) = delete;
    ImageDownloader& operator=(const ImageDownloader&) = delete;

    // `done` runs later on the main queue with the picture, or a null image when the address
    // could not be fetched or did not decode. The bytes are written to `cachePath` (atomically,
    // when it is not empty) only when they decode. Requests for an address already being fetched
    // wait for that download: each address is fetched once at a time.
    using Done = std::function<void(const QImage& image)>;
    void loadImageFromServer(const QString& address, const QString& cachePath, Done done);

    int maxDownloads() const;
    int runningDownloads() const;

private:
    struct State;
    std::shared_ptr<State> d;
};
