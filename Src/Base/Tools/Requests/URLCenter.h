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
    // The file server's address for an offline file: reads the whole file for its MD5, so call it
    // off the main thread. Empty when the file cannot be read.
    QString uploadPublicIMFile(const QString& localFileName, const QString& receiverJid) const;
    // The same from its values; `md5` is 32 lower-case hexadecimal digits.
    static QString publicIMFileAddress(const QString& fileDomain, const QString& account,
                                       const QString& localFileName, const QString& md5);

private:
    URLCenter() = default;
};
