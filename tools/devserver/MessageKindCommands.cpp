/*
 * Turns control commands into messages of special kinds. execute picks a handler by verb; the
 * handler checks its words, builds a small XML payload and hands the finished body on, to be
 * routed between two accounts or sent as the helper. Payloads travel as escaped text inside a
 * typed body, so their values are escaped twice. Each success is recorded on the server and
 * answered with the message's id, drawn from counters that last as long as the process.
 */
#include "MessageKindCommands.h"

#include "ControlChannel.h"
#include "FileServer.h"
#include "MessageRouter.h"
#include "PlatformServer.h"
#include "Seed.h"
#include "WireText.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

namespace {

// Voice messages count by themselves; the other kinds in this group of helpers share
// s_nextKindMessage.
int s_nextVoice = 1;

using WireText::esc;

QStringList err(const QString& text)
{
    return {QStringLiteral("ERR ") + text};
}

std::optional<QStringList> sendVoice(PlatformServer& server, const QString& rest)
{
    const QStringList words = rest.split(u' ', Qt::SkipEmptyParts);
    bool ok = false;
    // With a wrong number of words `ok` stays false, so the one test below covers both the count
    // and the number.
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
    // An existing file at the path and a short write are both treated as failure, so a partly
    // copied clip is not stored as if whole.
    if (!copy.open(QIODevice::WriteOnly | QIODevice::NewOnly) || copy.write(bytes) != bytes.size())
        return err(QStringLiteral("cannot store the clip"));
    // The bytes must be on disk before the file server takes the path over.
    copy.close();
    const QString md5 =
        QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
    const FileServer::StoredFile& stored =
        files.store(upload, QFileInfo(words[3]).fileName(), bytes.size(), md5);
    // The "&" signs in this address are escaped once for the record and again with the whole
    // record for the body, so a client gets them back after two decodings.
    const QString url =
        files.base() + QStringLiteral("/download?category=pub&type=im&fileId=") + stored.id;
    // The body's text is the escaped markup of the clip's record, as a sending client writes it.
    const QString record =
        QStringLiteral("<voiceRecord duration=\"%1\"><voiceFileUrl>").arg(seconds) + esc(url) +
        QStringLiteral("</voiceFileUrl></voiceRecord>");
    const QString body =
        QStringLiteral("<body type=\"2\">") + esc(record) + QStringLiteral("</body>");
    const QString id = QStringLiteral("voice-%1").arg(s_nextVoice++);
    // The sender goes first here, although the command line starts with the recipient. The id is
    // already used up if this fails.
    if (!MessageRouter::of(server).routeBetween(words[1], words[0], id, body))
        return err(QStringLiteral("no such account"));
    server.record(QStringLiteral("send-voice %1 %2 %3 %4").arg(words[1], words[0], id, stored.id));
    return QStringList{QStringLiteral("OK %1 %2").arg(id, url)};
}

// Shared by several kinds, so the numbers run on across them: "article-1" may be followed by
// "email-2".
int s_nextKindMessage = 1;

// A control word with its escapes decoded ("\x20" for a blank).
QString kindWord(const QStringList& words, int i)
{
    // An index past the end gives an empty string, which lets callers read an optional word
    // without testing for it.
    return QString::fromUtf8(ControlChannel::unescape(words.value(i)));
}

QString childXml(const char* name, const QString& value)
{
    // An empty value still yields the element, in its self-closed form, so the payload keeps the
    // same children whether or not a word was given.
    const QString tag = QLatin1String(name);
    return value.isEmpty() ? QStringLiteral("<%1/>").arg(tag)
                           : QStringLiteral("<%1>%2</%1>").arg(tag, esc(value));
}

// A typed body whose text is the escaped markup of its payload.
QString typedBody(int type, const QString& payload)
{
    // This escapes the whole payload, including values childXml has already escaped. Callers must
    // pass plain markup and not escape it themselves.
    return QStringLiteral("<body type=\"%1\">").arg(type) + esc(payload) +
           QStringLiteral("</body>");
}

QString nextKindId(const char* kind)
{
    return QStringLiteral("%1-%2").arg(QLatin1String(kind)).arg(s_nextKindMessage++);
}

// Takes the sender before the recipient, the reverse of the command line, which is why callers
// pass words[1] and then words[0].
std::optional<QStringList> routeKind(PlatformServer& server, const QString& from, const QString& to,
                                     const char* kind, const QString& body)
{
    const QString id = nextKindId(kind);
    if (!MessageRouter::of(server).routeBetween(from, to, id, body))
        return err(QStringLiteral("no such account"));
    server.record(QStringLiteral("send-kind %1 %2 %3 %4").arg(QLatin1String(kind), from, to, id));
    return QStringList{QStringLiteral("OK ") + id};
}

std::optional<QStringList> fromHelperKind(PlatformServer& server, const QString& to,
                                          const char* kind, const QString& body)
{
    // fromHelper takes a profile id, so the phone is looked up first. An unknown phone returns
    // before an id is drawn, unlike in routeKind, where the router finds that out afterwards.
    const Seed::Account* account = server.seed().accountForPhone(to);
    if (!account)
        return err(QStringLiteral("no such account"));
    const QString id = nextKindId(kind);
    MessageRouter::of(server).fromHelper(account->profileId, id, body);
    server.record(QStringLiteral("send-kind %1 sec.q %2 %3").arg(QLatin1String(kind), to, id));
    return QStringList{QStringLiteral("OK ") + id};
}

// send-article <to-phone> <from-phone> <title> <abstract> <url> [source]
std::optional<QStringList> sendArticle(PlatformServer& server, const QStringList& words)
{
    if (words.size() < 5 || words.size() > 6)
        return err(QStringLiteral(
            "usage: send-article <to-phone> <from-phone> <title> <abstract> <url> [source]"));
    // Without the sixth word the last child, "from", is sent empty.
    const QString rich = QStringLiteral("<richText>") + childXml("title", kindWord(words, 2)) +
                         childXml("abstract", kindWord(words, 3)) +
                         childXml("url", kindWord(words, 4)) +
                         childXml("from", kindWord(words, 5)) + QStringLiteral("</richText>");
    return routeKind(server, words[1], words[0], "article", typedBody(5, rich));
}

// send-group-card <to-phone> <from-phone> <group-jid> <group-name>
std::optional<QStringList> sendGroupCard(PlatformServer& server, const QStringList& words)
{
    // The count is tested first, so words[2] is read only when it exists. The group address is
    // used as typed, with no unescaping, and must end in "@conference.q".
    if (words.size() != 4 || !words[2].endsWith(QLatin1String("@conference.q")))
        return err(QStringLiteral(
            "usage: send-group-card <to-phone> <from-phone> <group-jid> <group-name>"));
    // Uses the same body type as an article; the roomJid child, in place of a url, is what marks
    // it as a group card.
    const QString rich = QStringLiteral("<richText>") + childXml("title", kindWord(words, 3)) +
                         childXml("abstract", QString()) + childXml("roomJid", words[2]) +
                         QStringLiteral("</richText>");
    return routeKind(server, words[1], words[0], "group-card", typedBody(5, rich));
}

// helper-info <to-phone> <title> <abstract> <url>: an information item of the little helper.
std::optional<QStringList> helperInfo(PlatformServer& server, const QStringList& words)
{
    if (words.size() != 4)
        return err(QStringLiteral("usage: helper-info <to-phone> <title> <abstract> <url>"));
    // Like an article's payload but without the source child, and sent by the helper, so the
    // command has no sender phone.
    const QString rich = QStringLiteral("<richText>") + childXml("title", kindWord(words, 1)) +
                         childXml("abstract", kindWord(words, 2)) +
                         childXml("url", kindWord(words, 3)) + QStringLiteral("</richText>");
    return fromHelperKind(server, words[0], "helper-info", typedBody(5, rich));
}

// feedback-reply <to-phone> <response> <feedback>: the platform's answer to a feedback.
std::optional<QStringList> feedbackReply(PlatformServer& server, const QStringList& words)
{
    if (words.size() != 3)
        return err(QStringLiteral("usage: feedback-reply <to-phone> <response> <feedback>"));
    const QString reply = QStringLiteral("<reply>") + childXml("response", kindWord(words, 1)) +
                          childXml("feedBack", kindWord(words, 2)) + QStringLiteral("</reply>");
    return fromHelperKind(server, words[0], "feedback-reply", typedBody(17, reply));
}

// send-record <to-phone> <from-phone> <11|12|13|14>: a work circle, e-mail, phone record or
// meeting record notice; their bodies carry nothing a client reads.
std::optional<QStringList> sendRecord(PlatformServer& server, const QStringList& words)
{
    // A wrong word count leaves `ok` false. The range test also guards the array below, which is
    // indexed by type - 11.
    bool ok = false;
    const int type = words.size() == 3 ? words[2].toInt(&ok) : 0;
    if (!ok || type < 11 || type > 14)
        return err(QStringLiteral("usage: send-record <to-phone> <from-phone> <11|12|13|14>"));
    // The order follows the type numbers from 11 up: type 13 takes index 2, "phone-record". A new
    // type needs its name here and a wider range test.
    static const char* const kinds[] = {"work-circle", "email", "phone-record", "meeting-record"};
    // The body is built directly, since typedBody would write an opening and a closing tag around
    // an empty text.
    return routeKind(server, words[1], words[0], kinds[type - 11],
                     QStringLiteral("<body type=\"%1\"/>").arg(type));
}

} // namespace

namespace MessageKindCommands {

// send-voice and send-file get the raw rest of the line and split it themselves; the others share
// the word list made here. An unknown verb gives nullopt, which a caller can tell from the ERR
// line of a failed command.
std::optional<QStringList> execute(PlatformServer& server, const QString& verb, const QString& rest)
{
    if (verb == QLatin1String("send-voice"))
        return sendVoice(server, rest);
    const QStringList words = rest.split(u' ', Qt::SkipEmptyParts);
    if (verb == QLatin1String("send-article"))
        return sendArticle(server, words);
    if (verb == QLatin1String("send-group-card"))
        return sendGroupCard(server, words);
    if (verb == QLatin1String("helper-info"))
        return helperInfo(server, words);
    if (verb == QLatin1String("feedback-reply"))
        return feedbackReply(server, words);
    if (verb == QLatin1String("send-record"))
        return sendRecord(server, words);
    if (verb == QLatin1String("send-file"))
        return sendFile(server, rest);
    return std::nullopt;
}

} // namespace MessageKindCommands
