/*
 * Takes a member's group message, numbers it, archives it and hands it to the signed-in terminals
 * of all members. handleMessage checks a stanza from a client, while routeGroupMessages makes up
 * messages for a control command; both end in routeGroupMessage, so real and made-up messages
 * share one sequence per group and one way of delivery.
 */
#include "ConversationService.h"
#include "GroupService.h"
#include "MessageRouter.h"
#include "PlatformServer.h"
#include "StreamConnection.h"
#include "WireText.h"

#include <QtCore/QDateTime>

namespace {

const QString kUserSuffix = QStringLiteral("@q");
constexpr int kMaxRouted = 1000000;

using WireText::bareOf;
using WireText::esc;

// The server's local time with milliseconds and no zone mark.
QString serverDate()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

} // namespace

// Refuses with an error stanza that repeats the message's id, so the sender can tell which message
// failed.
void GroupService::handleMessage(StreamConnection* sender, const XMLElementPtr& message)
{
    const QString id = message->attribute(QStringLiteral("id"));
    const QString roomJid = bareOf(message->attribute(QStringLiteral("to")));
    const XMLElementPtr body = message->elementForName(QStringLiteral("body"));
    const QString actor = profileOfJid(sender->jid());
    auto found = m_groups.find(roomJid);
    // The end test must stand before the members test, which dereferences the iterator. All these
    // failures get the same 403, whether the group is unknown or the sender is no member.
    if (sender->state() != StreamConnection::State::SignedIn || !body || id.isEmpty() ||
        found == m_groups.end() || !found->members.contains(actor)) {
        m_server.record(
            QStringLiteral("groupchat-refused %1 %2 %3").arg(sender->id(), id, roomJid));
        sender->sendText(QStringLiteral("<message type='error' id='%1' from='%2' to='%3'><error "
                                        "type='cancel' code='403'/></message>")
                             .arg(esc(id), esc(roomJid), esc(sender->jid())));
        return;
    }
    // The body travels as XML with its own tag and attributes, not as its bare text.
    routeGroupMessage(*found, actor, sender->jid(), id, body->compactXMLString(), sender->id());
}

void GroupService::routeGroupMessage(Group& group, const QString& actor, const QString& actorJid,
                                     const QString& id, const QString& bodyXml,
                                     const QString& origin)
{
    ConversationService::Stored stored;
    stored.id = id;
    stored.type = QStringLiteral("groupchat");
    stored.from = group.jid;
    stored.operatorJid = actorJid;
    stored.bodyXml = bodyXml;
    // Raised before use: a group at 41 gives this message 42 and stays at 42.
    stored.sequence = ++group.sequence;
    stored.date = serverDate();
    // Counted for the sender, by a plain search of the body's XML; the "atcount" action reads the
    // number back for the asking account.
    if (stored.bodyXml.contains(QLatin1String("all@q")))
        group.atCount[actor] += 1;
    ConversationService& conversations = ConversationService::of(m_server);
    conversations.archive(group.jid, stored);
    // Only signed-in members get it now; the others find it through the conversation list.
    for (const QString& member : std::as_const(group.members)) {
        // Done for each member, signed in or not, with the last argument false for the sender
        // alone.
        const qint64 unread =
            conversations.touch(member, group.jid, stored.sequence, member != actor);
        // Streams are matched by phone. An account signed in on two terminals gets two copies,
        // each rendered for that stream's jid, and the sender's own terminals get theirs with 0
        // unread.
        const QString phone = phoneOfProfile(member);
        for (StreamConnection* stream : m_server.streams()) {
            if (stream->state() == StreamConnection::State::SignedIn && stream->phone() == phone)
                stream->sendText(ConversationService::render(stored, stream->jid(),
                                                             member == actor ? 0 : unread));
        }
    }
    m_server.record(QStringLiteral("groupchat %1 %2 seq=%3 room=%4")
                        .arg(origin, id)
                        .arg(stored.sequence)
                        .arg(group.jid));
}

// route-group-messages <group jid> <count> <from-phone>: texts of a member as his client writes
// them, whether or not he or the others are signed in.
QStringList GroupService::routeGroupMessages(const QStringList& words)
{
    // value() gives an empty text for a missing word, so short input gets as far as the usage
    // check below.
    auto group = m_groups.find(words.value(0));
    bool ok = false;
    const int count = words.value(1).toInt(&ok);
    const QString actor = profileOfPhone(words.value(2));
    if (words.size() != 3 || group == m_groups.end() || !ok || count < 0 || count > kMaxRouted ||
        actor.isEmpty())
        return {QStringLiteral("ERR usage: route-group-messages <group jid> <count> <from-phone>")};
    if (!group->members.contains(actor))
        return {QStringLiteral("ERR not a member: ") + words.value(2)};
    const QString actorJid = actor + kUserSuffix + QStringLiteral("/devserver");
    // The ids count on across calls, while the texts start from 1 in each call. With the group at
    // 7, a count of 3 ends in "OK 3 seq=10" and a count of 0 in "OK 0 seq=7".
    for (int i = 0; i < count; ++i)
        routeGroupMessage(
            *group, actor, actorJid, QStringLiteral("group-push-%1").arg(m_nextRouted++),
            MessageRouter::textBody(QStringLiteral("第%1条消息").arg(i + 1)), QStringLiteral("-"));
    return {QStringLiteral("OK %1 seq=%2").arg(count).arg(group->sequence)};
}
