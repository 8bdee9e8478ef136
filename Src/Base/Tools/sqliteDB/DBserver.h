#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class DBQueue;
class DBConnection;
class DBRow;
class AppUser;
class AppMessage;
class AppPhoneUser;
class AppOrganization;
class AppDepartment;
class OrgMember;
class OrgMemberDepartment;
class NBNotifyMsg;
class MsgUserUnionObject;
class AppService;
class AppAdvertise;
class AppGroup;
class NBSessionItem;
class NBFileNumber;
class ChatMsgTableItem;
class MemberInfoUnionObject;
using AppUserPtr = std::shared_ptr<AppUser>;
using AppMessagePtr = std::shared_ptr<AppMessage>;
using AppPhoneUserPtr = std::shared_ptr<AppPhoneUser>;
using AppOrganizationPtr = std::shared_ptr<AppOrganization>;
using AppDepartmentPtr = std::shared_ptr<AppDepartment>;
using OrgMemberPtr = std::shared_ptr<OrgMember>;
using OrgMemberDepartmentPtr = std::shared_ptr<OrgMemberDepartment>;
using AppServicePtr = std::shared_ptr<AppService>;
using AppAdvertisePtr = std::shared_ptr<AppAdvertise>;
using AppGroupPtr = std::shared_ptr<AppGroup>;
using NBSessionItemPtr = std::shared_ptr<NBSessionItem>;
using NBFileNumberPtr = std::shared_ptr<NBFileNumber>;
using ChatMsgTableItemPtr = std::shared_ptr<ChatMsgTableItem>;
using MsgUserUnionObjectPtr = std::shared_ptr<MsgUserUnionObject>;

// The per-account local store. Every operation runs as one synchronous block on the current
// database queue; with no database selected, reads give empty results and writes false.
// A batch returns true only when a database is open and every statement of it succeeded;
// otherwise its transaction is rolled back.
class DBserver
{
public:
    static DBserver& sharedInstance();

    // Core
    // Opens the account's database, makes its tables and seeds, and only then makes it current,
    // closing the previous one. Of selections that overlap, the one called last wins.
    void selectDB(const QString& account);
    void createTablesInDB(const QString& account);
    // The file of the current database; empty when none is open.
    QString currentDBPath() const;
    // The account whose file is the current database (what SessionScope names); empty when
    // none is open.
    QString currentDBAccount() const;
    // Grows at every selection or closing of a database, also of the same file again: what was
    // read before belongs to a store that is no longer the current one.
    quint64 currentDBTicket() const;
    // Closes the current database (cleanly, so its next opening needs no full check).
    void closeDB();
    void deleteDB(const QString& account);
    QString databaseFilePath(const QString& account) const;
    QString dbFile() const;
    void setDbFile(const QString& file);
    QString getChatUserJid(const AppMessagePtr& message) const;
    void checkExternalName(const AppUserPtr& user) const;

    // Runs `block` on the current queue; false when no database is open or the call comes from
    // inside another block.
    bool inDatabase(const std::function<void(DBConnection&)>& block) const;

    // The placeholder account selected after logout.
    static QString placeholderAccount();

    // While one lives on a thread, the store's blocks started there run only in the file of
    // the account it names: another account's store (a sign-in made meanwhile) is refused as
    // if no database were open. Work begun for one session carries it onto the threads that
    // touch the store for it. Scopes nest; an empty account matches no store.
    class SessionScope
    {
    public:
        explicit SessionScope(const QString& account);
        ~SessionScope();
        SessionScope(const SessionScope&) = delete;
        SessionScope& operator=(const SessionScope&) = delete;
        // The account of the innermost scope on this thread; none outside one.
        static const QString* current();
        // `work`, to run on another thread inside the scope current here (if any).
        static std::function<void()> carried(std::function<void()> work);

    private:
        QString m_account;
        const QString* m_outer = nullptr;
    };

    // Whether this process holds the data folder against other processes of the user.
    enum class FolderHold { Held, Unlockable, HeldElsewhere };
    // Asked before each database is opened. A folder held elsewhere gets no database here; one
    // that could not be locked is only read, so that nothing is written without the lock.
    // Without it the folder counts as held.
    void setFolderHold(std::function<FolderHold()> hold);

    // Sync tags: which version of each of the server's data sets the store holds, kept beside
    // the rows they name, so that a file that lost its last writes lost the tags of them too.
    // A caller takes a mark before it stores the rows and stores the tag after them: the tag is
    // refused when, meanwhile, a write to the tables it names failed, or the store's connection
    // is no longer the one of the mark (another store selected, or the same file opened anew).
    struct WriteMark
    {
        quint64 ticket = 0;
        // DBConnection::generation; 0 without a database.
        quint64 generation = 0;
        quint64 faults = 0;
    };
    WriteMark writeMark() const;
    // `alongside`, when given, writes rows of the caller's in one transaction with the tag.
    bool storeSyncTag(const QString& key, const QString& value, const WriteMark& since,
                      const std::function<bool(DBConnection&)>& alongside = {}) const;
    // Inside a block: whether the tag `key` may be written after the rows stored since `since`.
    // For a store function that writes a tag with rows of its own in one transaction.
    bool syncTagMayMove(DBConnection& db, const QString& key, const WriteMark& since) const;
    // The tables whose rows the tag names; a failed write elsewhere leaves it free to move.
    static QStringList syncTagTables(const QString& key);
    // Every tag the current store holds; empty without a database.
    QHash<QString, QString> syncTags() const;
    static QString syncTagTable();

    // server_newest: what the store still owes, kept beside the rows: each conversation's newest
    // number as the server gave it (its conversation list, a message taken in live, a copy) and
    // the list's unread count. Numbers are noted in memory first, from any thread and also from
    // inside a block, and written with the session anchor, before each repair pass and once the
    // disk has room again; a write leaves alone the rows that already hold what is noted. A
    // conversation removed from the store leaves the table.
    struct ServerNewest
    {
        qint64 newest = 0;
        quint64 unread = 0;
        // The lowest number owed below the stored rows (a message taken in live that could not
        // be stored, the start of a repair over a conversation with nothing stored); 0 for none.
        qint64 owedFrom = 0;
        // Every number from wholeFrom to whole was found stored or settled; wholeFrom 0: not
        // known (an earlier version's mark, looked at again).
        qint64 whole = 0;
        qint64 wholeFrom = 0;
    };
    static QString serverNewestTable();
    // settled_number: numbers the server answered for with nothing the store can keep (a message
    // without a body, a kind this version does not read, or one left out of the answers of
    // enough passes): no repair asks for them again.
    static QString settledNumberTable();
    // left_out_number: numbers answered requests of a pass left the store without, with how
    // many passes did so, the last of them and when (_countedAt, seconds since 1970). They go
    // with their conversation, as settled ones.
    static QString leftOutNumberTable();
    // `unread` < 0 leaves the count as it is.
    static void oweServerNewest(const QString& peer, qint64 newest, qint64 unread = -1);
    // A message with the server's number taken in live or copied, stored or not. Noted inside
    // the write that stores it, so that a removal of the conversation, a write of its own, comes
    // wholly before or after both.
    static void noteNumberTaken(const QString& peer, const ChatMsgTableItem& item, bool stored);
    // What a repair pass found at its start: conversations stored whole from wholeFrom to
    // newest, which need no look until a newer number is noted (their owedFrom at or above
    // wholeFrom is cleared), and, for the others, the lowest number the pass owes (owedFrom,
    // with newest), kept so that a pass cut short is resumed from there.
    struct PassStart
    {
        QHash<QString, ServerNewest> whole;
        QHash<QString, ServerNewest> owed;
    };
    // Writes what is noted; true when nothing is left owed.
    bool storeOwedServerNewest();
    // Once the disk seems to have room: writes what is noted, and in any case a real page, so
    // that a commit tells whether the store takes writes again. True when it committed.
    bool probeWrite();
    // The session anchor, checked as storeSyncTag checks a tag, in one transaction with every
    // number noted: the anchor never gets past a number the store has not kept.
    bool storeSessionAnchor(const QString& key, const QString& value, const WriteMark& since);
    bool forgetServerNewest(const QString& peer);
    // Another account, or none: what was noted goes.
    static void dropOwedServerNewest();
    // Every conversation of the table, with what is noted and not yet written.
    QHash<QString, ServerNewest> serverNewestOfConversations();
    // The same for one conversation; all 0 when neither the table nor the notes name it, or, with
    // `read` false, when the store was not there to read.
    ServerNewest serverNewestOf(const QString& peer, bool* read = nullptr);
    // Numbers of the peer's conversation that the server answered for without a message the
    // store keeps.
    bool settleNumbers(const QString& peer, const QList<qint64>& numbers);
    // One pass's count of what an answer that served [lower, upper] left out.
    struct LeftOutCount
    {
        QString pass;
        // Seconds since 1970: a number counts again only `interval` after its last count.
        double now = 0;
        double interval = 0;
        int settleAfter = 0;
    };
    // Each number of [lower, upper] the store still lacks counts one pass more, once a pass and
    // once an interval, and is settled once `settleAfter` counts left it out; the counts of
    // numbers stored since go. Nothing is written for a conversation without its row, checked
    // inside the write. True when the range is held whole after it.
    bool countLeftOutNumbers(const QString& peer, qint64 lower, qint64 upper,
                             const LeftOutCount& count);

    // user_info
    bool insertUserInfo(const AppUserPtr& user);
    bool insertUserInfoUseTransaction(const QList<AppUserPtr>& users);
    bool insertUserInfoSummaryUseTransaction(const QList<AppUserPtr>& users);
    bool insertTemporaryUserInfoUseTransaction(const QList<AppUserPtr>& users);
    bool updateUserInfoEtag(const QString& eTag, const QString& userAccount);
    bool deleteUserInfo(const QString& jid);
    bool deleteUserInfoByProfileID(const QString& profileId);
    bool deleteAllUserInfoByType(int infoType);
    bool deleteUserInfoUseTransaction(const QList<AppUserPtr>& users);
    AppUserPtr loadUserInfo(const QString& profileId);
    AppUserPtr loadUserInfoWithJid(const QString& jid);
    AppUserPtr loadUserInfoWithAccountPhone(const QString& accountPhone);
    QMap<QString, AppUserPtr> loadAllUserInfo();
    QList<AppUserPtr> loadContactUsersBYOrgID(const QString& orgId);
    QList<AppUserPtr> loadContactUsersWithWatchUser(const QString& orgId);

    // presence_info
    bool insertPresenceInfo(const QString& presence, const QString& userJid);
    QMap<QString, QString> getAllPresence();

    // service_info, ad_info: "fullScale" replaces the list; otherwise each item's `oper` applies.
    // True only when the list was not empty and every statement succeeded.
    bool updateServiceInfoWithArray(const QList<AppServicePtr>& services, const QString& type);
    bool deleteAllServices();
    AppUserPtr loadServiceUserInfoWithJid(const QString& jid);
    QList<AppServicePtr> loadAllService();
    bool updateServiceInfoWithService(const AppServicePtr& service);
    bool updateAdInfoWithArray(const QList<AppAdvertisePtr>& ads, const QString& type);
    bool deleteAllAds();
    QList<AppAdvertisePtr> loadAllAdvertise();

    // service_conversation
    bool insertServiceConversation(const NBSessionItemPtr& item);
    bool updateServiceSessionItem(const NBSessionItemPtr& item);
    QMap<QString, NBSessionItemPtr> getAllServiceSessionMap();
    static NBSessionItemPtr getServiceSessionItemWithResultSet(const QVariantMap& row);
    static AppUserPtr getServiceInfoResultRow(const QVariantMap& row);
    qint32 loadServiceMsgUnReadNumAll();

    // group_info, group_menber. Group writes refresh the directory cache once committed.
    bool insertGroup(const AppGroupPtr& group);
    bool insertGroupUseTransaction(const QList<AppGroupPtr>& groups);
    AppGroupPtr loadGroupInfo(const QString& jid);
    QList<AppGroupPtr> loadDiscussionGroups();
    QList<AppGroupPtr> loadDepartmentGroupsAndCustomGroup();
    QList<AppGroupPtr> loadAllGroups();
    QList<AppGroupPtr> loadDiscussionGroups(const QString& orgId);
    QList<AppGroupPtr> loadDepartmentGroups(const QString& orgId);
    bool deleteGroup(const QString& jid);
    bool insertGroupMember(const AppUserPtr& member);
    bool insertGroupMemberUseTransaction(const QList<AppUserPtr>& members);
    bool updateGroupMember(const AppUserPtr& member);
    // Owners first, then members, then admins; members without a user row are left out and
    // their profiles are asked for.
    QList<AppUserPtr> loadGroupMember(const QString& groupJid);
    bool deleteAllGroupMember(const QString& groupJid);
    bool deleteGroupMember(const QString& groupJid, const QString& account);
    bool deleteGroupMemberUseTransaction(const QList<AppUserPtr>& members);
    // The group's full member list in one transaction; the cached list follows the commit.
    bool replaceGroupMembers(const QString& groupJid, const QList<AppUserPtr>& members);

    // friend_list
    bool insertFriendInfo(const AppUserPtr& user);
    bool insertFriendInfoUseTransaction(const QList<AppUserPtr>& users);
    bool deleteFriendsUseTransaction(const QList<AppUserPtr>& users);
    QList<AppUserPtr> getAllFriends();
    bool updateFriendsInfo(const AppUserPtr& user);

    // phone_contact
    bool updatePhoneBookUserRelation(const QList<AppPhoneUserPtr>& contacts);
    bool deletePhoneBookUserRelation(const QList<AppPhoneUserPtr>& contacts);
    QList<AppPhoneUserPtr> getPhoneBookUsersWithRelation();
    QList<AppPhoneUserPtr> getFullScaleContact();
    QList<AppPhoneUserPtr> getPartScaleContact();
    // Closes an upload: removes every contact marked removed and clears every other mark.
    bool cleanAndRestorePhoneBookTable();
    // Closes the upload that carried `carried` once the server accepted it: only the marks it
    // carried go (a contact marked removed is deleted), a mark set since stays for the next one.
    bool cleanAndRestorePhoneBookTable(const QList<AppPhoneUserPtr>& carried);
    QString getPhoneNextAnchor();
    bool insertPhoneContactUseTransaction(const QList<AppPhoneUserPtr>& contacts);
    QMap<QString, AppPhoneUserPtr> loadAllPhoneContact();
    QMap<QString, AppPhoneUserPtr> loadPhoneContactWithPhone(const QString& mobilePhone);

    // org_info
    bool insertOrgUseTransaction(const QList<AppOrganizationPtr>& orgs);
    bool insertOrg(const AppOrganizationPtr& org);
    QList<AppOrganizationPtr> loadMYOrgBySort();
    QMap<QString, AppOrganizationPtr> loadMYOrg();
    AppOrganizationPtr loadOrg(const QString& orgId);
    bool deleteOrg(const QString& orgId);
    bool deleteALLOrg();
    // Keychain service under which the organisations' call-service keys are kept.
    static QString callOrgKeyService();

    // department_info
    bool insertDepartmentUseTransaction(const QList<AppDepartmentPtr>& departments);
    bool insertDepartment(const AppDepartmentPtr& department);
    bool updateDeptEtag(const QString& eTag, const QString& deptId);
    bool deleteDepartmentUseTransaction(const QList<AppDepartmentPtr>& departments);
    bool deleteDepartment(const QString& departmentId);
    bool deleteAllDepartment();
    QList<AppDepartmentPtr> loadDepartment();
    AppDepartmentPtr loadDepartmentInfo(const QString& departmentId);
    AppDepartmentPtr loadRootDepartmentInfo(const QString& orgId);

    // org_member, org_member_department
    bool insertOrg_memberUseTransaction(const QList<OrgMemberPtr>& members);
    bool insertOrg_member(const OrgMemberPtr& member);
    QList<OrgMemberPtr> loadOrg_member(const QString& profileId);
    OrgMemberPtr loadOrg_member(const QString& profileId, const QString& orgId);
    QStringList loadOrgCount(const QString& profileId);
    bool deleteOrgMemberByMemberID(const QString& memberId);
    bool deleteOrgMemberUseTransaction(const QList<OrgMemberPtr>& members);
    bool deleteOrgMemberByOrgID(const QString& orgId, const QString& account);
    bool deleteOrgMemberByOrgIDUseTransaction(const QList<AppOrganizationPtr>& orgs);
    bool deleteAllOrgMember();
    bool insertOrg_member_departmentUseTransaction(const QList<OrgMemberDepartmentPtr>& links);
    // A full membership table, in one transaction: the stored memberships it speaks for and does
    // not hold go, then its rows are stored. It speaks for each person in each organisation it
    // names and, when `profileId` is given, for every membership of that person.
    bool replaceOrg_memberUseTransaction(const QList<OrgMemberPtr>& members,
                                         const QString& profileId);
    // A full place table, likewise: it speaks for each department it names, for
    // `departmentId` with every stored department below it, and for every place of `profileId`
    // (either may be empty).
    bool replaceOrg_member_departmentUseTransaction(const QList<OrgMemberDepartmentPtr>& links,
                                                    const QString& profileId,
                                                    const QString& departmentId);
    bool insertOrg_member_department(const OrgMemberDepartmentPtr& link);
    bool deleteO_M_DUseTransaction(const QList<OrgMemberDepartmentPtr>& links);
    bool deleteO_M_D(const QString& memberDeptId);
    bool deleteO_M_DByProfileID(const QString& profileId);
    bool deleteAllO_M_D();
    QList<OrgMemberDepartmentPtr> loadO_M_D(const QString& profileId);
    QList<OrgMemberDepartmentPtr> loadO_M_D(const QString& profileId, const QString& orgId);
    QList<AppUserPtr> loadDepartmentMember(const QString& departmentId);
    QList<AppUserPtr> loadDepartmentMemberWithoutWatchUser(const QString& departmentId);
    QString loadProfileIDByMemberId(const QString& memberId);

    // msg_center: live writes and state changes. A row belongs to the peer named in its
    // _fromUser or _toUser; live writes find it by (peer, uuid). A write updates a stored row
    // only when it comes from the same sender (and, in a group, the same member); another
    // sender's message with a reused uuid becomes a row of its own.
    static ChatMsgTableItemPtr appMessageToTableIem(const AppMessagePtr& message);
    bool insertChatMsg(const AppMessagePtr& message);
    // Live writes of several messages in one transaction, each by the rule of insertChatMsg; a
    // message that cannot be converted is left out.
    bool insertChatMsgsUseTransaction(const QList<AppMessagePtr>& messages);
    // Stores a history page in one transaction; returns the senders' accounts that have no
    // user row (possibly repeated). A message already stored stays as it is, except an own
    // message whose send was given up: see updateMessageID. `settled` gets those rows as now
    // stored. `allStored` tells whether every message is stored now; what is not stays owed.
    QStringList handleHistoryMsgUseTransaction(const QList<AppMessagePtr>& messages,
                                               QList<AppMessagePtr>* settled = nullptr,
                                               bool* allStored = nullptr);
    // The server's copy of a sent message: its sequence number, time and send state 1. A row
    // whose send was given up (3, or -1 from an ended session) within the last day also takes
    // the copy's body; an older one is left failed. Every write of a server's copy of an own
    // message follows this rule, and none makes a second row.
    bool updateMessageID(const AppMessagePtr& message);
    bool setMsgRead(const AppMessagePtr& message, bool status);
    bool updateVoiceTimeUseTransaction(const QList<AppMessagePtr>& messages);
    bool deleteMessage(const AppMessagePtr& message);
    // After a sign-in: messages left sending (0, or -1 as earlier versions left them) that no
    // send of this process still waits for (`inFlight`, by uuid) become failed (3), so they
    // offer a resend; a stuck file message also gets file state 7 (network failure).
    void amendChatMsgSendState(const QStringList& inFlight = {});
    void changeFileStatueStop(qint64 fileStatus);
    bool updatePhotoUrl(const AppMessagePtr& message);
    // The measured bubble size of a stored message (found as insertChatMsg finds it, by the
    // item's uuid, type, sender and member), and nothing else of its row: a record held by the
    // windows may be older than the row.
    bool updateBubbleSize(const QString& peer, const ChatMsgTableItem& item);
    bool updateFileStatue(const AppMessagePtr& message);
    void setHasReadByGroupId(const QString& groupJid);

    // msg_center: pages, look-ups, counters and search. Pages are newest first ("_date desc,
    // _msgID desc"); area 1 is the file-transfer area, any other value the message list.
    QList<AppMessagePtr> fetchMessageListWithUserStartNumNumShowArea(const QString& peer,
                                                                     qint64 startNum, int num,
                                                                     qint64 showArea);
    QList<AppMessagePtr> fetchMessageListWithUserFromMsgIDToMsgIDShowArea(const QString& peer,
                                                                          qint64 fromMsgID,
                                                                          qint64 toMsgID,
                                                                          qint64 showArea);
    QList<AppMessagePtr> fetchAllMessagesWithWithUser(const QString& peer);
    AppMessagePtr fetchMessageWithUser(const QString& peer, qint64 msgID);
    AppMessagePtr getMsgWithMsgUuid(const QString& msgUuid);
    // The message of that uuid in the peer's conversation only.
    AppMessagePtr getMsgWithMsgUuid(const QString& msgUuid, const QString& peer);
    // The stored message of the record's uuid in the record's own conversation.
    AppMessagePtr getStoredMsg(const AppMessagePtr& message);
    bool isMessageInDBServer(const AppMessagePtr& message);
    qint64 fetchNumOfLocalMsg(const QString& peer);
    // "max" or "min"; 0 for another type or when nothing acknowledged is stored.
    qint64 fetchMaxOrMinMsgIDWithUser(const QString& peer, const QString& type);
    // Whether the stored ids of acknowledged messages run without gaps (see the chat pages).
    bool ifContinuousMessageWithUserStartNumNum(const QString& peer, int startNum, int num);
    bool ifContinuousMessageWithUserFromMsgIDToMsgID(const QString& peer, qint64 fromMsgID,
                                                     qint64 toMsgID);
    // Whether every id from `lowerMsgID` to `upperMsgID` is stored as an acknowledged message of
    // the peer; true for an empty range.
    bool hasEveryMessageBetween(const QString& peer, qint64 lowerMsgID, qint64 upperMsgID);
    // A span of server numbers of one conversation, both ends included.
    struct MessageRun
    {
        qint64 lower = 0;
        qint64 upper = 0;
        bool operator==(const MessageRun&) const = default;
    };
    // What a repair pass owes one conversation: every number from the oldest one stored (or
    // settled) up to the server's newest, and at least the newest `leastNewest` numbers or the
    // unread ones when they are more; from owedFrom when that lies lower. The span found whole
    // before (wholeFrom to whole) is not looked at again, so that a message the user deleted is
    // not brought back.
    struct RepairSpan
    {
        qint64 lower = 0;
        // `lower` lies below every number stored: it is kept as owedFrom until the span is whole.
        bool belowHeld = false;
        // The start of the whole span once the missing runs are stored: `lower`, or the earlier
        // whole span's start where that one joins it.
        qint64 wholeFrom = 0;
        // Newest run first; empty when the conversation is whole.
        QList<MessageRun> missing;
    };
    // One span for every conversation given with a newest number. One block.
    QHash<QString, RepairSpan> missingMessageRuns(const QHash<QString, ServerNewest>& conversations,
                                                  qint64 leastNewest);
    // The start of a repair pass, in one block: what is noted is written, the conversations
    // `owes` selects are read with their spans, and where each starts is recorded (see
    // PassStart). Nothing when the store is not the thread's session's.
    using RepairSelection = std::function<bool(const QString& peer, const ServerNewest&)>;
    struct RepairPlan
    {
        QHash<QString, ServerNewest> conversations;
        QHash<QString, RepairSpan> spans;
        // False when the store was not there to read (closed for a moment, another account's).
        bool read = false;
    };
    // `afterReads` (tests) runs inside the block once the conversations are read.
    RepairPlan startRepairPass(const RepairSelection& owes, qint64 leastNewest,
                               const std::function<void()>& afterReads = {});
    // Whether the store still owes the conversation: its row or a number noted of it. `read`
    // false: the store was not there to ask (closed for a moment, another account's).
    bool owesConversation(const QString& peer, bool* read = nullptr);
    QStringList getAllImagesWithJid(const QString& peer);
    QList<AppMessagePtr> getAllTypeMsgWithJid(const QString& peer, int contentType, int page);
    QList<AppMessagePtr> getAllTypeMsgWithJid(const QString& peer, int contentType);
    // The text matches literally, wildcards included.
    QList<AppMessagePtr> getSearchResultWithJid(const QString& peer, const QString& searchText,
                                                int page);
    QList<AppMessagePtr> getSearchResultWithJid(const QString& peer, int contentType,
                                                const QString& searchText, int page);
    QList<AppMessagePtr> getBelowMessageWithJid(const QString& peer, qint64 messageID,
                                                int contentType, int page);
    QList<AppMessagePtr> getAboveMessageWithJid(const QString& peer, qint64 messageID,
                                                int contentType, int page);
    QList<AppMessagePtr> getAboveMessageWithJid(const QString& peer, double messageDate, int page);
    AppMessagePtr getMessageWithMessageID(qint64 msgID);
    QList<MsgUserUnionObjectPtr> fetchSearchMessageListWithKey(const QString& key, int page);
    QList<MsgUserUnionObjectPtr> fetchMessageListWithGroupStartNumNum(const QString& groupJid,
                                                                      qint64 startNum, int num);
    // As above; then asks for the profiles of senders the directory cache lacks.
    QList<MsgUserUnionObjectPtr> fetchMessageListWithGroupStartNumCount(const QString& groupJid,
                                                                        qint64 startNum, int count);
    MsgUserUnionObjectPtr fetchMessageWithGroup(const QString& groupJid, qint64 msgID);
    QList<MsgUserUnionObjectPtr> fetchAllMessagesWithWithGroup(const QString& groupJid);
    MsgUserUnionObjectPtr getEarliestAtMessageWithGroupId(const QString& groupJid);
    bool isMeSendWithMsg(const AppMessagePtr& message);

    // msg_center: the little helper's conversation, whose live writes find rows by
    // (peer, message id).
    bool insertHelperChatMsg(const AppMessagePtr& message);
    QStringList handleHelperHistoryMsgUseTransaction(const QList<AppMessagePtr>& messages,
                                                     QList<AppMessagePtr>* settled = nullptr,
                                                     bool* allStored = nullptr);
    bool updateHelperMsgID(const AppMessagePtr& message);
    void amendHelperMsgSendState(const QStringList& inFlight = {});
    AppMessagePtr fetchHelperMsgWithUser(const QString& peer, qint64 msgID);
    qint64 fetchMaxOrMinHelperMsgIDWithUser(const QString& peer, const QString& type);
    QList<AppMessagePtr> fetchMessageListWithHelper(const QString& peer, qint64 fromMsgID,
                                                    qint64 toMsgID);
    QStringList getAllHelperImagesWithJid(const QString& peer);
    bool deleteHelperMessage(const AppMessagePtr& message);
    qint64 fetchNumOfLocalHelperMsg(const QString& peer);
    QList<AppMessagePtr> fetchHelperMsgListWithUser(const QString& peer, qint64 startNum, int num);
    bool ifContinuousHelperMessageWithUserStartNumNum(const QString& peer, int startNum, int num);
    bool ifContinuousHelperMessageWithUserFromMsgIDToMsgID(const QString& peer, qint64 fromMsgID,
                                                           qint64 toMsgID);

    // chat_conversation: one row per peer JID. Unread totals count each conversation once.
    bool insertChatUser(const NBSessionItemPtr& item);
    bool updateSessionItem(const NBSessionItemPtr& item);
    QMap<QString, NBSessionItemPtr> getAllSessionMap();
    // The conversations with a user row, last message first.
    QList<NBSessionItemPtr> loadChatUsers();
    NBSessionItemPtr loadAChatUser(const QString& jid);
    static NBSessionItemPtr getSessionItemWithResultSet(const QVariantMap& row);
    bool deleteChatUser(const QString& jid);
    bool deleteChatUserUseTransaction(const QList<AppUserPtr>& users);
    qint32 loadMsgUnReadNumAll();
    QList<NBSessionItemPtr> loadLatelyChatUser();
    static QList<NBSessionItemPtr> changeDataSource(const QList<NBSessionItemPtr>& items);
    bool setMsgUnReadNum(const QString& jid);
    bool setDraft(const QString& draft, const QString& jid);
    bool cancelDraft(const QString& jid);

    // chat_fileNumber: per peer, the incoming file offers not yet looked at.
    bool insertFileNumber(const NBFileNumberPtr& number);
    qint32 getFileNumberWithId(const QString& jid);
    bool setFileMsgUnReadNum(const QString& jid);
    qint32 loadFileMsgUnReadNumAll();
    static NBFileNumberPtr getFileNumberWithResultSet(const QVariantMap& row);

    // rNotification_center, RNRead_status: reliable notices by (sequence, notice type) and the
    // read state of each recipient of a sent notice. Notice type 0 received, 1 sent.
    void insertRNotification(const std::shared_ptr<NBNotifyMsg>& notice);
    // "max" or "min" (exactly); 0 for anything else or when none is stored.
    qint64 fetchMaxOrMinRNoticeIDWithNoticeType(int noticeType, const QString& type);
    bool ifContinuousRNoticeWithNoticeType(int noticeType, int pageIndex, qint64 prePageId);
    // Whether every sequence from `lower` to `upper` is stored for the notice type; true for an
    // empty range.
    bool hasEveryNoticeBetween(int noticeType, qint64 lower, qint64 upper);
    QList<std::shared_ptr<NBNotifyMsg>>
    fetchRNotificationListWithNoticeType(int noticeType, qint64 page, qint64 increase);
    QList<std::shared_ptr<NBNotifyMsg>> fetchSearchRNListWithKey(const QString& key,
                                                                 int noticeType);
    QList<std::shared_ptr<NBNotifyMsg>> fetchSearchRNListWithKey(const QString& key, int noticeType,
                                                                 qint64 page);
    std::shared_ptr<NBNotifyMsg> fetchRNotificationWithNoticeType(int noticeType, qint64 sequence);
    std::shared_ptr<NBNotifyMsg> fetchRNotificationWithSequence(qint64 sequence, int noticeType);
    qint64 fetchNumOfLocalRNotice(int noticeType);
    QList<std::shared_ptr<MsgUserUnionObject>> fetchAllRNotificationsWithOrgId(const QString& orgId,
                                                                               int noticeType);
    bool deleteAllRNotificationsWithOrgId(const QString& orgId, int noticeType);
    void insertUserStatusWithNoticeId(const QString& noticeId, const QList<AppUserPtr>& members);
    QList<AppUserPtr> loadUsersWithNoticeId(const QString& noticeId, int status);

private:
    DBserver() = default;
    static void oweNumber(const QString& peer, qint64 newest, qint64 unread, qint64 owedFrom);
    DBserver(const DBserver&) = delete;
    DBserver& operator=(const DBserver&) = delete;

    // Runs `each(db, i)` for i in [0, count) inside one transaction; true only when every call
    // returned true and every statement succeeded. False without a database.
    bool batch(qsizetype count, const std::function<bool(DBConnection&, qsizetype)>& each) const;
    // True when the store has a database; runs `block` there (used for single writes).
    bool write(const std::function<bool(DBConnection&)>& block) const;
    // write() of a message the server numbered, its number noted with the outcome.
    bool writeTaken(const QString& peer, const ChatMsgTableItem& item,
                    const std::function<bool(DBConnection&)>& block) const;
    // The current queue; a database whose check beside it found damage is replaced first.
    std::shared_ptr<DBQueue> dbQueue() const;
    // Whether `queue` is the current one and the store of the thread's session, if it has one;
    // the first under m_mutex.
    bool queueServesScope(const std::shared_ptr<DBQueue>& queue) const;
    bool servesScope(const std::shared_ptr<DBQueue>& queue) const;
    // Runs a write on the current queue without waiting for the check beside its file. A write
    // that finds the queue retired because that check found its file damaged, or no queue while
    // the fresh file is made, goes to the fresh file of the same selection. A file only read for
    // want of room is opened for writing first once its disk has room.
    bool writeBlock(const std::function<void(DBConnection&)>& block) const;
    // Selects the account's file again, moving the damaged one aside, unless a later selection
    // has already replaced `damaged`; waits for a replacement in progress. Gives the current
    // queue afterwards.
    std::shared_ptr<DBQueue> replaceDamaged(const std::shared_ptr<DBQueue>& damaged);
    // Selects the account's file again once the disk that kept it read-only has room, unless a
    // later selection has replaced `reader`. Gives the current queue afterwards.
    std::shared_ptr<DBQueue> reopenWithRoom(const std::shared_ptr<DBQueue>& reader);
    // Both of the above: `queue`'s selection made again, its file moved aside when `damaged`.
    std::shared_ptr<DBQueue> reselect(const std::shared_ptr<DBQueue>& queue, bool damaged);
    // `damaged`: the queue whose file failed its check, whose kept rows go to the fresh file.
    void select(const QString& account, quint64 ticket,
                const std::shared_ptr<DBQueue>& damaged = nullptr);
    // Makes `queue` current unless a later selection already did; false when it was superseded.
    bool swapDbQueue(const std::shared_ptr<DBQueue>& queue, quint64 ticket,
                     const QString& account = {});
    // Closes the current database when it is the file at `path`.
    void releaseFile(const QString& path, quint64 ticket);
    void prepareDatabase(DBQueue& queue);
    static void prepareServerNewest(DBConnection& db);
    // Once, in a store whose counts of left-out numbers took empty answers for proof.
    static void forgetEmptyAnswerSettlements(DBConnection& db);
    // Inside a block: the table's row of `peer` goes, with what is noted of it and its settled
    // and left-out numbers.
    static bool forgetServerNewest(DBConnection& db, const QString& peer);
    static QHash<QString, RepairSpan>
    missingMessageRuns(DBConnection& db, const QHash<QString, ServerNewest>& conversations,
                       qint64 leastNewest);
    // Inside a block: the runs of [lower, upper] the store lacks of the peer, settled numbers
    // counted as held, newest first.
    static QList<MessageRun> missingRunsBetween(DBConnection& db, const QString& peer, qint64 lower,
                                                qint64 upper);
    static void writeSeeds(DBQueue& queue);
    static void moveCallOrgKeysToKeychain(DBQueue& queue);
    static void storeCallKeys(const QList<AppOrganizationPtr>& orgs);
    static bool writeUser(DBConnection& db, const AppUser& user, bool insertOnly, bool infoLog);
    static bool writeOrganization(DBConnection& db, const AppOrganization& org);
    static bool writeDepartment(DBConnection& db, const AppDepartment& department, bool infoLog);
    static bool writeOrgMember(DBConnection& db, const OrgMember& member, bool infoLog);
    static bool writeOrgMemberDepartment(DBConnection& db, const OrgMemberDepartment& link);
    static bool writeFriend(DBConnection& db, const AppUser& user);
    static bool writePhoneRelation(DBConnection& db, const AppPhoneUser& contact);
    static bool deleteRows(DBConnection& db, const QString& table, const QString& where,
                           const QVariantList& args);
    AppUserPtr userFromRow(const QVariantMap& row) const;
    static QString signedInProfileId();
    AppUserPtr loadOneUser(const QString& column, const QString& value);
    AppOrganizationPtr readOrganization(const QVariantMap& row) const;
    QList<AppUserPtr> loadOrgUsers(const QString& orgId, bool withWatchUsers);
    QList<AppUserPtr> loadMembers(const QString& departmentId, bool withoutWatchUsers);
    QList<AppPhoneUserPtr> loadPhoneContacts(const QString& where, const QVariantList& args);
    QList<AppOrganizationPtr> loadMyOrgRows(const QString& order);

    // msg_center helpers (DBserver+ChatMsg.cpp)
    static bool writeChatMsgItem(DBConnection& db, const QString& peer,
                                 const ChatMsgTableItem& item);
    struct OwnSender
    {
        QString jid;
        QString account;
    };
    static OwnSender ownSender();
    static bool insertHistoryItem(DBConnection& db, const QString& peer,
                                  const ChatMsgTableItem& item, const QStringList& columns,
                                  const OwnSender& me, QVariantList* settled);
    static bool replaceMessageID(DBConnection& db, const QString& peer,
                                 const ChatMsgTableItem& copy);
    QList<AppMessagePtr> readRowsById(const QVariantList& ids) const;

    // msg_center: the server's copies of own messages (DBserver+OwnCopies.cpp)
    static bool isServerCopy(const ChatMsgTableItem& item);
    // Sends given up: 3, or -1 (left sending by an ended session).
    static bool isGivenUp(const QVariantMap& row);
    static bool allGivenUp(const QList<QVariantMap>& rows);
    // A write of a send given up, still under its temporary id; rows the server's copy numbered.
    static bool isGivenUpWrite(const ChatMsgTableItem& item);
    static bool allNumbered(const QList<QVariantMap>& rows);
    // Of `rows` (with _id and _sndState), those given up, at any age, and those still sending
    // that this process does not send take the copy's number, date and body and turn sent;
    // their ids go to `settled`.
    static bool settleUnfinished(DBConnection& db, const QList<QVariantMap>& rows,
                                 const ChatMsgTableItem& copy, QVariantList* settled);
    QList<AppMessagePtr> readMessages(const QList<QVariantMap>& rows, bool chatSubUser) const;
    bool continuousPage(const QString& peer, int startNum, int num);
    bool continuousRange(const QString& peer, qint64 fromMsgID, qint64 toMsgID,
                         bool mustReachLower);
    qint64 boundOfAcknowledged(const QString& peer, const QString& type);
    qint64 countOfAcknowledged(const QString& peer);
    QStringList imagesOf(const QString& peer);
    QList<AppMessagePtr> acknowledgedOfPeer(const QString& peer, const QString& condition,
                                            const QVariantList& args, int page);
    QList<MsgUserUnionObjectPtr> groupMessages(const QString& groupJid, const QString& tail,
                                               const QVariantList& args);
    static QString signedInJid();
    // The sum of _unReadNum over the rows of `table` whose _userJID has a user row, each row once.
    qint32 unreadTotal(const QString& table) const;

    mutable std::mutex m_mutex;
    // Held while a damaged file is replaced; never taken inside a block.
    std::mutex m_replaceMutex;
    std::shared_ptr<DBQueue> m_dbQueue;
    std::atomic<quint64> m_nextTicket{0};
    quint64 m_dbTicket = 0;
    QString m_dbAccount;
    QString m_dbFile;
    std::function<FolderHold()> m_folderHold;

public:
    // presence_info behind the presence cache: reports wait briefly and are written together,
    // one transaction per batch. Reads of the table write what is waiting first.
    void queuePresenceInfo(const QString& presence, const QString& userJid);
    // Writes every waiting report now; false when some could not be stored.
    bool flushPresenceInfo();
    bool insertPresenceInfoUseTransaction(const QHash<QString, QString>& presences);

    // Cross-table look-ups
    void makeExternalNameFromEduId(const QString& orgId);
    // Kind 1 or -1: all of the person's cards; 2: those of organisations shared with the
    // signed-in user; others: none.
    QList<std::shared_ptr<MemberInfoUnionObject>> loadMemberInfoWithAccount(const QString& account,
                                                                            qint64 type);
    QList<AppOrganizationPtr> loadSameOrgBySortWithUser(const QString& profileId);
    QList<AppUserPtr> loadGroupMemberWithoutMyself(const QString& groupJid);
    QList<AppUserPtr> loadDepartmentMemberAsCache();
    // The rows loadDepartmentMemberAsCache reads, one at a time on the store's queue, and the
    // record it makes of one.
    void eachDepartmentMemberRow(const std::function<void(const DBRow&)>& handle);
    static AppUserPtr departmentMemberFromRow(const QVariantMap& row);
    QStringList newOrgNeedDownloadInfo(const QString& profileId);
    static QList<std::shared_ptr<MemberInfoUnionObject>>
    handleOrgMemberArray(const QList<OrgMemberPtr>& members, const QList<AppOrganizationPtr>& orgs,
                         const QList<QList<OrgMemberDepartmentPtr>>& omdArray);
    // "Root>Child>Department"; empty for a department that is not stored.
    QString getDepartmentDisplayNameWithOmdId(const QString& departmentId);
    QList<OrgMemberPtr> getOrgMemberArrayAccount(const QString& account, qint64 type);
    bool isGroupOwner(const QString& groupJid);
    AppUserPtr loadWatchUserInOrg(const QString& orgId);
    void updateWatchUserInAdressBook(const QList<AppUserPtr>& users);
    // Count 0 reads 20 rows.
    QList<AppMessagePtr> fetchMessageListWithUser(const QString& jid, qint64 startId, qint64 num,
                                                  qint64 showArea);
    qint64 lastTwoMsgIsContinuous(const QString& jid, qint64 msgId) const;
    void quitOrg(const QString& orgId) const;
};
