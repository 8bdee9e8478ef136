#include "GroupService.h"
#include "PlatformServer.h"
#include "StreamConnection.h"

#include <utility>

// Member-list answers held back: a test makes a list that was asked before an operation reach the
// client only after the operation was answered.

bool GroupService::holdMemberAnswer(StreamConnection& stream, const XMLElementPtr& iq,
                                    const QString& action, const QString& answer)
{
    if (!m_holdMemberAnswers ||
        (action != QLatin1String("querymems") && action != QLatin1String("querymemsbymucs")))
        return false;
    m_heldMemberAnswers.append({QPointer<StreamConnection>(&stream), iq, answer});
    m_server.record(QStringLiteral("group-held %1 %2").arg(stream.id(), action));
    return true;
}

std::optional<QStringList> GroupService::holdingCommand(const QString& verb, const QString& rest)
{
    if (verb != QLatin1String("hold-member-answers"))
        return std::nullopt;
    const QString mode = rest.trimmed();
    if (mode == QLatin1String("on")) {
        m_holdMemberAnswers = true;
        return QStringList{QStringLiteral("OK")};
    }
    if (mode != QLatin1String("off"))
        return QStringList{QStringLiteral("ERR usage: hold-member-answers on|off")};
    // The held answers go out in the order they were asked, as they were made then.
    m_holdMemberAnswers = false;
    const QList<HeldAnswer> held = std::exchange(m_heldMemberAnswers, {});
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
