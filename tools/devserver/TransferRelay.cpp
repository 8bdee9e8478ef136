/*
 * Passes IQs between signed-in streams by full JID and runs a SOCKS5 proxy for their file
 * transfers. A proxy connection goes through the handshake in m_pending, then joins m_pairs under
 * the hash it asked for as its address. When the initiator activates the pair by IQ, both sockets
 * leave these maps and their descriptors go to a SplicedRelay. All of this runs on the server's
 * thread except the relay's end callback, which queues its work back to it. Commands start the
 * proxy and choose whether it relays, refuses or stays silent.
 */
#include "TransferRelay.h"

#include "ContactServices.h"
#include "PlatformServer.h"
#include "SplicedRelay.h"
#include "StreamConnection.h"

#include <QtCore/QCryptographicHash>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <fcntl.h>
#include <unistd.h>

namespace {

const QString Bytestreams = QStringLiteral("http://jabber.org/protocol/bytestreams");
const QString Stanzas = QStringLiteral("urn:ietf:params:xml:ns:xmpp-stanzas");
// Bytes kept queued towards one side before reading from the other pauses.
constexpr qint64 RelayWindow = 16 * 1024 * 1024;

// The "to" attribute is left for the caller to set.
XMLElementPtr answerTo(const XMLElementPtr& iq, const QString& from, const QString& type)
{
    XMLElementPtr reply = XMLElement::create(QStringLiteral("iq"));
    reply->setAttribute(QStringLiteral("type"), type);
    reply->setAttribute(QStringLiteral("id"), iq->attribute(QStringLiteral("id")));
    reply->setAttribute(QStringLiteral("from"), from);
    return reply;
}

XMLElementPtr stanzaError(const QString& type, const QString& condition)
{
    XMLElementPtr error = XMLElement::create(QStringLiteral("error"));
    error->setAttribute(QStringLiteral("type"), type);
    error->addChild(XMLElement::create(condition, Stanzas));
    return error;
}

} // namespace

TransferRelay& TransferRelay::of(PlatformServer& server)
{
    // The relay is a direct child of the server, so it is found again on later calls and is
    // destroyed with the server.
    if (auto* relay = server.findChild<TransferRelay*>(QString(), Qt::FindDirectChildrenOnly))
        return *relay;
    return *new TransferRelay(server);
}

TransferRelay::TransferRelay(PlatformServer& server) : QObject(&server), m_server(server) {}

TransferRelay::~TransferRelay() = default;

// Returns the first signed-in stream with this JID, ignoring case, or null.
StreamConnection* TransferRelay::streamForJid(const QString& jid) const
{
    for (StreamConnection* stream : m_server.streams()) {
        if (stream->state() == StreamConnection::State::SignedIn &&
            stream->jid().compare(jid, Qt::CaseInsensitive) == 0)
            return stream;
    }
    return nullptr;
}

// True means the IQ is dealt with and the caller must not answer it. A "to" without both '@' and
// '/' is left to other services: "5@q" returns false, "5@q/mac" is routed.
bool TransferRelay::handleIq(StreamConnection& origin, const XMLElementPtr& iq)
{
    const QString to = iq->attribute(QStringLiteral("to"));
    const QString type = iq->attribute(QStringLiteral("type"));
    if (m_proxy && to == m_proxyJid && iq->elementForName(QStringLiteral("query"), Bytestreams))
        return activate(origin, iq);
    if (!to.contains(QLatin1Char('@')) || !to.contains(QLatin1Char('/')))
        return false;
    StreamConnection* target = streamForJid(to);
    if (!target) {
        // Only a request gets an error back. A result or error for an absent client is just
        // recorded, since nobody waits for an answer to it.
        if (type == QLatin1String("get") || type == QLatin1String("set")) {
            XMLElementPtr reply = answerTo(iq, to, QStringLiteral("error"));
            reply->setAttribute(QStringLiteral("to"), origin.jid());
            reply->addChild(
                stanzaError(QStringLiteral("cancel"), QStringLiteral("service-unavailable")));
            origin.sendElement(reply);
        }
        m_server.record(QStringLiteral("iq-unrouted %1 %2 %3").arg(origin.id(), type, to));
        return true;
    }
    // A client never chooses its own "from": the server writes it.
    iq->setAttribute(QStringLiteral("from"), origin.jid());
    // An IQ may have no children, as an empty result does; it is recorded with "-".
    const XMLElementPtr first = iq->children().isEmpty() ? nullptr : iq->children().first();
    m_server.record(
        QStringLiteral("iq-routed %1 %2 %3 %4")
            .arg(origin.id(), target->id(), type, first ? first->name() : QStringLiteral("-")));
    target->sendElement(iq);
    return true;
}

bool TransferRelay::activate(StreamConnection& origin, const XMLElementPtr& iq)
{
    const XMLElementPtr query = iq->elementForName(QStringLiteral("query"), Bytestreams);
    const XMLElementPtr activation = query->elementForName(QStringLiteral("activate"));
    XMLElementPtr reply;
    const QString sid = query->attribute(QStringLiteral("sid"));
    // Both clients name this hash as their SOCKS5 address: SHA-1 in hex over the session id, the
    // initiator's JID and the target's JID. The initiator's part is the JID of the asking stream,
    // not an attribute of the IQ, so another client's activation does not find the pair.
    const QByteArray hash =
        activation
            ? QCryptographicHash::hash((sid + origin.jid() + activation->stringValue()).toUtf8(),
                                       QCryptographicHash::Sha1)
                  .toHex()
            : QByteArray();
    const auto pair = m_pairs.find(hash);
    m_server.record(QStringLiteral("proxy-activate %1 %2 %3")
                        .arg(origin.id(), sid,
                             pair != m_pairs.end() && pair->initiator
                                 ? QStringLiteral("paired")
                                 : QStringLiteral("unpaired")));
    // The pair is left in place, so an activation repeated after a change of mode can still
    // succeed.
    if (m_mode == ProxyMode::SilentActivation)
        return true;
    // The end test must stand before the two reads through the iterator.
    if (!activation || pair == m_pairs.end() || !pair->initiator || !pair->target ||
        m_mode == ProxyMode::RefuseActivation) {
        reply = answerTo(iq, m_proxyJid, QStringLiteral("error"));
        reply->addChild(stanzaError(QStringLiteral("cancel"), QStringLiteral("item-not-found")));
        reply->setAttribute(QStringLiteral("to"), origin.jid());
        origin.sendElement(reply);
        return true;
    }
    reply = answerTo(iq, m_proxyJid, QStringLiteral("result"));
    reply->setAttribute(QStringLiteral("to"), origin.jid());
    // The pointers are copied out first because erase() invalidates the iterator. Once the sockets
    // are out of m_pending, dropConnection and readProxyConnection ignore them.
    QTcpSocket* target = pair->target;
    QTcpSocket* initiator = pair->initiator;
    m_pairs.erase(pair);
    m_pending.remove(target);
    m_pending.remove(initiator);
    origin.sendElement(reply);
    startRelay(initiator, target);
    return true;
}

void TransferRelay::startRelay(QTcpSocket* initiator, QTcpSocket* target)
{
    // The sockets leave Qt here: the bytes they already read go first, then the relay threads
    // take the descriptors. A reply still queued for writing is flushed before that.
    int fds[2] = {-1, -1};
    QByteArray early[2];
    QTcpSocket* sides[2] = {initiator, target};
    for (int i = 0; i < 2; ++i) {
        QTcpSocket* socket = sides[i];
        // Without this, abort() below would call dropConnection for a socket that is being handed
        // over.
        socket->disconnect(this);
        // The SOCKS5 reply must be out before raw file bytes follow it. The wait blocks this
        // thread for up to a second for each side.
        socket->flush();
        if (socket->bytesToWrite() > 0)
            socket->waitForBytesWritten(1000);
        // These bytes have already left the kernel's buffer, so the relay threads would not see
        // them; they are passed along to be written first.
        early[i] = socket->readAll();
        // abort() closes the socket's own descriptor, and the duplicate keeps the connection open.
        // A side that has already gone stays at -1.
        if (socket->state() == QAbstractSocket::ConnectedState)
            fds[i] = ::fcntl(int(socket->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
        socket->abort();
        socket->deleteLater();
    }
    // No relay is made with one side missing, so the duplicate that was made still belongs to this
    // method and is closed here. The unchanged total is recorded, so this activation gets its line
    // too.
    if (fds[0] < 0 || fds[1] < 0) {
        for (int fd : fds)
            if (fd >= 0)
                ::close(fd);
        m_server.record(QStringLiteral("proxy-relayed %1").arg(m_relayed));
        return;
    }
    const quint64 id = ++m_lastRelay;
    // The callback runs on a relay thread, which the destructor joins before this goes away; the
    // queued call is dropped if this is gone by the time it would run.
    m_relays[id] = std::make_unique<SplicedRelay>(
        fds[0], fds[1], early[0], early[1], [this, id](qint64 bytes) {
            // The call is queued even if the relay ends at once, so finishRelay cannot look for
            // the entry before it has been stored in m_relays.
            QMetaObject::invokeMethod(
                this, [this, id, bytes] { finishRelay(id, bytes); }, Qt::QueuedConnection);
        });
}

void TransferRelay::finishRelay(quint64 id, qint64 bytes)
{
    // Destroys the relay and joins its threads. This must happen here and not in the callback,
    // because a thread cannot join itself.
    m_relays.erase(id);
    // A running total over all relays: after relays of 300 and 200 bytes the records read 300,
    // then 500.
    m_relayed += bytes;
    m_server.record(QStringLiteral("proxy-relayed %1").arg(m_relayed));
}

// Does nothing if the proxy is already running. `error` is written only on failure and must not be
// null.
bool TransferRelay::startProxy(QString* error)
{
    if (m_proxy)
        return true;
    m_proxy = new QTcpServer(this);
    // Port 0 lets the system pick a free one, which serverPort() then reports.
    if (!m_proxy->listen(m_server.options().address, 0)) {
        *error = m_proxy->errorString();
        // Back to null, so that handleIq does not take the proxy as running and a later call can
        // try again.
        delete m_proxy;
        m_proxy = nullptr;
        return false;
    }
    connect(m_proxy, &QTcpServer::newConnection, this, &TransferRelay::acceptProxyConnection);
    return true;
}

void TransferRelay::acceptProxyConnection()
{
    // One signal can stand for several waiting connections, so all are taken.
    while (m_proxy->hasPendingConnections()) {
        QTcpSocket* socket = m_proxy->nextPendingConnection();
        if (m_mode == ProxyMode::RefuseConnect) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Relayed files are large: the proxy reads only as fast as the other side takes.
        socket->setReadBufferSize(RelayWindow);
        Pending pending;
        pending.socket = socket;
        // The entry must exist before a signal arrives, since both slots return at once for a
        // socket they do not find here.
        m_pending.insert(socket, pending);
        connect(socket, &QTcpSocket::readyRead, this,
                [this, socket] { readProxyConnection(socket); });
        connect(socket, &QTcpSocket::disconnected, this,
                [this, socket] { dropConnection(socket); });
    }
}

void TransferRelay::dropConnection(QTcpSocket* socket)
{
    // No entry means the socket was already dropped or handed to a relay.
    const auto it = m_pending.find(socket);
    if (it == m_pending.end())
        return;
    // Copied because the entry is erased on the next line. It is still empty if the handshake was
    // not finished.
    const QByteArray hash = it->hash;
    m_pending.erase(it);
    const auto pair = m_pairs.find(hash);
    // The pointers are compared as well, so a further socket that named the same hash but got no
    // place does not end the pair.
    if (pair != m_pairs.end() && (pair->target == socket || pair->initiator == socket)) {
        // A pair never activated ends together: the other side must not wait for bytes.
        QTcpSocket* other = pair->target == socket ? pair->initiator : pair->target;
        // Erased before the other side is disconnected, because that can lead straight back into
        // this method; it then finds no pair and only frees its own socket.
        m_pairs.erase(pair);
        if (other)
            other->disconnectFromHost();
    }
    socket->deleteLater();
}

// Works through the SOCKS5 handshake however the bytes are split: greeting, list of methods,
// request. When too few have arrived it returns, and the next call goes on from p.step.
void TransferRelay::readProxyConnection(QTcpSocket* socket)
{
    auto it = m_pending.find(socket);
    if (it == m_pending.end())
        return;
    Pending& p = *it;
    while (p.step < 3) {
        if (p.step == 0) {
            if (socket->bytesAvailable() < 2)
                return;
            const QByteArray head = socket->read(2);
            if (head.at(0) != 0x05) {
                // abort() can run dropConnection, which erases the entry behind p, so p must not
                // be used after it.
                socket->abort();
                return;
            }
            // Read as unsigned, or a count above 127 would turn negative.
            p.methods = quint8(head.at(1));
            p.step = 1;
        } else if (p.step == 1) {
            if (socket->bytesAvailable() < p.methods)
                return;
            // Method 0, no authentication, is the only one accepted; 0xFF tells the client that
            // none of its methods will do.
            if (!socket->read(p.methods).contains('\0')) {
                socket->write("\x05\xFF", 2);
                socket->disconnectFromHost();
                return;
            }
            // The length is given because the text contains a zero byte, which would otherwise end
            // it.
            socket->write("\x05\x00", 2);
            p.step = 2;
        } else {
            if (socket->bytesAvailable() < 5)
                return;
            // Only peeked at, because the fifth byte tells how long the request is. Nothing is
            // consumed until all of it is there: a 40-character hash makes 5 + 40 + 2 = 47 bytes.
            const QByteArray head = socket->peek(5);
            const int length = quint8(head.at(4));
            if (socket->bytesAvailable() < 5 + length + 2)
                return;
            socket->read(5);
            const QByteArray address = socket->read(length);
            const QByteArray port = socket->read(2);
            // Accepted are version 5, the connect command, a domain name as address type and port
            // 0. Anything else gets a general failure with an empty name.
            if (head.at(0) != 0x05 || head.at(1) != 0x01 || head.at(3) != 0x03 ||
                port != QByteArray("\x00\x00", 2)) {
                socket->write(QByteArray("\x05\x01\x00\x03\x00\x00\x00", 7));
                socket->disconnectFromHost();
                return;
            }
            p.hash = address;
            // Ends the loop. Bytes that arrive from now on stay in the socket's buffer until
            // startRelay reads them.
            p.step = 3;
            Pair& pair = m_pairs[address];
            // The target connects first, the initiator second.
            if (!pair.target)
                pair.target = socket;
            else if (!pair.initiator)
                pair.initiator = socket;
            // The success reply repeats the requested address and port, with the address length in
            // a single byte.
            QByteArray reply("\x05\x00\x00\x03", 4);
            reply.append(char(address.size()));
            reply.append(address);
            reply.append("\x00\x00", 2);
            socket->write(reply);
            m_server.record(QStringLiteral("proxy-connect %1 %2")
                                .arg(QString::fromLatin1(address), pair.initiator == socket
                                                                       ? QStringLiteral("initiator")
                                                                       : QStringLiteral("target")));
        }
    }
}

// An empty optional means the verb is not one of these; errors of known verbs come back as an ERR
// line.
std::optional<QStringList> TransferRelay::execute(const QString& verb, const QString& rest)
{
    if (verb == QLatin1String("bytestream-proxy")) {
        // bytestream-proxy [jid]: starts the proxy and lists it among the server's proxies.
        if (!rest.trimmed().isEmpty())
            m_proxyJid = rest.trimmed();
        QString error;
        // Must be read before startProxy sets m_proxy. Only a proxy started by this call is
        // listed, so repeating the command does not add it twice.
        const bool fresh = !m_proxy;
        if (!startProxy(&error))
            return QStringList{QStringLiteral("ERR ") + error};
        if (fresh)
            ContactServices::instance().command(m_server, QStringLiteral("proxy-add"),
                                                {m_proxyJid, m_server.options().address.toString(),
                                                 QString::number(m_proxy->serverPort())});
        return QStringList{QStringLiteral("OK %1").arg(m_proxy->serverPort())};
    }
    if (verb == QLatin1String("bytestream-proxy-mode")) {
        // A new mode applies to later connections and activations; relays already running carry
        // on.
        const QString mode = rest.trimmed();
        if (mode == QLatin1String("relay"))
            m_mode = ProxyMode::Relay;
        else if (mode == QLatin1String("refuse-activation"))
            m_mode = ProxyMode::RefuseActivation;
        else if (mode == QLatin1String("silent-activation"))
            m_mode = ProxyMode::SilentActivation;
        else if (mode == QLatin1String("refuse-connect"))
            m_mode = ProxyMode::RefuseConnect;
        else
            return QStringList{QStringLiteral("ERR unknown mode")};
        return QStringList{QStringLiteral("OK")};
    }
    return std::nullopt;
}
