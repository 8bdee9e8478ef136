#pragma once

#include <QtCore/QString>
#include <memory>

class AppPhoneUser;

// Builds the text of the custom IQ requests. Holds no state: each builder returns one IQ for the
// values it is given.
class URLCenter
{
public:
    static URLCenter& sharedInstance();

    // The server's current time, under a new request id.
    QString getServerCurrentTime() const;
    static QString serverCurrentTime(const QString& requestId, const QString& domain);

    // Friends and phone book (contact.q). Builders without an id argument take a new one.
    QString getFriendList() const;
    QString getPhoneBookRelation() const;
    // `rows` are "<r>…</r>" texts made by addPhoneMemberStr.
    QString uploadPhoneBookByType(const QString& synType, const QString& lastAnchor,
                                  const QString& rows, const QString& requestId) const;
    static QString addPhoneMemberStr(const std::shared_ptr<AppPhoneUser>& contact,
                                     const QString& text);
    QString syncThePhoneBook() const;
    QString inviteNBUser(const QString& jid) const;
    QString deleteFriend(const QString& jid) const;
    QString inviteNoneNBUser(const QString& mobile) const;
    QString acceptFriendInvite(const QString& thread) const;
    QString rejectFriendInvite(const QString& thread) const;

    // Little helper (sec.q).
    QString getHelperDetailbyRequestID(const QString& requestId) const;
    static QString getSysMessageHistory(const QString& from, const QString& to,
                                        const QString& requestId, const QString& orgId,
                                        const QString& orgJid, const QString& sequences);
    static QString getMaxSysHistory(const QString& from, const QString& to,
                                    const QString& requestId, const QString& orgId,
                                    const QString& orgJid);

    // Service accounts and banners (service.q).
    QString getServiceConfig(const QString& requestId) const;
    QString getAdSpaceDetail(const QString& requestId) const;

    // System configuration, proxies, upgrade, version report and the offline upload address.
    QString getFileProxy() const;
    QString getSystemConfiguration() const;
    QString checkUpdateInfo(const QString& requestId) const;
    QString uploadAppVersion(const QString& requestId) const;
    QString getUpgradeInfoRequestID(const QString& requestId) const;
    QString uploadPublicIMFile(const QString& filePath, const QString& receiverJid) const;
    // The application's short version string.
    static QString appVersion();

    // Reliable notices (history.q, publish.q). An empty `sequences` builds the request without
    // a range; an empty role sends "all".
    QString getRNoticeWithoutOrgId(const QString& jid, const QString& requestId,
                                   const QString& sequences, const QString& role) const;
    QString registerRNoticeConversationWithOrgId(const QString& orgId, bool turnOn,
                                                 const QString& jid,
                                                 const QString& requestId) const;

    // Command channel (command.q).
    QString commandQuery(const QString& requestId) const;
    QString commandAck(const QString& requestId, const QString& resultItem) const;
    QString commandRecallAdd(const QString& requestId, const QString& msgId,
                             const QString& peerJid) const;

private:
    URLCenter() = default;
};
