#pragma once

#include "Platform/Error.h"

#include <QtCore/QSet>
#include <QtCore/QString>
#include <functional>
#include <memory>

class DispatchQueue;
class NBServerInfo;
class NBSRVLoadBalancing;
class XMPPModule;
class XMPPModuleClass;
class XMPPModuleDelegate;
class XMPPElementReceipt;
class XMPPStreamDelegate;
class XMLElement;
using XMLElementPtr = std::shared_ptr<XMLElement>;

// One TCP connection to a messaging server carrying bare XML elements both ways.
// All state lives on the serial queue "xmpp"; public calls hop there.
class XMPPStream
{
public:
    enum State : qint64 {
        StateDisconnected = 0,
        StateRequestingServer = 1,
        StateConnecting = 2,
        StateSocketConnected = 3,
        StateRequestingToken = 4,
        StateAuthenticating = 5,
        StateLoginRefused = 6,
        StateAuthenticated = 7,
    };

    static const QString ErrorDomain; // "XMPPStreamErrorDomain"

    XMPPStream();
    ~XMPPStream();
    XMPPStream(const XMPPStream&) = delete;
    XMPPStream& operator=(const XMPPStream&) = delete;

    DispatchQueue& xmppQueue() const;

    // Connection
    bool connectWithTimeout(double timeoutSeconds, Error* error = nullptr);
    // The same without waiting: the connect starts after what is queued before it (a
    // disconnect's handling included); `completion` gets whether it started, on `completionQueue`.
    void connectWithTimeout(double timeoutSeconds, DispatchQueue* completionQueue,
                            std::function<void(bool started, const Error& error)> completion);
    // Queued: the caller never waits behind a key generation or a keychain call.
    void disconnect();
    // For the end of the process: blocks until what was queued before has run and every socket
    // closed with its pending bytes (the sign-out presence) has written them and closed, or
    // `timeoutMs` passed; true when all closed. Never call it on the stream's queue.
    bool waitUntilClosed(int timeoutMs);
    qint64 state() const;
    bool isDisconnected() const;
    bool isConnecting() const;
    bool isConnected() const;
    bool isAuthenticated() const;
    void setServerInfo(std::shared_ptr<NBServerInfo> info);
    std::shared_ptr<NBServerInfo> serverInfo() const;
    quint64 serverIndex() const;
    void setServerIndex(quint64 index);
    NBSRVLoadBalancing& srvLoadBalancing() const;
    void clearUserCache();

    // Identity and login cache
    QString myJID() const;
    void setMyJID(const QString& jid);
    QString userName() const;
    void setUserName(const QString& name);
    QString passWord() const;
    void setPassWord(const QString& password);
    QString LoginToken() const;
    void setLoginToken(const QString& token);
    QString loginSequence() const;
    void setLoginSequence(const QString& sequence);
    QString deviceToken() const;
    void setDeviceToken(const QString& token);
    QString fileDomain() const;
    void setFileDomain(const QString& domain);
    bool bClientDisconnect() const;
    void setBClientDisconnect(bool value);
    XMLElementPtr myPresence() const;

    // Token login; runs on the stream queue and waits for it.
    bool authenticateWithPassword(const QString& password, Error* error = nullptr);
    // The same without waiting: the key pair and the keychain are handled on the stream queue, and
    // `completion` gets whether the login started on `completionQueue`.
    void authenticateWithPassword(const QString& password, DispatchQueue* completionQueue,
                                  std::function<void(bool started, const Error& error)> completion);

    // Keep-alive
    double keepAliveInterval() const;
    void setKeepAliveInterval(double seconds);
    // Lets tests run the 75 s check in milliseconds; 0 means a quarter of the interval.
    void setKeepAliveCheckPeriodMsForTesting(int ms);
    // Lets tests shorten the 5 s connect and 10 s login-read deadlines.
    void setTimeoutsForTesting(int connectMs, int loginReadMs);

    // The main stream writes stanzas only once signed in; the short stream from state 3.
    void setStanzasNeedAuthentication(bool value);
    // Monotonic milliseconds (Clock::uptimeMs) of the last byte received.
    qint64 lastReceiveUptimeMs() const;

    quint64 numberOfBytesSent() const;
    quint64 numberOfBytesReceived() const;

    // Sending; callable from any thread.
    void sendElement(const XMLElementPtr& element);
    // Waits until the element is handed on. With `receipt`: below state 3 the failure report and
    // no receipt; otherwise a receipt that signals success once the socket has taken the element's
    // last byte, and failure when a filter drops it, the write fails or the connection ends first.
    void sendElement(const XMLElementPtr& element, std::shared_ptr<XMPPElementReceipt>* receipt);
    // Queued: in state 4 or higher, handles the element as if the server had sent it.
    void injectElement(const XMLElementPtr& element);
    // Queued: writes the last broadcast presence again when it is "available".
    void resendMyPresence();

    // Delegates and modules
    void addDelegate(XMPPStreamDelegate* delegate, DispatchQueue* queue);
    void removeDelegate(XMPPStreamDelegate* delegate, DispatchQueue* queue);
    void removeDelegate(XMPPStreamDelegate* delegate);
    void registerModule(XMPPModule* module);
    void unregisterModule(XMPPModule* module);
    void enumerateModulesWithBlock(const std::function<void(XMPPModule*, int, bool*)>& block);
    // Only modules of the class or a subclass; the index counts every module.
    void enumerateModulesOfClass(const XMPPModuleClass& moduleClass,
                                 const std::function<void(XMPPModule*, int, bool*)>& block);
    // Queued: gives the delegate to every registered module of the class or a subclass, and to
    // modules of exactly that class registered later.
    void autoAddDelegate(XMPPModuleDelegate* delegate, DispatchQueue* delegateQueue,
                         const XMPPModuleClass& modulesOfClass);
    // Waits: takes it back from the modules of the class or a subclass, or of every class when
    // the class is null; a null queue stands for every queue.
    void removeAutoDelegate(XMPPModuleDelegate* delegate, DispatchQueue* delegateQueue,
                            const XMPPModuleClass& modulesOfClass);
    void registerCustomElementNames(const QSet<QString>& names);
    void unregisterCustomElementNames(const QSet<QString>& names);

    // Utilities
    static QString generateUUID();
    bool isValidResponseElement(const XMLElementPtr& response, const XMLElementPtr& request) const;
    bool isValidResponseElementFrom(const QString& from, const QString& requestTo) const;

    struct Private;

private:
    std::shared_ptr<Private> d;
};
