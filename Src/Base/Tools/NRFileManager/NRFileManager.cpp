#include "Base/Tools/NRFileManager/NRFileManager.h"

#include "Base/Model/NBChatFileMsg.h"
#include "Platform/HttpClient.h"
#include "Platform/Log.h"

#include <QtCore/QUrl>

NRFileManager& NRFileManager::shareInstance()
{
    // Never destroyed: its HTTP client's queue can't be stopped once the application is gone.
    static NRFileManager* manager = new NRFileManager;
    return *manager;
}

NRFileManager::NRFileManager() : m_uploads(HttpClient::create())
{
    m_uploads->setAcceptableContentTypes(uploadContentTypes());
}

NRFileManager::~NRFileManager() = default;

QStringList NRFileManager::uploadContentTypes()
{
    return {QStringLiteral("application/json"), QStringLiteral("text/plain"),
            QStringLiteral("application/xml"),  QStringLiteral("application/octet-stream"),
            QStringLiteral("text/html"),        QStringLiteral("application/x-zip-compressed"),
            QStringLiteral("application/png"),  QStringLiteral("multipart/form-data")};
}

void NRFileManager::uploadLogFileWithMsg(const std::shared_ptr<NBChatFileMsg>& msg,
                                         const QUrl& uploadUrl, UploadSuccess success,
                                         UploadFailure failure)
{
    if (!msg) {
        if (failure)
            failure(Error(HttpClient::errorDomain(), 0, QStringLiteral("no file to upload")));
        return;
    }
    const QString fileName = msg->fileName;
    HttpFormPart part;
    part.name = QStringLiteral("file");
    part.fileName = QString::fromLatin1(QUrl::toPercentEncoding(fileName));
    part.contentType = QStringLiteral("application/octet-stream");
    part.filePath = msg->localFileName;

    m_uploads->postMultipart(
        uploadUrl, {part}, {},
        [msg, fileName, success = std::move(success),
         failure = std::move(failure)](const HttpResponse& response) {
            Error error = response.error;
            QString url;
            if (!error) {
                url = response.json.toMap().value(QStringLiteral("url")).toString();
                if (url.isEmpty()) {
                    error = Error(HttpClient::errorDomain(), HttpClient::BadJson,
                                  QStringLiteral("the answer holds no \"url\""));
                }
            }
            if (!error) {
                msg->fileUrl = url;
                if (success)
                    success(url);
                return;
            }
            // The address carries the upload token: it is never logged, nor is the error text,
            // which may quote it.
            TLOG_ERROR(QStringLiteral("上传文件失败: %1 (%2 %3, HTTP %4)")
                           .arg(fileName, error.domain)
                           .arg(error.code)
                           .arg(response.statusCode));
            TLOG_ERROR(QStringLiteral("上传失败的文件: %1").arg(fileName));
            if (failure)
                failure(error);
        });
}
