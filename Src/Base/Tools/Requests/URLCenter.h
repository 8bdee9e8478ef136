#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>
#include <memory>
#include <optional>

class AppGroup;
using AppGroupPtr = std::shared_ptr<AppGroup>;

// Builds the text of the custom IQ requests. Holds no state: each builder returns one IQ for the
// values it is given.
class URLCenter
{
public:
    static URLCenter& sharedInstance();

    // The server's current time, under a new request id.
    QString getServerCurrentTime() const;
    static QString serverCurrentTime(const QString& requestId, const QString& domain);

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

private:
    URLCenter() = default;
};
