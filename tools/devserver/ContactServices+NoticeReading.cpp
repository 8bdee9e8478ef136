/*
 * Marks the account's unread notices as read and records one line for each that changes, so a
 * repeated call records nothing.
 */
#include "ContactServices.h"
#include "PlatformServer.h"

void ContactServices::readNoticesOf(PlatformServer& server, const QString& account)
{
    for (Notice& notice : m_notices) {
        auto recipient = notice.read.find(account);
        if (recipient == notice.read.end() || recipient.value())
            continue;
        recipient.value() = true;
        server.record(QStringLiteral("notice-read %1 %2").arg(notice.id, account));
    }
}
