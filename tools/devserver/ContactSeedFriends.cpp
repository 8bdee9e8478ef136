#include "ContactServices.h"
#include "PlatformServer.h"
#include "Seed.h"

#include <QtCore/QJsonArray>

// Both sides of each seeded pair list the other, as after an accepted request.
void ContactServices::seedFriendLists(PlatformServer& server)
{
    if (m_seededFriends)
        return;
    m_seededFriends = true;
    const QJsonArray pairs = server.seed().document().value(QLatin1String("friends")).toArray();
    for (const QJsonValue& pair : pairs) {
        const QJsonArray phones = pair.toArray();
        if (phones.size() != 2)
            continue;
        const Seed::Account* a = server.seed().accountForPhone(phones.at(0).toString());
        const Seed::Account* b = server.seed().accountForPhone(phones.at(1).toString());
        if (!a || !b)
            continue;
        for (const auto& [owner, other] : {std::pair{a, b}, std::pair{b, a}}) {
            addFriendChange(owner->phone,
                            {other->profileId + QStringLiteral("@q"), other->nickName, QString(),
                             QString::number(other->sex), other->phone, QStringLiteral("1")});
        }
    }
}
