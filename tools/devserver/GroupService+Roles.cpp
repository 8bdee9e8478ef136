/*
 * Vets an owner transfer or an admin change before GroupService::operate applies it, reading the
 * group and the request but changing neither.
 */
#include "GroupService.h"

#include <QtCore/QSet>

std::optional<GroupService::Refusal>
GroupService::roleChangeRefusal(const Group& group, const QString& action, const QString& role,
                                const XMLElementPtr& payload) const
{
    const Refusal notAllowed{QStringLiteral("0020401"), QStringLiteral("403"),
                             QStringLiteral("not allowed")};
    if (role != QLatin1String("owner") || group.type != 2)
        return notAllowed;
    if (action != QLatin1String("setadmin"))
        return std::nullopt;
    // Played out on a copy, so the limit applies to the outcome: with five admins, a request that
    // removes one and adds another passes, while one that only adds is refused.
    QSet<QString> admins = group.admins;
    for (const XMLElementPtr& item : payload->elementsForName(QStringLiteral("item"))) {
        const QString profile = profileOfJid(item->attribute(QStringLiteral("jid")));
        if (item->attribute(QStringLiteral("affiliation")) == QLatin1String("admin"))
            admins.insert(profile);
        else
            admins.remove(profile);
    }
    if (admins.size() > 5)
        return Refusal{QStringLiteral("0020400"), QStringLiteral("400"),
                       QStringLiteral("at most five admins")};
    return std::nullopt;
}
