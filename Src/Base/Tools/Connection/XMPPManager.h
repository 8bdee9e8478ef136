#pragma once

#include "Base/Tools/Connection/PullReporter.h"
#include "Base/Tools/Connection/XMPPStreamDelegate.h"
#include "Base/Tools/Connection/XmppRequest.h"
#include "Platform/Error.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <functional>
#include <memory>

template <typename T> class Subject;
class AppError;
class AppGroup;
class AppMessage;
class AppDepartment;
class AppOrganization;
class AppUser;
class DispatchQueue;
class HeadPhoto;
class IQPushHandler;
class NBCommandChannel;
class NBNotifyMsg;
class OperationQueue;
class RequestPool;
class StanzaCache;
class XMPPStream;

// The process-wide session manager: the main and the short stream, presence, the login
// handles, the request pool and the event streams.
class XMPPManager : public XMPPStreamDelegate
{
public:
    using LoginHandle = std::function<void(bool ok, const Error& error)>;
    using MessageSubject = Subject<std::shared_ptr<AppMessage>>;
    using TextSubject = Subject<QString>;

    static const QString ErrorDomain; // "NBXMPPMANAGER"
    // A sign-in's failure in this domain: the server refused the credentials, the connection was
    // lost or could not be made again, or a newer sign-in (or a disconnect) took its place. A
    // connect that could not start fails with the stream's own error instead.
    enum LoginError { LoginRefused = 3, LoginLost = 4, LoginSuperseded = 5 };
    static bool isSuperseded(const Error& error);

    static XMPPManager& sharedInstance();

    XMPPStream* XmppStream() const;
    XMPPStream* XmppShortStream() const;
    QString myJID() const;

    // Connection and login. Every handle is called exactly once; a sign-in that a newer one
    // replaces, or that a disconnect ends, hears LoginSuperseded.
    void connectWithUserName(const QString& userName, const QString& password, LoginHandle handle);
    void disconnect();
    bool isDisconnected() const;
    // A reconnection waiting for its turn tries now (the user chose a state).
    void reconnectNow();
    void clearStreamUserCache();
    void clearMsgCache();
    QString password() const;

    // Presence
    void goOnline();
    void goAway();
    void goDidNotDisturb();
    void goOffline();
    void goOnlineWhenLogin();
    void goOfflineWhenLogout();
    // Announces again the presence the user chose last (online, busy or away), as after a
    // reconnection; a sign-in from the login window starts at online.
    void resumePresence();
    // Sign-out: tells the server at once, on the signed-in stream, that the open conversation
    // (`nowChatUserJID`) is no longer shown, and forgets it.
    void unRegisterOpenConversation();
    void finishOpen();
    bool isOpening() const;
    bool isPlaying = false;

    QString nowChatUserJID;

    void postNotifacation(const QString& name, const QVariant& object = {});

    // Request pool (main queue only). Sending is callable from any thread.
    QHash<QString, XmppRequestPtr>& requestPool();
    RequestPool& pool();
    StanzaCache& iqCacheArray();
    StanzaCache& MsgCacheArray();
    void sendIQRequest(const QString& iq, const QString& tag, XmppRequest::Handler block);
    void sendIQRequestWithData(const QString& iq, std::any data, XmppRequest::Handler block);
    void sendElement(const XMLElementPtr& message, const QString& tag,
                     std::function<void(bool ok, const std::any& data)> block);
    XmppRequestPtr pendingRequest(const QString& tag) const;
    // A reliable notice written at once, neither pooled nor cached; false (nothing sent) when its
    // content is empty. A given handler is kept as the failure handler.
    using MsgBlock = std::function<void(bool ok, const std::any& data)>;
    bool sendRNotice(const std::shared_ptr<NBNotifyMsg>& notice, int type, MsgBlock msgBlock);
    void setMsgCompletionBlock(MsgBlock block);
    void setMsgFailedBlock(MsgBlock block);
    // An answer completes its request only when it comes from where the request went.
    void requestFinished(const XMLElementPtr& iq);
    void requestFailed(const XMLElementPtr& iq);
    void showFailedRequestAlert(const QString& name, const XmppRequestPtr& request);

    // Inbound IQ dispatch: the server's pushes reach this handler (not owned; null restores the
    // default one).
    void setPushHandler(IQPushHandler* handler);
    IQPushHandler& pushHandler() const;
    // The one-row table reader and the echo filters of the pushes.
    static QVariantMap getDicFromNSXMLElement(const XMLElementPtr& element);
    bool ifSendFromOurOwnSide(const XMLElementPtr& payload) const;
    bool ifSendFromSYSSide(const XMLElementPtr& payload) const;
    bool ifCustomGruopRefreshData(const XMLElementPtr& payload);
    bool ifSendFromOurOwnSideByGroup(const XMLElementPtr& element) const;

    // Event streams
    MessageSubject& p2pMsgSingal();
    MessageSubject& p2pPcSyncMsgSingal();
    MessageSubject& p2pHelperMsgSingal();
    MessageSubject& p2pPcSyncHelperMsgSingal();
    MessageSubject& groupMsgSingal();
    MessageSubject& groupPcSyncMsgSingal();
    MessageSubject& notifyMsgSingal();
    MessageSubject& serviceMsgSingal();
    MessageSubject& servicePcSyncMsgSingal();
    TextSubject& errorMsgSingal();
    TextSubject& updateCacheSingal();
    TextSubject& sessionRegisterSingal();

    // Server requests
    void checkUpdateInfo();
    void registerConversation(const QString& jid, int type);

    // Post-login data pull (XMPPManager+DataPull.cpp). A pull reports "YES", "NO" or "Suspend"
    // (it ended on a login status other than 3) to the handler of its own start, once; a pull
    // started without a handler reports to nobody.
    using PullHandler = std::function<void(const QString& outcome)>;
    void getMyAllInfo(const QString& account, std::function<void(bool ok)> block);
    void getAllInfoWithUserAccount(const QString& account, PullHandler handler);
    void getAllInfoWithUserAccount(const QString& account, std::nullptr_t);
    // Runs `block` on the main queue once the pull has ended, whatever its outcome.
    void getAllInfoWithUserAccount(const QString& account, std::function<void()> block);
    // One pull at a time; calls during it cause exactly one more pull after it (main queue).
    void loadAllInfo();
    qint64 loadDataRequests() const;
    void getLogInStatus();
    void loadMyInfoAndFriendList();
    void loadDepartmentAndGroup();
    void getMyDetailInfo(PullReporter reporter);
    void checkMyInfoUpdate();
    void otherTerminalModifyPW();
    void adjustCurrentUserType() {}
    // Ends the running pull with "NO" (a request of a step that the pull cannot go without failed).
    void runPullFailureBlock();

    // Department tree (XMPPManager+Departments.cpp).
    void getRootDept(PullReporter reporter);
    void getDeptSummary(const std::shared_ptr<AppDepartment>& department, PullReporter reporter);

    // Organisations (XMPPManager+Organizations.cpp).
    void getOrgInfoDetail(const QStringList& orgIds, PullReporter reporter);
    void getPersonOrgInfoDetail(const QStringList& orgIds, const QString& account,
                                XmppRequest::Handler completionHandler);
    void getOrgsInfo(const QStringList& orgIds,
                     std::function<void(const QList<std::shared_ptr<AppOrganization>>&)> block);
    void getOrgInfo(const QString& orgId);
    // "get-org" for the given organisations; `block` runs on the main queue with the outcome,
    // after the answer is stored.
    void getOrgInfoDetail(const QList<std::shared_ptr<AppOrganization>>& orgs,
                          std::function<void(bool ok)> block);

    // Profiles and the device token (XMPPManager+Account.cpp).
    void getUserProfile(const QStringList& accounts, std::function<void(bool ok)> block);
    void getUserProfile(const QStringList& accounts, DispatchQueue& backQueue,
                        std::function<void(bool ok)> block);
    void unRegistDeviceTokenWithBlock(std::function<void(bool ok)> block);
    void sendDeviceToken();
    void getPersonInfoAccount(const QString& account, XmppRequest::Handler completionHandler);
    // The handler receives "hasChanged", "noChange" or "requestFailed".
    void getUserDetailInfo(const std::shared_ptr<AppUser>& user,
                           std::function<void(const QString& result)> block);
    // The stock avatars for a request text built by the caller; `block` runs on the main queue
    // after a success only.
    void getHeadPhotos(const QString& iq, const QString& requestId,
                       std::function<void(const QList<std::shared_ptr<HeadPhoto>>&)> block);
    // A call request built by the caller. An answer of type "voice" gives true and the number;
    // a failure gives false and the error's code. Other answers call nothing.
    void makePhone(const QString& iq, const QString& requestId,
                   std::function<void(bool ok, const QString& number, const QString& code)> block);

    // Groups: list and member synchronisation (XMPPManager+Groups.cpp). Each synchronisation
    // is one composite request, finished with true or failed with false when its last step ends.
    void getMyGroupsInfo(std::any additionalData, XmppRequest::Handler block);
    void updateMyGroupsInfoWithBlock(XmppRequest::Handler block);
    void getMyGroupsInfoWithHintAndBlock(XmppRequest::Handler block);
    void getGroupMember(const std::shared_ptr<AppGroup>& group, XmppRequest::Handler block);
    // One group's members; `refreshBlock` hears true only when the member tag moved (the group
    // and its member cache are then stored), false when the request failed.
    void getGroupMemberInfo(const std::shared_ptr<AppGroup>& group,
                            std::function<void(bool changed)> refreshBlock);
    // The members of each group, one request after the other from the end of the list; a failure
    // ends the loop and the running pull.
    void startLoop(QList<std::shared_ptr<AppGroup>> groups, const QString& requestTag);
    // Group operations and settings (XMPPManager+GroupOperations.cpp); handlers on the main queue.
    void setDiscussionGroup(const QString& iq, const QString& requestId,
                            std::function<void(bool ok)> block);
    void setDiscussionGroup(const QString& iq, std::function<void(bool ok)> block);
    void getDiscussionGroup(const QString& iq, const QString& requestId,
                            std::function<void(const QStringList& settings)> block);
    void getAtRemainCountWithJid(const QString& groupJid,
                                 std::function<void(bool ok, qint64 count)> block);
    void deliverCustomGroup(const QString& groupJid, const QString& ownerJid, qint64 type,
                            std::function<void(bool ok, const AppError& error)> block);
    void setCustomGroup(const QString& groupJid, const QStringList& adminJids,
                        const QStringList& memberJids,
                        std::function<void(bool ok, const AppError& error)> block);
    void joinCustomGroupInviteWithJid(const QString& jid, const QString& roomJid,
                                      const QString& inviteJid, const QString& manager,
                                      const QString& thread, const QString& status,
                                      XmppRequest::Handler block);
    void acceptGroupInvite(const QString& memberApplyId, XmppRequest::Handler block);
    void rejectGroupInvite(const QString& memberApplyId, XmppRequest::Handler block);

    // Conversation list and history (XMPPManager+SessionSync.cpp).
    // Outside a session (no signed-in profile) these send nothing.
    void syncTheSessionList();
    // `pageStored` false: a removal of the page could not be stored, so the anchor stays where
    // it is; once the messages are, the step is asked again as a failed one is.
    void getSyncSessionMsg(const QString& iq, const QString& lastAnchor, bool needLoadMore,
                           bool pageStored = true);
    // A page whose anchor could not be stored: asked again from the anchor where it stayed,
    // after the pause a failed step waits (while the store takes no writes: once it takes them
    // again), while the session lives.
    void retrySessionListStep();
    // Milliseconds: the pause before a failed step's first retry, and the longest.
    static void setListRetryPacingForTesting(int firstMs, int maxMs);
    void getMsgRecord(const QString& jid, quint64 msgRecordType, qint64 fromID, qint64 num,
                      std::function<void(bool ok)> block);
    // The same, telling also the numbers of the answer's messages of that conversation, in
    // order: what the answer shows the server holds of the range.
    using HistoryServed = std::function<void(bool ok, const QList<qint64>& served)>;
    void getMsgRecordServed(const QString& jid, quint64 msgRecordType, qint64 fromID, qint64 num,
                            HistoryServed block);
    void getMaxMsgRecord(const QString& jid, const QString& orgId,
                         std::function<void(qint64 sequence, bool ok)> block);
    void sessionNotifyWithCode(const QString& code, const QString& param);
    // The conversation-list rows of the running synchronisation by JID (syscMsgUnreadNum); safe
    // from any thread, emptied at logout.
    QVariantMap syscMsgUnreadRow(const QString& jid) const;
    void setSyscMsgUnreadRow(const QString& jid, const QVariantMap& row);
    void clearSyscMsgUnreadNum();

    // The presence probe (XMPPManager+Presence.cpp): "dept" or "user" with the object's id; a key
    // probed within the last 600 s of server time is not probed again.
    void detectPresenceByJidArr(const QStringList& jids, const QString& type,
                                const QString& objectId);

    // Friends, phone book, little helper, service accounts, system configuration, reliable
    // notices and the command channel (wt/friends).
    void getFriendList(PullReporter reporter);
    void getHelperInfo(PullReporter reporter);
    void getServiceInfo(PullReporter reporter);
    void getFileProxy();
    void uploadAppVersion();
    void getSystemConfiguration();
    void getPhoneBookRelationAndBlock(std::function<void(const XmppRequestPtr&, bool)> block);
    // The upload is closed (anchor stored, change marks cleared) only when the server accepts
    // it; a refused or unanswered upload leaves the changes for the next one.
    void uploadPhoneBook(const QString& synType, const QString& lastAnchor);
    // True when the IQ answered a phone-book upload (it is then consumed).
    bool phoneBookUploadAnswered(const XMLElementPtr& iq);
    void syncThePhoneBook();
    // The block tells whether the server accepted the request.
    void inviteNBUser(const QString& jid, XmppRequest::Handler block = nullptr);
    void inviteNoneNBUser(const QString& mobile, XmppRequest::Handler block = nullptr);
    void deleteFriend(const QString& jid, XmppRequest::Handler block);
    void acceptFriendInvite(const QString& thread, XmppRequest::Handler block);
    void rejectFriendInvite(const QString& thread, XmppRequest::Handler block);
    void acceptInvite(const QString& thread);
    void rejectInvite(const QString& thread);
    void getHelperPersonDataHandler(XmppRequest::Handler block);
    void getServiceWithBlock(std::function<void(bool ok, bool changed)> block);
    void getAdvertise(PullReporter reporter);
    void getAdvertiseWithBlock(std::function<void(bool ok, bool changed)> block);
    // Notice handlers run on the main queue, also after a failed request: the history and the
    // newest sequence say whether their request succeeded, the read states give an empty result.
    void getRNRecordWithRole(const QString& role, const QString& sequences,
                             std::function<void(bool ok)> block);
    void getMaxRNRNoticeSequenceWithRole(const QString& role,
                                         std::function<void(bool ok, qint64 sequence)> block);
    void getRNoticeStatusNumbers(const QString& iq, const QString& requestId,
                                 std::function<void(const QStringList&)> block);
    void getRNoticeStatusUsers(const QString& iq, const QString& requestId,
                               std::function<void(const QVariantList&)> block);
    void registerRNoticeConversation(const QString& orgId, const QString& jid, bool turnOn);
    NBCommandChannel& nbCommandChannel();

    // Lets tests shorten the auto-ping interval and answer time-out (10 s each) and check
    // for silence more often (0: a quarter of the interval).
    void setPingIntervalsForTesting(int intervalMs, int timeoutMs, int checkPeriodMs = 0);
    qint64 unPingFlag() const;

    // Stream callbacks
    void xmppStreamWillConnect(XMPPStream* sender) override;
    void xmppStreamWasToldToDisconnect(XMPPStream* sender) override;
    void xmppStreamDidDisconnect(XMPPStream* sender, const Error& error) override;
    void xmppStreamSocketDidConnect(XMPPStream* sender) override;
    void xmppStreamDidConnect(XMPPStream* sender) override;
    void xmppStreamDidAuthenticate(XMPPStream* sender) override;
    void xmppStreamDidLoseAuthentication(XMPPStream* sender) override;
    void xmppStreamDidNotAuthenticate(XMPPStream* sender, const XMLElementPtr& error) override;
    void xmppStreamDidReceiveError(XMPPStream* sender, const XMLElementPtr& error) override;
    bool xmppStreamDidReceiveIQ(XMPPStream* sender, const XMLElementPtr& iq) override;
    void xmppStreamDidFailToSendIQ(XMPPStream* sender, const XMLElementPtr& iq,
                                   const Error& error) override;

    // Inbound messages and presence (XMPPManager+Inbound.cpp). Both queues are serial, so
    // that messages and presences are handled in the order they arrived.
    OperationQueue& QueueMessageReceive();
    OperationQueue& QueuePresenceReceive();
    void handleReceiveMessage(const XMLElementPtr& message);
    // Own messages, as stored, that a server's copy turned sent after their send was given up:
    // published as copies of their kind (one-to-one, group, helper, service), so that an open
    // page shows them sent.
    void publishSettledCopies(const QList<std::shared_ptr<AppMessage>>& stored);
    // Messages that arrive together are handled in one operation of QueueMessageReceive; the
    // observer hears true before the first of them and false after the last, on that queue, so
    // that their store writes can share one transaction.
    void setInboundBurstObserver(std::function<void(bool begins)> observer);
    void xmppStreamDidReceiveMessage(XMPPStream* sender, const XMLElementPtr& message) override;
    void xmppStreamDidReceivePresence(XMPPStream* sender, const XMLElementPtr& presence) override;
    void xmppStreamDidSendMessage(XMPPStream* sender, const XMLElementPtr& message) override;
    void xmppStreamDidFailToSendMessage(XMPPStream* sender, const XMLElementPtr& message,
                                        const Error& error) override;

    struct Private;

private:
    XMPPManager();
    ~XMPPManager() override;
    void sendIQ(const QString& iq, QString tag, std::any data, bool tagFromId,
                XmppRequest::Handler block);
    void writeUnpooled(const XmppRequestPtr& request, const XMLElementPtr& element, bool signedIn);
    void sendOnShortStream(const XmppRequestPtr& request, const XMLElementPtr& element);
    QString ownBareJid() const;
    XmppRequestPtr answeredRequest(const XMLElementPtr& iq) const;
    bool isServiceSender(const QString& from) const;
    bool dispatchGet(XMPPStream* sender, const XMLElementPtr& iq, const XMLElementPtr& payload);
    bool dispatchSet(const XMLElementPtr& iq, const XMLElementPtr& payload);
    bool dispatchConference(const XMLElementPtr& payload);
    bool dispatchNotify(const XMLElementPtr& iq, const XMLElementPtr& payload);
    void dispatchPublish(const XMLElementPtr& payload);
    void dispatchSessionList(const XMLElementPtr& payload);
    void negotiatePhoneBook(const XMLElementPtr& payload);
    std::unique_ptr<Private> d;
};
