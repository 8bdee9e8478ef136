// send-file: a file lying on the file server, offered in a one-to-one message as a sending
// client offers an offline file.

#include "MessageKindCommands.h"

#include "FileServer.h"
#include "MessageRouter.h"
#include "PlatformServer.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QUrl>

namespace {

// Counts for the whole process. A number is drawn before routing, so a send to an unknown account
// leaves a gap in the ids.
int s_nextFileMessage = 1;

QStringList fileCommandError(const QString& text)
{
    return {QStringLiteral("ERR ") + text};
}

} // namespace

namespace MessageKindCommands {

std::optional<QStringList> sendFile(PlatformServer& server, const QString& rest)
{
    const QStringList words = rest.split(u' ', Qt::SkipEmptyParts);
    if (words.size() != 3)
        return fileCommandError(QStringLiteral("usage: send-file <to-phone> <from-phone> <file>"));
    QFile source(words[2]);
    if (!source.open(QIODevice::ReadOnly))
        return fileCommandError(QStringLiteral("cannot read ") + words[2]);
    FileServer& files = FileServer::of(server);
    const QString upload = files.newUploadPath();
    QFile copy(upload);
    // NewOnly makes the open fail if the path already exists, so a file stored earlier is not
    // overwritten.
    if (!copy.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return fileCommandError(QStringLiteral("cannot store the file"));
    QCryptographicHash md5(QCryptographicHash::Md5);
    qint64 size = 0;
    // Copying in pieces of 1 MiB (1 << 20 bytes) keeps a large file out of memory, while the hash
    // and the size are taken from the same bytes that were written.
    while (!source.atEnd()) {
        const QByteArray chunk = source.read(1 << 20);
        if (copy.write(chunk) != chunk.size())
            return fileCommandError(QStringLiteral("cannot store the file"));
        md5.addData(chunk);
        size += chunk.size();
    }
    // Closing flushes the last bytes to disk before the file server is told of the file.
    copy.close();
    const QString name = QFileInfo(words[2]).fileName();
    const FileServer::StoredFile& stored =
        files.store(upload, name, size, QString::fromLatin1(md5.result().toHex()));
    // The name is percent-encoded so that a blank or "&" in it cannot break the query: "a b.txt"
    // becomes "a%20b.txt".
    const QString url = files.base() + QStringLiteral("/FileTransfer/down?fileId=") + stored.id +
                        QStringLiteral("&&fileName=") +
                        QString::fromLatin1(QUrl::toPercentEncoding(name)) +
                        QStringLiteral("&&size=") + QString::number(size);
    // The body's text is the escaped markup of the file's record, as a sending client writes it.
    const QString record =
        QStringLiteral("<file fileName=\"%1\" fileSize=\"%2\"><fileUrl><![CDATA[")
            .arg(name.toHtmlEscaped())
            .arg(size) +
        url + QStringLiteral("]]></fileUrl><validity/></file>");
    // The name is escaped a second time here, so a client has to undo two layers: the body's text,
    // then the record's markup.
    const QString body =
        QStringLiteral("<body type=\"3\">") + record.toHtmlEscaped() + QStringLiteral("</body>");
    const QString id = QStringLiteral("file-%1").arg(s_nextFileMessage++);
    // The command names the recipient first, but routeBetween takes the sender first, so the words
    // are swapped.
    if (!MessageRouter::of(server).routeBetween(words[1], words[0], id, body))
        return fileCommandError(QStringLiteral("no such account"));
    server.record(QStringLiteral("send-file %1 %2 %3 %4").arg(words[1], words[0], id, stored.id));
    // A single arg call keeps percent codes in the address from being taken for place markers.
    return QStringList{QStringLiteral("OK %1 %2").arg(id, url)};
}

} // namespace MessageKindCommands
