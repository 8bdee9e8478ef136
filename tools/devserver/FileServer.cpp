/*
 * Listens for HTTP clients, keeps the table of stored files and holds the test settings that bend
 * the server's behaviour. accept() gives each socket to a FileConnection, which calls back for an
 * upload path, store(), the lookups, the reply mode and the rate. An upload is first written under
 * a temporary name and enters the table only through store(). execute() changes the settings by
 * text commands, and connections read them while they work, so a change also reaches transfers
 * already running.
 */
#include "FileServer.h"

#include "FileConnection.h"
#include "ListenFailure.h"
#include "PlatformServer.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

namespace {

const QString kOk = QStringLiteral("OK");

QString err(const QString& text)
{
    return QStringLiteral("ERR ") + text;
}

} // namespace

// The instance is found again as a direct child of the platform server, so there is one per
// server, created on first use and destroyed with its parent.
FileServer& FileServer::of(PlatformServer& server)
{
    if (auto* files = server.findChild<FileServer*>(QString(), Qt::FindDirectChildrenOnly))
        return *files;
    return *new FileServer(server);
}

FileServer::FileServer(PlatformServer& server)
    : QObject(&server), m_server(server),
      m_storage(QDir::tempPath() + QStringLiteral("/tessel-files-XXXXXX"))
{}

bool FileServer::listen(const QHostAddress& address, quint16 port, QString* error, bool* portTaken)
{
    if (!m_storage.isValid()) {
        *error = QStringLiteral("cannot make the file storage folder: ") + m_storage.errorString();
        return false;
    }
    m_listener = new QTcpServer(this);
    if (!m_listener->listen(address, port)) {
        describeListenFailure(QStringLiteral("file"), address, port, m_listener->serverError(),
                              m_listener->errorString(), error, portTaken);
        return false;
    }
    connect(m_listener, &QTcpServer::newConnection, this, &FileServer::accept);
    return true;
}

quint16 FileServer::port() const
{
    return m_listener ? m_listener->serverPort() : 0;
}

QString FileServer::base() const
{
    const QHostAddress address = m_listener ? m_listener->serverAddress() : QHostAddress();
    // An IPv6 host goes in square brackets, as its colons would otherwise run into the one before
    // the port.
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QLatin1Char('[') + address.toString() + QLatin1Char(']')
                             : address.toString();
    return QStringLiteral("http://%1:%2").arg(host).arg(port());
}

void FileServer::accept()
{
    // One signal can stand for several waiting clients, so the queue is emptied each time.
    while (QTcpSocket* socket = m_listener->nextPendingConnection())
        new FileConnection(socket, *this, this);
}

QString FileServer::newUploadPath()
{
    // The counter only goes up, so uploads running side by side never share a file; the exclusive
    // open in startBody() relies on that.
    return m_storage.filePath(QStringLiteral("upload-%1.part").arg(m_nextUpload++));
}

// Takes over a finished, closed file at `path`. Size and md5 are taken as given, not worked out
// again.
const FileServer::StoredFile& FileServer::store(const QString& path, const QString& name,
                                                qint64 size, const QString& md5)
{
    StoredFile file;
    file.id = QStringLiteral("f%1").arg(m_nextFile++);
    file.name = name;
    file.path = m_storage.filePath(file.id);
    // On disk the file is called by its id, so equal names from clients cannot collide.
    QFile::rename(path, file.path);
    file.size = size;
    file.md5 = md5;
    // The first file of a name keeps it as its public name; if "cat.png" comes again as f7, that
    // one becomes "f7_cat.png", and the older address still leads to the older file.
    file.publicName = m_publicNames.contains(name) ? file.id + QLatin1Char('_') + name : name;
    m_publicNames.insert(file.publicName, file.id);
    return *m_files.insert(file.id, file);
}

// Gives the same file on disk a second id from the same counter. The public name is cleared and
// not registered, so the alias is reached by id only.
const FileServer::StoredFile& FileServer::addAlias(const StoredFile& file)
{
    StoredFile alias = file;
    alias.id = QStringLiteral("f%1").arg(m_nextFile++);
    alias.publicName.clear();
    return *m_files.insert(alias.id, alias);
}

const FileServer::StoredFile* FileServer::findById(const QString& id) const
{
    const auto found = m_files.constFind(id);
    return found == m_files.constEnd() ? nullptr : &found.value();
}

const FileServer::StoredFile* FileServer::findByPublicName(const QString& name) const
{
    // An unknown name yields an empty id, which no stored file has, so the result is null.
    return findById(m_publicNames.value(name));
}

// Only the settings go back to their defaults; stored files and their addresses stay.
void FileServer::reset()
{
    m_replyMode = ReplyMode::Normal;
    m_replyStatus = 500;
    m_rate = 0;
}

// No value means that the verb is not one of these; a known verb with bad arguments gives an ERR
// line and leaves the settings unchanged.
std::optional<QStringList> FileServer::execute(const QString& verb, const QString& rest)
{
    if (verb == QLatin1String("file-reply")) {
        const QString mode = rest.section(QLatin1Char(' '), 0, 0);
        if (mode == QLatin1String("normal")) {
            m_replyMode = ReplyMode::Normal;
        } else if (mode == QLatin1String("no-url")) {
            m_replyMode = ReplyMode::NoUrl;
        } else if (mode == QLatin1String("not-json")) {
            m_replyMode = ReplyMode::NotJson;
        } else if (mode == QLatin1String("status")) {
            bool ok = false;
            const int status = rest.section(QLatin1Char(' '), 1, 1).toInt(&ok);
            // A missing code fails the conversion, so "file-reply status" alone gets the usage
            // text, as does 600.
            if (!ok || status < 100 || status > 599)
                return QStringList{err(QStringLiteral("usage: file-reply status <code>"))};
            m_replyMode = ReplyMode::Status;
            m_replyStatus = status;
        } else {
            return QStringList{
                err(QStringLiteral("usage: file-reply normal|no-url|not-json|status <code>"))};
        }
        return QStringList{kOk};
    }
    if (verb == QLatin1String("file-rate")) {
        bool ok = false;
        const qint64 rate = rest.trimmed().toLongLong(&ok);
        if (!ok || rate < 0)
            return QStringList{err(QStringLiteral("usage: file-rate <bytes per second>"))};
        m_rate = rate;
        return QStringList{kOk};
    }
    if (verb == QLatin1String("file-reset")) {
        reset();
        return QStringList{kOk};
    }
    if (verb == QLatin1String("files")) {
        QStringList lines;
        for (const StoredFile& file : std::as_const(m_files))
            lines << QStringLiteral("%1 size=%2 md5=%3 name=%4 public=%5")
                         .arg(file.id)
                         .arg(file.size)
                         .arg(file.md5, file.name, file.publicName);
        // Sorted as text to give a steady order, so f10 comes before f2.
        lines.sort();
        // The closing END is sent even when there are no files, so a reader knows where the list
        // stops.
        return lines << QStringLiteral("END");
    }
    return std::nullopt;
}
