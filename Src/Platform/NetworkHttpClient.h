#pragma once

#include "Platform/HttpClient.h"

#include <memory>

// HttpClient over QNetworkAccessManager, which lives on a queue of its own; multipart uploads
// write their body straight to a socket of their own on the same queue.
class NetworkHttpClient : public HttpClient
{
public:
    NetworkHttpClient();
    ~NetworkHttpClient() override; // cancels what is still running

    RequestId get(const QUrl& url, Completion completion) override;
    RequestId postMultipart(const QUrl& url, const QList<HttpFormPart>& parts,
                            Progress uploadProgress, Completion completion,
                            int idleLimitMs = kIdleLimitMs) override;
    RequestId download(const QUrl& url, const QString& filePath, Progress downloadProgress,
                       Completion completion) override;
    void cancel(RequestId id) override;

    void setAcceptableContentTypes(const QStringList& types) override;
    QStringList acceptableContentTypes() const override;
    void setMaximumAnswerBytes(qint64 bytes) override;
    qint64 maximumAnswerBytes() const override;

    // The answer as a completion sees it, from the raw reply data.
    static HttpResponse makeResponse(int statusCode, const QByteArray& contentTypeHeader,
                                     QByteArray body, const QStringList& acceptable);

    struct Private;

private:
    std::unique_ptr<Private> d;
};
