/*
 * Drives two XMPP streams: a main one that signs in with a user name and password, and a short one
 * whose callers only wait for its socket. connectWithUserName picks the stream by whether
 * credentials are given and keeps the caller's handle; the stream callbacks, registered for the
 * main queue, answer it later with success, refusal or loss. What the calls and the callbacks
 * share sits in d: waiting handles, a count of requested connects, the password and the stanzas to
 * write again after a loss. The presence methods remember the last chosen state there too, so that
 * a resumed session can announce it again.
 */
#include "Base/Tools/Connection/XMPPManager.h"

#include "Base/Tools/Connection/StanzaRedactor.h"
#include "Base/Tools/Connection/XMPPManager+Private.h"
#include "Base/Tools/NRFileManager/NRFileManager.h"
#include "Base/Tools/Requests/URLCenter.h"
#include "Platform/UserDefaults.h"
#include "Platform/XMLElement.h"

const QString XMPPManager::ErrorDomain = QStringLiteral("NBXMPPMANAGER");

namespace {

const QString kStreamServiceDomain = QStringLiteral("q");

// An empty type leaves the attribute out, which in XMPP means available; an empty child name gives
// a bare element and the text is ignored. For example, type "unavailable" with no child is the
// plain sign-off that goOffline sends.
XMLElementPtr presence(const QString& type, const QString& child, const QString& text)
{
    XMLElementPtr element = XMLElement::create(QStringLiteral("presence"));
    if (!type.isEmpty())
        element->setAttribute(QStringLiteral("type"), type);
    if (!child.isEmpty()) {
        XMLElementPtr c = XMLElement::create(child);
        c->setStringValue(text);
        element->addChild(c);
    }
    return element;
}

// Posts directly from the calling code, whereas postNotifacation first queues the post on the main
// queue.
void post(const QString& name)
{
    NotificationCenter::defaultCenter().post(name);
}

} // namespace

// The domain is checked along with the code because the numbers are unique only within it: another
// domain's error may also carry code 5. Callers can use this to tell a replaced sign-in from one
// that failed.
bool XMPPManager::isSuperseded(const Error& error)
{
    return error.domain == ErrorDomain && error.code == LoginSuperseded;
}

XMPPManager& XMPPManager::sharedInstance()
{
    // Created on first use and never deleted, so the streams stay usable while other static
    // objects are destroyed at exit.
    static XMPPManager* instance = new XMPPManager;
    return *instance;
}

XMPPManager::XMPPManager() : d(std::make_unique<Private>())
{
    d->q = this;
    DispatchQueue* main = &DispatchQueue::main();
    d->stream = std::make_unique<XMPPStream>();
    // Both streams report to this same object, which is why the callbacks compare their sender
    // with d->stream or d->shortStream before acting.
    d->stream->addDelegate(this, main);
    d->stream->setKeepAliveInterval(300);
    d->stream->setStanzasNeedAuthentication(true);
    d->autoPing = std::make_unique<XMPPAutoPing>(main);
    d->autoPing->activate(d->stream.get());
    d->autoPing->addDelegate(d.get(), main);
    d->autoPing->setRespondsToQueries(true);
    d->autoPing->setTargetJID(kStreamServiceDomain);
    d->autoPing->setPingInterval(10000);
    d->reconnect = std::make_unique<NBReconnect>(main);
    d->reconnect->activate(d->stream.get());
    d->reconnect->addDelegate(d.get(), main);
    d->shortStream = std::make_unique<XMPPStream>();
    d->shortStream->addDelegate(this, main);
    Private::useAppCenterForDiscovery(*d->stream);
    Private::useAppCenterForDiscovery(*d->shortStream);
    // Online file transfer: offers, their signals and stream-host lists arrive on this stream.
    NRFileManager::shareInstance().setOnlineStream(d->stream.get());
}

XMPPManager::~XMPPManager()
{
    d->stream->removeDelegate(this);
    d->shortStream->removeDelegate(this);
}

// The pointer stays owned by the manager; callers must not delete it. The same holds for the short
// stream.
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

void XMPPManager::connectWithUserName(const QString& userName, const QString& password,
                                      LoginHandle handle)
{
    if (userName.isEmpty() || password.isEmpty()) {
        // A short stream that is not disconnected is reused, never connected a second time.
        if (!d->shortStream->isDisconnected()) {
            // Connecting callers wait for the socket; a standing socket answers at once.
            if (d->shortStream->state() >= XMPPStream::StateSocketConnected) {
                // The handle runs inside this call, before connectWithUserName returns, so a
                // caller must be ready for an immediate answer.
                if (handle)
                    handle(true, Error());
            } else {
                // A list rather than a single handle, since several callers may wait for the same
                // socket. callShort is called with the outcome when the socket connects or the
                // stream disconnects.
                d->shortloginResultBlocks.append(std::move(handle));
            }
            return;
        }
        Error error;
        // When the connect cannot start, the handle gets the stream's own error at once and is not
        // added to the list, so it cannot be called again from there.
        if (!d->shortStream->connectWithTimeout(30, &error)) {
            if (handle)
                handle(false, error);
            return;
        }
        d->shortloginResultBlocks.append(std::move(handle));
        return;
    }
    d->shortStream->disconnect();
    d->stream->setUserName(userName);
    d->password = password;
    // Queued on the stream, so the main queue never waits behind its key generation or keychain.
    d->stream->disconnect();
    // Counted before the connect is requested and taken back in xmppStreamWillConnect, or below if
    // it could not start. Two quick sign-ins raise the count to 2, and it returns to 0 once both
    // have been accounted for.
    ++d->pendingConnects;
    // Must come before the new handle is stored: the assignment below would otherwise overwrite a
    // waiting handle, and its caller would never hear anything.
    d->supersedeLogin(QStringLiteral("a newer sign-in started"));
    d->loginResultBlock = std::move(handle);
    // The number is captured by the callback, so that a late failure can be matched to its own
    // sign-in.
    const quint64 login = ++d->loginGeneration;
    d->stream->connectWithTimeout(30, &DispatchQueue::main(),
                                  [this, login](bool started, const Error& error) {
                                      if (started) {
                                          // Started means only that the connect is under way. The
                                          // handle stays stored until authentication, refusal or
                                          // loss is reported.
                                          post(QStringLiteral("startConnectServer"));
                                          return;
                                      }
                                      // No connect started, so none will be reported.
                                      --d->pendingConnects;
                                      TLOG_ERROR(QStringLiteral("cant connect xmpp"));
                                      // If sign-in 1 fails to start after sign-in 2 has begun, 1
                                      // no longer equals the current generation 2, and the newer
                                      // caller's handle is left alone.
                                      if (login == d->loginGeneration)
                                          d->callLogin(false, error);
                                  });
}

// The order matters. The waiting handle is ended first, because the disconnect report of a
// requested close does not answer it; the unavailable presence must be sent while the stream is
// still up; and reconnecting is stopped before the close.
void XMPPManager::disconnect()
{
    d->supersedeLogin(QStringLiteral("disconnected by the client"));
    goOffline();
    d->reconnect->stopReconnecting();
    d->stream->disconnect();
}

void XMPPManager::reconnectNow()
{
    d->reconnect->attemptNow();
}

bool XMPPManager::isDisconnected() const
{
    return d->stream->isDisconnected();
}

// With the password empty, a socket that connects later is not authenticated, until
// connectWithUserName stores a new one.
void XMPPManager::clearStreamUserCache()
{
    // Logout and conflict come here: the password goes with the rest of the login cache.
    d->password.clear();
    if (d->stream)
        d->stream->clearUserCache();
}

// The caches are emptied when the queued block runs, not on return; a stanza cached in between is
// dropped as well.
void XMPPManager::clearMsgCache()
{
    DispatchQueue::main().async([this] {
        d->msgCache.clear();
        d->iqCache.clear();
    });
}

QString XMPPManager::password() const
{
    return d->password;
}

void XMPPManager::goOnline()
{
    d->chosenShow = QStringLiteral("chat");
    resumePresence();
}

// Sends only the new state. Unlike goOnline, it neither starts the open timer nor registers the
// open conversation again.
void XMPPManager::goAway()
{
    d->chosenShow = QStringLiteral("away");
    d->stream->sendElement(presence({}, QStringLiteral("show"), d->chosenShow));
}

void XMPPManager::goDidNotDisturb()
{
    d->chosenShow = QStringLiteral("dnd");
    d->stream->sendElement(presence({}, QStringLiteral("show"), d->chosenShow));
}

void XMPPManager::resumePresence()
{
    d->startOpenTimer(3000);
    d->stream->sendElement(presence({}, QStringLiteral("show"), d->chosenShow));
    // The open conversation is registered again along with the presence, so that a resumed session
    // also reports what the user is looking at.
    if (!nowChatUserJID.isEmpty())
        registerConversation(nowChatUserJID, 1);
}

// Sends nothing without a user account. chosenShow is left unchanged, so a later resumePresence
// announces the state chosen before going offline.
void XMPPManager::goOffline()
{
    const AppUserPtr user = AppCenter::sharedInstance().appUser();
    if (!user || user->account.isEmpty())
        return;
    d->stream->sendElement(presence(QStringLiteral("unavailable"), {}, {}));
}

void XMPPManager::goOnlineWhenLogin()
{
    // Resets an "away" or "dnd" left from an earlier session, so that a later resumePresence
    // announces "chat". The stanza sent here carries a notice child instead of the show child.
    d->chosenShow = QStringLiteral("chat");
    d->startOpenTimer(1000);
    d->stream->sendElement(presence({}, QStringLiteral("notice"), QStringLiteral("1")));
}

void XMPPManager::goOfflineWhenLogout()
{
    d->stream->sendElement(
        presence(QStringLiteral("unavailable"), QStringLiteral("notice"), QStringLiteral("1")));
}

void XMPPManager::unRegisterOpenConversation()
{
    // Takes and clears the JID in one step, so it is forgotten even when the stream is not
    // connected, and a second call finds it empty and sends nothing.
    const QString jid = std::exchange(nowChatUserJID, QString());
    if (jid.isEmpty() || !d->stream->isConnected())
        return;
    // Written now: routed through the pool it would go out after the session is cleared, on
    // another connection.
    const QString iq = URLCenter::sharedInstance().registerConversation(
        false, jid, AppCenter::sharedInstance().getRequestID());
    // A request text that does not parse gives null and is skipped.
    if (const XMLElementPtr element = XMLElement::parse(iq))
        d->stream->sendElement(element);
}

void XMPPManager::finishOpen()
{
    d->opening = false;
}
bool XMPPManager::isOpening() const
{
    return d->opening;
}

void XMPPManager::postNotifacation(const QString& name, const QVariant& object)
{
    DispatchQueue::main().async(
        [name, object] { NotificationCenter::defaultCenter().post(name, object); });
}

// This and the accessors below return references to subjects held in d, so publishers and
// subscribers of a kind meet on the same object.
XMPPManager::MessageSubject& XMPPManager::p2pMsgSingal()
{
    return d->p2p;
}
XMPPManager::MessageSubject& XMPPManager::p2pPcSyncMsgSingal()
{
    return d->p2pPcSync;
}
XMPPManager::MessageSubject& XMPPManager::p2pHelperMsgSingal()
{
    return d->p2pHelper;
}
XMPPManager::MessageSubject& XMPPManager::p2pPcSyncHelperMsgSingal()
{
    return d->p2pPcSyncHelper;
}
XMPPManager::MessageSubject& XMPPManager::groupMsgSingal()
{
    return d->group;
}
XMPPManager::MessageSubject& XMPPManager::groupPcSyncMsgSingal()
{
    return d->groupPcSync;
}
XMPPManager::MessageSubject& XMPPManager::notifyMsgSingal()
{
    return d->notify;
}
XMPPManager::MessageSubject& XMPPManager::serviceMsgSingal()
{
    return d->service;
}
XMPPManager::MessageSubject& XMPPManager::servicePcSyncMsgSingal()
{
    return d->servicePcSync;
}
XMPPManager::TextSubject& XMPPManager::errorMsgSingal()
{
    return d->error;
}
XMPPManager::TextSubject& XMPPManager::updateCacheSingal()
{
    return d->updateCache;
}
XMPPManager::TextSubject& XMPPManager::sessionRegisterSingal()
{
    return d->sessionRegister;
}

void XMPPManager::setPingIntervalsForTesting(int intervalMs, int timeoutMs, int checkPeriodMs)
{
    d->autoPing->setPingInterval(intervalMs);
    d->autoPing->setPingTimeout(timeoutMs);
    d->autoPing->setCheckPeriod(checkPeriodMs);
}

qint64 XMPPManager::unPingFlag() const
{
    return d->unPingFlag;
}

void XMPPManager::xmppStreamWillConnect(XMPPStream* sender)
{
    // The check keeps the count from falling below zero when a connect that connectWithUserName
    // did not count is reported.
    if (sender == d->stream.get() && d->pendingConnects > 0)
        --d->pendingConnects;
}

void XMPPManager::xmppStreamWasToldToDisconnect(XMPPStream*)
{
    // Marks the coming close as wanted. The next disconnect report reads and clears the mark, so a
    // later drop counts as a loss again.
    d->bSelfCloseConnect = true;
}

void XMPPManager::xmppStreamDidDisconnect(XMPPStream* sender, const Error& error)
{
    TLOG_DEBUG(
        QStringLiteral("%1: stream disconnected error:%2 %3")
            .arg(sender == d->stream.get() ? QStringLiteral("main") : QStringLiteral("short"))
            .arg(error.code)
            .arg(error.description));
    // Read and cleared ahead of the early returns below; otherwise the mark would survive and make
    // a later real loss look intended.
    const bool selfClose = d->bSelfCloseConnect;
    d->bSelfCloseConnect = false;
    if (sender == d->shortStream.get()) {
        d->callShort(false);
        return;
    }
    // Whatever connection ended, a stanza it carried may not have reached the server.
    d->iqCache.connectionLost();
    d->msgCache.connectionLost();
    if (d->isStale(sender, "disconnect"))
        return;
    if (!selfClose)
        d->postConnectionLost();
    // With a signed-in profile a waiting handle is not failed here; it stays for a later sign-in
    // report or for a superseding call.
    if (d->hasSignedInProfile())
        return;
    // A requested close must not fail the handle: connectWithUserName closes the old connection
    // just before storing the new caller's handle, and that close may be reported afterwards.
    if (!selfClose && d->loginResultBlock)
        d->callLogin(false, Error(ErrorDomain, LoginLost, QStringLiteral("connection lost")));
}

// For the short stream the socket is the goal, so its waiting callers are answered here. The main
// stream goes on to authenticate, and its caller keeps waiting.
void XMPPManager::xmppStreamSocketDidConnect(XMPPStream* sender)
{
    if (sender == d->shortStream.get()) {
        d->callShort(true);
        return;
    }
    TLOG_DEBUG(QStringLiteral("main stream socket connected"));
    if (d->isStale(sender, "socket connect") || d->password.isEmpty())
        return;
    // Key generation and the keychain run on the stream's queue; the main queue goes on.
    sender->authenticateWithPassword(
        d->password, &DispatchQueue::main(), [](bool started, const Error& error) {
            if (!started)
                TLOG_ERROR(QStringLiteral("Error authenticating: %1").arg(error.description));
        });
}

void XMPPManager::xmppStreamDidAuthenticate(XMPPStream* sender)
{
    if (sender != d->stream.get() || d->isStale(sender, "authentication"))
        return;
    TLOG_INFO(QStringLiteral("main stream authenticated"));
    // An explicit sign-in ends here: its caller decides what follows, so neither the session nor
    // the presence is resumed for it.
    if (d->loginResultBlock) {
        d->callLogin(true, Error());
        return;
    }
    // Nobody waits: the stream lost its connection and signed in again by itself on the next
    // server. What the lost connection carried may never have arrived, so it is written again,
    // and the session resumes as after any reconnection.
    d->iqCache.connectionLost();
    d->msgCache.connectionLost();
    if (d->hasSignedInProfile())
        AppCenter::sharedInstance().resumeSession();
    else
        resumePresence();
    post(QStringLiteral("didConnectServer"));
}

void XMPPManager::xmppStreamDidLoseAuthentication(XMPPStream* sender)
{
    // Not signed in from here on, even while the stream still tries the next server.
    if (sender == d->stream.get())
        d->postConnectionLost();
}

void XMPPManager::xmppStreamDidConnect(XMPPStream* sender)
{
    if (sender != d->stream.get() || d->isStale(sender, "connection report"))
        return;
    TLOG_INFO(QStringLiteral("main stream connected"));
    // Queued on the main queue, so the didConnectServer notice below is posted before the
    // rewriting starts. Cached messages are written ahead of cached IQs.
    DispatchQueue::main().async([this] {
        // Written again, the stanzas leave the caches. What was sent after this connection was
        // signed in went out on it already and waits for its answer like any other.
        for (const XMLElementPtr& element : d->msgCache.takeUnwritten())
            d->stream->sendElement(element);
        for (const XMLElementPtr& element : d->iqCache.takeUnwritten())
            d->stream->sendElement(element);
    });
    post(QStringLiteral("didConnectServer"));
}

void XMPPManager::xmppStreamDidNotAuthenticate(XMPPStream* sender, const XMLElementPtr& error)
{
    if (sender != d->stream.get() || d->isStale(sender, "refusal"))
        return;
    TLOG_WARN(QStringLiteral("not authenticated: %1").arg(StanzaRedactor::format(error)));
    // Without a waiting handle a refusal is only logged. With one, the server's code attribute
    // travels in the error's info under "code", and that key is absent when the server gave no
    // error element.
    if (d->loginResultBlock) {
        QVariantMap info;
        if (error)
            info.insert(QStringLiteral("code"), error->attribute(QStringLiteral("code")));
        d->callLogin(false,
                     Error(ErrorDomain, LoginRefused, QStringLiteral("login refused"), info));
    }
}

void XMPPManager::xmppStreamDidReceiveError(XMPPStream*, const XMLElementPtr& error)
{
    TLOG_ERROR(QStringLiteral("error = %1").arg(StanzaRedactor::format(error)));
    // Only a conflict child has an effect beyond the log: it ends the local session.
    for (const XMLElementPtr& child : error->children()) {
        if (child->name() != QLatin1String("conflict"))
            continue;
        AppCenter& center = AppCenter::sharedInstance();
        const AppUserPtr user = center.appUser();
        UserDefaults& defaults = UserDefaults::standard();
        // Saved before clearData, so that the number does not depend on what clearing leaves of
        // the user. Without a user an empty string replaces the stored number.
        defaults.setValue(QStringLiteral("LastLoginPhoneNumber"),
                          user ? user->accountPhone : QString());
        defaults.synchronize();
        center.clearData();
        // Posted last, so that observers find the data already cleared.
        post(QStringLiteral("logOutMessage"));
    }
}
