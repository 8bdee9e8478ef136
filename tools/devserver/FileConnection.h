#pragma once

#include "MultipartReader.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>
#include <QtCore/QObject>
#include <QtCore/QUrlQuery>
#include <memory>

class FileServer;
class QTcpSocket;
class QTimer;

// One HTTP/1.1 exchange of the file server: reads the request, streams an upload's file part to
// disk while it arrives or a stored file back to the client, answers, and closes.
class FileConnection : public QObject
{
    Q_OBJECT

public:
    FileConnection(QTcpSocket* socket, FileServer& server, QObject* parent);
    ~FileConnection() override;

private:
    enum class State { Head, Body, Sending, Closed };

    void readSome();
    bool readHead();
    void startBody();
    void consumeBody(QByteArrayView bytes);
    void finishUpload();
    void startDownload(const QString& id, const QString& publicName);
    void sendMore();
    void reply(int status, const QByteArray& type, const QByteArray& body);
    void replyJson(int status, const QVariantMap& object);
    void abortUpload(const QString& why);
    void close();
    // How many bytes the rate limit lets through now; schedules the next turn when 0.
    qint64 allowance(qint64 wanted);

    QTcpSocket* m_socket;
    FileServer& m_server;
    QTimer* m_turn;
    State m_state = State::Head;
    QByteArray m_head;
    QByteArray m_method;
    QByteArray m_path;
    QUrlQuery m_query;
    QByteArray m_contentType;
    qint64 m_remaining = 0;
    // Upload
    std::unique_ptr<MultipartReader> m_reader;
    QFile m_upload;
    QCryptographicHash m_md5{QCryptographicHash::Md5};
    QString m_partFileName;
    bool m_inFilePart = false;
    bool m_hadFilePart = false;
    bool m_writeFailed = false;
    qint64 m_uploadSize = 0;
    // Download
    QFile m_download;
    QString m_downloadId;
    qint64 m_downloadSize = 0;
    // Rate limit: bytes moved in the current 50 ms slice.
    qint64 m_sliceStart = 0;
    qint64 m_sliceBytes = 0;
    bool m_slowBuffers = false;
};
