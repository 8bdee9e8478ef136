#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

// Builds the text of the custom IQ requests. Holds no state: each builder returns one IQ for the
// values it is given.
class URLCenter
{
public:
    static URLCenter& sharedInstance();

    // The server's current time, under a new request id.
    QString getServerCurrentTime() const;
    static QString serverCurrentTime(const QString& requestId, const QString& domain);

    // Conversation view models: asks the presence service to send the users' presences again,
    // one table row per JID, under a new request id.
    QString detectPresenceWithUsers(const QStringList& jids) const;
    static QString detectPresence(const QString& requestId, const QStringList& jids);

private:
    URLCenter() = default;
};
