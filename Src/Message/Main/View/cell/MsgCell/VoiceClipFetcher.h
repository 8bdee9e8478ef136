#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <functional>
#include <memory>

class HttpClient;
class QObject;
class QTimer;

// Brings received voice clips into the account's "Voice" folder: the AMR file once, and its WAV
// file beside it when the clip is to be played. Clips come only from the file server the server
// list named, over http or https, at most kMaxBytes, within kTimeoutMs. A clip already on its
// way is not fetched twice: later callers wait for the same fetch. Files are written under a
// temporary name and renamed, so a half-written clip is never taken for a whole one.
class VoiceClipFetcher
{
public:
    static constexpr qint64 kMaxBytes = 10 * 1024 * 1024;
    static constexpr int kTimeoutMs = 30000;

    struct Result
    {
        bool ok = false;
        QString amrPath;
        QString wavPath; // set when a WAV file was asked for and made
        QString error;
    };
    using Completion = std::function<void(const Result&)>;

    static VoiceClipFetcher& shared();

    // The clip's local AMR path in the "Voice" folder, and its WAV path.
    static QString amrPathOf(const QString& voiceUrl);
    static QString wavPathOf(const QString& voiceUrl);
    // A clip address of the file server named in the current server list.
    static bool isFromFileServer(const QString& voiceUrl);

    // Always completes, on the main thread and later than the call, unless `context` went away.
    void fetch(const QString& voiceUrl, bool wantWav, QObject* context, Completion completion);

    ~VoiceClipFetcher();

private:
    struct Waiter
    {
        bool wantWav = false;
        QPointer<QObject> context;
        Completion completion;
    };
    struct Pending
    {
        QString voiceUrl;
        QList<Waiter> waiters;
        QTimer* timer = nullptr;
        quint64 request = 0;
    };

    VoiceClipFetcher();
    void download(const QString& amrPath);
    void downloaded(const QString& amrPath, const QString& error);
    void finish(const QString& amrPath, const QString& error);
    static void deliver(const QList<Waiter>& waiters, const Result& result);

    std::unique_ptr<HttpClient> m_http;
    QHash<QString, Pending> m_pending; // by AMR path
};
