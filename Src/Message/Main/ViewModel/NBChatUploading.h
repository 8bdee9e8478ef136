#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <functional>
#include <memory>

class AppMessage;
class NBChatFileMsg;

// The file-server uploads the conversation view models start: chat pictures, voice clips and
// offline files. One process-wide instance is installed by whoever owns the HTTP transfers; without
// one every upload fails at once, so a message never shows as sent without its file. Completions
// may come on any thread.
class NBChatUploading
{
public:
    // ok with the server's answer body (JSON), or false.
    using ImageDone = std::function<void(bool ok, const QByteArray& body)>;
    using Progress = std::function<void(const QString& speed, double fraction)>;
    // ok with the address the server gave the file; an answer without one is a failure.
    using FileDone = std::function<void(bool ok, const QString& fileUrl)>;

    virtual ~NBChatUploading() = default;

    virtual void uploadImage(const QString& url, const QByteArray& data,
                             const std::shared_ptr<AppMessage>& message, ImageDone done) = 0;
    virtual void uploadFile(const std::shared_ptr<NBChatFileMsg>& message, Progress progress,
                            FileDone done) = 0;
    // A voice clip read from `filePath`; the answer as for a picture.
    virtual void uploadAudio(const QString& url, const QString& filePath,
                             const std::shared_ptr<AppMessage>& message, ImageDone done) = 0;

    // Not owned; null removes it.
    static void setShared(NBChatUploading* uploader);
    static NBChatUploading* shared();
};
