#pragma once

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QHostAddress>
#include <optional>

class PlatformServer;
class QTcpServer;

// The HTTP file server: multipart uploads stored on disk under a temporary folder, downloads
// streamed back from there. Nothing of a file is held in memory whole.
class FileServer : public QObject
{
    Q_OBJECT

public:
    struct StoredFile
    {
        QString id;
        QString name;
        QString publicName; // under "/FileTransfer/p/"
        QString path;
        qint64 size = 0;
        QString md5;
    };

    // What uploads are answered with, for tests of the client's failure paths.
    enum class ReplyMode { Normal, NoUrl, NotJson, Status };

    // The server's file server, made on first use as a child of the server.
    static FileServer& of(PlatformServer& server);

    bool listen(const QHostAddress& address, quint16 port, QString* error, bool* portTaken);
    quint16 port() const;
    QString base() const; // "http://<address>:<port>"

    PlatformServer& platform() { return m_server; }
    // A new file in the storage folder for an upload to write.
    QString newUploadPath();
    const StoredFile& store(const QString& path, const QString& name, qint64 size,
                            const QString& md5);
    // A second id for a stored file's bytes: a picture's thumbnail, which this server does not
    // scale down.
    const StoredFile& addAlias(const StoredFile& file);
    const StoredFile* findById(const QString& id) const;
    const StoredFile* findByPublicName(const QString& name) const;

    ReplyMode replyMode() const { return m_replyMode; }
    int replyStatus() const { return m_replyStatus; }
    // Bytes per second each connection may move; 0 is unlimited.
    qint64 rate() const { return m_rate; }

    // Avatars (FileServer+Avatars.cpp). The account whose file-server token this is (the MD5 of
    // its profile id, "&&" and its password), or an empty text.
    QString accountForToken(const QString& token) const;
    // The "/list" answer of a stock catalogue ("avatar" or "mucAvatar") since an update time;
    // 403 for a token of no account.
    QByteArray avatarList(const QString& token, const QString& type, const QString& since,
                          int* status);
    // Where an uploaded avatar is downloaded from.
    QString avatarAddress(const StoredFile& file) const;
    // The little helper's avatar, made on first use and served from this file server.
    QString helperAvatarAddress();

    // The reply lines of a control command of the file server; none when the verb is not its own.
    std::optional<QStringList> execute(const QString& verb, const QString& rest);
    void reset();

private:
    explicit FileServer(PlatformServer& server);
    void accept();

    PlatformServer& m_server;
    QTcpServer* m_listener = nullptr;
    QTemporaryDir m_storage;
    QHash<QString, StoredFile> m_files;
    QHash<QString, QString> m_publicNames; // public name -> id
    int m_nextUpload = 1;
    int m_nextFile = 1;
    ReplyMode m_replyMode = ReplyMode::Normal;
    int m_replyStatus = 500;
    qint64 m_rate = 0;
    struct StockPicture
    {
        QString type, fileId, fileName;
        qint64 addedAt = 0;
        qint64 removedAt = 0; // 0 while listed
    };
    void makeStockAvatars();
    // Stores a picture made here; its id, or empty when it could not be written.
    QString storeBitmap(const QString& name, const QByteArray& bytes);
    QList<StockPicture> m_stock;
    QString m_helperAvatarId;
    qint64 m_catalogueTime = 0;
};
