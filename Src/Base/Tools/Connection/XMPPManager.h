#pragma once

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
class AppMessage;
class IQPushHandler;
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
    enum LoginError { LoginRefused = 3, LoginLost = 4 };

    static XMPPManager& sharedInstance();

    XMPPStream* XmppStream() const;
    XMPPStream* XmppShortStream() const;
    QString myJID() const;

    // Connection and login
    void connectWithUserName(const QString& userName, const QString& password, LoginHandle handle);
    void disconnect();
    bool isDisconnected() const;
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
    void getAllInfoWithUserAccount(const QString& account, std::function<void()> block);
    void checkUpdateInfo();
    void registerConversation(const QString& jid, int type);
    void unRegistDeviceTokenWithBlock(std::function<void(bool ok)> block);
    void loadAllInfo();
    void getUserProfile(const QStringList& accounts, std::function<void(bool ok)> block);
    void getPersonOrgInfoDetail(const QStringList& orgIds, const QString& account,
                                XmppRequest::Handler completionHandler);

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
    void xmppStreamDidNotAuthenticate(XMPPStream* sender, const XMLElementPtr& error) override;
    void xmppStreamDidReceiveError(XMPPStream* sender, const XMLElementPtr& error) override;
    bool xmppStreamDidReceiveIQ(XMPPStream* sender, const XMLElementPtr& iq) override;
    void xmppStreamDidFailToSendIQ(XMPPStream* sender, const XMLElementPtr& iq,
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
