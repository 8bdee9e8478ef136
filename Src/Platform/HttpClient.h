#pragma once

#include "Platform/Error.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <functional>
#include <memory>

class QUrl;

struct HttpResponse
{
    int statusCode = 0;
    QByteArray body;
    QString contentType; // the media type only, lower case, e.g. "application/json"
    QVariant json;       // the parsed answer when the body is JSON
    Error error;         // null on success
};

// One part of a multipart/form-data body: bytes in memory, or a file streamed from filePath.
struct HttpFormPart
{
    QString name;
    QString fileName;
    QString contentType;
    QByteArray data;
    QString filePath;
};

// HTTP requests whose completions and progress reports run on the main queue. A completion runs
// exactly once, also for a cancelled request.
class HttpClient
{
public:
    using RequestId = quint64;
    using Completion = std::function<void(const HttpResponse&)>;
    using Progress = std::function<void(qint64 done, qint64 total)>;

    enum ErrorCode : qint64 {
        Cancelled = 1,
        NetworkFailure = 2,
        BadStatus = 3, // userInfo "statusCode"
        UnacceptableContentType = 4,
        BadJson = 5,
        BadInput = 6,
        WriteFailure = 7, // a downloaded body could not be written to its file
        TooLarge = 8,     // the answer is larger than maximumAnswerBytes()
    };
    // What an answer read into memory may hold by default: JSON answers are a few kilobytes.
    static constexpr qint64 kDefaultMaximumAnswerBytes = 4 * 1024 * 1024;
    static QString errorDomain();

    static std::unique_ptr<HttpClient> create();

    virtual ~HttpClient();

    virtual RequestId get(const QUrl& url, Completion completion) = 0;
    // A transfer fails when nothing moved for its idle limit; an upload may have its own.
    static constexpr int kIdleLimitMs = 60000;
    virtual RequestId postMultipart(const QUrl& url, const QList<HttpFormPart>& parts,
                                    Progress uploadProgress, Completion completion,
                                    int idleLimitMs = kIdleLimitMs) = 0;
    // Streams the answer's body into the file at `filePath`, which the caller has created (so
    // that choosing a free name and creating it is one step, and nothing is overwritten). The
    // body never sits in memory whole. A failed or cancelled download, or an answer with a
    // status outside 2xx, removes the file; the response then carries no body.
    virtual RequestId download(const QUrl& url, const QString& filePath, Progress downloadProgress,
                               Completion completion) = 0;
    virtual void cancel(RequestId id) = 0;

    // Every idle limit multiplied by `scale`, so that tests reach them in milliseconds.
    static void setTimeLimitScaleForTesting(double scale);
    static int scaledLimitMs(int ms);

    // Only http and https addresses are fetched; every other scheme fails with BadInput.
    static bool isFetchable(const QUrl& url);

    // Media types an answer may have; an answer of another type fails. Empty accepts every type.
    virtual void setAcceptableContentTypes(const QStringList& types) = 0;
    virtual QStringList acceptableContentTypes() const = 0;

    // The largest answer body get() and postMultipart() hold in memory; a larger answer fails
    // with TooLarge as soon as its size shows, without reading the rest. Downloads stream to
    // their file and have no such limit.
    virtual void setMaximumAnswerBytes(qint64 bytes) = 0;
    virtual qint64 maximumAnswerBytes() const = 0;
};
