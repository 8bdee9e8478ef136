#include "Base/Tools/Connection/XMPPStream.h"

#include "Base/Tools/Connection/CipherKeyStore.h"
#include "Base/Tools/Connection/ConnectionKeys.h"
#include "Base/Tools/Connection/MulticastDelegate.h"
#include "Base/Tools/Connection/NBSRVLoadBalancing.h"
#include "Base/Tools/Connection/NBServerInfo.h"
#include "Base/Tools/Connection/NRSA.h"
#include "Base/Tools/Connection/StanzaRedactor.h"
#include "Base/Tools/Connection/String+ProperIP.h"
#include "Base/Tools/Connection/TokenLoginPackets.h"
#include "Base/Tools/Connection/XMPPModule.h"
#include "Platform/Clock.h"
#include "Platform/DispatchQueue.h"
#include "Platform/Keychain.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "Platform/XMLElement.h"
#include "Platform/XMLStreamParser.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QHash>
#include <QtCore/QTimer>
#include <QtCore/QUuid>
#include <QtNetwork/QTcpSocket>
#include <condition_variable>

const QString XMPPStream::ErrorDomain = QStringLiteral("XMPPStreamErrorDomain");

namespace {

constexpr int MaxFullExchangesPerConnection = 2;
constexpr int FlushLimitMs = 1500;
const QString Resource = QStringLiteral("mac");

Error streamError(qint64 code, const QString& text)
{
    return Error(XMPPStream::ErrorDomain, code, text);
}

QString keychainValue(const QString& account)
{
    return Keychain::password(ConnectionKeys::KeychainService, account).value_or(QString());
}

void setKeychainValue(const QString& account, const QString& value)
{
    Keychain::setPassword(ConnectionKeys::KeychainService, account, value);
}

// Every change makes the settings file be written out, so values already in place are left.
void storeDefault(const QString& key, const QVariant& value)
{
    UserDefaults& defaults = UserDefaults::standard();
    if (defaults.contains(key) && defaults.value(key).toString() == value.toString())
        return;
    defaults.setValue(key, value);
}

void removeDefault(const QString& key)
{
    UserDefaults& defaults = UserDefaults::standard();
    if (defaults.contains(key))
        defaults.removeObjectForKey(key);
}

QString bareJid(const QString& jid)
{
    const qsizetype slash = jid.indexOf(QLatin1Char('/'));
    return slash < 0 ? jid : jid.left(slash);
}

QString domainOf(const QString& jid)
{
    const QString bare = bareJid(jid);
    const qsizetype at = bare.indexOf(QLatin1Char('@'));
    return at < 0 ? bare : bare.mid(at + 1);
}

} // namespace

struct XMPPStream::Private : std::enable_shared_from_this<Private>
{
    XMPPStream* q = nullptr;
    MulticastDelegate<XMPPStreamDelegate> delegates;
    std::unique_ptr<NBSRVLoadBalancing> srv;

    // Owned by `queue`.
    QTcpSocket* socket = nullptr;
    QTimer* connectTimer = nullptr;
    QTimer* readTimer = nullptr;
    QTimer* keepAliveTimer = nullptr;
    std::unique_ptr<XMLStreamParser> parser;
    std::vector<XMPPModule*> modules;
    QHash<QString, int> customElementNames;
    std::shared_ptr<NBServerInfo> serverInfo;
    quint64 serverIndex = 0;
    bool requestServerFlag = false;
    Error parserError;
    XMLElementPtr myPresence;
    double lastSendReceiveTime = 0;
    int fullExchanges = 0;
    int connectTimeoutMs = 5000;
    int loginReadMs = 10000;
    int keepAliveCheckMs = 0;
    bool stanzasNeedAuthentication = false;
    // Set when the stream is destroyed; work still queued then does nothing.
    bool gone = false;
    // Changes whenever the login cache is cleared, so a login that began before does not store it
    // again.
    std::atomic<quint64> cacheGeneration{0};
    quint64 loginGeneration = 0;

    std::atomic<qint64> state{StateDisconnected};
    std::atomic<bool> authenticated{false};
    std::atomic<bool> clientDisconnect{false};
    std::atomic<quint64> bytesSent{0};
    std::atomic<quint64> bytesReceived{0};
    std::atomic<qint64> lastReceiveMs{0};
    std::atomic<double> keepAliveInterval{300.0};

    mutable std::mutex mutex;
    QString userName, passWord, loginToken, loginSequence, deviceToken, fileDomain, myJID;

    // Last, so that it stops first: what it still runs finds every other member in place.
    mutable DispatchQueue queue{QStringLiteral("xmpp")};

    // Queued work; nothing once the stream is gone.
    void post(std::function<void()> work)
    {
        queue.async([this, work = std::move(work)] {
            if (!gone)
                work();
        });
    }
    template <typename F> void waits(F&& work) const
    {
        if (queue.isCurrent())
            work();
        else
            queue.sync(std::forward<F>(work));
    }
    QString field(const QString Private::*member) const
    {
        std::lock_guard lock(mutex);
        return this->*member;
    }
    void setField(QString Private::*member, const QString& value)
    {
        std::lock_guard lock(mutex);
        this->*member = value;
    }
    void notify(const std::function<void(XMPPStreamDelegate*)>& call) const
    {
        delegates.invoke(call);
    }

    bool connect(Error* error);
    void startRequestServer();
    void applyServerInfo(std::shared_ptr<NBServerInfo> info);
    void walk();
    void openSocket(const QString& host, quint16 port);
    void closeSocket(const Error& error, bool flush = false);
    void handleDisconnect(const Error& socketError);
    void onConnected();
    void onData(const QByteArray& data);
    void classify(const XMLElementPtr& element);
    void deliver(const XMLElementPtr& element);
    void receiveIQ(const XMLElementPtr& iq);
    void send(const XMLElementPtr& element);
    void failToSend(const XMLElementPtr& element);
    bool write(const QByteArray& bytes);
    void armLoginRead();
    void setupKeepAliveTimer();
    void keepAlive();

    bool authenticate(const QString& password, Error* error);
    void clearUserCache();
    void forgetStoredLogin();
    bool cacheClearedSinceLoginBegan() const;
    void refuse(const XMLElementPtr& element);
    void startRequestToken();
    void startAuthenticate();
    void handleTokenData(const XMLElementPtr& element);
    void handleAuth(const XMLElementPtr& element);
};

bool XMPPStream::Private::connect(Error* error)
{
    if (state != StateDisconnected) {
        if (error)
            *error = streamError(1, QStringLiteral("Attempting to connect while already connected "
                                                   "or connecting."));
        return false;
    }
    clientDisconnect = false;
    notify([s = q](XMPPStreamDelegate* dg) { dg->xmppStreamWillConnect(s); });
    if (serverInfo && !serverInfo->loginserver.isEmpty() &&
        serverIndex < quint64(serverInfo->loginserver.size())) {
        state = StateConnecting;
        post([this] { walk(); });
        return true;
    }
    // No list, or a stored index past its end: ask for a fresh list.
    startRequestServer();
    return true;
}

void XMPPStream::Private::startRequestServer()
{
    state = StateRequestingServer;
    serverIndex = 0;
    applyServerInfo(nullptr);
    srv->getConnectIPWithHandle([this](std::shared_ptr<NBServerInfo> info, const Error& error) {
        if (state != StateRequestingServer)
            return;
        if (info) {
            applyServerInfo(info);
            state = StateConnecting;
            walk();
            return;
        }
        state = StateDisconnected;
        notify([s = q, error](XMPPStreamDelegate* dg) { dg->xmppStreamDidDisconnect(s, error); });
    });
}

void XMPPStream::Private::applyServerInfo(std::shared_ptr<NBServerInfo> info)
{
    serverInfo = info;
    serverIndex = 0;
    if (info) {
        requestServerFlag = true;
        setField(&Private::fileDomain, info->fileDomain());
        storeDefault(ConnectionKeys::ServerInfo, QString::fromUtf8(info->toJson()));
    } else {
        removeDefault(ConnectionKeys::ServerInfo);
        removeDefault(ConnectionKeys::ServerIndex);
    }
}

void XMPPStream::Private::walk()
{
    if (state != StateConnecting)
        return;
    while (serverInfo && serverIndex < quint64(serverInfo->loginserver.size())) {
        const NBServerItem& item = serverInfo->loginserver.at(qsizetype(serverIndex));
        const QString host =
            StringProperIP::NB_getProperIPWithAddressWithport(item.ip, quint16(item.port));
        if (!host.isEmpty() && item.port > 0 && item.port <= 0xFFFF) {
            openSocket(host, quint16(item.port));
            return;
        }
        ++serverIndex;
    }
    state = StateDisconnected;
    notify([s = q](XMPPStreamDelegate* dg) { dg->xmppStreamDidDisconnect(s, Error()); });
}

void XMPPStream::Private::openSocket(const QString& host, quint16 port)
{
    // Every TCP connection gets a parser of its own.
    parser = std::make_unique<XMLStreamParser>();
    XMLStreamParser* current = parser.get();
    parser->onElement = [this, current](XMLElementPtr element) {
        if (parser.get() == current)
            classify(element);
    };
    parser->onError = [this, current](const QString& message) {
        if (parser.get() != current)
            return;
        TLOG_WARN(QStringLiteral("stream closed: %1").arg(message));
        parserError = streamError(3, message);
        post([this] { closeSocket(Error()); });
    };
    parser->onStreamEnd = [this, current] {
        if (parser.get() == current)
            post([this] { closeSocket(Error()); });
    };
    fullExchanges = 0;
    socket = new QTcpSocket(queue.context());
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    QTcpSocket* s = socket;
    QObject::connect(s, &QTcpSocket::connected, s, [this, s] {
        if (socket == s)
            onConnected();
    });
    QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
        if (socket == s)
            onData(s->readAll());
    });
    QObject::connect(s, &QTcpSocket::disconnected, s, [this, s] {
        if (socket == s)
            closeSocket(Error());
    });
    QObject::connect(s, &QTcpSocket::errorOccurred, s, [this, s](QAbstractSocket::SocketError) {
        if (socket == s)
            closeSocket(streamError(s->error(), s->errorString()));
    });
    connectTimer->start(connectTimeoutMs);
    socket->connectToHost(host, port);
}

void XMPPStream::Private::closeSocket(const Error& error, bool flush)
{
    if (!socket)
        return;
    QTcpSocket* s = socket;
    socket = nullptr;
    // Signed in belongs to a connection: it ends with it.
    authenticated = false;
    connectTimer->stop();
    readTimer->stop();
    s->disconnect();
    if (flush && s->state() == QAbstractSocket::ConnectedState) {
        // What is queued (the unavailable presence) still goes out, for a short while at most; the
        // stream does not wait for it.
        QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        QTimer::singleShot(FlushLimitMs, s, [s] {
            s->abort();
            s->deleteLater();
        });
        s->disconnectFromHost();
    } else {
        s->abort();
        s->deleteLater();
    }
    // Handled after the current callback, as a socket reports its end.
    post([this, error] { handleDisconnect(error); });
}

bool XMPPStream::waitUntilClosed(int timeoutMs)
{
    if (d->queue.isCurrent())
        return false;
    struct Waiter
    {
        std::mutex mutex;
        std::condition_variable changed;
        int closing = -1; // unknown until the queue has counted
    };
    auto waiter = std::make_shared<Waiter>();
    // Queued behind the sends and the disconnect asked for before: the sockets closeSocket left
    // flushing are the context's sockets other than the live one.
    d->queue.async([p = d, waiter] {
        QList<QTcpSocket*> closing;
        if (!p->gone) {
            for (QTcpSocket* s : p->queue.context()->findChildren<QTcpSocket*>(
                     QString(), Qt::FindDirectChildrenOnly)) {
                if (s != p->socket)
                    closing.append(s);
            }
        }
        std::lock_guard lock(waiter->mutex);
        waiter->closing = int(closing.size());
        for (QTcpSocket* s : closing) {
            QObject::connect(s, &QObject::destroyed, [waiter] {
                std::lock_guard lock(waiter->mutex);
                --waiter->closing;
                waiter->changed.notify_all();
            });
        }
        waiter->changed.notify_all();
    });
    std::unique_lock lock(waiter->mutex);
    return waiter->changed.wait_for(lock, std::chrono::milliseconds(qMax(0, timeoutMs)),
                                    [&] { return waiter->closing == 0; });
}

void XMPPStream::Private::handleDisconnect(const Error& socketError)
{
    if (!requestServerFlag && state == StateConnecting && !clientDisconnect) {
        startRequestServer();
        return;
    }
    if (serverInfo && serverIndex + 1 < quint64(serverInfo->loginserver.size()) &&
        !clientDisconnect) {
        ++serverIndex;
        state = StateConnecting;
        walk();
        return;
    }
    clientDisconnect = false;
    state = StateDisconnected;
    serverIndex = 0;
    removeDefault(ConnectionKeys::ServerIndex);
    parser.reset();
    myPresence.reset();
    if (keepAliveTimer)
        keepAliveTimer->stop();
    authenticated = false;
    requestServerFlag = false;
    Error reported = parserError ? parserError : socketError;
    parserError = Error();
    notify([s = q, reported](XMPPStreamDelegate* dg) { dg->xmppStreamDidDisconnect(s, reported); });
}

void XMPPStream::Private::onConnected()
{
    connectTimer->stop();
    state = StateSocketConnected;
    lastSendReceiveTime = Clock::now();
    lastReceiveMs = Clock::uptimeMs();
    notify([s = q](XMPPStreamDelegate* dg) { dg->xmppStreamSocketDidConnect(s); });
}

void XMPPStream::Private::onData(const QByteArray& data)
{
    lastSendReceiveTime = Clock::now();
    lastReceiveMs = Clock::uptimeMs();
    bytesReceived += quint64(data.size());
    // A login read lasts until a whole element arrived: half an element and then silence
    // must not keep a sign-in waiting.
    if (state == StateAuthenticating)
        armLoginRead();
    else if (state != StateRequestingToken)
        readTimer->stop();
    if (parser)
        parser->feed(data);
}

void XMPPStream::Private::classify(const XMLElementPtr& element)
{
    const QString& name = element->name();
    if (name == QLatin1String("stream:error") || name == QLatin1String("error")) {
        notify([s = q, element](XMPPStreamDelegate* dg) {
            dg->xmppStreamDidReceiveError(s, element);
        });
        return;
    }
    if (state == StateRequestingToken) {
        handleTokenData(element);
        return;
    }
    if (state == StateAuthenticating) {
        handleAuth(element);
        return;
    }
    if (state < StateSocketConnected)
        return;
    deliver(element);
}

// Stanzas to the receive pipeline, registered custom elements to their callback, the rest as
// errors.
void XMPPStream::Private::deliver(const XMLElementPtr& element)
{
    const QString& name = element->name();
    if (name == QLatin1String("iq")) {
        receiveIQ(element);
    } else if (name == QLatin1String("message")) {
        notify([s = q, element](XMPPStreamDelegate* dg) {
            dg->xmppStreamDidReceiveMessage(s, element);
        });
    } else if (name == QLatin1String("presence")) {
        notify([s = q, element](XMPPStreamDelegate* dg) {
            dg->xmppStreamDidReceivePresence(s, element);
        });
    } else if (customElementNames.contains(name)) {
        notify([s = q, element](XMPPStreamDelegate* dg) {
            dg->xmppStreamDidReceiveCustomElement(s, element);
        });
    } else {
        notify([s = q, element](XMPPStreamDelegate* dg) {
            dg->xmppStreamDidReceiveError(s, element);
        });
    }
}

void XMPPStream::Private::receiveIQ(const XMLElementPtr& iq)
{
    const QString type = iq->attribute(QStringLiteral("type"));
    if (type != QLatin1String("get") && type != QLatin1String("set")) {
        notify([s = q, iq](XMPPStreamDelegate* dg) { dg->xmppStreamDidReceiveIQ(s, iq); });
        return;
    }
    // Every delegate answers on its own queue; when none claims the request, it gets a 501.
    struct Gather
    {
        std::atomic<int> pending{0};
        std::atomic<bool> handled{false};
    };
    const auto entries = delegates.entries();
    auto gather = std::make_shared<Gather>();
    gather->pending = int(entries.size()) + 1;
    // The last delegate may answer after the stream is gone.
    auto finish = [weak = weak_from_this(), gather, iq] {
        if (--gather->pending != 0 || gather->handled)
            return;
        const std::shared_ptr<Private> self = weak.lock();
        if (!self)
            return;
        self->post([p = self.get(), iq] {
            XMLElementPtr answer = XMLElement::create(QStringLiteral("iq"));
            answer->setAttribute(QStringLiteral("type"), QStringLiteral("error"));
            if (iq->hasAttribute(QStringLiteral("from")))
                answer->setAttribute(QStringLiteral("to"), iq->attribute(QStringLiteral("from")));
            answer->setAttribute(QStringLiteral("id"), iq->attribute(QStringLiteral("id")));
            if (!iq->children().isEmpty()) {
                const XMLElementPtr copy =
                    XMLElement::parse(iq->children().first()->compactXMLData());
                if (copy)
                    answer->addChild(copy);
            }
            XMLElementPtr error = XMLElement::create(QStringLiteral("error"));
            error->setAttribute(QStringLiteral("type"), QStringLiteral("cancel"));
            error->setAttribute(QStringLiteral("code"), QStringLiteral("501"));
            error->addChild(
                XMLElement::create(QStringLiteral("feature-not-implemented"),
                                   QStringLiteral("urn:ietf:params:xml:ns:xmpp-stanzas")));
            answer->addChild(error);
            p->send(answer);
        });
    };
    for (const auto& entry : entries) {
        XMPPStreamDelegate* delegate = entry.delegate;
        auto alive = entry.alive;
        entry.queue->async([s = q, delegate, alive, iq, gather, finish] {
            if (alive->load() && delegate->xmppStreamDidReceiveIQ(s, iq))
                gather->handled = true;
            finish();
        });
    }
    finish();
}

void XMPPStream::Private::send(const XMLElementPtr& element)
{
    if (!element)
        return;
    const QString& name = element->name();
    const bool stanza = name == QLatin1String("iq") || name == QLatin1String("message") ||
                        name == QLatin1String("presence");
    const qint64 needed =
        stanza && stanzasNeedAuthentication ? StateAuthenticated : StateSocketConnected;
    if (state < needed || !socket) {
        failToSend(element);
        return;
    }
    TLOG_VERBOSE(QStringLiteral("send %1").arg(StanzaRedactor::format(element)));
    if (!write(element->compactXMLData())) {
        failToSend(element);
        return;
    }
    if (name == QLatin1String("iq")) {
        notify([s = q, element](XMPPStreamDelegate* dg) { dg->xmppStreamDidSendIQ(s, element); });
    } else if (name == QLatin1String("message")) {
        notify(
            [s = q, element](XMPPStreamDelegate* dg) { dg->xmppStreamDidSendMessage(s, element); });
    } else if (name == QLatin1String("presence")) {
        const QString type = element->attribute(QStringLiteral("type"));
        if ((type.isEmpty() || type == QLatin1String("available") ||
             type == QLatin1String("unavailable")) &&
            !element->hasAttribute(QStringLiteral("to")))
            myPresence = element;
        notify([s = q, element](XMPPStreamDelegate* dg) {
            dg->xmppStreamDidSendPresence(s, element);
        });
    } else if (customElementNames.contains(name)) {
        notify([s = q, element](XMPPStreamDelegate* dg) {
            dg->xmppStreamDidSendCustomElement(s, element);
        });
    }
}

void XMPPStream::Private::failToSend(const XMLElementPtr& element)
{
    const Error error = streamError(1, QString());
    const QString& name = element->name();
    if (name == QLatin1String("iq")) {
        notify([s = q, element, error](XMPPStreamDelegate* dg) {
            dg->xmppStreamDidFailToSendIQ(s, element, error);
        });
    } else if (name == QLatin1String("message")) {
        notify([s = q, element, error](XMPPStreamDelegate* dg) {
            dg->xmppStreamDidFailToSendMessage(s, element, error);
        });
    } else if (name == QLatin1String("presence")) {
        notify([s = q, element, error](XMPPStreamDelegate* dg) {
            dg->xmppStreamDidFailToSendPresence(s, element, error);
        });
    }
}

bool XMPPStream::Private::write(const QByteArray& bytes)
{
    if (!socket || socket->write(bytes) != bytes.size())
        return false;
    bytesSent += quint64(bytes.size());
    lastSendReceiveTime = Clock::now();
    return true;
}

void XMPPStream::Private::armLoginRead()
{
    if (readTimer)
        readTimer->start(loginReadMs);
}

void XMPPStream::Private::setupKeepAliveTimer()
{
    if (!keepAliveTimer)
        return;
    keepAliveTimer->stop();
    const double interval = keepAliveInterval;
    if (state >= StateSocketConnected && interval > 0) {
        const int period = keepAliveCheckMs > 0 ? keepAliveCheckMs : int(interval * 1000 / 4);
        keepAliveTimer->start(period);
    }
}

void XMPPStream::Private::keepAlive()
{
    if (state < StateSocketConnected)
        return;
    const double elapsed = Clock::now() - lastSendReceiveTime;
    if (elapsed >= keepAliveInterval || elapsed < 0) {
        write(QByteArrayLiteral(" "));
        lastSendReceiveTime = Clock::now();
    }
}

void XMPPStream::Private::clearUserCache()
{
    ++cacheGeneration;
    setField(&Private::passWord, QString());
    setField(&Private::loginSequence, QString());
    setField(&Private::loginToken, QString());
    UserDefaults& defaults = UserDefaults::standard();
    defaults.removeObjectForKey(ConnectionKeys::Sequence);
    defaults.removeObjectForKey(ConnectionKeys::Jid);
    // The keychain may take a D-Bus round trip or an unlock prompt: not on the caller's thread.
    if (queue.isCurrent())
        forgetStoredLogin();
    else
        post([this] { forgetStoredLogin(); });
}

void XMPPStream::Private::forgetStoredLogin()
{
    Keychain::deletePassword(ConnectionKeys::KeychainService, ConnectionKeys::Token);
    Keychain::deletePassword(ConnectionKeys::KeychainService, ConnectionKeys::UserDigest);
}

bool XMPPStream::Private::cacheClearedSinceLoginBegan() const
{
    return cacheGeneration != loginGeneration;
}

bool XMPPStream::Private::authenticate(const QString& password, Error* error)
{
    if (password.isEmpty()) {
        if (error)
            *error = streamError(2, QStringLiteral("You must set inPassword before calling "
                                                   "authenticate:error:."));
        return false;
    }
    const QString digest = TokenLoginPackets::md5Hex(field(&Private::userName) + password);
    if (keychainValue(ConnectionKeys::UserDigest) != digest)
        clearUserCache();
    loginGeneration = cacheGeneration;
    setField(&Private::passWord, password);
    if (state != StateSocketConnected) {
        if (error)
            *error = streamError(1, QStringLiteral("Please wait until the stream is connected."));
        return false;
    }
    if (field(&Private::userName).isEmpty()) {
        if (error)
            *error = streamError(2, QStringLiteral("You must set userName before calling "
                                                   "authenticate:error:."));
        return false;
    }
    if (!field(&Private::loginToken).isEmpty()) {
        state = StateAuthenticating;
        startAuthenticate();
    } else {
        state = StateRequestingToken;
        startRequestToken();
    }
    return true;
}

void XMPPStream::Private::refuse(const XMLElementPtr& element)
{
    state = StateLoginRefused;
    readTimer->stop();
    notify(
        [s = q, element](XMPPStreamDelegate* dg) { dg->xmppStreamDidNotAuthenticate(s, element); });
}

void XMPPStream::Private::startRequestToken()
{
    // A connection gets a bounded number of full exchanges; then the login is refused.
    if (++fullExchanges > MaxFullExchangesPerConnection) {
        TLOG_ERROR(QStringLiteral("token login gave up after %1 full exchanges")
                       .arg(MaxFullExchangesPerConnection));
        refuse(XMLElement::create(QStringLiteral("error")));
        return;
    }
    CipherKeyStore& keys = CipherKeyStore::shareInstance();
    std::optional<QString> publicKey;
    if (keys.generateRSAKeyPairWithKeySize(1024) && keys.exportRSAKeys())
        publicKey = keys.publicKeyBase64();
    if (!publicKey) {
        TLOG_ERROR(QStringLiteral("token login: no client key pair"));
        refuse(XMLElement::create(QStringLiteral("error")));
        return;
    }
    storeDefault(ConnectionKeys::ClientPublicKey, *publicKey);
    if (const auto privateBody = keys.privateKeyBase64())
        setKeychainValue(ConnectionKeys::ClientPrivateKey, *privateBody);
    TLOG_DEBUG(QStringLiteral("send token-get"));
    write(TokenLoginPackets::tokenGet(*publicKey));
    armLoginRead();
}

void XMPPStream::Private::startAuthenticate()
{
    const QString body = TokenLoginPackets::authBody(
        field(&Private::deviceToken), field(&Private::myJID), field(&Private::loginSequence),
        QCoreApplication::applicationVersion());
    const QString sign = TokenLoginPackets::authSign(body, field(&Private::loginToken));
    TLOG_DEBUG(QStringLiteral("send t-auth"));
    write(TokenLoginPackets::tAuth(body, sign));
    armLoginRead();
}

void XMPPStream::Private::handleTokenData(const XMLElementPtr& element)
{
    const QString& name = element->name();
    if (name == QLatin1String("token-challenge")) {
        const auto challenge = TokenLoginPackets::parseChallenge(element);
        storeDefault(ConnectionKeys::ServerPublicKey, challenge->serverKey);
        NRSA& nrsa = NRSA::shareInstance();
        nrsa.writePukWithKey(challenge->serverKey);
        const QString plain = TokenLoginPackets::tokenResponsePlain(
            challenge->needParams, challenge->tokenType, field(&Private::userName),
            field(&Private::passWord), Resource);
        const auto encrypted = nrsa.encryptByRsaWithCutData(plain, 0);
        if (!encrypted || encrypted->isEmpty()) {
            TLOG_ERROR(QStringLiteral("token login: the server key cannot be used"));
            refuse(element);
            return;
        }
        TLOG_DEBUG(QStringLiteral("send token-response"));
        write(TokenLoginPackets::tokenResponse(*encrypted));
        armLoginRead();
        return;
    }
    if (name != QLatin1String("token-result"))
        return;
    if (const auto code = TokenLoginPackets::refusalCode(element)) {
        TLOG_WARN(
            QStringLiteral("handleTokenData error:%1!!!").arg(StanzaRedactor::format(element)));
        // Every refusal ends the login, known code or not.
        const XMLElementPtr error = element->elementForName(QStringLiteral("error"));
        refuse(error ? error : element);
        return;
    }
    const auto plain = CipherKeyStore::shareInstance().decryptByRsaWithCutData(
        element->stringValue().trimmed(), 1);
    const auto grant = TokenLoginPackets::parseGrant(plain.value_or(QString()));
    if (!grant) {
        TLOG_ERROR(QStringLiteral("token login: the token result cannot be read"));
        refuse(element);
        return;
    }
    // A cache cleared meanwhile (a logout) stays cleared; this connection still uses the grant.
    if (!cacheClearedSinceLoginBegan()) {
        setKeychainValue(ConnectionKeys::Token, grant->token);
        storeDefault(ConnectionKeys::Sequence, grant->sequenceId);
        storeDefault(ConnectionKeys::Jid, grant->jid);
    }
    setField(&Private::myJID, grant->jid);
    setField(&Private::loginSequence, grant->sequenceId);
    setField(&Private::loginToken, grant->token);
    state = StateAuthenticating;
    startAuthenticate();
}

void XMPPStream::Private::handleAuth(const XMLElementPtr& element)
{
    readTimer->stop();
    const auto next = TokenLoginPackets::authAnswerSequence(element);
    if (!next) {
        TLOG_WARN(QStringLiteral("handleAuth error:%1").arg(StanzaRedactor::format(element)));
        state = StateRequestingToken;
        startRequestToken();
        return;
    }
    state = StateAuthenticated;
    authenticated = true;
    notify([s = q](XMPPStreamDelegate* dg) { dg->xmppStreamDidAuthenticate(s); });
    setupKeepAliveTimer();
    notify([s = q](XMPPStreamDelegate* dg) { dg->xmppStreamDidConnect(s); });
    if (cacheClearedSinceLoginBegan()) {
        TLOG_INFO(QStringLiteral("login cache cleared during the sign-in: not kept"));
        setField(&Private::passWord, QString());
        setField(&Private::loginSequence, QString());
        setField(&Private::loginToken, QString());
        return;
    }
    if (!next->isEmpty())
        setField(&Private::loginSequence, *next);
    TLOG_DEBUG(QStringLiteral("next loginSequence received"));
    setKeychainValue(
        ConnectionKeys::UserDigest,
        TokenLoginPackets::md5Hex(field(&Private::userName) + field(&Private::passWord)));
    storeDefault(ConnectionKeys::Sequence, field(&Private::loginSequence));
    storeDefault(ConnectionKeys::ServerIndex, qint64(serverIndex));
}

XMPPStream::XMPPStream() : d(std::make_shared<Private>())
{
    d->q = this;
    d->srv = std::make_unique<NBSRVLoadBalancing>(&d->queue);
    UserDefaults& defaults = UserDefaults::standard();
    d->myJID = defaults.stringForKey(ConnectionKeys::Jid);
    d->loginSequence = defaults.stringForKey(ConnectionKeys::Sequence);
    d->deviceToken = defaults.stringForKey(ConnectionKeys::DeviceToken);
    if (d->deviceToken.isEmpty()) {
        d->deviceToken = generateUUID();
        defaults.setValue(ConnectionKeys::DeviceToken, d->deviceToken);
    }
    const QString json = defaults.stringForKey(ConnectionKeys::ServerInfo);
    if (!json.isEmpty())
        d->serverInfo = NBServerInfo::fromJson(json.toUtf8());
    if (d->serverInfo)
        d->fileDomain = d->serverInfo->fileDomain();
    d->serverIndex = quint64(qMax<qint64>(0, defaults.integerForKey(ConnectionKeys::ServerIndex)));
    // Made on the stream queue without waiting for it; everything that uses them runs there later.
    d->post([p = d.get()] {
        // Unless the cache was cleared in the meantime.
        if (p->cacheGeneration == 0)
            p->setField(&Private::loginToken, keychainValue(ConnectionKeys::Token));
        p->connectTimer = new QTimer(p->queue.context());
        p->connectTimer->setSingleShot(true);
        QObject::connect(p->connectTimer, &QTimer::timeout, p->connectTimer, [p] {
            p->closeSocket(streamError(QAbstractSocket::SocketTimeoutError,
                                       QStringLiteral("connect time-out")));
        });
        p->readTimer = new QTimer(p->queue.context());
        p->readTimer->setSingleShot(true);
        QObject::connect(p->readTimer, &QTimer::timeout, p->readTimer, [p] {
            p->closeSocket(
                streamError(QAbstractSocket::SocketTimeoutError, QStringLiteral("read time-out")));
        });
        p->keepAliveTimer = new QTimer(p->queue.context());
        QObject::connect(p->keepAliveTimer, &QTimer::timeout, p->keepAliveTimer,
                         [p] { p->keepAlive(); });
    });
}

XMPPStream::~XMPPStream()
{
    d->queue.sync([p = d.get()] {
        p->gone = true;
        if (p->socket) {
            p->socket->disconnect();
            p->socket->abort();
            delete p->socket;
            p->socket = nullptr;
        }
        p->parser.reset();
        delete p->connectTimer;
        p->connectTimer = nullptr;
        delete p->readTimer;
        p->readTimer = nullptr;
        delete p->keepAliveTimer;
        p->keepAliveTimer = nullptr;
        p->srv.reset();
    });
}

DispatchQueue& XMPPStream::xmppQueue() const
{
    return d->queue;
}

bool XMPPStream::connectWithTimeout(double, Error* error)
{
    bool started = false;
    d->waits([&] { started = d->connect(error); });
    return started;
}

void XMPPStream::connectWithTimeout(
    double, DispatchQueue* completionQueue,
    std::function<void(bool started, const Error& error)> completion)
{
    auto start = [this, completionQueue, completion = std::move(completion)] {
        Error error;
        const bool started = d->connect(&error);
        if (completion && completionQueue)
            completionQueue->async([completion, started, error] { completion(started, error); });
    };
    // One more hop: a disconnect queued before this one queues its handling when it runs.
    d->post([this, start = std::move(start)] { d->post(start); });
}

void XMPPStream::disconnect()
{
    auto body = [this] {
        d->clientDisconnect = true;
        if (d->state == StateDisconnected)
            return;
        d->notify([s = this](XMPPStreamDelegate* dg) { dg->xmppStreamWasToldToDisconnect(s); });
        if (d->socket) {
            d->closeSocket(Error(), true);
        } else {
            // Still asking for a server list: end that pass instead.
            d->srv->stopAndClear();
            d->post([this] { d->handleDisconnect(Error()); });
        }
    };
    if (d->queue.isCurrent())
        body();
    else
        d->post(body);
}

qint64 XMPPStream::state() const
{
    return d->state;
}
bool XMPPStream::isDisconnected() const
{
    return d->state == StateDisconnected;
}
bool XMPPStream::isConnecting() const
{
    return d->state == StateConnecting;
}
bool XMPPStream::isConnected() const
{
    return d->state > StateConnecting;
}
bool XMPPStream::isAuthenticated() const
{
    return d->authenticated;
}

void XMPPStream::setServerInfo(std::shared_ptr<NBServerInfo> info)
{
    d->post([this, info] { d->applyServerInfo(info); });
}

std::shared_ptr<NBServerInfo> XMPPStream::serverInfo() const
{
    std::shared_ptr<NBServerInfo> info;
    d->waits([&] { info = d->serverInfo; });
    return info;
}

quint64 XMPPStream::serverIndex() const
{
    quint64 index = 0;
    d->waits([&] { index = d->serverIndex; });
    return index;
}

void XMPPStream::setServerIndex(quint64 index)
{
    d->waits([&] { d->serverIndex = index; });
}

NBSRVLoadBalancing& XMPPStream::srvLoadBalancing() const
{
    return *d->srv;
}
void XMPPStream::clearUserCache()
{
    d->clearUserCache();
}
QString XMPPStream::myJID() const
{
    return d->field(&Private::myJID);
}

void XMPPStream::setMyJID(const QString& jid)
{
    if (d->field(&Private::myJID) == jid)
        return;
    d->setField(&Private::myJID, jid);
    d->post([this] {
        NotificationCenter::defaultCenter().post(QStringLiteral("XMPPStreamDidChangeMyJID"));
        d->notify([s = this](XMPPStreamDelegate* dg) { dg->xmppStreamDidChangeMyJID(s); });
    });
}

QString XMPPStream::userName() const
{
    return d->field(&Private::userName);
}
void XMPPStream::setUserName(const QString& name)
{
    d->setField(&Private::userName, name);
}
QString XMPPStream::passWord() const
{
    return d->field(&Private::passWord);
}
void XMPPStream::setPassWord(const QString& password)
{
    d->setField(&Private::passWord, password);
}
QString XMPPStream::LoginToken() const
{
    return d->field(&Private::loginToken);
}
void XMPPStream::setLoginToken(const QString& token)
{
    d->setField(&Private::loginToken, token);
}
QString XMPPStream::loginSequence() const
{
    return d->field(&Private::loginSequence);
}
void XMPPStream::setLoginSequence(const QString& sequence)
{
    d->setField(&Private::loginSequence, sequence);
}
QString XMPPStream::deviceToken() const
{
    return d->field(&Private::deviceToken);
}
void XMPPStream::setDeviceToken(const QString& token)
{
    d->setField(&Private::deviceToken, token);
}
QString XMPPStream::fileDomain() const
{
    return d->field(&Private::fileDomain);
}
void XMPPStream::setFileDomain(const QString& domain)
{
    d->setField(&Private::fileDomain, domain);
}
bool XMPPStream::bClientDisconnect() const
{
    return d->clientDisconnect;
}
void XMPPStream::setBClientDisconnect(bool value)
{
    d->clientDisconnect = value;
}

XMLElementPtr XMPPStream::myPresence() const
{
    XMLElementPtr presence;
    d->waits([&] { presence = d->myPresence; });
    return presence;
}

bool XMPPStream::authenticateWithPassword(const QString& password, Error* error)
{
    bool started = false;
    d->waits([&] { started = d->authenticate(password, error); });
    return started;
}

void XMPPStream::authenticateWithPassword(
    const QString& password, DispatchQueue* completionQueue,
    std::function<void(bool started, const Error& error)> completion)
{
    d->post([this, password, completionQueue, completion = std::move(completion)] {
        Error error;
        const bool started = d->authenticate(password, &error);
        if (completion && completionQueue)
            completionQueue->async([completion, started, error] { completion(started, error); });
    });
}

double XMPPStream::keepAliveInterval() const
{
    double interval = 0;
    d->waits([&] { interval = d->keepAliveInterval; });
    return interval;
}

void XMPPStream::setKeepAliveInterval(double seconds)
{
    d->post([this, seconds] {
        const double value = seconds > 0 && seconds < 10 ? 10.0 : seconds;
        if (value == d->keepAliveInterval)
            return;
        d->keepAliveInterval = value;
        d->setupKeepAliveTimer();
    });
}

void XMPPStream::setKeepAliveCheckPeriodMsForTesting(int ms)
{
    d->post([this, ms] {
        d->keepAliveCheckMs = ms;
        if (d->keepAliveTimer->isActive())
            d->setupKeepAliveTimer();
    });
}

void XMPPStream::setTimeoutsForTesting(int connectMs, int loginReadMs)
{
    d->post([this, connectMs, loginReadMs] {
        d->connectTimeoutMs = connectMs;
        d->loginReadMs = loginReadMs;
    });
}

void XMPPStream::setStanzasNeedAuthentication(bool value)
{
    d->post([this, value] { d->stanzasNeedAuthentication = value; });
}

qint64 XMPPStream::lastReceiveUptimeMs() const
{
    return d->lastReceiveMs;
}
quint64 XMPPStream::numberOfBytesSent() const
{
    return d->bytesSent;
}
quint64 XMPPStream::numberOfBytesReceived() const
{
    return d->bytesReceived;
}

void XMPPStream::injectElement(const XMLElementPtr& element)
{
    if (!element)
        return;
    d->post([this, element] {
        if (d->state >= StateRequestingToken)
            d->deliver(element);
    });
}

void XMPPStream::resendMyPresence()
{
    d->post([this] {
        const XMLElementPtr presence = d->myPresence;
        if (!presence)
            return;
        const QString type = presence->attribute(QStringLiteral("type"));
        if (type.isEmpty() || type == QLatin1String("available"))
            d->send(presence);
    });
}

void XMPPStream::sendElement(const XMLElementPtr& element)
{
    if (!element)
        return;
    if (d->queue.isCurrent())
        d->send(element);
    else
        d->post([this, element] { d->send(element); });
}

void XMPPStream::addDelegate(XMPPStreamDelegate* delegate, DispatchQueue* queue)
{
    d->delegates.add(delegate, queue);
}

void XMPPStream::removeDelegate(XMPPStreamDelegate* delegate, DispatchQueue* queue)
{
    d->delegates.remove(delegate, queue);
}

void XMPPStream::removeDelegate(XMPPStreamDelegate* delegate)
{
    d->delegates.remove(delegate);
}

void XMPPStream::registerModule(XMPPModule* module)
{
    if (!module)
        return;
    d->post([this, module] {
        d->modules.push_back(module);
        d->notify([s = this, module](XMPPStreamDelegate* dg) {
            dg->xmppStreamDidRegisterModule(s, module);
        });
    });
}

void XMPPStream::unregisterModule(XMPPModule* module)
{
    if (!module)
        return;
    d->waits([this, module] {
        d->notify([s = this, module](XMPPStreamDelegate* dg) {
            dg->xmppStreamWillUnregisterModule(s, module);
        });
        std::erase(d->modules, module);
    });
}

void XMPPStream::enumerateModulesWithBlock(
    const std::function<void(XMPPModule*, int, bool*)>& block)
{
    if (!block)
        return;
    d->waits([&] {
        bool stop = false;
        for (size_t i = 0; i < d->modules.size() && !stop; ++i)
            block(d->modules[i], int(i), &stop);
    });
}

void XMPPStream::registerCustomElementNames(const QSet<QString>& names)
{
    d->waits([&] {
        for (const QString& name : names)
            ++d->customElementNames[name];
    });
}

void XMPPStream::unregisterCustomElementNames(const QSet<QString>& names)
{
    d->waits([&] {
        for (const QString& name : names) {
            auto it = d->customElementNames.find(name);
            if (it != d->customElementNames.end() && --it.value() <= 0)
                d->customElementNames.erase(it);
        }
    });
}

QString XMPPStream::generateUUID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

bool XMPPStream::isValidResponseElement(const XMLElementPtr& response,
                                        const XMLElementPtr& request) const
{
    if (!response || !request)
        return false;
    return isValidResponseElementFrom(response->attribute(QStringLiteral("from")),
                                      request->attribute(QStringLiteral("to")));
}

bool XMPPStream::isValidResponseElementFrom(const QString& from, const QString& requestTo) const
{
    if (!requestTo.isEmpty())
        return from == requestTo;
    if (from.isEmpty())
        return true;
    const QString own = myJID();
    return bareJid(from) == bareJid(own) || from == domainOf(own);
}
