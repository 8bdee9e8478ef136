#pragma once

#include "Platform/Error.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <functional>
#include <memory>

class HttpClient;
class QUrl;

// The file-transfer manager.
class NRFileManager
{
public:
    using UploadSuccess = std::function<void(const QString& fileUrl)>;
    using UploadFailure = std::function<void(const Error& error)>;

    static NRFileManager& shareInstance();

    // Posts the file at `localFileName` as the multipart part "file" named `fileName` and hands
    // the "url" of the JSON answer to `success`. An answer without a "url" is a failure. Both
    // completions run on the main thread.
    void uploadLogFileWithMsg(const QString& localFileName, const QString& fileName,
                              const QUrl& uploadUrl, UploadSuccess success, UploadFailure failure);

    // The media types an upload answer may have.
    static QStringList uploadContentTypes();

    NRFileManager(const NRFileManager&) = delete;
    NRFileManager& operator=(const NRFileManager&) = delete;

private:
    NRFileManager();
    ~NRFileManager();

    std::unique_ptr<HttpClient> m_uploads;
};
