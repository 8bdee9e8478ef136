#pragma once

#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtCore/QStringList>

class AppError;
class AppDepartment;
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>
#include <memory>
#include <optional>

class AppGroup;
using AppGroupPtr = std::shared_ptr<AppGroup>;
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

    // The file server's address for an offline file: reads the whole file for its MD5, so call it
    // off the main thread. Empty when the file cannot be read.
    QString uploadPublicIMFile(const QString& localFileName, const QString& receiverJid) const;
    // The same from its values; `md5` is 32 lower-case hexadecimal digits.
    static QString publicIMFileAddress(const QString& fileDomain, const QString& account,
                                       const QString& localFileName, const QString& md5);
    // Post-login pull and department tree. The service is "group." and the domain.
    static QString groupService();
    QString getLoginStatusWithRequestID(const QString& requestId) const;
    // The root departments of every organisation of the signed-in user, under a new request id.
    QString getRootDept() const;
    QString getRootDept(const QString& requestId) const;
    QString getDeptSummary(const AppDepartment& department, const QString& requestId) const;
    // Builders that nothing calls, kept with their texts.
    QString getAllSummaryInfoByProfileID(const QString& profileId, const QString& requestId) const;
    QString getAllSummaryInfoByProfileID(const QString& profileId, const QString& requestId,
                                         const QString& eTag1, const QString& eTag2,
                                         const QString& eTag3) const;
    QString getDepartmentInfobyProfileID(const QString& profileId, const QString& requestId) const;
    QString getDepartmentInfoWithETAG(const QString& profileId, const QString& eTag,
                                      const QString& requestId) const;

    // Organisations. A value that would go into a table row and holds "," (which the table form
    // cannot carry) makes the builder refuse: it returns an empty text and says why in `refusal`.
    QString searchOrgSummary(const QString& term, int startIndex, const QString& requestId,
                             AppError* refusal = nullptr) const;
    QString applyJoinOrg(const QString& orgId, const QString& requestId,
                         AppError* refusal = nullptr) const;
    QString createOrg(const QString& name, const QString& shortName, const QString& contact,
                      const QString& email, const QString& industry, const QString& requestId,
                      const QString& orgType, AppError* refusal = nullptr) const;
    QString getMemberProfileByAccount(const QString& account, const QString& eTag,
                                      const QString& requestId, AppError* refusal = nullptr) const;
    QString getMemberProfileByPhone(const QString& mobile, const QString& requestId,
                                    AppError* refusal = nullptr) const;
    QString getOrgApplyInfo(const QString& joinStatus, const QString& requestId,
                            AppError* refusal = nullptr) const;
    static QString addMemberStr(const QString& profileId, const QString& text);
    // "get-org" for the given user (the signed-in account, or another for the member card).
    QString getOrgInfoDetail(const QStringList& orgIds, const QString& user,
                             const QString& requestId) const;
    QString getOrgsSummary(const QStringList& orgIds, const QString& requestId) const;
    QString getOrgSummary(const QString& orgId, const QString& requestId) const;
    QString getDetailOMDbyProfileID(const QString& profileId, const QString& requestId) const;
    QString deleteOrgApplyInfo(const QString& applyId, const QString& requestId) const;

    // Account, registration and profile.
    QString getVerifyCodeWithPhone(const QString& phone, const QString& requestId,
                                   AppError* refusal = nullptr) const;
    QString confirmVerifyCodeWithPhone(const QString& phone, const QString& code,
                                       const QString& requestId, AppError* refusal = nullptr) const;
    QString getIsRegiserWithPhone(const QString& phone, const QString& requestId,
                                  AppError* refusal = nullptr) const;
    QString getMyProfileIDbyAccountPhone(const QString& phone, const QString& requestId,
                                         AppError* refusal = nullptr) const;
    // The row carries the password before the code.
    QString registerWithPW(const QString& phone, const QString& code, const QString& password,
                           const QString& requestId, AppError* refusal = nullptr) const;
    QString modifyPassWordWithProfileId(const QString& profileId, const QString& password,
                                        const QString& requestId,
                                        AppError* refusal = nullptr) const;
    // An "avatar" value travels inside a character-data section.
    QString modifyMyInfoWithKey(const QString& column, const QString& value,
                                const QString& requestId, AppError* refusal = nullptr) const;
    QString completeMyInfoWithKey(const QStringList& columns, const QStringList& values,
                                  const QString& requestId, AppError* refusal = nullptr) const;
    // Columns and values in the given order.
    QString modifyMineInfoDic(const QList<QPair<QString, QString>>& fields,
                              const QString& requestId, AppError* refusal = nullptr) const;
    QString modifyMyMemberInfoWithProfileId(const QString& profileId, const QString& memberId,
                                            const QString& column, const QString& value,
                                            const QString& requestId,
                                            AppError* refusal = nullptr) const;
    // One page of 10 profiles, under a new request id; the term goes between two "%".
    QString searchUser(const QString& term, int startIndex, AppError* refusal = nullptr) const;
    // One item per account that is neither in `known` nor "(null)".
    QString getProfileInfoByAccounts(const QStringList& accounts, const QStringList& known,
                                     const QString& requestId) const;
    QString uploadDeviceTokenToServer(const QString& token, const QString& requestId) const;
    QString sendValidateNumToPhone(const QString& phone, bool pass, const QString& requestId) const;
    QString sendValidateNumToServer(const QString& phone, const QString& code,
                                    const QString& requestId) const;
    QString modifyPasswordBySMS(const QString& userName, const QString& password,
                                const QString& requestId) const;
    QString getDefaultAvatarType(bool flag, const QString& requestId) const;
    QString getBindMobilePhone(const QString& phone, const QString& requestId,
                               AppError* refusal = nullptr) const;
    // Several memberships at once: the header is the first entry's columns, each row the values
    // of its first three columns (an entry lacking one gives an empty value).
    QString modifyEmailAndMobile(const QList<QList<QPair<QString, QString>>>& entries,
                                 const QString& requestId, AppError* refusal = nullptr) const;
    // Groups: list and members (URLCenter+Groups.cpp). Member items and admin items are inserted
    // as they are; every other value is escaped.
    QString getALlGroupInfoWithEtag(const QString& etag, const QString& requestId) const;
    QString getGroupMembersWithEtag(const QString& etag, const AppGroupPtr& group,
                                    const QString& requestId) const;
    QString getGroupMembersWithGroup(const AppGroupPtr& group) const;
    QString getGroupMembers(const QList<AppGroupPtr>& groups) const;
    // Group operations and settings (URLCenter+Groups.cpp).
    QString creatGroupWithMember(const QString& memberItems, const QString& requestId,
                                 const QString& name) const;
    QString creatGroupWithMember(const QString& memberItems, const QString& requestId) const;
    QString creatCustomGroupWithMember(const QString& memberItems, qint64 needAudit,
                                       const QString& groupName) const;
    QString deleteGroupWithGroupJID(const QString& groupJid, const QString& requestId) const;
    QString changeGroupNotificationWithStatus(const QString& status, const AppGroupPtr& group,
                                              const QString& requestId) const;
    QString changeGroupInviteWithStatus(const QString& status, const AppGroupPtr& group,
                                        const QString& requestId) const;
    QString changeGroupHistoryPrivacyWithStatus(const QString& status, const AppGroupPtr& group,
                                                const QString& requestId) const;
    QString changeGroupAvatar(const QString& avatar, const AppGroupPtr& group,
                              const QString& requestId) const;
    QString changeGroupName(const QString& name, const AppGroupPtr& group,
                            const QString& requestId) const;
    QString changeGroupNeedAuditWithStatus(const QString& status, const AppGroupPtr& group) const;
    QString getGroupConfig(const AppGroupPtr& group, const QString& requestId) const;
    QString inviteGroupMembers(const QString& memberItems, const AppGroupPtr& group,
                               const QString& requestId) const;
    QString deleteGroupMember(const QString& memberJid, const AppGroupPtr& group,
                              const QString& requestId) const;
    QString deliverCustomGroup(const QString& groupJid, const QString& ownerJid, qint64 type) const;
    QString setCustomGroup(const QString& groupJid, const QStringList& adminJids,
                           const QStringList& memberJids) const;
    QString joinCustomGroupInviteWithJid(const QString& jid, const QString& roomJid,
                                         const QString& inviteJid, const QString& manager,
                                         const QString& thread, const QString& status) const;
    QString acceptGroupInvite(const QString& memberApplyId) const;
    QString rejectGroupInvite(const QString& memberApplyId) const;
    // "<item jid='…' affiliation='member'/>" per bare JID, the form that adds members.
    static QString groupMemberItems(const QStringList& jids);

    // Conversation list, history and the open conversation (URLCenter+SessionSync.cpp).
    QString syncTheSessionList() const;
    QString getSessionHistoryMsgWithArray(const QList<QVariantMap>& rows) const;
    static QString addValueDic(const QVariantMap& row, const QString& text);
    // Without a range: the conversation's newest message. No role is "all".
    QString getHistoryMsgWithChatUserJid(const QString& jid, const QString& requestId,
                                         const QString& orgId,
                                         const std::optional<QString>& sequences,
                                         const QString& role = QString()) const;
    QString registerConversation(bool open, const QString& jid, const QString& requestId) const;
    QString registerConversation(bool open, const QString& jid, const QString& orgId,
                                 const QString& requestId) const;
    QString sessionNotifyWithCode(const QString& code, const QString& param) const;

    // The presence probe (URLCenter+Presence.cpp).
    QString detectPresenceWithUsers(const QStringList& jids) const;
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

    // System configuration, proxies, upgrade and version report.
    QString getFileProxy() const;
    QString getSystemConfiguration() const;
    QString checkUpdateInfo(const QString& requestId) const;
    QString uploadAppVersion(const QString& requestId) const;
    QString getUpgradeInfoRequestID(const QString& requestId) const;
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
