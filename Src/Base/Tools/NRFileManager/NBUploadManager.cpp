/*
 * Posts one in-memory payload as a multipart form and hands the raw answer back. The picture and
 * voice entry points both end in the same private upload and differ only in idle limit, progress
 * reports and where the bytes come from. One operation object ties an upload together: it carries
 * the message as its tag, is held by the client's handlers, is asked there whether it has been
 * silenced, and is returned to the caller.
 */
#include "Base/Tools/NRFileManager/NBUploadManager.h"

#include "Base/Model/AppMessage.h"
#include "Base/Tools/NRFileManager/NRHttpOperation.h"
#include "Platform/HttpClient.h"
#include "Platform/Log.h"

#include <QtCore/QFile>
#include <QtCore/QUrl>

namespace {

HttpClient& uploadClient()
{
    // Never destroyed: its queue can't be stopped once the application is gone. Any answer type
    // is taken: the callers read the raw answer.
    static HttpClient* client = [] {
        // release() gives up the owning pointer, so no destructor runs at exit. The function-local
        // static runs this once, on the first upload.
        HttpClient* made = HttpClient::create().release();
        made->setAcceptableContentTypes({});
        return made;
    }();
    return *client;
}

// Pictures may take twice the common idle limit; voice clips keep it.
constexpr int kPictureIdleLimitMs = 2 * HttpClient::kIdleLimitMs;

} // namespace

double NBUploadManager::megabytes(qint64 bytes)
{
    // The integer division drops a partial KiB before the scaling: 1,572,864 bytes give 1536 KiB
    // and so 1.5, while 1023 bytes give 0.
    return double(bytes / 1024) * (1.0 / 1024.0);
}

NBUploadManager::OperationPtr
NBUploadManager::uploadImageWithURLString(const QString& urlString, const QByteArray& imageData,
                                          const MessagePtr& message, ProgressBlock progressBlock,
                                          SuccessBlock successBlock, FailureBlock failureBlock)
{
    return upload(urlString, imageData, message, std::move(progressBlock), std::move(successBlock),
                  std::move(failureBlock), kPictureIdleLimitMs);
}

NBUploadManager::OperationPtr
NBUploadManager::upload(const QString& urlString, const QByteArray& data, const MessagePtr& message,
                        ProgressBlock progressBlock, SuccessBlock successBlock,
                        FailureBlock failureBlock, int idleLimitMs)
{
    HttpClient& client = uploadClient();
    // Made before the request because the handlers below capture it; their copies keep it alive
    // even when the caller drops the returned pointer.
    auto operation = std::make_shared<NRHttpOperation>(client);
    operation->setTagObj(message);

    HttpFormPart part;
    part.name = QStringLiteral("file");
    part.fileName = QStringLiteral("file");
    part.contentType = QStringLiteral("multipart/form-data;");
    part.data = data;

    const HttpClient::RequestId id = client.postMultipart(
        QUrl(urlString, QUrl::TolerantMode), {part},
        [operation, progressBlock](qint64 sent, qint64 total) {
            // An unknown or zero total would make the division meaningless, so such a report is
            // dropped.
            if (operation->isSilenced() || total <= 0)
                return;
            const double progress = double(sent) / double(total);
            TLOG_DEBUG(QStringLiteral("上传进度 %1").arg(progress));
            if (progressBlock)
                progressBlock(progress, megabytes(sent), megabytes(total));
        },
        [operation, message, successBlock, failureBlock](const HttpResponse& response) {
            if (operation->isSilenced())
                return;
            // Only the client's error decides here. The body is not parsed, so a refusal that the
            // server writes into it still reaches successBlock.
            if (!response.error) {
                if (successBlock)
                    successBlock(operation, response.body, message);
            } else if (failureBlock) {
                failureBlock(operation, response.error, message);
            }
        },
        idleLimitMs);
    // The id exists only once the request has been posted, so the operation is linked to it
    // afterwards.
    operation->setRequestId(id);
    return operation;
}

NBUploadManager::OperationPtr NBUploadManager::uploadAudioWithURLString(const QString& urlString,
                                                                        const QString& filePath,
                                                                        const MessagePtr& message,
                                                                        SuccessBlock successBlock,
                                                                        FailureBlock failureBlock)
{
    QFile file(filePath);
    if (filePath.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        // Nothing is posted for an unreadable file; this operation only gives the handler and the
        // caller something to hold. The failure handler runs before this function returns, so the
        // caller must not rely on having the returned pointer by then.
        auto operation = std::make_shared<NRHttpOperation>(uploadClient());
        operation->setTagObj(message);
        if (failureBlock)
            failureBlock(operation,
                         Error(HttpClient::errorDomain(), HttpClient::BadInput,
                               QStringLiteral("cannot read the voice file")),
                         message);
        return operation;
    }
    return upload(urlString, file.readAll(), message, {}, std::move(successBlock),
                  std::move(failureBlock), HttpClient::kIdleLimitMs);
}
