#pragma once

#include "Platform/Error.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <functional>
#include <memory>

class AppMessage;
class NRHttpOperation;

// The small uploader of chat pictures, voice clips and avatars: the caller builds the address and
// reads the raw answer itself. The whole payload is in memory. Handlers run on the main thread;
// every upload ends in exactly one of them, also when its operation is aborted.
class NBUploadManager
{
public:
    using MessagePtr = std::shared_ptr<AppMessage>;
    using OperationPtr = std::shared_ptr<NRHttpOperation>;
    // Progress 0 to 1, megabytes sent, megabytes in total.
    using ProgressBlock = std::function<void(double progress, double sentMB, double totalMB)>;
    using SuccessBlock = std::function<void(
        const OperationPtr& operation, const QByteArray& responseData, const MessagePtr& message)>;
    using FailureBlock = std::function<void(const OperationPtr& operation, const Error& error,
                                            const MessagePtr& message)>;

    // Posts `imageData` as the multipart part "file" named "file".
    static OperationPtr
    uploadImageWithURLString(const QString& urlString, const QByteArray& imageData,
                             const MessagePtr& message, ProgressBlock progressBlock,
                             SuccessBlock successBlock, FailureBlock failureBlock);
    // Reads the voice file whole and posts it as the image upload does, without progress.
    static OperationPtr uploadAudioWithURLString(const QString& urlString, const QString& filePath,
                                                 const MessagePtr& message,
                                                 SuccessBlock successBlock,
                                                 FailureBlock failureBlock);

    // Megabytes of a byte count as the progress reports them: whole KiB, then / 1024.
    static double megabytes(qint64 bytes);

private:
    static OperationPtr upload(const QString& urlString, const QByteArray& data,
                               const MessagePtr& message, ProgressBlock progressBlock,
                               SuccessBlock successBlock, FailureBlock failureBlock,
                               int idleLimitMs);
};
