/*
 * Serves a line-based text protocol over TCP through which a client steers the running server.
 * Each accepted socket feeds readCommands, which cuts the input into lines, logs them, passes each
 * to execute and writes the reply lines back in order. execute handles a set of verbs itself,
 * mostly by calling the server or one of its streams, and offers the others to the service classes
 * in turn until one of them replies. Replies built here are a single OK or ERR line, or a listing
 * closed by END.
 */
#include "ControlChannel.h"

#include "AccountServices.h"
#include "ContactServices.h"
#include "ConversationService.h"
#include "FileServer.h"
#include "GroupService.h"
#include "IqServices.h"
#include "ListenFailure.h"
#include "MessageKindCommands.h"
#include "MessageRouter.h"
#include "OrgServices.h"
#include "PlatformServer.h"
#include "StreamConnection.h"
#include "TransferRelay.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <optional>

namespace {

// 32 MiB. Compared with what stays unread after the complete lines are taken, so it bounds how
// much an unfinished line may pile up.
constexpr qsizetype kMaxLineBytes = 32 << 20;
const QString kOk = QStringLiteral("OK");

// Carries no newline of its own; readCommands adds one to each reply line.
QString err(const QString& message)
{
    return QStringLiteral("ERR ") + message;
}

// The match is exact, case included, so "On" or "on now" gives nullopt, which the callers answer
// with their usage line.
std::optional<bool> onOff(const QString& text)
{
    if (text == QLatin1String("on"))
        return true;
    if (text == QLatin1String("off"))
        return false;
    return std::nullopt;
}

// A command as the log file gets it: a password given to the server is masked.
QString loggedCommand(const QString& command)
{
    if (command.section(QLatin1Char(' '), 0, 0) != QLatin1String("account-password"))
        return command;
    // Keeps the verb and the phone: "account-password 100 abc" is logged as "account-password 100
    // ***".
    return command.section(QLatin1Char(' '), 0, 1) + QStringLiteral(" ***");
}

} // namespace

ControlChannel::ControlChannel(PlatformServer& server, QObject* parent)
    : QObject(parent), m_server(server), m_listener(new QTcpServer(this))
{
    connect(m_listener, &QTcpServer::newConnection, this, &ControlChannel::accept);
}

// Port 0 lets the system pick a free port, which port() then tells. On failure the socket error
// and both out pointers go to describeListenFailure.
bool ControlChannel::listen(const QHostAddress& address, quint16 port, QString* error,
                            bool* portTaken)
{
    if (m_listener->listen(address, port))
        return true;
    describeListenFailure(QStringLiteral("control"), address, port, m_listener->serverError(),
                          m_listener->errorString(), error, portTaken);
    return false;
}

quint16 ControlChannel::port() const
{
    return m_listener->serverPort();
}

// Lets a one-line command carry line breaks and arbitrary bytes. It works on the UTF-8 bytes, and
// an escape it does not know keeps its backslash: a\x41\q becomes aA\q.
QByteArray ControlChannel::unescape(const QString& text)
{
    const QByteArray in = text.toUtf8();
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in.at(i);
        // A backslash that ends the text is copied as it is; the length check also keeps the read
        // of the following byte in range.
        if (c != '\\' || i + 1 >= in.size()) {
            out += c;
            continue;
        }
        const char next = in.at(++i);
        switch (next) {
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case '\\':
            out += '\\';
            break;
        case 'x': {
            bool ok = false;
            const int value = in.mid(i + 1, 2).toInt(&ok, 16);
            // Both hex digits must be present. For \x4 at the end of the text, mid returns just
            // "4", which would parse, but i + 2 equals the size, so \x is written back and the
            // loop then copies the 4.
            if (ok && i + 2 < in.size()) {
                out += char(value);
                i += 2;
            } else {
                out += "\\x";
            }
            break;
        }
        default:
            out += '\\';
            out += next;
        }
    }
    return out;
}

void ControlChannel::accept()
{
    // One signal may stand for several waiting connections, so the queue is emptied each time.
    while (QTcpSocket* client = m_listener->nextPendingConnection()) {
        connect(client, &QTcpSocket::readyRead, this, [this, client] { readCommands(client); });
        // Without this, closed sockets would pile up until the listener that owns them is
        // destroyed.
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    }
}

void ControlChannel::readCommands(QTcpSocket* client)
{
    // A command may arrive in pieces or several at once: a partial line stays in the socket's
    // buffer until a later readyRead completes it.
    while (client->canReadLine()) {
        QByteArray line = client->readLine();
        // canReadLine guarantees the closing newline, so one byte can be cut unseen. A carriage
        // return before it goes too, and "reset\r\n" yields "reset".
        line.chop(1);
        if (line.endsWith('\r'))
            line.chop(1);
        const QString command = QString::fromUtf8(line);
        // The password is masked before the cut to 200 characters, which keeps large send commands
        // from filling the log.
        m_server.logOnly(QStringLiteral("control ") + loggedCommand(command).left(200));
        QByteArray reply;
        for (const QString& replyLine : execute(command))
            reply += replyLine.toUtf8() + '\n';
        client->write(reply);
        if (command == QLatin1String("quit")) {
            // The reply is pushed out before the event loop ends, and the zero timer lets this
            // slot return first. Lines still waiting behind quit are not run.
            client->flush();
            QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
            return;
        }
    }
    // What is left here has no newline yet. disconnectFromHost still sends the pending error line
    // before closing.
    if (client->bytesAvailable() > kMaxLineBytes) {
        client->write(err(QStringLiteral("line too long")).toUtf8() + '\n');
        client->disconnectFromHost();
    }
}

// Returns the reply lines without newlines. The verbs tested first win over the same verb in a
// service further down.
QStringList ControlChannel::execute(const QString& line)
{
    // "send 3 hi there" splits into verb "send", rest "3 hi there", argument "3" and tail "hi
    // there"; the tail keeps its inner spaces.
    const QString verb = line.section(QLatin1Char(' '), 0, 0);
    const QString rest = line.section(QLatin1Char(' '), 1);
    const QString argument = rest.section(QLatin1Char(' '), 0, 0);
    const QString tail = rest.section(QLatin1Char(' '), 1);
    QString error;

    // The number of lines varies, so END tells the client where the listing stops.
    if (verb == QLatin1String("report"))
        return m_server.report() + QStringList{QStringLiteral("END")};
    if (verb == QLatin1String("clear-report")) {
        m_server.clearReport();
        return {kOk};
    }
    if (verb == QLatin1String("udp")) {
        const std::optional<bool> on = onOff(rest);
        if (!on)
            return {err(QStringLiteral("usage: udp on|off"))};
        m_server.setUdpEnabled(*on);
        return {kOk};
    }
    if (verb == QLatin1String("udp-raw")) {
        m_server.setUdpRawAnswer(unescape(rest));
        return {kOk};
    }
    if (verb == QLatin1String("close-streams"))
        return {QStringLiteral("OK %1").arg(m_server.closeStreams())};
    if (verb == QLatin1String("close")) {
        StreamConnection* stream = m_server.findStream(argument);
        if (!stream)
            return {err(QStringLiteral("no stream ") + argument)};
        stream->close();
        return {kOk};
    }
    if (verb == QLatin1String("refuse-next-login")) {
        // The code stays text, since as a number it would lose its leading zero.
        m_server.refuseNextLogin(argument.isEmpty() ? QStringLiteral("0210103") : argument);
        return {kOk};
    }
    if (verb == QLatin1String("close-before-auth")) {
        const std::optional<bool> on = onOff(rest);
        if (!on)
            return {err(QStringLiteral("usage: close-before-auth on|off"))};
        m_server.setCloseBeforeAuth(*on);
        return {kOk};
    }
    if (verb == QLatin1String("unserved-iq")) {
        const std::optional<Seed::UnservedIq> form = Seed::unservedIqFromName(rest);
        if (!form)
            return {err(QStringLiteral("usage: unserved-iq platform|cancel"))};
        m_server.setUnservedIq(*form);
        return {kOk};
    }
    if (verb == QLatin1String("refuse-connect") || verb == QLatin1String("accept-connect")) {
        bool ok = false;
        // Empty text, negative numbers and values above 65535 fail the conversion.
        const quint16 port = argument.toUShort(&ok);
        if (!ok)
            return {err(QStringLiteral("not a port: ") + argument)};
        const bool done = verb == QLatin1String("refuse-connect")
                              ? m_server.refuseConnect(port, &error)
                              : m_server.acceptConnect(port, &error);
        return {done ? kOk : err(error)};
    }
    if (verb == QLatin1String("reset"))
        return {m_server.resetSwitches(&error) ? kOk : err(error)};
    if (verb == QLatin1String("account-password") || verb == QLatin1String("account-disabled")) {
        Seed::Account* account = m_server.seed().accountForPhone(argument);
        if (!account)
            return {err(QStringLiteral("no account ") + argument)};
        if (verb == QLatin1String("account-password")) {
            // A password is one word. A refused command returns before the account is changed, so
            // its tokens stay valid too.
            if (tail.isEmpty() || tail.contains(QLatin1Char(' ')))
                return {err(QStringLiteral("usage: account-password <phone> <password>"))};
            account->password = tail;
        } else {
            const std::optional<bool> on = onOff(tail);
            if (!on)
                return {err(QStringLiteral("usage: account-disabled <phone> on|off"))};
            account->disabled = *on;
        }
        // As the platform does: the tokens issued before no longer sign the account in.
        m_server.forgetTokensOf(account->phone);
        return {kOk};
    }
    if (verb == QLatin1String("forget-tokens")) {
        m_server.forgetTokens();
        return {kOk};
    }
    if (verb == QLatin1String("send") || verb == QLatin1String("send-oversize")) {
        StreamConnection* stream = m_server.findStream(argument);
        if (!stream)
            return {err(QStringLiteral("no stream ") + argument)};
        QByteArray bytes;
        if (verb == QLatin1String("send")) {
            bytes = unescape(tail);
        } else {
            bool ok = false;
            const qsizetype size = tail.toLongLong(&ok);
            // At most 1 GiB of filler, checked before the buffer is allocated; 0 is allowed.
            if (!ok || size < 0 || size > (qsizetype(1) << 30))
                return {err(QStringLiteral("not a size: ") + tail)};
            // Both elements stay open, so the command never completes the message. A size of 10
            // makes 25 bytes, 15 of them the opening tags.
            bytes = QByteArray("<message><body>") + QByteArray(size, 'a');
        }
        const qint64 written = stream->sendRaw(bytes);
        if (written < 0)
            return {err(QStringLiteral("stream not connected"))};
        return {QStringLiteral("OK %1").arg(written)};
    }
    if (verb == QLatin1String("streams")) {
        QStringList lines;
        for (StreamConnection* stream : m_server.streams()) {
            // A dash keeps an empty value visible as a field of its line.
            const auto orDash = [](const QString& value) {
                return value.isEmpty() ? QStringLiteral("-") : value;
            };
            // The last arg call fills %3 to %6 in one pass, so a percent sign inside one value is
            // not taken for a placeholder.
            lines << QStringLiteral("%1 port=%2 account=%3 state=%4 jid=%5 presence=%6")
                         .arg(stream->id())
                         .arg(stream->localPort())
                         .arg(orDash(stream->phone()), StreamConnection::stateName(stream->state()),
                              orDash(stream->jid()), orDash(stream->presence()));
        }
        return lines << QStringLiteral("END");
    }
    if (verb == QLatin1String("accounts")) {
        // The nickname comes last on each line, so spaces in it do not shift the other fields.
        QStringList lines;
        for (const Seed::Account& account : m_server.seed().accounts())
            lines << QStringLiteral("%1 %2 %3")
                         .arg(account.phone, account.profileId, account.nickName);
        return lines << QStringLiteral("END");
    }
    // Just the reply; readCommands ends the process once it is written.
    if (verb == QLatin1String("quit"))
        return {kOk};
    // From here on nullopt means the verb belongs to someone else, and the first service with a
    // value ends the search. This one gets the words already split, with repeated spaces dropped;
    // the others get the rest of the line unchanged.
    if (std::optional<QStringList> lines = ContactServices::instance().command(
            m_server, verb, rest.split(u' ', Qt::SkipEmptyParts)))
        return *lines;
    if (std::optional<QStringList> lines = IqServices::instance().command(m_server, verb, rest))
        return *lines;
    if (std::optional<QStringList> lines = OrgServices::of(m_server).command(verb, rest))
        return *lines;
    if (std::optional<QStringList> lines = AccountServices::of(m_server).command(verb, rest))
        return *lines;
    if (std::optional<QStringList> reply = MessageRouter::of(m_server).execute(verb, rest))
        return *reply;
    if (std::optional<QStringList> reply = MessageKindCommands::execute(m_server, verb, rest))
        return *reply;
    if (std::optional<QStringList> reply = FileServer::of(m_server).execute(verb, rest))
        return *reply;
    if (std::optional<QStringList> reply = GroupService::of(m_server).execute(verb, rest))
        return *reply;
    if (std::optional<QStringList> reply = ConversationService::of(m_server).execute(verb, rest))
        return *reply;
    // Online file transfer.
    if (std::optional<QStringList> reply = TransferRelay::of(m_server).execute(verb, rest))
        return *reply;
    return {err(QStringLiteral("unknown command: ") + verb)};
}
