/*
 * Routes chat messages and presence between the streams of a PlatformServer, and runs the control
 * commands that drive this from outside. Client messages enter through handleMessage, while
 * commands, automatic answers and routeBetween reach route with a null origin. route numbers and
 * archives a message, echoes it to the terminal that wrote it, copies it to the sender's other
 * terminals and passes it to deliver, which sends it or queues it by phone until streamSignedIn
 * empties the queue. Accounts are read from the seed once, in the constructor, so the Account
 * pointers handed around stay valid as long as the router.
 */
#include "MessageRouter.h"

#include "ConversationService.h"
#include "GroupService.h"
#include "PlatformServer.h"
#include "StreamConnection.h"
#include "WireText.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QTimer>

namespace {

constexpr int kReplyDelayMs = 1000;
constexpr int kMaxPush = 1000000;
const QString kDomainSuffix = QStringLiteral("@q");

using WireText::esc;

using WireText::bareOf;

// Orders the two names so that both directions give one key: ("b", "a") and ("a", "b") both become
// "a", a line break, "b". Used for friends by phone and for sequences by address.
QString pairKey(const QString& a, const QString& b)
{
    return a < b ? a + QLatin1Char('\n') + b : b + QLatin1Char('\n') + a;
}

QString serverDate()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

// Parses the stanza anew on each call, so setting the addresses leaves the copies for other
// terminals alone. Text that does not parse gives an empty string, which callers take as nothing
// to send.
QString presenceFor(const QString& received, const QString& from, const QString& to)
{
    const XMLElementPtr copy = XMLElement::parse(received);
    if (!copy)
        return {};
    copy->setAttribute(QStringLiteral("from"), from);
    copy->setAttribute(QStringLiteral("to"), to);
    return copy->compactXMLString();
}

} // namespace

// The body goes in unescaped because it is already XML. The status field carries `unread`, which
// is 0 in the copies for the sender's own terminals and the recipient's count otherwise.
QString MessageRouter::Outgoing::text(const QString& to, int unread) const
{
    return QStringLiteral("<message type=\"chat\" id=\"") + esc(id) + QStringLiteral("\" from=\"") +
           esc(from) + QStringLiteral("\" to=\"") + esc(to) + QStringLiteral("\">") + bodyXml +
           QStringLiteral(
               "<x xmlns=\"jabber:x:data\" type=\"result\"><field var=\"sequence\"><value>") +
           QString::number(sequence) +
           QStringLiteral("</value></field><field var=\"date\"><value>") + date +
           QStringLiteral("</value></field><field var=\"status\"><value>") +
           QString::number(unread) + QStringLiteral("</value></field></x></message>");
}

// The text is escaped twice because the sections markup is itself carried as text: once to stand
// inside the markup, then again with it to stand inside the body element. With one pass, an
// ampersand typed by the user would break the inner markup once the body is unescaped.
QString MessageRouter::textBody(const QString& text)
{
    return QStringLiteral("<body type=\"1\">") +
           esc(QStringLiteral("<sections><s type=\"0\">") + esc(text) +
               QStringLiteral("</s></sections>")) +
           QStringLiteral("</body>");
}

// The new router is not stored here: its constructor makes it a child of the server, which is how
// the next call finds it and why the server destroys it.
MessageRouter& MessageRouter::of(PlatformServer& server)
{
    if (auto* router = server.findChild<MessageRouter*>(QString(), Qt::FindDirectChildrenOnly))
        return *router;
    return *new MessageRouter(server);
}

MessageRouter::MessageRouter(PlatformServer& server) : QObject(&server), m_server(server)
{
    for (const Seed::Account& seeded : server.seed().accounts()) {
        Account account;
        account.phone = seeded.phone;
        account.profileId = seeded.profileId;
        account.echoReply = seeded.fields.value(QLatin1String("echoReply")).toBool();
        m_accounts << account;
    }
    const QJsonArray friends = server.seed().document().value(QLatin1String("friends")).toArray();
    for (const QJsonValue& pair : friends) {
        const QJsonArray phones = pair.toArray();
        if (phones.size() == 2)
            m_friendPairs.insert(pairKey(phones.at(0).toString(), phones.at(1).toString()));
    }
}

const MessageRouter::Account* MessageRouter::accountForPhone(const QString& phone) const
{
    for (const Account& account : m_accounts) {
        if (account.phone == phone)
            return &account;
    }
    return nullptr;
}

// "abc@q" loses the two characters of the suffix and is looked up as profile "abc". The helper's
// address "sec.q" does not end in the suffix and so yields null.
const MessageRouter::Account* MessageRouter::accountForBareJid(const QString& bareJid) const
{
    if (!bareJid.endsWith(kDomainSuffix))
        return nullptr;
    const QString profileId = bareJid.chopped(kDomainSuffix.size());
    for (const Account& account : m_accounts) {
        if (account.profileId == profileId)
            return &account;
    }
    return nullptr;
}

QList<StreamConnection*> MessageRouter::signedInStreams(const QString& phone) const
{
    QList<StreamConnection*> found;
    for (StreamConnection* stream : m_server.streams()) {
        if (stream->state() == StreamConnection::State::SignedIn && stream->phone() == phone)
            found << stream;
    }
    return found;
}

bool MessageRouter::areFriends(const QString& a, const QString& b) const
{
    return m_friendPairs.contains(pairKey(a, b));
}

// Several handlers call this for the same stream, so the set keeps the connection single; a second
// one would announce the same departure twice. The entry goes when the stream finishes, or a later
// stream at the same address would be taken for watched.
void MessageRouter::watch(StreamConnection* stream)
{
    if (m_watched.contains(stream))
        return;
    m_watched.insert(stream);
    connect(stream, &StreamConnection::finished, this, [this, stream] {
        m_watched.remove(stream);
        // Only a terminal that announced itself is announced gone.
        if (stream->state() == StreamConnection::State::SignedIn && !stream->presence().isEmpty())
            streamClosed(stream->phone(), stream->jid());
    });
}

void MessageRouter::streamClosed(const QString& phone, const QString& fullJid)
{
    broadcastPresence(phone, fullJid, QStringLiteral("<presence type=\"unavailable\"/>"));
}

void MessageRouter::handleMessage(StreamConnection* sender, const XMLElementPtr& message)
{
    const QString id = message->attribute(QStringLiteral("id"));
    const QString type = message->attribute(QStringLiteral("type"));
    const XMLElementPtr body = message->elementForName(QStringLiteral("body"));
    // Passed on before the sign-in check below, so GroupService gets group messages in whatever
    // state the sender is.
    if (type == QLatin1String("groupchat")) {
        GroupService::of(m_server).handleMessage(sender, message);
        return;
    }
    // Needs a signed-in sender, the chat type, a body and an id; anything else is only recorded
    // and the sender gets no answer.
    if (sender->state() != StreamConnection::State::SignedIn || type != QLatin1String("chat") ||
        !body || id.isEmpty()) {
        m_server.record(QStringLiteral("message-unrouted %1 %2 type=%3")
                            .arg(sender->id(), id, type.isEmpty() ? QStringLiteral("-") : type));
        return;
    }
    watch(sender);
    const Account* from = accountForPhone(sender->phone());
    const QString toJid = message->attribute(QStringLiteral("to"));
    const Account* to = accountForBareJid(bareOf(toJid));
    if (!from || !to) {
        m_server.record(QStringLiteral("message-unknown-recipient %1 %2").arg(sender->id(), id));
        sendError(sender, id, toJid, QStringLiteral("404"));
        return;
    }
    // Tested after the recipient, so a held sender still gets the 404 for an unknown address.
    // Messages made by control commands go straight to route and are not held.
    if (m_held.contains(from->phone)) {
        // Taken in, never routed nor copied back: the sender's wait for its copy runs out.
        m_server.record(QStringLiteral("message-held %1 %2").arg(sender->id(), id));
        return;
    }
    route(*from, sender->jid(), sender, *to, id, body->compactXMLString());
}

// `origin` is the terminal that wrote the message, or null for commands and automatic answers;
// without it there is neither a duplicate check nor an echo, so an id used twice is routed twice.
// The sequence and date must be set before archiving, and the unread count before delivery.
void MessageRouter::route(const Account& from, const QString& fromFullJid, StreamConnection* origin,
                          const Account& to, const QString& id, const QString& bodyXml)
{
    const QString echoKey = from.phone + QLatin1Char('\n') + id;
    if (origin) {
        const auto seen = m_echoes.constFind(echoKey);
        // A repeat gets the copy with its first sequence and date, addressed to the terminal that
        // writes now. Returning here keeps it from taking a new number or reaching the recipient
        // again.
        if (seen != m_echoes.constEnd()) {
            // Written again after a lost connection: the sender may have missed the copy.
            origin->sendText(seen->text(fromFullJid, 0));
            m_server.record(QStringLiteral("message-duplicate %1 %2 seq=%3")
                                .arg(origin->id(), id)
                                .arg(seen->sequence));
            return;
        }
    }
    const QString fromBare = from.profileId + kDomainSuffix;
    const QString toBare = to.profileId + kDomainSuffix;
    Outgoing out;
    out.id = id;
    out.from = fromFullJid;
    out.bodyXml = bodyXml;
    // A missing entry starts at 0, so a conversation's first message gets 1; if A writes and B
    // answers, the answer gets 2, since both directions share the key.
    out.sequence = ++m_sequences[pairKey(fromBare, toBare)];
    out.date = serverDate();
    ConversationService& conversations = ConversationService::of(m_server);
    conversations.archive(
        ConversationService::pairKey(fromBare, toBare),
        {id, QStringLiteral("chat"), fromFullJid, {}, bodyXml, out.sequence, out.date, toBare});
    conversations.touch(from.profileId, toBare, out.sequence, false);
    // The number returned becomes the status value the recipient sees. It is fixed here: a message
    // that waits offline is later sent with this count, not a fresh one.
    out.unread = conversations.touch(to.profileId, fromBare, out.sequence, true);

    if (origin) {
        m_echoes.insert(echoKey, out);
        origin->sendText(out.text(fromFullJid, 0));
    }
    // With a null origin no terminal is skipped, so a message made by a command shows up on all
    // the sender's signed-in terminals. The inner message is addressed to the recipient's bare
    // address, which tells the terminal the conversation it belongs to.
    for (StreamConnection* terminal : signedInStreams(from.phone)) {
        if (terminal == origin)
            continue;
        terminal->sendText(QStringLiteral("<message from=\"") + esc(fromBare) +
                           QStringLiteral("\" to=\"") + esc(terminal->jid()) +
                           QStringLiteral("\"><sent xmlns=\"urn:xmpp:carbons:2\"><forwarded "
                                          "xmlns=\"urn:xmpp:forward:0\">") +
                           out.text(toBare, 0) + QStringLiteral("</forwarded></sent></message>"));
    }
    deliver(to, out);
    // Noted whether the message was sent or queued, so the "delivered" command also lists messages
    // still waiting offline.
    m_routed[to.phone].append(Routed{id, out.sequence});
    m_server.record(QStringLiteral("routed %1 %2 seq=%3 to=%4")
                        .arg(origin ? origin->id() : QStringLiteral("-"), id)
                        .arg(out.sequence)
                        .arg(to.phone));
    if (to.echoReply && to.phone != from.phone)
        answerLater(to, from, bodyXml);
}

// Does less than route: no archive, no touch, no echo and no entry in m_routed, so helper messages
// can appear under "offline" but not under "delivered". The unread count keeps its default of 1,
// and an unknown profile id is ignored without a record.
void MessageRouter::fromHelper(const QString& profileId, const QString& id, const QString& bodyXml)
{
    const Account* to = nullptr;
    for (const Account& account : std::as_const(m_accounts)) {
        if (account.profileId == profileId)
            to = &account;
    }
    if (!to)
        return;
    const QString helper = QStringLiteral("sec.q");
    Outgoing out;
    out.id = id;
    out.from = helper;
    out.bodyXml = bodyXml;
    out.sequence = ++m_sequences[pairKey(helper, to->profileId + kDomainSuffix)];
    out.date = serverDate();
    deliver(*to, out);
    m_server.record(QStringLiteral("helper %1 to=%2 seq=%3").arg(id, to->phone).arg(out.sequence));
}

void MessageRouter::deliver(const Account& to, const Outgoing& message)
{
    const QList<StreamConnection*> terminals = signedInStreams(to.phone);
    if (terminals.isEmpty()) {
        m_offline[to.phone].append(message);
        return;
    }
    for (StreamConnection* terminal : terminals)
        terminal->sendText(message.text(terminal->jid(), message.unread));
}

// The lambda copies the phones and looks the accounts up when it fires, so it holds no reference
// from the call. The body is unnamed because the answer is the same for any question. With `this`
// as context, the timer is dropped if the router is destroyed first.
void MessageRouter::answerLater(const Account& bot, const Account& asker, const QString&)
{
    const QString botPhone = bot.phone;
    const QString askerPhone = asker.phone;
    QTimer::singleShot(kReplyDelayMs, this, [this, botPhone, askerPhone] {
        const Account* from = accountForPhone(botPhone);
        const Account* to = accountForPhone(askerPhone);
        if (!from || !to)
            return;
        const QString id = QStringLiteral("devserver-reply-%1").arg(m_nextReplyId++);
        route(*from, from->profileId + kDomainSuffix + QStringLiteral("/devserver"), nullptr, *to,
              id, textBody(QStringLiteral("收到，谢谢！")));
    });
}

// The error comes from the address that could not be reached and repeats the message's id, so the
// client can match it to what it sent.
void MessageRouter::sendError(StreamConnection* sender, const QString& id, const QString& to,
                              const QString& code)
{
    sender->sendText(QStringLiteral("<message type=\"error\" id=\"") + esc(id) +
                     QStringLiteral("\" from=\"") + esc(to) + QStringLiteral("\" to=\"") +
                     esc(sender->jid()) + QStringLiteral("\"><error type=\"cancel\" code=\"") +
                     code + QStringLiteral("\"/></message>"));
}

void MessageRouter::handlePresence(StreamConnection* sender, const XMLElementPtr& presence)
{
    if (sender->state() != StreamConnection::State::SignedIn ||
        presence->hasAttribute(QStringLiteral("to")))
        return;
    watch(sender);
    broadcastPresence(sender->phone(), sender->jid(), presence->compactXMLString());
}

// Reaches the phone's other terminals and those of friends, but not the terminal with `fullJid`
// itself. For streamClosed this also skips the stream that just ended, should the server still
// list it.
void MessageRouter::broadcastPresence(const QString& phone, const QString& fullJid,
                                      const QString& presenceXml)
{
    for (StreamConnection* stream : m_server.streams()) {
        if (stream->state() != StreamConnection::State::SignedIn || stream->jid() == fullJid)
            continue;
        if (stream->phone() != phone && !areFriends(stream->phone(), phone))
            continue;
        const QString text = presenceFor(presenceXml, fullJid, stream->jid());
        if (!text.isEmpty())
            stream->sendText(text);
    }
}

// Reads the stream's phone and address, so both must be set before the call. Taking the queue
// empties it: the first terminal to sign in gets the waiting messages, a second one does not. The
// stream's own presence goes out later, through handlePresence.
void MessageRouter::streamSignedIn(StreamConnection* stream)
{
    watch(stream);
    const QList<Outgoing> waiting = m_offline.take(stream->phone());
    for (const Outgoing& message : waiting)
        stream->sendText(message.text(stream->jid(), message.unread));
    if (!waiting.isEmpty())
        m_server.record(
            QStringLiteral("offline-delivered %1 %2").arg(stream->id()).arg(waiting.size()));
    // Terminals that have not announced themselves have an empty presence and are passed over.
    for (StreamConnection* other : m_server.streams()) {
        if (other == stream || other->state() != StreamConnection::State::SignedIn ||
            other->presence().isEmpty())
            continue;
        if (other->phone() != stream->phone() && !areFriends(other->phone(), stream->phone()))
            continue;
        const QString text = presenceFor(other->presence(), other->jid(), stream->jid());
        if (!text.isEmpty())
            stream->sendText(text);
    }
}

// The target only picks the account: route sends to all its signed-in terminals. The ids come from
// the counter shared with automatic replies, while the texts are numbered from 1 within this call.
qint64 MessageRouter::pushMessages(StreamConnection* target, const Account& from, int count)
{
    const Account* to = accountForPhone(target->phone());
    if (!to)
        return -1;
    const QString fromFullJid = from.profileId + kDomainSuffix + QStringLiteral("/devserver");
    for (int i = 0; i < count; ++i) {
        route(from, fromFullJid, nullptr, *to, QStringLiteral("push-%1").arg(m_nextReplyId++),
              textBody(QStringLiteral("第%1条消息").arg(i + 1)));
    }
    return count;
}

bool MessageRouter::routeBetween(const QString& fromPhone, const QString& toPhone,
                                 const QString& id, const QString& bodyXml)
{
    const Account* from = accountForPhone(fromPhone);
    const Account* to = accountForPhone(toPhone);
    if (!from || !to)
        return false;
    route(*from, from->profileId + kDomainSuffix + QStringLiteral("/devserver"), nullptr, *to, id,
          bodyXml);
    return true;
}

// For "100 3 200", `argument` is "100" and `tail` is "3 200". An unknown verb gives nullopt, so
// the caller can tell it from a failed command, which replies with ERR.
std::optional<QStringList> MessageRouter::execute(const QString& verb, const QString& rest)
{
    const QString argument = rest.section(QLatin1Char(' '), 0, 0);
    const QString tail = rest.section(QLatin1Char(' '), 1);
    QString error;
    if (verb == QLatin1String("stop")) {
        // Connections are refused before the streams are closed, so that a client that reconnects
        // at once finds the port shut.
        for (quint16 port : m_server.tcpPorts()) {
            if (!m_server.refuseConnect(port, &error))
                return QStringList{QStringLiteral("ERR ") + error};
        }
        m_server.setUdpEnabled(false);
        return QStringList{QStringLiteral("OK %1").arg(m_server.closeStreams())};
    }
    if (verb == QLatin1String("start")) {
        for (quint16 port : m_server.tcpPorts()) {
            if (!m_server.acceptConnect(port, &error))
                return QStringList{QStringLiteral("ERR ") + error};
        }
        m_server.setUdpEnabled(true);
        return QStringList{QStringLiteral("OK")};
    }
    if (verb == QLatin1String("hold-messages")) {
        // hold-messages <phone> on|off
        if (argument.isEmpty() || (tail != QLatin1String("on") && tail != QLatin1String("off")))
            return QStringList{QStringLiteral("ERR usage: hold-messages <phone> on|off")};
        if (tail == QLatin1String("on"))
            m_held.insert(argument);
        else
            m_held.remove(argument);
        return QStringList{QStringLiteral("OK")};
    }
    if (verb == QLatin1String("delivered") || verb == QLatin1String("offline")) {
        // One line, so that a count of thousands stays one reply: "OK id=sequence …".
        QString line = QStringLiteral("OK");
        if (verb == QLatin1String("delivered")) {
            // Both lists are read without being emptied, and an unknown phone gives just "OK".
            for (const Routed& routed : m_routed.value(argument))
                line += QStringLiteral(" %1=%2").arg(routed.id).arg(routed.sequence);
        } else {
            for (const Outgoing& waiting : m_offline.value(argument))
                line += QStringLiteral(" %1=%2").arg(waiting.id).arg(waiting.sequence);
        }
        return QStringList{line};
    }
    if (verb == QLatin1String("route-messages")) {
        // route-messages <to-phone> <count> <from-phone>: as push-messages, whether or not the
        // recipient is signed in (offline messages wait for him).
        const Account* to = accountForPhone(argument);
        bool ok = false;
        const int count = tail.section(QLatin1Char(' '), 0, 0).toInt(&ok);
        const Account* from = accountForPhone(tail.section(QLatin1Char(' '), 1, 1));
        // Zero is a valid count and answers "OK 0"; a missing or non-numeric count leaves `ok`
        // false.
        if (!to || !from || !ok || count < 0 || count > kMaxPush)
            return QStringList{
                QStringLiteral("ERR usage: route-messages <to-phone> <count> <from-phone>")};
        const QString fromFullJid = from->profileId + kDomainSuffix + QStringLiteral("/devserver");
        for (int i = 0; i < count; ++i)
            route(*from, fromFullJid, nullptr, *to, QStringLiteral("push-%1").arg(m_nextReplyId++),
                  textBody(QStringLiteral("第%1条消息").arg(i + 1)));
        return QStringList{QStringLiteral("OK %1").arg(count)};
    }
    if (verb == QLatin1String("route-bodiless")) {
        // route-bodiless <to-phone> <from-phone> [body-type]: one message without a body, or
        // with a body of that type around a plain text; numbered and kept like any other.
        const QStringList words = rest.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const Account* to = accountForPhone(words.value(0));
        const Account* from = accountForPhone(words.value(1));
        // Two words mean no body; with three, toInt decides, so a type that is not a number is
        // refused. Any other number of words fails.
        bool ok = words.size() == 2;
        const int type = words.size() == 3 ? words.value(2).toInt(&ok) : 0;
        if (!to || !from || !ok || words.size() > 3)
            return QStringList{
                QStringLiteral("ERR usage: route-bodiless <to-phone> <from-phone> [body-type]")};
        const QString id = QStringLiteral("push-%1").arg(m_nextReplyId++);
        const QString body = words.size() == 3
                                 ? QStringLiteral("<body type=\"%1\">%2</body>")
                                       .arg(type)
                                       .arg(esc(QStringLiteral("<sections><s type=\"0\">") +
                                                esc(QStringLiteral("这条消息的种类未知")) +
                                                QStringLiteral("</s></sections>")))
                                 : QString();
        route(*from, from->profileId + kDomainSuffix + QStringLiteral("/devserver"), nullptr, *to,
              id, body);
        // The last entry is the message just sent: route appends it before returning, and an
        // automatic answer comes only later through the timer.
        return QStringList{
            QStringLiteral("OK %1 seq=%2").arg(id).arg(m_routed[to->phone].last().sequence)};
    }
    if (verb == QLatin1String("push-messages")) {
        StreamConnection* target = m_server.findStream(argument);
        if (!target || target->state() != StreamConnection::State::SignedIn)
            return QStringList{QStringLiteral("ERR no signed-in stream ") + argument};
        bool ok = false;
        const int count = tail.section(QLatin1Char(' '), 0, 0).toInt(&ok);
        if (!ok || count < 0 || count > kMaxPush)
            return QStringList{QStringLiteral("ERR not a count: ") + tail};
        const QString fromPhone = tail.section(QLatin1Char(' '), 1, 1);
        const Account* from = nullptr;
        // Without a sender phone the first account other than the target's is taken: with accounts
        // 100, 200 and 300 and a target on 100, that is 200.
        for (const Account& account : m_accounts) {
            if (fromPhone.isEmpty() ? account.phone != target->phone() : account.phone == fromPhone)
                from = &account;
            if (from)
                break;
        }
        if (!from)
            return QStringList{QStringLiteral("ERR no sender account")};
        return QStringList{QStringLiteral("OK %1").arg(pushMessages(target, *from, count))};
    }
    return std::nullopt;
}
