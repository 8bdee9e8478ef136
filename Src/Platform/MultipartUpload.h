#pragma once

#include "Platform/HttpAnswerReader.h"
#include "Platform/HttpClient.h"

#include <QtCore/QObject>
#include <QtCore/QUrl>
#include <memory>
#include <vector>

class QFile;
class QTcpSocket;
class QTimer;

// One multipart/form-data POST written straight to its own socket: the body is read from disk
// in large pieces on the socket's thread as the peer takes it, so no piece of a file crosses a
// thread and the whole file is never in memory. Lives on one thread; deletes itself once its
// completion has run.
class MultipartUpload : public QObject
{
    Q_OBJECT

public:
    using Finished = std::function<void(int status, const QByteArray& contentType,
                                        const QByteArray& body, const Error& error)>;

    // The answer's body is held up to `maxAnswerBytes`; a larger one fails with TooLarge.
    MultipartUpload(const QUrl& url, int timeoutMs, qint64 maxAnswerBytes,
                    HttpClient::Progress progress, Finished finished, QObject* parent);
    ~MultipartUpload() override;

    // Opens every file part; false (with the reason) when one cannot be read.
    bool prepare(const QList<HttpFormPart>& parts, QString* error);
    void start();
    // Ends the exchange at once with a Cancelled error.
    void cancel();

    qint64 bodySize() const { return m_bodySize; }
    QByteArray boundary() const { return m_boundary; }

private:
    struct Piece
    {
        QByteArray bytes;            // written as they are
        std::unique_ptr<QFile> file; // or this many bytes of a file
        qint64 fileSize = 0;
    };

    void sendMore();
    void readAnswer();
    void answerRead();
    void socketClosed();
    void reportProgress(bool force);
    void finish(int status, const Error& error);
    void fail(HttpClient::ErrorCode code, const QString& text);

    QUrl m_url;
    int m_timeoutMs;
    HttpClient::Progress m_progress;
    Finished m_finished;
    QByteArray m_boundary;
    std::vector<Piece> m_pieces;
    size_t m_current = 0;
    qint64 m_fileOffset = 0; // into the current piece's file
    qint64 m_bodySize = 0;
    qint64 m_queued = 0; // body bytes handed to the socket
    qint64 m_reported = -1;
    QByteArray m_buffer;

    QTcpSocket* m_socket = nullptr;
    QTimer* m_idle = nullptr;
    bool m_done = false;

    HttpAnswerReader m_answer;
};
