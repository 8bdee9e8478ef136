/*
 * Runs HTTP gets, multipart posts and downloads on one queue and hands their results to the main
 * queue. A caller's thread takes an id and checks the address; the rest is posted to the queue,
 * where the reply or upload is entered in a table under that id, so that cancel() can find it. Get
 * and post answers are held in memory up to a limit and judged by makeResponse(), while a
 * download's body goes to its file as it arrives. The tables and the network manager belong to the
 * queue; the id counter, the size limit and the accepted types are shared between threads and are
 * atomic or locked.
 */
#include "Platform/NetworkHttpClient.h"

#include "Platform/DispatchQueue.h"
#include "Platform/MultipartUpload.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonParseError>
#include <QtCore/QUrl>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#include <atomic>
#include <mutex>

namespace {

// What a download holds of its body at most before it is written; the network side waits.
constexpr qint64 kDownloadBufferBytes = 256 * 1024;
constexpr qint64 kWriteChunkBytes = 256 * 1024;
// Of an error page, enough for a log line.
constexpr qsizetype kErrorBodyBytes = 64 * 1024;
// Told apart from a transfer time-out, which Qt also reports as cancelled.
constexpr const char* kCancelledProperty = "tesselCancelled";
// Set on a reply ended because its answer passed the limit.
constexpr const char* kTooLargeProperty = "tesselTooLarge";

// The mark must be set before abort(), which emits finished before it returns: the finished
// handler reads the mark to choose the error.
void cancelReply(QNetworkReply* reply)
{
    reply->setProperty(kCancelledProperty, true);
    reply->abort();
}

Error makeError(HttpClient::ErrorCode code, const QString& text, QVariantMap info = {})
{
    return Error(HttpClient::errorDomain(), code, text, std::move(info));
}

// Without a completion the response is dropped. The posted call holds its own copy of the
// completion and the response, so it needs nothing of the client and may run after the client is
// gone.
void completeOnMain(const HttpClient::Completion& completion, HttpResponse response)
{
    if (!completion)
        return;
    DispatchQueue::main().async(
        [completion, response = std::move(response)] { completion(response); });
}

HttpResponse refused(const QUrl& url)
{
    HttpResponse r;
    r.error =
        makeError(HttpClient::BadInput,
                  QStringLiteral("not an http or https address (scheme \"%1\")").arg(url.scheme()));
    return r;
}

} // namespace

// The queue's tasks and the reply handlers reach this through the client or a raw pointer, so it
// has to outlive them; the client's destructor sees to that by ending the running requests first.
struct NetworkHttpClient::Private
{
    DispatchQueue queue{QStringLiteral("http")};
    QNetworkAccessManager* manager = nullptr;   // on queue
    // A request is in one of the two tables from just after its start until its finished handler
    // takes it out; a refused address or an unreadable part never gets in.
    QHash<RequestId, QNetworkReply*> replies;   // on queue
    QHash<RequestId, MultipartUpload*> uploads; // on queue
    // Taken on the caller's thread before anything is posted, hence atomic. Counting starts at 1.
    std::atomic<RequestId> nextId{1};
    // Read once as a get or a post starts on the queue, so a change leaves running requests at
    // their old limit. Downloads do not look at it.
    std::atomic<qint64> maxAnswer{kDefaultMaximumAnswerBytes};
    // Guards the accepted types below, which callers set from their own thread while the queue
    // reads them.
    mutable std::mutex mutex;
    QStringList acceptable{QStringLiteral("application/json"), QStringLiteral("text/json"),
                           QStringLiteral("text/javascript")};

    // Hands out a copy, so that the lock is not held while an answer is parsed.
    QStringList acceptableCopy() const
    {
        std::lock_guard lock(mutex);
        return acceptable;
    }

    // Runs on the queue: sends the request and wires its reply to the completion. The body is
    // taken as it arrives, so no more than the limit (and Qt's small read buffer) is held.
    void track(RequestId id, QNetworkReply* reply, Completion completion)
    {
        replies.insert(id, reply);
        const qint64 limit = maxAnswer.load();
        reply->setReadBufferSize(kDownloadBufferBytes);
        // Shared by the readyRead and finished handlers below: the first gathers the body, the
        // second takes the remainder and moves it out.
        auto body = std::make_shared<QByteArray>();
        const auto tooLarge = [reply, limit] {
            // The property's presence is the mark and its value the limit for the message. Test it
            // with isValid(), not toBool(): a limit of 0 would read as false. It is set before
            // abort() because that runs the finished handler at once.
            reply->setProperty(kTooLargeProperty, limit);
            reply->abort();
        };
        // A declared length over the limit ends the request before its body is read. An answer
        // without a length is caught by the count in readyRead instead.
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, limit, tooLarge] {
            bool known = false;
            const qint64 length =
                reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
            if (known && length > limit)
                tooLarge();
        });
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, body, limit, tooLarge] {
            if (reply->property(kTooLargeProperty).isValid())
                return;
            const qint64 available = reply->bytesAvailable();
            // Checked before the bytes are taken, so the body never grows past the limit. With a
            // limit of 1000 and 900 bytes held, 100 more are accepted and 101 end the request.
            if (body->size() + available > limit) {
                tooLarge();
                return;
            }
            body->append(reply->read(available));
        });
        QObject::connect(reply, &QNetworkReply::finished, reply,
                         [this, id, reply, body, limit, completion = std::move(completion)] {
                             replies.remove(id);
                             reply->deleteLater();
                             // Bytes may still be unread when the reply finishes, and they count
                             // towards the limit too. An aborted reply is closed and has nothing
                             // more to read.
                             if (!reply->property(kTooLargeProperty).isValid() && reply->isOpen()) {
                                 const qint64 rest = reply->bytesAvailable();
                                 if (body->size() + rest > limit)
                                     reply->setProperty(kTooLargeProperty, limit);
                                 else
                                     body->append(reply->readAll());
                             }
                             completeOnMain(completion, responseFor(reply, std::move(*body)));
                         });
    }

    // The order of the tests matters: a reply ended for its size or by a cancel may already have a
    // status, and would pass for an ordinary answer if the status were looked at first.
    HttpResponse responseFor(QNetworkReply* reply, QByteArray body) const
    {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->property(kTooLargeProperty).isValid()) {
            HttpResponse r;
            r.statusCode = status;
            r.error =
                makeError(TooLarge, QStringLiteral("the answer is larger than %1 bytes")
                                        .arg(reply->property(kTooLargeProperty).toLongLong()));
            return r;
        }
        if (reply->property(kCancelledProperty).toBool()) {
            HttpResponse r;
            r.error = makeError(Cancelled, QStringLiteral("cancelled"));
            return r;
        }
        // The attribute is missing, and so reads as 0, when no HTTP answer came at all. A 404 is
        // an error to Qt as well, but it has a status and goes on to makeResponse(), which keeps
        // its body.
        if (status == 0) {
            HttpResponse r;
            r.error = makeError(NetworkFailure, reply->errorString());
            return r;
        }
        return makeResponse(status, reply->header(QNetworkRequest::ContentTypeHeader).toByteArray(),
                            std::move(body), acceptableCopy());
    }
};

NetworkHttpClient::NetworkHttpClient() : d(std::make_unique<Private>())
{
    // The manager has to be created on the thread that uses it. Waiting here means that it exists
    // before the first request is posted.
    d->queue.sync([this] {
        d->manager = new QNetworkAccessManager(d->queue.context());
        // A redirect is answered as its own status and never followed: the callers check the
        // address they fetch (the file server's), and a redirect could name any other host.
        d->manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    });
}

NetworkHttpClient::~NetworkHttpClient()
{
    // Past the application's end the queue runs nothing more; its thread ends with it and takes
    // the manager and what is still running along.
    if (!QCoreApplication::instance())
        return;
    // Waits until the requests are ended, because their handlers use the private data that goes
    // away after this destructor. Their completions are still posted to the main queue, with a
    // cancelled error.
    d->queue.sync([this] {
        // Cancelling runs the finished handler at once, and that removes the entry from the table.
        // The loops therefore go over copies; walking the tables themselves would change them
        // under the iteration.
        const auto pending = d->replies;
        for (QNetworkReply* reply : pending)
            cancelReply(reply);
        const auto uploads = d->uploads;
        for (MultipartUpload* upload : uploads)
            upload->cancel();
        // Deleted on the thread it lives on. Replies still waiting for their deleteLater() are its
        // children and go with it.
        delete d->manager;
        d->manager = nullptr;
    });
}

HttpClient::RequestId NetworkHttpClient::get(const QUrl& url, Completion completion)
{
    const RequestId id = d->nextId++;
    // A refused address still uses up an id and is reported through the completion like other
    // failures, but cancel() finds nothing under that id.
    if (!isFetchable(url)) {
        completeOnMain(completion, refused(url));
        return id;
    }
    d->queue.async([this, id, url, completion = std::move(completion)]() mutable {
        QNetworkRequest request(url);
        // The limit is on silence, not on the whole transfer: Qt aborts the reply when no bytes
        // move for this long.
        request.setTransferTimeout(scaledLimitMs(kIdleLimitMs));
        d->track(id, d->manager->get(request), std::move(completion));
    });
    return id;
}

HttpClient::RequestId NetworkHttpClient::postMultipart(const QUrl& url,
                                                       const QList<HttpFormPart>& parts,
                                                       Progress uploadProgress,
                                                       Completion completion, int idleLimitMs)
{
    const RequestId id = d->nextId++;
    if (!isFetchable(url)) {
        completeOnMain(completion, refused(url));
        return id;
    }
    d->queue.async([this, id, url, parts, idleLimitMs, uploadProgress = std::move(uploadProgress),
                    completion = std::move(completion)]() mutable {
        // Reported on the main queue; the upload tells a step at a time, not every write.
        HttpClient::Progress progress;
        // Without a caller's function this stays empty, and the upload then skips its progress
        // reports.
        if (uploadProgress) {
            progress = [uploadProgress](qint64 sent, qint64 total) {
                if (total <= 0)
                    return;
                DispatchQueue::main().async(
                    [uploadProgress, sent, total] { uploadProgress(sent, total); });
            };
        }
        auto* upload = new MultipartUpload(
            url, scaledLimitMs(idleLimitMs), d->maxAnswer.load(), std::move(progress),
            [this, id, completion](int status, const QByteArray& contentType,
                                   const QByteArray& body, const Error& error) {
                // Runs on the queue as the upload ends, whatever the outcome. The entry must go
                // now, since the upload deletes itself right afterwards and a later cancel() would
                // find a dead pointer.
                d->uploads.remove(id);
                if (error) {
                    HttpResponse r;
                    r.error = error;
                    completeOnMain(completion, std::move(r));
                    return;
                }
                completeOnMain(completion,
                               makeResponse(status, contentType, body, d->acceptableCopy()));
            },
            d->queue.context());
        QString problem;
        if (!upload->prepare(parts, &problem)) {
            // An upload that was never started does not call its completion or delete itself, so
            // both are done here by hand.
            delete upload;
            HttpResponse r;
            r.error = makeError(BadInput, problem);
            completeOnMain(completion, std::move(r));
            return;
        }
        // Entered before start(), which can fail and call the completion before it returns, for
        // example when TLS is missing. Entered afterwards, the table would keep a pointer to an
        // upload already on its way to deletion.
        d->uploads.insert(id, upload);
        upload->start();
    });
    return id;
}

HttpClient::RequestId NetworkHttpClient::download(const QUrl& url, const QString& filePath,
                                                  Progress downloadProgress, Completion completion)
{
    const RequestId id = d->nextId++;
    if (!isFetchable(url)) {
        // A failed download leaves no file behind, and that holds for an address refused before
        // the start.
        QFile::remove(filePath);
        completeOnMain(completion, refused(url));
        return id;
    }
    d->queue.async([this, id, url, filePath, downloadProgress = std::move(downloadProgress),
                    completion = std::move(completion)]() mutable {
        auto file = std::make_shared<QFile>(filePath);
        // The file must exist already: ExistingOnly makes the open fail otherwise. What it held is
        // cut off here, before the request is sent.
        if (!file->open(QIODevice::WriteOnly | QIODevice::ExistingOnly | QIODevice::Truncate)) {
            HttpResponse r;
            r.error = makeError(BadInput, QStringLiteral("cannot write ") + filePath);
            completeOnMain(completion, std::move(r));
            return;
        }
        QNetworkRequest request(url);
        request.setTransferTimeout(scaledLimitMs(kIdleLimitMs));
        QNetworkReply* reply = d->manager->get(request);
        reply->setReadBufferSize(kDownloadBufferBytes);

        // Written as it arrives, unless the status says the body is an error page.
        auto errorBody = std::make_shared<QByteArray>();
        auto writeFailed = std::make_shared<bool>(false);
        QObject::connect(
            reply, &QNetworkReply::readyRead, reply, [reply, file, errorBody, writeFailed] {
                const int status =
                    reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                const bool ok = status >= 200 && status <= 299;
                // One buffer for every piece: a fresh large allocation per piece is mapped and
                // faulted in each time.
                thread_local QByteArray buffer(kWriteChunkBytes, Qt::Uninitialized);
                // An error page is read to its end, but what passes the cap is dropped: with 60
                // KiB held, a piece of 10 KiB adds 4 KiB.
                while (reply->bytesAvailable() > 0) {
                    const qint64 got = reply->read(buffer.data(), buffer.size());
                    if (got <= 0)
                        break;
                    if (!ok) {
                        if (errorBody->size() < kErrorBodyBytes)
                            errorBody->append(
                                buffer.constData(),
                                qMin<qint64>(got, kErrorBodyBytes - errorBody->size()));
                    } else if (!*writeFailed && file->write(buffer.constData(), got) != got) {
                        *writeFailed = true;
                        reply->abort();
                        return;
                    }
                }
            });
        if (downloadProgress) {
            QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                             [downloadProgress](qint64 received, qint64 total) {
                                 // Passed on as Qt gives it: the total is -1 when the server names
                                 // no length.
                                 DispatchQueue::main().async([downloadProgress, received, total] {
                                     downloadProgress(received, total);
                                 });
                             });
        }
        d->replies.insert(id, reply);
        QObject::connect(
            reply, &QNetworkReply::finished, reply,
            [this, id, reply, file, errorBody, writeFailed, completion = std::move(completion)] {
                d->replies.remove(id);
                reply->deleteLater();
                HttpResponse r;
                const int status =
                    reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                // Takes what came after the last readyRead. Error pages are left out, as their
                // text must not reach the file.
                if (!*writeFailed && reply->isOpen() && reply->bytesAvailable() > 0 &&
                    status >= 200 && status <= 299) {
                    const QByteArray rest = reply->readAll();
                    *writeFailed = file->write(rest) != rest.size();
                }
                // Write errors come first, because the abort they cause would otherwise show up as
                // a network error. The flush belongs to the test: QFile buffers small writes, and
                // a full disk may show only here.
                if (*writeFailed || !file->flush()) {
                    r.error = makeError(WriteFailure, file->errorString());
                } else if (reply->property(kCancelledProperty).toBool()) {
                    r.error = makeError(Cancelled, QStringLiteral("cancelled"));
                } else if (status == 0) {
                    r.error = makeError(NetworkFailure, reply->errorString());
                } else {
                    // For a good status the error body is empty, so makeResponse() returns before
                    // it looks at the type or parses anything. The empty list says the same: a
                    // download may be of any type.
                    r = makeResponse(
                        status, reply->header(QNetworkRequest::ContentTypeHeader).toByteArray(),
                        *errorBody, {});
                    r.json = QVariant();
                    // A transfer that breaks off or times out after its headers has a good status
                    // but an incomplete file; only the reply's own error tells.
                    if (!r.error && reply->error() != QNetworkReply::NoError)
                        r.error = makeError(NetworkFailure, reply->errorString());
                    if (!r.error)
                        r.body.clear();
                }
                // Closed, and on an error removed, before the completion is posted, so the
                // receiver finds the file whole or gone.
                file->close();
                if (r.error)
                    file->remove();
                completeOnMain(completion, std::move(r));
            });
    });
    return id;
}

// Returns before anything is cancelled. If the request ends first, its id is no longer in either
// table, nothing happens here, and the completion brings the real result.
void NetworkHttpClient::cancel(RequestId id)
{
    d->queue.async([this, id] {
        if (QNetworkReply* reply = d->replies.value(id))
            cancelReply(reply);
        else if (MultipartUpload* upload = d->uploads.value(id))
            upload->cancel();
    });
}

void NetworkHttpClient::setAcceptableContentTypes(const QStringList& types)
{
    // Brought to the form makeResponse() gives the answer's type, since the two are compared
    // exactly. An empty list accepts every type.
    QStringList lower;
    for (const QString& t : types)
        lower << t.trimmed().toLower();
    std::lock_guard lock(d->mutex);
    d->acceptable = lower;
}

QStringList NetworkHttpClient::acceptableContentTypes() const
{
    return d->acceptableCopy();
}

void NetworkHttpClient::setMaximumAnswerBytes(qint64 bytes)
{
    // A negative limit becomes 0, under which a get may still succeed if its body is empty.
    d->maxAnswer = qMax<qint64>(0, bytes);
}

qint64 NetworkHttpClient::maximumAnswerBytes() const
{
    return d->maxAnswer.load();
}

HttpResponse NetworkHttpClient::makeResponse(int statusCode, const QByteArray& contentTypeHeader,
                                             QByteArray body, const QStringList& acceptable)
{
    HttpResponse r;
    r.statusCode = statusCode;
    r.body = std::move(body);
    // Parameters are cut off and case is evened out: "Application/JSON; charset=utf-8" becomes
    // "application/json".
    r.contentType = QString::fromLatin1(contentTypeHeader.split(';').value(0).trimmed()).toLower();

    // The body and type stay in the response beside the error, so the caller can still read the
    // server's error page. Nothing is parsed.
    if (statusCode < 200 || statusCode > 299) {
        r.error = makeError(BadStatus, QStringLiteral("HTTP status %1").arg(statusCode),
                            {{QStringLiteral("statusCode"), statusCode}});
        return r;
    }
    // An empty body, as with a 204, is a success without JSON; it has to be let through before the
    // type check, as such answers often name no type.
    if (r.body.isEmpty())
        return r;
    if (!acceptable.isEmpty() && !acceptable.contains(r.contentType)) {
        r.error = makeError(UnacceptableContentType,
                            QStringLiteral("unacceptable content type \"%1\"").arg(r.contentType));
        return r;
    }
    // Any accepted body is tried as JSON, whatever its type. Failure is an error just for types
    // that claim to be JSON or JavaScript; an accepted text/plain body of "hello" comes back
    // without JSON and without an error.
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(r.body, &parseError);
    if (parseError.error == QJsonParseError::NoError) {
        r.json = document.toVariant();
    } else if (r.contentType.contains(QLatin1String("json")) ||
               r.contentType.contains(QLatin1String("javascript"))) {
        r.error = makeError(BadJson, parseError.errorString());
    }
    return r;
}
