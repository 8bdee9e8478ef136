// A profile change reaching the account's friends, as the platform tells them of it: a new row
// in each friend's friend list and the negotiation push that makes their clients fetch it.

#include "ContactServices.h"

#include "PlatformServer.h"
#include "StreamConnection.h"

void ContactServices::profileChanged(PlatformServer& server, const QString& profileId,
                                     const QString& name, const QString& avatar, int sex)
{
    seedFriendLists(server);
    const QString jid = profileId + QStringLiteral("@q");
    const Seed::Account* account = nullptr;
    for (const Seed::Account& a : server.seed().accounts()) {
        if (a.profileId == profileId)
            account = &a;
    }
    const QString mobile = account ? account->phone : QString();
    int pushed = 0;
    const QStringList phones = m_friends.keys();
    for (const QString& phone : phones) {
        // The newest row about this account decides whether he is still a friend.
        const QList<Change>& changes = m_friends.value(phone);
        QString flag;
        for (const Change& change : changes) {
            if (change.values.value(0) == jid)
                flag = change.values.value(5);
        }
        if (flag.isEmpty() || flag == QLatin1String("2"))
            continue;
        addFriendChange(phone,
                        {jid, name, avatar, QString::number(sex), mobile, QStringLiteral("1")});
        if (server.findStream(phone)) {
            sendPush(server, phone, QStringLiteral("contact.q"),
                     QStringLiteral("<x xmlns='contact.vane' dataid='0003' action='negotiate'/>"));
            ++pushed;
        }
    }
    server.record(QStringLiteral("contact-profile-push %1 pushed=%2").arg(profileId).arg(pushed));
}
