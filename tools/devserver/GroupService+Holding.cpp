#include "GroupService.h"
#include "PlatformServer.h"
#include "StreamConnection.h"

#include <utility>

// Answers held back: a test makes a member list that was asked before an operation reach the
// client only after the operation was answered, or a member removal's answer reach it only after
// its lists were rebuilt. A change's push to the member who made it is held back so that a test
// sees what his client does on its own.

bool GroupService::holdMemberAnswer(StreamConnection& stream, const XMLElementPtr& iq,
                                    const QString& action, const QString& answer)
{
    const bool list =
        action == QLatin1String("querymems") || action == QLatin1String("querymemsbymucs");
    if (list && m_holdMemberAnswers) {
        m_heldMemberAnswers.append({QPointer<StreamConnection>(&stream), iq, answer});
    } else if (action == QLatin1String("memmanage") && m_holdRemovalAnswers) {
        m_heldRemovalAnswers.append({QPointer<StreamConnection>(&stream), iq, answer});
    } else {
        return false;
    }
    m_server.record(QStringLiteral("group-held %1 %2").arg(stream.id(), action));
    return true;
}

bool GroupService::holdOperatorPush(StreamConnection& stream, const QString& operatorJid,
                                    const QString& action, const QString& text)
{
    if (!m_holdOperatorPushes || profileOfJid(operatorJid) != profileOfJid(stream.jid()))
        return false;
    m_heldOperatorPushes.append({QPointer<StreamConnection>(&stream), text});
    m_server.record(QStringLiteral("group-push-held %1 %2").arg(stream.id(), action));
    return true;
}

std::optional<QStringList> GroupService::holdingCommand(const QString& verb, const QString& rest)
{
    if (verb == QLatin1String("hold-operator-pushes")) {
        const QString mode = rest.trimmed();
        if (mode == QLatin1String("on")) {
            m_holdOperatorPushes = true;
            return QStringList{QStringLiteral("OK")};
        }
        if (mode != QLatin1String("off"))
            return QStringList{QStringLiteral("ERR usage: hold-operator-pushes on|off")};
        m_holdOperatorPushes = false;
        int sent = 0;
        for (const HeldPush& push : std::exchange(m_heldOperatorPushes, {})) {
            if (push.stream) {
                push.stream->sendText(push.text);
                ++sent;
            }
        }
        m_server.record(QStringLiteral("group-released %1").arg(sent));
        return QStringList{QStringLiteral("OK %1").arg(sent)};
    }
    const bool lists = verb == QLatin1String("hold-member-answers");
    if (!lists && verb != QLatin1String("hold-removal-answers"))
        return std::nullopt;
    bool& holding = lists ? m_holdMemberAnswers : m_holdRemovalAnswers;
    const QString mode = rest.trimmed();
    if (mode == QLatin1String("on")) {
        holding = true;
        return QStringList{QStringLiteral("OK")};
    }
    if (mode != QLatin1String("off"))
        return QStringList{QStringLiteral("ERR usage: %1 on|off").arg(verb)};
    // The held answers go out in the order they were asked, as they were made then.
    holding = false;
    const QList<HeldAnswer> held =
        std::exchange(lists ? m_heldMemberAnswers : m_heldRemovalAnswers, {});
    int sent = 0;
    for (const HeldAnswer& answer : held) {
        if (!answer.stream)
            continue;
        sendIq(*answer.stream, answer.iq, QStringLiteral("result"), answer.payload);
        ++sent;
    }
    m_server.record(QStringLiteral("group-released %1").arg(sent));
    return QStringList{QStringLiteral("OK %1").arg(sent)};
}
