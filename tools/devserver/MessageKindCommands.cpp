#include "MessageKindCommands.h"

#include "FileServer.h"
#include "MessageRouter.h"
#include "PlatformServer.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

namespace {

int s_nextVoice = 1;

QString esc(const QString& text)
{
    return text.toHtmlEscaped();
}

QStringList err(const QString& text)
{
    return {QStringLiteral("ERR ") + text};
}

std::optional<QStringList> sendVoice(PlatformServer& server, const QString& rest)
{
    const QStringList words = rest.split(u' ', Qt::SkipEmptyParts);
    bool ok = false;
    const int seconds = words.size() == 4 ? words[2].toInt(&ok) : -1;
    if (!ok || seconds < 0)
        return err(
            QStringLiteral("usage: send-voice <to-phone> <from-phone> <seconds> <amr-file>"));
    QFile source(words[3]);
    if (!source.open(QIODevice::ReadOnly))
        return err(QStringLiteral("cannot read ") + words[3]);
    const QByteArray bytes = source.readAll();
    FileServer& files = FileServer::of(server);
    const QString upload = files.newUploadPath();
    QFile copy(upload);
    if (!copy.open(QIODevice::WriteOnly | QIODevice::NewOnly) || copy.write(bytes) != bytes.size())
        return err(QStringLiteral("cannot store the clip"));
    copy.close();
    const QString md5 =
        QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
    const FileServer::StoredFile& stored =
        files.store(upload, QFileInfo(words[3]).fileName(), bytes.size(), md5);
    const QString url =
        files.base() + QStringLiteral("/download?category=pub&type=im&fileId=") + stored.id;
    // The body's text is the escaped markup of the clip's record, as a sending client writes it.
    const QString record =
        QStringLiteral("<voiceRecord duration=\"%1\"><voiceFileUrl>").arg(seconds) + esc(url) +
        QStringLiteral("</voiceFileUrl></voiceRecord>");
    const QString body =
        QStringLiteral("<body type=\"2\">") + esc(record) + QStringLiteral("</body>");
    const QString id = QStringLiteral("voice-%1").arg(s_nextVoice++);
    if (!MessageRouter::of(server).routeBetween(words[1], words[0], id, body))
        return err(QStringLiteral("no such account"));
    server.record(QStringLiteral("send-voice %1 %2 %3 %4").arg(words[1], words[0], id, stored.id));
    return QStringList{QStringLiteral("OK %1 %2").arg(id, url)};
}

} // namespace

namespace MessageKindCommands {

std::optional<QStringList> execute(PlatformServer& server, const QString& verb, const QString& rest)
{
    if (verb == QLatin1String("send-voice"))
        return sendVoice(server, rest);
    if (verb == QLatin1String("send-file"))
        return sendFile(server, rest);
    return std::nullopt;
}

} // namespace MessageKindCommands
