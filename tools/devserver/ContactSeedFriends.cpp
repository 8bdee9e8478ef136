/*
 * Keeps friend lists two-sided by appending rows in pairs, flag 1 when two accounts become friends
 * and flag 2 when they part. No row is deleted: the newest one about a person decides.
 */
#include "ContactServices.h"
#include "PlatformServer.h"
#include "Seed.h"

#include <QtCore/QJsonArray>

namespace {

const Seed::Account* seededAccountForJid(const PlatformServer& server, const QString& jid)
{
    // The part after the slash is dropped first, so 12@q/pc and 12@q find the same account.
    const QString bare = jid.section(u'/', 0, 0);
    if (!bare.endsWith(u"@q"))
        return nullptr;
    const QString profileId = bare.section(u'@', 0, 0);
    for (const Seed::Account& account : server.seed().accounts()) {
        if (account.profileId == profileId)
            return &account;
    }
    return nullptr;
}

} // namespace

// Both sides of each seeded pair list the other, as after an accepted request.
void ContactServices::seedFriendLists(PlatformServer& server)
{
    if (m_seededFriends)
        return;
    m_seededFriends = true;
    const QJsonArray pairs = server.seed().document().value(QLatin1String("friends")).toArray();
    for (const QJsonValue& pair : pairs) {
        const QJsonArray phones = pair.toArray();
        // An entry that is not a pair, or that names an unseeded phone, is skipped whole, so no
        // friendship is left one-sided.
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

void ContactServices::removeFriendPair(PlatformServer& server, const QString& phone,
                                       const QString& friendJid)
{
    // Seeding first gives the flag 1 rows lower anchors than the flag 2 rows below; seeding
    // afterwards would bring the friendship back.
    seedFriendLists(server);
    const Seed::Account* owner = server.seed().accountForPhone(phone);
    const Seed::Account* other = seededAccountForJid(server, friendJid);
    if (!owner || !other)
        return;
    for (const auto& [side, gone] : {std::pair{owner, other}, std::pair{other, owner}}) {
        addFriendChange(side->phone,
                        {gone->profileId + QStringLiteral("@q"), gone->nickName, QString(),
                         QString::number(gone->sex), gone->phone, QStringLiteral("2")});
    }
}
