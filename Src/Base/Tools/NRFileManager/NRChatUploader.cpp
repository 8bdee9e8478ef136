/*
 * Fits the chat interface's simple done and progress callbacks onto the two uploaders. Pictures
 * and voice clips go through the small uploader and share a pair of adapters, while files go
 * through the file manager with adapters written in place. The operation, message and error that
 * come back are dropped, so a caller learns only whether it worked and what was returned.
 */
#include "Base/Tools/NRFileManager/NRChatUploader.h"

#include "Base/Model/NBChatFileMsg.h"
#include "Base/Tools/NRFileManager/NBUploadManager.h"
#include "Base/Tools/NRFileManager/NRFileManager.h"

namespace {

// Keeps a copy of done until the answer arrives and passes the body on unread; true means that the
// client reported no error.
NBUploadManager::SuccessBlock uploadAnswered(NBChatUploading::ImageDone done)
{
    return [done](const NBUploadManager::OperationPtr&, const QByteArray& body,
                  const NBUploadManager::MessagePtr&) {
        if (done)
            done(true, body);
    };
}

NBUploadManager::FailureBlock failed(NBChatUploading::ImageDone done)
{
    return [done](const NBUploadManager::OperationPtr&, const Error&,
                  const NBUploadManager::MessagePtr&) {
        if (done)
            done(false, {});
    };
}

} // namespace

void NRChatUploader::install()
{
    // Never destroyed: queue threads may still use it while the process ends.
    static NRChatUploader& uploader = *new NRChatUploader;
    // A raw pointer is handed over, so the object must outlive its users; calling install again
    // passes the same one.
    NBChatUploading::setShared(&uploader);
}

void NRChatUploader::uploadImage(const QString& url, const QByteArray& data,
                                 const std::shared_ptr<AppMessage>& message, ImageDone done)
{
    NBUploadManager::uploadImageWithURLString(url, data, message, {}, uploadAnswered(done),
                                              failed(done));
}

void NRChatUploader::uploadFile(const std::shared_ptr<NBChatFileMsg>& message, Progress progress,
                                FileDone done)
{
    // A null message is also answered: the file manager calls its failure handler at once, which
    // becomes done(false) with an empty address.
    NRFileManager::shareInstance().uploadFileWithMsg(
        message,
        [done](const QString& fileUrl, const NRFileManager::FileMsgPtr&) {
            // An upload counts as done only with an address to send on, so an empty one is
            // reported as a failure.
            if (done)
                done(!fileUrl.isEmpty(), fileUrl);
        },
        [done](const Error&, const NRFileManager::FileMsgPtr&) {
            if (done)
                done(false, {});
        },
        [progress](const QString& speed, const NRFileManager::FileMsgPtr&, float fraction) {
            if (progress)
                progress(speed, double(fraction));
        });
}

void NRChatUploader::uploadAudio(const QString& url, const QString& filePath,
                                 const std::shared_ptr<AppMessage>& message, ImageDone done)
{
    // For an unreadable file, done(false) runs before this call returns.
    NBUploadManager::uploadAudioWithURLString(url, filePath, message, uploadAnswered(done),
                                              failed(done));
}
