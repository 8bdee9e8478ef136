// The refusals of a friend request, as the platform gives them.

#include "ContactServices.h"
#include "PlatformServer.h"
#include "Seed.h"
#include "StreamConnection.h"

QString ContactServices::friendRequestRefusal(PlatformServer& server,
                                              const StreamConnection& stream, const QString& jid)
{
    const QString bare = jid.section(u'/', 0, 0).trimmed();
    const QString profileId = bare.section(u'@', 0, 0);
    const Seed::Account* to = nullptr;
    for (const Seed::Account& account : server.seed().accounts()) {
        if (account.profileId == profileId && bare.endsWith(u"@q"))
            to = &account;
    }
    if (!to)
        return QStringLiteral("0140001");
    if (to->phone == stream.phone())
        return QStringLiteral("0140002");
    seedFriendLists(server);
    // The newest change for that person decides whether he is a friend now.
    bool befriended = false;
    for (const Change& change : std::as_const(m_friends[stream.phone()])) {
        if (change.values.value(0).section(u'/', 0, 0) == bare)
            befriended = change.values.value(5) == QLatin1String("1");
    }
    return befriended ? QStringLiteral("0140003") : QString();
}
