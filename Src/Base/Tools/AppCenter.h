#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class AppUser;
class QImage;
class AppOrganization;
class AppObject;
class AppService;
class NBTimeIntervalFormatter;
class OperationQueue;
class XMLElement;
class OrgMember;
class AppMessage;
namespace SyncTags {
struct Owed;
}
class AppError;
class NBSessionItem;
enum class ReachabilityStatus;
class Disposable;
class XmppRequest;
class HeadPhoto;
class orgApplyObject;
class AppGroup;
class XmppRequest;
using AppUserPtr = std::shared_ptr<AppUser>;
using AppOrganizationPtr = std::shared_ptr<AppOrganization>;
using AppObjectPtr = std::shared_ptr<AppObject>;
using AppServicePtr = std::shared_ptr<AppService>;
using XMLElementPtr = std::shared_ptr<XMLElement>;

// The application centre: the state of the running session (who is signed in, which account's
// folder is in use, the service domains and limits) and the identifiers, JIDs, paths, dates and
// small services that every subsystem shares.
class AppCenter
{
public:
    static AppCenter& sharedInstance();

    // Session state. Every getter and setter is safe from any thread.
    AppUserPtr appUser() const;
    void setAppUser(AppUserPtr user);
    // The signed-in user's area number (0 without one), for the server-list lookup's queue.
    quint64 areaNumber() const;
    AppOrganizationPtr appOrg() const;
    void setAppOrg(AppOrganizationPtr org);
    AppObjectPtr appObj() const;
    void setAppObj(AppObjectPtr object);
    QString currentAccount() const;
    void setCurrentAccount(const QString& account);
    QString accountSavePath() const;
    void setAccountSavePath(const QString& path);
    QString currenSessionJid() const;
    void setCurrenSessionJid(const QString& jid);

    // Owned by the main thread.
    QHash<QString, QString>& draftDic() { return m_draftDic; }
    QVariantMap& groupIsSpreedDict() { return m_groupIsSpreedDict; }
    QVariantMap& downLoadQueueDic() { return m_downLoadQueueDic; }

    bool isBeKicked() const { return m_isBeKicked; }
    void setIsBeKicked(bool value) { m_isBeKicked = value; }
    bool isBeKickedForContact() const { return m_isBeKickedForContact; }
    void setIsBeKickedForContact(bool value) { m_isBeKickedForContact = value; }
    bool isQuitingGroup() const { return m_isQuitingGroup; }
    void setIsQuitingGroup(bool value) { m_isQuitingGroup = value; }
    bool isOnlineOnMainWindow() const { return m_isOnlineOnMainWindow; }
    void setIsOnlineOnMainWindow(bool value) { m_isOnlineOnMainWindow = value; }
    bool forceUpdate() const { return m_forceUpdate; }
    void setForceUpdate(bool value) { m_forceUpdate = value; }
    bool tabBarHidden() const { return m_tabBarHidden; }
    void setTabBarHidden(bool value) { m_tabBarHidden = value; }

    // The XMPP service domain (setting "ServiceDomain", default "q").
    QString domain() const { return m_domain; }
    QString groupDomain() const { return m_groupDomain; }
    QString resource() const { return m_resource; }
    // The file server's base address: the main stream's current one, so it follows a new server
    // list.
    QString fileDomain() const;
    QString deviceToken() const;
    void setDeviceToken(const QString& token);

    OperationQueue& QueueImage();
    OperationQueue& QueueOprationMsg();

    QList<AppServicePtr> serviceArray() const;
    void setServiceArray(const QList<AppServicePtr>& services);
    QList<XMLElementPtr> fileProxyArray() const;
    void setFileProxyArray(const QList<XMLElementPtr>& proxies);
    QHash<QString, QString> externalNameDic() const;
    void setExternalNameDic(const QHash<QString, QString>& names);
    void setExternalName(const QString& profileId, const QString& name);

    qint64 groupMaxMembersNum() const { return m_groupMaxMembersNum; }
    void setGroupMaxMembersNum(qint64 value) { m_groupMaxMembersNum = value; }
    qint64 atMaxCount() const { return m_atMaxCount; }
    void setAtMaxCount(qint64 value) { m_atMaxCount = value; }

    // The upgrade window shown at the moment, if any (not owned).
    QObject* updateCtr() const { return m_updateCtr; }
    void setUpdateCtr(QObject* controller) { m_updateCtr = controller; }

    void startCheckNetwork();
    // Logs a reachability report and posts "Notification_networkReachable" with 0 (Wi-Fi or
    // Ethernet), 1 (mobile data) or 2 (not reachable or unknown).
    static void reportReachability(ReachabilityStatus status);
    void reConectAsVisitor() {}
    // Posted asynchronously on the main queue, also when called there.
    void postNotifacation(const QString& name, const QVariant& object = QVariant());
    void refreshTableAndBage();
    void refreshVaneTableAndBage();

    // Session lifecycle
    void open();
    // The steps after the remembered account signed in again (a reconnection): presence, the
    // repair of sends the lost connection left unanswered, the open conversation, the data pull.
    void resumeSession();
    // The server no longer takes the remembered credentials (`code` as its refusal gives it, a
    // changed password's "0210103"): posts "logOutMessage" with the login window's reason.
    void credentialsRefused(const QString& code);
    void logIn();
    void logOut();
    void close();
    void clearData();

    // Local data and organisations: deletes the last account's folder (only strictly below the
    // data folder), the kept passwords and every setting; leaves an organisation locally.
    // Returns the account's folder when it could not be wholly removed, else empty.
    QString clearLocalData();
    // What clearLocalData() deletes, each account named as the user knows it (its phone): the
    // account whose folder goes, when there is one, and every account whose kept password goes.
    struct LocalDataOwners
    {
        QString folderOf;
        QStringList passwordsOf;
    };
    LocalDataOwners localDataOwners() const;
    void quitORG(const std::shared_ptr<OrgMember>& member);

    // Account store. Records are kept in the user defaults under the account name, their
    // passwords in the keychain only; accounts that are no safe folder name get no folders.
    void addCurrentUser(const AppUserPtr& user);
    void addUserAccount(const AppUserPtr& user);
    AppUserPtr loadUserAccount(const QString& account) const;
    AppUserPtr loadCurrentUser() const;
    void removeCurrentUser(const QString& account);
    void addLastUserAccount(const AppUserPtr& user);
    AppUserPtr loadLastUserAccount() const;
    void removeAccouts(const QString& account);
    void deleteUserAccount(const QString& account);
    void clearDBserverAndUserDefualte(const QString& account);
    void checkCurrentVersion();
    void updateDB();
    void choseCurrentOrg();
    void createFolderWhenFirstLogin(const QString& account);
    void createFolders(const QString& path);
    static QString accountPasswordService();

    // The store found the account's file damaged and made an empty one: the synchronisation
    // anchors and version tags kept for it are forgotten, so that the next pull fetches
    // everything (at once when it happened during the session), and the user is told once.
    void localDataReplaced(const QString& account, bool duringSession);
    static void forgetSyncTags(AppUser& user);
    // Posted on the main queue after a replacement.
    static QString localDataDamagedNotification();
    static QString localDataDamagedText();
    // True once after a replacement: whoever shows the notice takes it.
    bool takeLocalDataNotice();
    // Main queue: the fetch after a replacement during the session, once no pull that asked with
    // the old tags is under way (`pullEnded`: one just ended).
    void refetchLocalData(bool pullEnded);

    // Presence: type 1 the phone half of the contact's string, any other the desktop half.
    void setStatusWithJid(const QString& jid, qint64 type, const QString& isOnline,
                          const QString& statusOrDevice);
    QString getStatusTextWithJid(const QString& jid) const;
    bool isOnlineWithJid(const QString& jid) const;
    // What isOnlineWithJid answers for a presence string, e.g. one of a snapshot of
    // NBCacheManager::presenceDic() taken once for a whole member list.
    static bool isOnlinePresence(QStringView presence);
    bool isPcOrMacOnlineWithJid(const QString& jid) const;

    // Drafts and member panels: callable from any thread, applied later on the main queue.
    void insertDrafStringForJid(const QString& draft, const QString& sessionJid);
    void saveGroupIsSpreed(const QVariant& isSpreed, const QString& groupJid);

    // Relations of an account (a profile id) to the signed-in user.
    bool isFriendWithAccount(const QString& account) const;
    QList<std::shared_ptr<OrgMember>> getCommonOrgWithAccount(const QString& account) const;
    bool hasCommonOrgWithAccount(const QString& account) const;
    // -1 the signed-in user, 1 a friend, 2 a common organisation, 3 another registered user,
    // 4 not registered.
    qint64 getUserTypeWithAccount(const QString& account) const;

    // Opens the profile behind a message's avatar.
    void handleUserClick(const std::shared_ptr<AppMessage>& message) const;
    void jumpToCurrentSessionItem(const std::shared_ptr<NBSessionItem>& item) const;

    void updateMsgNoticed(bool msgNoticed, bool soundNoticed, bool shakeNoticed);
    // Each "[\@digits]" becomes "@" and the stored nickname of that account.
    static QString parseAtMessageContent(const QString& content);
    static QString parseAtMessage(const QString& content) { return content; }
    static bool isNeedUpdateHelper(const AppUserPtr& user);
    static qint64 getMakePhoneMethod();
    void makePhoneToUser(const AppUserPtr&) {}
    void setPhoneView() {}
    void removePhoneView() {}
    void changeAddressBookWithUser(const AppUserPtr&, qint64) {}
    void clearAddessBook() {}

    // Hint messages and incoming file lists (AppCenter+HintMessages.cpp).
    // Removes the first file message with the same stream id; false when there is none.
    static bool removeArray(QList<std::shared_ptr<AppMessage>>& fileMessages,
                            const std::shared_ptr<AppMessage>& message);
    // A hint from the peer (a person for "chat", a group for "groupchat"), published as if
    // received; other types do nothing.
    void insertHintMessage(const QString& jid, const QString& content, const QString& type);
    // The same hint, neither stored nor published.
    std::shared_ptr<AppMessage>
    insertLocalHintMessageToJid(const QString& jid, const QString& content, const QString& type);

    // Images: chat pictures of 512000 bytes or more travel as the JPEG-with-mask container.
    static QByteArray imageCompressImageData(const QByteArray& data);
    static QImage imageWithData(const QByteArray& data, double scale);
    static double imageQualityData(double length);
    static QImage imageCompressForWidth(const QImage& image, double width);

    // Server table answers
    static QList<QVariantMap> parseXMLTable(const XMLElementPtr& element);
    AppUserPtr adjustUserPortrat(const AppUserPtr& user) const;

    // Post-login pull, organisations, departments and profiles (Src/Base/Tools/Requests).
    // The login status of a "get-login-status" answer (-1 for an item "404"); stores the counters.
    qint64 parseGetLogInStatus(const XMLElementPtr& iq);
    // Stores the own profile; true when it changed (the user record then takes the password).
    bool parseMyDetailInfo(const std::shared_ptr<XmppRequest>& request, const QString& password);
    // Stores a member-profile answer; true when the profile's version tag changed. Every write
    // of an item must succeed before the newest tag is kept.
    bool parsePersonOMDInfo(const std::shared_ptr<XmppRequest>& request);
    void parseOrgsInfoDetail(const XMLElementPtr& iq);
    QList<AppOrganizationPtr> parseOrgsInfo(const XMLElementPtr& iq);
    AppOrganizationPtr parseOrgInfo(const XMLElementPtr& iq);
    QList<AppOrganizationPtr> parserOrgInfo(const XMLElementPtr& iq);
    QString parserSearchOrgResult(const XMLElementPtr& iq);
    // None when the answer's status is "403"; else the item's status, then the application ids.
    std::optional<QStringList> parserApplyOrg(const XMLElementPtr& iq);
    QList<std::shared_ptr<orgApplyObject>> parserApplyORGStatus(const XMLElementPtr& iq);
    QString parserCodeJoinOrg(const XMLElementPtr& iq);
    QString parseMyOMDInfo(const XMLElementPtr& iq);
    QString parserExitOrgText(const XMLElementPtr& iq);
    // True when the stored root tag changed.
    bool parseRootDeptSummary(const std::shared_ptr<XmppRequest>& request);
    // True when the department's tag changed; the request carries the department (or a node).
    bool parseDeptSummary(const std::shared_ptr<XmppRequest>& request);
    void parseUserInfoSummary(const XMLElementPtr& iq);
    QList<AppUserPtr> parseSearchUserProfile(const XMLElementPtr& iq);
    QList<std::shared_ptr<HeadPhoto>> parseHeadPhotos(const XMLElementPtr& iq);
    // Of two version tags ("yyyy-MM-dd HH:mm:ss.SSS") the later; an empty one or one that does not
    // read as a time loses to the other.
    static QString newerTag(const QString& current, const QString& candidate);

    // Reply readers shared by every service (AppCenter+Parsers.cpp).
    static AppError parseErrorCode(const XMLElementPtr& iq);
    static bool parseIsCancelErrorIQ(const XMLElementPtr& iq);
    static QString findChildFrom(const XMLElementPtr& iq, const QString& key, const QString& value);
    static bool parseValidateAccountFirstLaunch(const XMLElementPtr& iq);
    static QString parserRegisterStatus(const XMLElementPtr& iq);
    static QString parserRegisterCode(const XMLElementPtr& iq);
    static QString parserOrgIDIsNullStatus(const XMLElementPtr& iq);
    static QString parserBindPhoneStatus(const XMLElementPtr& iq);
    static QString parserRegisterPerfileID(const XMLElementPtr& iq);
    static QString parseGetServerCurrenttime(const XMLElementPtr& iq);

    // Groups (Requests/AppCenter+Groups.cpp): the group service's answers read into the store,
    // and the local removal of a group. A dictionary maps a group JID to the group whose members
    // are to be fetched.
    using GroupDictionary = QMap<QString, std::shared_ptr<AppGroup>>;
    // The list's version tag names the members of its groups too: unless the dictionary is
    // empty it is handed to `listTag`, to be moved once the dictionary's members are stored.
    GroupDictionary parseMyGroupsInfo(const XMLElementPtr& iq, SyncTags::Owed* listTag = nullptr);
    // The batch request: its answer in myIQ, the dictionary (GroupDictionary) in additionalData.
    // The groups in `passOver` are neither written nor have their member tag stored. The list's
    // tag moves once every group of the dictionary is stored with its members.
    void parseMyGroupMemberInfoByMuc(const std::shared_ptr<XmppRequest>& request,
                                     const QSet<QString>& passOver = {},
                                     const SyncTags::Owed* listTag = nullptr);
    // The same writes; returns the stored members' accounts the directory cache lacks.
    QStringList parseUpdateMyGroupMemberInfoByMuc(const std::shared_ptr<XmppRequest>& request,
                                                  const QSet<QString>& passOver = {},
                                                  const SyncTags::Owed* listTag = nullptr);
    // One group's members; both return the answer's member version tag.
    QString parseMyGroupMemberInfo(const XMLElementPtr& iq);
    QString parseMyGroupMemberInfoWithHint(const XMLElementPtr& iq);
    void deleteGroupIno(const QString& groupJid, bool isRefreshTable);
    static std::shared_ptr<AppGroup> parseCreatGroup(const XMLElementPtr& iq);

    // Conversation list and history (Requests/AppCenter+SessionSync.cpp).
    // A page of the conversation list of `session` (the signed-in user when null): nothing of
    // it is applied once another session began.
    void parseSyncSessionList(const XMLElementPtr& iq, AppUserPtr session = nullptr);
    // Replays every message of the answer through the inbound path, in document order; `stored`
    // runs once they all are handled.
    void parseSyncSessionMsg(const XMLElementPtr& iq, std::function<void()> stored = {});
    void handleSyncSessionMsg(const XMLElementPtr& message);
    // `peer`, the conversation asked for: the numbers of the page's messages of it that cannot
    // be stored (no body, a kind not read) are settled for it. `stored` tells whether every
    // message that can be is stored; `served` gets the numbers of the page's messages of `peer`,
    // in order.
    QStringList parseMsgHistory(const XMLElementPtr& iq, quint64 msgRecordType,
                                const QString& peer = {}, bool* stored = nullptr,
                                QList<qint64>* served = nullptr);
    static std::shared_ptr<AppMessage> handleHistoryMsg(const XMLElementPtr& message);
    static qint64 parseTheLastMsgHistory(const XMLElementPtr& iq);
    static QStringList getTimeArray(const QString& text);
    // Readers of the friends, helper, service, configuration and notice answers (wt/friends;
    // defined in Requests/AppCenter+*.cpp). They store what they read.
    static bool parseFriendList(const XMLElementPtr& iq);
    static bool parsePhoneBookRelation(const XMLElementPtr& iq);
    static bool parseHelperInfo(const XMLElementPtr& iq);
    static bool insertlperInfo(const XMLElementPtr& iq);
    static QString parserHelperIQReturnText(const XMLElementPtr& iq);
    static bool parseHelperDetail(const XMLElementPtr& iq);
    static qint64 parseTheLastSysHistory(const XMLElementPtr& iq);
    // type 1: the pull's answer or the server's push (posts "Notification_serviceChange").
    static bool parseServiceInfo(const XMLElementPtr& iq, int type);
    static bool parseAdInfo(const XMLElementPtr& iq);
    // The older service list: only services whose "iosVer" names this version are kept.
    void parseServices2(const XMLElementPtr& iq);
    // Marks the kept services named by the answer as having new content.
    void parseServicesUpdate(const XMLElementPtr& iq);
    // The banners as image and link addresses, alternating.
    void parseAdConfig(const XMLElementPtr& iq);
    void parseFileProxy(const XMLElementPtr& iq);
    void parseSystemConfiguration(const XMLElementPtr& iq);
    // Main queue only: hands the offer to the upgrade window opener.
    void parseUpdateInfo(const XMLElementPtr& iq);
    static QVariantMap parseUpgradeInfo(const XMLElementPtr& iq);
    static QList<std::shared_ptr<AppMessage>> parseRNHistory(const XMLElementPtr& iq,
                                                             const QString& role);
    static qint64 parseTheLastRNHistory(const XMLElementPtr& iq);
    static QStringList parseRNoticeStatusNumbers(const XMLElementPtr& iq);
    // etag, read count, unread count, and a list of the readers' user records.
    static QVariantList parseUserStatus(const XMLElementPtr& iq);

    // Opens the upgrade window: the address (empty unless http or https), the description,
    // mode 0 forced / 1 optional, and whether it runs modally over the main window.
    using UpgradeWindowOpener =
        std::function<void(const QString& url, const QString& desc, int mode, bool modal)>;
    void setUpgradeWindowOpener(UpgradeWindowOpener opener);

    // Window helpers without widgets (AppCenter+Layout.cpp). The layout item notation is
    // LayoutItem's, measurement TextMeasure's, the widget-making helpers WindowHelpers'.
    static QList<QString> regex(const QString& text);
    static QString getHtmlHttp();

    // Identifiers and JIDs
    QString getRequestID() const;
    QString getUuidString() const;
    qint64 getMsgID();
    QString getDateAsRandomName() const;
    // Empty when string preparation refuses the account, domain or resource.
    QString userJID(const QString& account, bool full) const;
    static QString getAccountFromJID(const QString& jid);
    static QString getBareJid(const QString& jid);
    QString getGroupDomin() const;
    std::optional<QString> getUUIDString() const;
    static QString getCurrentDeviceString();

    // Paths and local names
    static QString fileName(const QString& address);
    QString fileLocalPath(const QString& address, const QString& folder) const;
    static QString VoicefileName(const QString& address);
    QString VoicefileLocalPath(const QString& address, const QString& folder) const;
    QString getFullPathWithName(const QString& name) const;
    // The same free path for `name`, in `folder`.
    static QString freePathWithName(const QString& folder, const QString& name);
    static bool isSxistAtPath(const QString& path);
    static qint64 fileSizeAtPath(const QString& path);
    static QString getFileSizeByte(qint64 bytes);
    static QString getFileName(const QString& path);
    static QString imageName(const QString& address);
    static QString imageFileName(const QString& address);
    static void updateImageName(const QString& name, const QString& address, const QString& folder);
    static QString applicationDocumentsDirectory();
    static QString getFileType(const QString& name);
    static QString showFileSize(qint32 bytes);
    static bool isLessThanOffLineMaxSize(qint64 bytes);

    // File-server addresses
    static QString getOriginURL(const QString& address);
    static QString getThumbnailURL(const QString& address);
    static QString getImageURL(const QString& address, bool isOriginURL);
    static QString getOriginNameFromURL(const QString& address);
    static QString getThumbnailNameFromURL(const QString& address);
    static QString getHeadImageName(const QString& address);
    // The address prefixes of the file hosts (settings).
    static QString groupAvatarDownloadPrefix();
    static QString transferDownloadPrefix();
    static QString publicFilePrefix();

    // Digests and text tests
    static std::optional<QString> getFileMd5(const QString& path);
    static QString getMd5_32Bit(const QString& text);
    static bool convertNull(const QVariant& value);
    static bool convertNull(const QString& text);
    static bool isEmptyString(const QString& text);
    static bool isPureNumandCharacters(const QString& text);
    static QString replaceReturnChar(const QString& text);

    // Dates. Texts are read and written in the local time zone unless a zone is given.
    QDateTime date(const QString& text, const QString& format, const QString& timeZone = QString());
    QString dateString(const QDateTime& date, const QString& format);
    static QDateTime dateFromString(const QString& text);
    QString compareDate(const QString& first, const QString& second);
    static bool compareNSDate(const QDateTime& first, const QDateTime& second);
    QString timeInterval(const QDateTime& date);
    QString timeIntervalChat(const QDateTime& date);
    static QString week(int weekday);
    QString getPersonAgeWithDate(const QString& birthday);
    qint64 ageWithDateOfBirth(const QDateTime& birthday) const;
    QString getUpDate();
    static QString getCurrentTimeByDataPicker(const QDateTime& pickerDate);
    NBTimeIntervalFormatter& timeIntervalFormatter();
    // The locale whose preferred hour format picks the 12- or 24-hour labels.
    QString currentLocale() const;
    void setCurrentLocale(const QString& locale);

private:
    AppCenter();
    ~AppCenter();
    AppCenter(const AppCenter&) = delete;
    AppCenter& operator=(const AppCenter&) = delete;

    struct Dates;
    static std::shared_ptr<Dates> makeDates();
    QString downloadFolder() const;

    mutable std::mutex m_mutex;
    std::mutex m_presenceMutex;
    AppUserPtr m_appUser;
    AppOrganizationPtr m_appOrg;
    AppObjectPtr m_appObj;
    QString m_currentAccount;
    QString m_accountSavePath;
    QString m_currenSessionJid;
    QString m_deviceToken;
    QList<AppServicePtr> m_serviceArray;
    QList<XMLElementPtr> m_fileProxyArray;
    QHash<QString, QString> m_externalNameDic;

    QHash<QString, QString> m_draftDic;
    QVariantMap m_groupIsSpreedDict;
    QVariantMap m_downLoadQueueDic;

    std::atomic<bool> m_isBeKicked{false};
    std::atomic<bool> m_isBeKickedForContact{false};
    std::atomic<bool> m_isQuitingGroup{false};
    std::atomic<bool> m_isOnlineOnMainWindow{false};
    std::atomic<bool> m_forceUpdate{false};
    std::atomic<bool> m_localDataNotice{false};
    // Main queue only.
    QString m_refetchAccount;
    std::atomic<bool> m_tabBarHidden{false};
    std::atomic<qint64> m_groupMaxMembersNum{0};
    std::atomic<qint64> m_atMaxCount{0};
    std::atomic<QObject*> m_updateCtr{nullptr};

    const QString m_domain;
    const QString m_groupDomain;
    const QString m_resource;

    std::shared_ptr<OperationQueue> m_queueImage;
    std::shared_ptr<OperationQueue> m_queueOprationMsg;

    std::mutex m_msgIdMutex;
    qint64 m_msgIdCounter = 0;
    qint64 m_lastMsgId = 0;

    std::shared_ptr<Dates> m_dates;
    UpgradeWindowOpener m_upgradeWindowOpener;
    std::once_flag m_networkCheck;
    std::shared_ptr<Disposable> m_reachability;
};
