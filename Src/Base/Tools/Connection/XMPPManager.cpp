#include "Base/Tools/Connection/XMPPManager.h"

#include "Base/Tools/Connection/XMPPStream.h"

const QString XMPPManager::ErrorDomain = QStringLiteral("NBXMPPMANAGER");

struct XMPPManager::Private
{
    std::unique_ptr<XMPPStream> stream = std::make_unique<XMPPStream>();
    std::unique_ptr<XMPPStream> shortStream = std::make_unique<XMPPStream>();
    QHash<QString, XmppRequestPtr> requestPool;
    QList<XMLElementPtr> iqCache, msgCache;
    bool opening = false;
    QString password;
    qint64 unPingFlag = 0;
};

XMPPManager& XMPPManager::sharedInstance()
{
    static XMPPManager* instance = new XMPPManager;
    return *instance;
}

XMPPManager::XMPPManager() : d(std::make_unique<Private>()) {}
XMPPManager::~XMPPManager() = default;

XMPPStream* XMPPManager::XmppStream() const
{
    return d->stream.get();
}
XMPPStream* XMPPManager::XmppShortStream() const
{
    return d->shortStream.get();
}
QString XMPPManager::myJID() const
{
    return d->stream->myJID();
}

void XMPPManager::connectWithUserName(const QString&, const QString&, LoginHandle handle)
{
    if (handle)
        handle(false, Error(ErrorDomain, LoginLost, QStringLiteral("not yet")));
}

void XMPPManager::disconnect()
{
    d->stream->disconnect();
}
bool XMPPManager::isDisconnected() const
{
    return d->stream->isDisconnected();
}
void XMPPManager::clearStreamUserCache()
{
    d->stream->clearUserCache();
}
void XMPPManager::clearMsgCache()
{
    d->iqCache.clear();
    d->msgCache.clear();
}
QString XMPPManager::password() const
{
    return d->password;
}
void XMPPManager::goOnline() {}
void XMPPManager::goAway() {}
void XMPPManager::goDidNotDisturb() {}
void XMPPManager::goOffline() {}
void XMPPManager::goOnlineWhenLogin() {}
void XMPPManager::goOfflineWhenLogout() {}
void XMPPManager::finishOpen()
{
    d->opening = false;
}
bool XMPPManager::isOpening() const
{
    return d->opening;
}
void XMPPManager::postNotifacation(const QString&, const QVariant&) {}
QHash<QString, XmppRequestPtr>& XMPPManager::requestPool()
{
    return d->requestPool;
}
QList<XMLElementPtr>& XMPPManager::iqCacheArray()
{
    return d->iqCache;
}
QList<XMLElementPtr>& XMPPManager::MsgCacheArray()
{
    return d->msgCache;
}

void XMPPManager::sendIQRequest(const QString&, const QString&, XmppRequest::Handler block)
{
    if (block)
        block(nullptr, false);
}

void XMPPManager::sendIQRequestWithData(const QString&, std::any, XmppRequest::Handler block)
{
    if (block)
        block(nullptr, false);
}

void XMPPManager::sendElement(const XMLElementPtr&, const QString&,
                              std::function<void(bool, const std::any&)> block)
{
    if (block)
        block(false, {});
}

void XMPPManager::requestFinished(const XMLElementPtr&) {}
void XMPPManager::requestFailed(const XMLElementPtr&) {}
void XMPPManager::showFailedRequestAlert(const QString&, const XmppRequestPtr&) {}

void XMPPManager::getAllInfoWithUserAccount(const QString&, std::function<void()> block)
{
    if (block)
        block();
}

void XMPPManager::checkUpdateInfo() {}
void XMPPManager::registerConversation(const QString&, int) {}

void XMPPManager::unRegistDeviceTokenWithBlock(std::function<void(bool)> block)
{
    if (block)
        block(false);
}

void XMPPManager::loadAllInfo() {}

void XMPPManager::getUserProfile(const QStringList&, std::function<void(bool)> block)
{
    if (block)
        block(false);
}

void XMPPManager::getPersonOrgInfoDetail(const QStringList&, const QString&,
                                         XmppRequest::Handler completionHandler)
{
    if (completionHandler)
        completionHandler(nullptr, false);
}

void XMPPManager::setPingIntervalsForTesting(int, int) {}
qint64 XMPPManager::unPingFlag() const
{
    return d->unPingFlag;
}

void XMPPManager::xmppStreamWasToldToDisconnect(XMPPStream*) {}
void XMPPManager::xmppStreamDidDisconnect(XMPPStream*, const Error&) {}
void XMPPManager::xmppStreamSocketDidConnect(XMPPStream*) {}
void XMPPManager::xmppStreamDidConnect(XMPPStream*) {}
void XMPPManager::xmppStreamDidAuthenticate(XMPPStream*) {}
void XMPPManager::xmppStreamDidNotAuthenticate(XMPPStream*, const XMLElementPtr&) {}
void XMPPManager::xmppStreamDidReceiveError(XMPPStream*, const XMLElementPtr&) {}
bool XMPPManager::xmppStreamDidReceiveIQ(XMPPStream*, const XMLElementPtr&)
{
    return false;
}
