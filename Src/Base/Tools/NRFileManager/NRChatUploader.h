#pragma once

#include "Message/Main/ViewModel/NBChatUploading.h"

// The conversation view models' uploads, carried by the file manager (offline files, streamed
// from disk) and the small uploader (pictures and voice clips).
class NRChatUploader : public NBChatUploading
{
public:
    // Makes the process-wide instance the shared uploader.
    static void install();

    void uploadImage(const QString& url, const QByteArray& data,
                     const std::shared_ptr<AppMessage>& message, ImageDone done) override;
    void uploadFile(const std::shared_ptr<NBChatFileMsg>& message, Progress progress,
                    FileDone done) override;
    void uploadAudio(const QString& url, const QString& filePath,
                     const std::shared_ptr<AppMessage>& message, ImageDone done) override;
};
