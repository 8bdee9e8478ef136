#pragma once

#include "Base/Model/NBUserBase.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QVariantMap>
#include <memory>

class AppUser;
class AppGroup;
using AppUserPtr = std::shared_ptr<AppUser>;

// A person or a conversation peer standing for a group, a service account, the notice centre, the
// service centre or the little helper; also the signed-in account with its settings and anchors.
class AppUser : public NBUserBase
{
public:
    enum InfoType {
        InfoPerson = 0,
        InfoGroup = 1,
        InfoNoticeCenter = 2,
        InfoServiceCenter = 3,
        InfoLittleHelper = 4,
        InfoServiceAccount = 5
    };

    AppUser();

    static AppUserPtr initWithUserInfoResultRow(const QVariantMap& row);
    static AppUserPtr initWithServiceInfoResultRow(const QVariantMap& row);
    // Fills the membership fields of `user` (a new record when null) and returns it.
    static AppUserPtr initWithOrgMemberInfo(AppUserPtr user, const QVariantMap& row);
    static AppUserPtr initWithFriendsResultRow(const QVariantMap& row);
    // Fills `user` (a new record when null) from a server profile row and returns it.
    static AppUserPtr initWithUser(AppUserPtr user, const QVariantMap& dic);
    static AppUserPtr initWithFriendsDic(const QVariantMap& dic);
    static AppUserPtr initWithGroup(const std::shared_ptr<AppGroup>& group);
    // Copies the profile of `other` into this record, keeping settings and anchors.
    void initWithAnotherUser(const AppUser& other);

    // Every field equal, the record's own status text too; false when either carries a search
    // highlight. Keep it in step with the fields below.
    bool sameAs(const AppUser& other) const;

    // The keyed archive of the signed-in account; it never holds the password.
    void encodeWithCoder(QVariantMap& coder) const;
    static AppUserPtr initWithCoder(const QVariantMap& coder);
    QByteArray archivedData() const;
    // Null when the bytes are not an archive.
    static AppUserPtr unarchiveFromData(const QByteArray& data);

    // The stored text, or when it is empty the presence label of the record's JID.
    QString statusText() const;
    bool isOnline() const;
    void setStatusText(const QString& text);
    QString storedStatusText() const { return m_statusText; }

    QString profileId;
    QString account;
    int infoType = 0;
    int userType = 0;

    QString nickName;
    QString portrait;
    QString accountPhone;
    QString mobilePhone;
    int sex = 0;
    QString birthday;
    QString homeAddress;
    QString area;
    QString homeTown;
    QString school;
    QString email;
    QString QRCode;
    bool isActive = true;

    QString orgId;
    QString memberId;
    QString remarkableName;
    QString departmentId;
    QString dutyName;
    QString dutyType;
    int weight = 1;
    QString callUserId;
    QString answerPhone;
    QString toPhone;
    bool isEnableCall = false;
    QString identityName;
    QString childrenName;
    QString childerenRelationship;
    QString officePhone;
    QString officeEmail;

    QString groupJid;
    QString affiliation;

    quint64 unReadMsgNum = 0;
    QString draft;
    int searchMsgNum = 0;
    int readStatus = 0;

    QString PW;
    bool isRememberPW = false;
    bool isAutoLogin = false;
    bool isSoundNotice = true;
    qint64 leaveTime = 5;
    QString sendMsgShortcuts;
    QString fileSavePath;
    bool registerFinished = false;
    quint64 areaNumber = 0;

    QString rootETag;
    QString GroupsETag;
    QString serviceETag;
    QString adETag;
    QString SessionLastAnchor;
    QString PhoneBookLastAnchor;
    QString PBRelationLastAnchor;
    QString FriendListLastAnchor;

    QString age;
    QString appVersion;
    bool isAllDataGot = false;
    bool isAutoLeave = false;
    bool isShakeNotice = false;
    QVariantMap snipShotCut;
    QString adIntervalTime;
    bool isServiceUpdate = false;
    bool isUpdate = false;
    bool isEnableNotice = false;

private:
    QString m_statusText;
};
