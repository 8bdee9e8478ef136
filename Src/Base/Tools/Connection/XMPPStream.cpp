/*
 * Runs the life of a connection: it picks a server, opens the socket, feeds received bytes to a
 * parser, and cleans up or moves on when the connection ends. An attempt goes from connect to walk
 * to openSocket, with startRequestServer before them when no usable list is stored. Every end of
 * an open socket passes through closeSocket, which posts handleDisconnect to decide between the
 * next server, a fresh list and a reported loss. Connection state belongs to the stream queue, so
 * public methods post their work there or wait for it. Login fields go through field and setField,
 * which are also used from callers' threads.
 */
#include "Base/Tools/Connection/XMPPStream.h"

#include "Base/Tools/Connection/ConnectionKeys.h"
#include "Base/Tools/Connection/NBSRVLoadBalancing.h"
#include "Base/Tools/Connection/NBServerInfo.h"
#include "Base/Tools/Connection/String+ProperIP.h"
#include "Base/Tools/Connection/XMPPStream+Private.h"
#include "Platform/Clock.h"
#include "Platform/Keychain.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "Platform/XMLElement.h"
#include "Platform/XMLStreamParser.h"

#include <QtCore/QTimer>
#include <QtCore/QUuid>
#include <QtNetwork/QTcpSocket>
#include <condition_variable>

using namespace XMPPStreamInternal;

const QString XMPPStream::ErrorDomain = QStringLiteral("XMPPStreamErrorDomain");

namespace XMPPStreamInternal {

Error streamError(qint64 code, const QString& text)
{
    return Error(XMPPStream::ErrorDomain, code, text);
}

QString keychainValue(const QString& account)
{
    // A missing entry and an empty one look the same to callers, who test for an empty string.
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
    // Values are compared as text, so a stored "3" equals the number 3 and is not rewritten. The
    // contains test comes first because an absent key also reads as empty text, and an empty value
    // would then never be stored.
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
    // "user@host/mac" gives "user@host"; without a slash the whole text is returned.
    const qsizetype slash = jid.indexOf(QLatin1Char('/'));
    return slash < 0 ? jid : jid.left(slash);
}

QString domainOf(const QString& jid)
{
    // The resource is cut off first, since it may itself contain an "@". "user@host/mac" gives
    // "host", and a jid without "@" is taken as a domain already.
    const QString bare = bareJid(jid);
    const qsizetype at = bare.indexOf(QLatin1Char('@'));
    return at < 0 ? bare : bare.mid(at + 1);
}
} // namespace XMPPStreamInternal

// True means that an attempt has begun; its outcome comes through the delegates. Only a fully
// ended stream may start one, so a closed socket whose handleDisconnect is still to run makes this
// fail.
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
    // A list kept from before is tried first and leaves requestServerFlag false. If its server
    // cannot be reached, handleDisconnect sees the flag and asks for a fresh list.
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
    // Drops the old list and its stored copy before asking, so a failed request leaves nothing
    // behind and the next connect asks again.
    applyServerInfo(nullptr);
    srv->getConnectIPWithHandle([this](std::shared_ptr<NBServerInfo> info, const Error& error) {
        // An answer that arrives after the request was ended by a disconnect must not start a
        // connection.
        if (state != StateRequestingServer)
            return;
        if (info) {
            applyServerInfo(info);
            state = StateConnecting;
            walk();
            return;
        }
        // Without a list the attempt ends here and not in handleDisconnect, so the receipts are
        // failed and the delegates told at this point.
        state = StateDisconnected;
        failReceipts();
        notify([s = q, error](XMPPStreamDelegate* dg) { dg->xmppStreamDidDisconnect(s, error); });
    });
}

void XMPPStream::Private::applyServerInfo(std::shared_ptr<NBServerInfo> info)
{
    serverInfo = info;
    serverIndex = 0;
    if (info) {
        // Marks that this attempt has its list, which keeps handleDisconnect from asking for
        // another when the servers cannot be reached.
        requestServerFlag = true;
        setField(&Private::fileDomain, info->fileDomain());
        storeDefault(ConnectionKeys::ServerInfo, QString::fromUtf8(info->toJson()));
    } else {
        removeDefault(ConnectionKeys::ServerInfo);
        removeDefault(ConnectionKeys::ServerIndex);
    }
}

// Opens the first usable entry from serverIndex on and skips the others. It returns after one
// socket is started; if that one cannot be reached, handleDisconnect moves the index on and calls
// this again.
void XMPPStream::Private::walk()
{
    if (state != StateConnecting)
        return;
    while (serverInfo && serverIndex < quint64(serverInfo->loginserver.size())) {
        const NBServerItem& item = serverInfo->loginserver.at(qsizetype(serverIndex));
        const QString host =
            StringProperIP::NB_getProperIPWithAddressWithport(item.ip, quint16(item.port));
        // The range is tested on the full number because the cast would hide a bad one: 70000
        // would become port 4464.
        if (!host.isEmpty() && item.port > 0 && item.port <= 0xFFFF) {
            openSocket(host, quint16(item.port));
            return;
        }
        ++serverIndex;
    }
    // The index is left past the end of the list, so the next connect finds no entry there and
    // asks for a fresh list.
    state = StateDisconnected;
    failReceipts();
    // Nothing was tried, so no socket error tells why.
    const Error error = streamError(QAbstractSocket::HostNotFoundError,
                                    QStringLiteral("no usable server in the server list"));
    notify([s = q, error](XMPPStreamDelegate* dg) { dg->xmppStreamDidDisconnect(s, error); });
}

void XMPPStream::Private::openSocket(const QString& host, quint16 port)
{
    // Every TCP connection gets a parser of its own.
    parser = std::make_unique<XMLStreamParser>();
    // The callbacks compare this pointer with the current parser, so one that belongs to an
    // earlier connection cannot touch the new one.
    XMLStreamParser* current = parser.get();
    parser->onElement = [this, current](XMLElementPtr element) {
        if (parser.get() == current)
            classify(element);
    };
    parser->onError = [this, current](const QString& message) {
        if (parser.get() != current)
            return;
        TLOG_WARN(QStringLiteral("stream closed: %1").arg(message));
        // Kept aside because the socket is closed without an error of its own; handleDisconnect
        // reports this one in its place. The closing is posted, since the parser is still inside
        // feed when it calls this.
        parserError = streamError(3, message);
        post([this] { closeSocket(Error()); });
    };
    parser->onStreamEnd = [this, current] {
        if (parser.get() == current)
            post([this] { closeSocket(Error()); });
    };
    fullExchanges = 0;
    // The new number tells receipts and refused logins of earlier connections apart from this one.
    // The byte counters restart with it, as receipt offsets count within one connection.
    ++connection;
    connectionBytesQueued = 0;
    connectionBytesWritten = 0;
    socket = new QTcpSocket(queue.context());
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Each handler compares its own socket with the member, which closeSocket clears first. A late
    // signal from a socket already given up is therefore ignored.
    QTcpSocket* s = socket;
    QObject::connect(s, &QTcpSocket::connected, s, [this, s] {
        if (socket == s)
            onConnected();
    });
    QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
        if (socket == s)
            onData(s->readAll());
    });
    QObject::connect(s, &QTcpSocket::bytesWritten, s, [this, s](qint64 bytes) {
        if (socket == s)
            receiptWritten(bytes);
    });
    QObject::connect(s, &QTcpSocket::disconnected, s, [this, s] {
        if (socket == s)
            closeSocket(Error());
    });
    // For a connection ended by the server, Qt reports the error before the disconnected signal.
    // This handler closes the socket with that reason, and the later signal finds the socket gone.
    QObject::connect(s, &QTcpSocket::errorOccurred, s, [this, s](QAbstractSocket::SocketError) {
        if (socket == s)
            closeSocket(streamError(s->error(), s->errorString()));
    });
    // Started before the connect call so that it covers the host lookup as well.
    connectTimer->start(connectTimeoutMs);
    socket->connectToHost(host, port);
}

// Gives up the socket at once but leaves the state to handleDisconnect, which is posted. A second
// call finds no socket and returns, so one connection has its end handled once from here.
void XMPPStream::Private::closeSocket(const Error& error, bool flush)
{
    if (!socket)
        return;
    QTcpSocket* s = socket;
    socket = nullptr;
    // Signed in belongs to a connection: it ends with it.
    if (authenticated.exchange(false))
        notify(
            [stream = q](XMPPStreamDelegate* dg) { dg->xmppStreamDidLoseAuthentication(stream); });
    connectTimer->stop();
    readTimer->stop();
    // Cuts the socket's signals before the abort below, which would otherwise report another
    // disconnect to the stream.
    s->disconnect();
    if (flush && s->state() == QAbstractSocket::ConnectedState) {
        // What is queued (the unavailable presence) still goes out, for a short while at most; the
        // stream does not wait for it.
        QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        // The socket is the timer's context, so if it closes and is deleted in time, the abort
        // does not run.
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
    // Waiting on the stream queue would block the very thread that has to close the sockets.
    if (d->queue.isCurrent())
        return false;
    struct Waiter
    {
        std::mutex mutex;
        std::condition_variable changed;
        // Starting at -1 keeps the wait below from ending before the sockets are counted, which a
        // start at 0 would allow.
        int closing = -1; // unknown until the queue has counted
    };
    auto waiter = std::make_shared<Waiter>();
    // Queued behind the sends and the disconnect asked for before: the sockets closeSocket left
    // flushing are the context's sockets other than the live one.
    d->queue.async([p = d, waiter] {
        QList<QTcpSocket*> closing;
        // After the stream's destruction nothing is counted, and the wait ends as if every socket
        // were closed.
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
            // The waiter is shared with these handlers, so they stay valid when the caller has
            // timed out and left.
            QObject::connect(s, &QObject::destroyed, [waiter] {
                std::lock_guard lock(waiter->mutex);
                --waiter->closing;
                waiter->changed.notify_all();
            });
        }
        waiter->changed.notify_all();
    });
    std::unique_lock lock(waiter->mutex);
    // True once the count is 0, at once if nothing was flushing, and false when the time runs out
    // first. A negative time-out is taken as 0.
    return waiter->changed.wait_for(lock, std::chrono::milliseconds(qMax(0, timeoutMs)),
                                    [&] { return waiter->closing == 0; });
}

// Decides what follows the end of a socket or of a server request. While connecting, it may go on
// with a fresh list or the next entry; otherwise it resets the stream to disconnected and reports
// the loss. A disconnect asked for by the client rules out both retries.
void XMPPStream::Private::handleDisconnect(const Error& socketError)
{
    // A disconnect asked for while an end was already on its way queues a second handling; the
    // stream has ended by then, and trying the next server would connect what was closed.
    if (state == StateDisconnected)
        return;
    // A failure with the stored list gets here with the flag still false, and the list is replaced
    // once. After that the flag is true and the entries are tried in turn.
    if (!requestServerFlag && state == StateConnecting && !clientDisconnect) {
        startRequestServer();
        return;
    }
    // The next entry is tried only when this one could not be reached. A server that took the
    // connection and ended it ends the attempt, so that each attempt costs a server one
    // connection; the reconnection paces the next.
    if (state == StateConnecting && serverInfo &&
        serverIndex + 1 < quint64(serverInfo->loginserver.size()) && !clientDisconnect) {
        // With three servers, a failure at index 0 or 1 goes on to the next; at index 2 the test 3
        // < 3 fails and the attempt ends below.
        ++serverIndex;
        state = StateConnecting;
        walk();
        return;
    }
    // Reset for the next attempt: neither the client's wish, the index nor the list flag may carry
    // over.
    clientDisconnect = false;
    state = StateDisconnected;
    failReceipts();
    serverIndex = 0;
    removeDefault(ConnectionKeys::ServerIndex);
    parser.reset();
    myPresence.reset();
    if (keepAliveTimer)
        keepAliveTimer->stop();
    authenticated = false;
    requestServerFlag = false;
    // A parser error is the real cause when there is one, since the socket was then closed with an
    // empty error.
    Error reported = parserError ? parserError : socketError;
    parserError = Error();
    notify([s = q, reported](XMPPStreamDelegate* dg) { dg->xmppStreamDidDisconnect(s, reported); });
}

// Reached when TCP is up. No login starts here: authenticate accepts a call from this state, and
// the delegate call below tells the client that it is reached.
void XMPPStream::Private::onConnected()
{
    connectTimer->stop();
    state = StateSocketConnected;
    // A list that carried a connection is as good as a fresh one: when the server goes away
    // later, the loss is reported at once instead of waiting for a new list that cannot come.
    requestServerFlag = true;
    // Two clocks are kept: this one serves keepAlive, and the uptime in the next line is what
    // lastReceiveUptimeMs returns.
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

void XMPPStream::Private::setupKeepAliveTimer()
{
    if (!keepAliveTimer)
        return;
    keepAliveTimer->stop();
    const double interval = keepAliveInterval;
    if (state >= StateSocketConnected && interval > 0) {
        // Checks four times per interval: 60 seconds are checked every 15, so a quiet connection
        // gets its keep-alive after 60 to about 75 seconds.
        const int period = keepAliveCheckMs > 0 ? keepAliveCheckMs : int(interval * 1000 / 4);
        keepAliveTimer->start(period);
    }
}

void XMPPStream::Private::keepAlive()
{
    if (state < StateSocketConnected)
        return;
    const double elapsed = Clock::now() - lastSendReceiveTime;
    // A negative time means that the clock was set back; sending then restarts the measurement
    // instead of waiting for the clock to catch up.
    if (elapsed >= keepAliveInterval || elapsed < 0) {
        // A single space between elements is ignored by XML streams but keeps traffic on the
        // connection.
        write(QByteArrayLiteral(" "));
        // Set here as well because write leaves it alone when it fails, and each check would then
        // try again.
        lastSendReceiveTime = Clock::now();
    }
}

XMPPStream::XMPPStream() : d(std::make_shared<Private>())
{
    d->q = this;
    d->srv = std::make_unique<NBSRVLoadBalancing>(&d->queue);
    UserDefaults& defaults = UserDefaults::standard();
    d->myJID = defaults.stringForKey(ConnectionKeys::Jid);
    d->loginSequence = defaults.stringForKey(ConnectionKeys::Sequence);
    d->deviceToken = defaults.stringForKey(ConnectionKeys::DeviceToken);
    // Made once and stored, so the same device token is used on later starts until the setting is
    // removed.
    if (d->deviceToken.isEmpty()) {
        d->deviceToken = generateUUID();
        defaults.setValue(ConnectionKeys::DeviceToken, d->deviceToken);
    }
    const QString json = defaults.stringForKey(ConnectionKeys::ServerInfo);
    if (!json.isEmpty())
        d->serverInfo = NBServerInfo::fromJson(json.toUtf8());
    if (d->serverInfo)
        d->fileDomain = d->serverInfo->fileDomain();
    // A negative stored value is raised to 0, as the unsigned conversion would turn it into a huge
    // index past any list.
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
            // This timer runs during the login only, so its time-out means that the server did not
            // answer a login packet.
            p->closeSocket(
                streamError(QAbstractSocket::SocketTimeoutError, QStringLiteral("read time-out")));
        });
        p->keepAliveTimer = new QTimer(p->queue.context());
        QObject::connect(p->keepAliveTimer, &QTimer::timeout, p->keepAliveTimer,
                         [p] { p->keepAlive(); });
    });
}

// Waits for the stream queue, so the socket, timers and server lookup are destroyed on the thread
// they work on. The shared private part may live on in queued work, which can tell from the gone
// flag that the stream has ended.
XMPPStream::~XMPPStream()
{
    d->queue.sync([p = d.get()] {
        p->gone = true;
        p->failReceipts();
        if (p->socket) {
            // Signals are cut first, so that the abort does not call closeSocket and post new work
            // during the destruction.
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
        // The completion tells whether an attempt began, not whether it connected.
        if (completion && completionQueue)
            completionQueue->async([completion, started, error] { completion(started, error); });
    };
    // One more hop: a disconnect queued before this one queues its handling when it runs.
    d->post([this, start = std::move(start)] { d->post(start); });
}

void XMPPStream::disconnect()
{
    auto body = [this] {
        // Set before anything else, because handleDisconnect reads it to refuse a retry. It is set
        // on a disconnected stream too, and the next connect clears it.
        d->clientDisconnect = true;
        if (d->state == StateDisconnected)
            return;
        d->notify([s = this](XMPPStreamDelegate* dg) { dg->xmppStreamWasToldToDisconnect(s); });
        if (d->socket) {
            // Asks for a flush, so that a last presence sent just before still goes out.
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
    // Relies on the numeric order of the states, as send and keepAlive do, so a new state must be
    // placed with that in mind.
    return d->state > StateConnecting;
}
bool XMPPStream::isAuthenticated() const
{
    // Its own flag and not the state, because closeSocket clears it at once, before the state
    // changes.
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
    // Runs on the caller's thread, so the login fields are already empty when this returns.
    d->clearUserCache();
}
QString XMPPStream::myJID() const
{
    return d->field(&Private::myJID);
}

void XMPPStream::setMyJID(const QString& jid)
{
    // Setting the same jid again tells nobody. A jid granted by the login goes directly through
    // setField and does not pass this notice.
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
    // Waits because the stored presence is used on the stream queue, unlike the login fields,
    // which any thread may read.
    d->waits([&] { presence = d->myPresence; });
    return presence;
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
        // Values between 0 and 10 are raised to 10, so 5 becomes 10. Zero and negative values are
        // kept and turn the timer off.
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
        // A timer that is not running stays off; handleAuth starts it with the new period after
        // the sign-in.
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
    // Adds up over all connections, login packets and keep-alive spaces included; openSocket
    // resets only the counters used for receipts.
    return d->bytesSent;
}
quint64 XMPPStream::numberOfBytesReceived() const
{
    return d->bytesReceived;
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

// A request with an address must be answered by exactly that address, resource included. One
// without goes to the user's own account, so an empty sender, any resource of the own jid, or its
// domain will do. For "user@host/mac" that accepts "user@host/phone" and "host" but not
// "other@host". While no own jid is set, only an empty sender passes.
bool XMPPStream::isValidResponseElementFrom(const QString& from, const QString& requestTo) const
{
    if (!requestTo.isEmpty())
        return from == requestTo;
    if (from.isEmpty())
        return true;
    const QString own = myJID();
    return bareJid(from) == bareJid(own) || from == domainOf(own);
}
