#pragma once

#include "Platform/Error.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <functional>
#include <memory>

class HttpClient;
class NBChatFileMsg;
class QUrl;

// The file-transfer manager.
class NRFileManager
{
public:
    using UploadSuccess = std::function<void(const QString& fileUrl)>;
    using UploadFailure = std::function<void(const Error& error)>;

    static NRFileManager& shareInstance();

    // Posts the message's file at `localFileName` as the multipart part "file" named `fileName`,
    // sets its `fileUrl` to the "url" of the JSON answer and hands that to `success`. An answer
    // without a "url" is a failure. Both completions run on the main thread.
    void uploadLogFileWithMsg(const std::shared_ptr<NBChatFileMsg>& msg, const QUrl& uploadUrl,
                              UploadSuccess success, UploadFailure failure);

    // The media types an upload answer may have.
    static QStringList uploadContentTypes();

    NRFileManager(const NRFileManager&) = delete;
    NRFileManager& operator=(const NRFileManager&) = delete;

private:
    NRFileManager();
    ~NRFileManager();

    std::unique_ptr<HttpClient> m_uploads;
};
