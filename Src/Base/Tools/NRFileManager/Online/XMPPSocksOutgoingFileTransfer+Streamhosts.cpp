/*
 * Moves the file over a SOCKS5 byte stream, either on a connection the recipient makes to a local
 * listener or through a proxy. Possible addresses gather in m_streamHosts and are offered to the
 * recipient, whose answer picks the road: the own JID means direct, another listed JID means that
 * proxy. On both roads two events must have happened before writing, in whichever order, so flags
 * record them and the later one starts it. Both roads then share startWriting and pump, which
 * refills the socket's queue until the file has gone out.
 */
#include "Base/Tools/NRFileManager/Online/XMPPSocksOutgoingFileTransfer.h"

#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/XMPPStream.h"
#include "Base/Tools/NRFileManager/Online/Socks5ClientSession.h"
#include "Base/Tools/NRFileManager/Online/Socks5ServerSession.h"
#include "Base/Tools/NRFileManager/Online/XMPPFileNamespaces.h"
#include "Base/Tools/NRFileManager/Online/XMPPFileNegotiation.h"
#include "Platform/DispatchQueue.h"
#include "Platform/Log.h"
#include "Platform/XMLElement.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTimer>
#include <QtNetwork/QNetworkInterface>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <cmath>
#include <limits>

namespace NS = XMPPFileNamespaces;

namespace {

// Bytes kept queued on the socket: enough to keep loopback busy, small enough to stay flat.
constexpr qint64 WriteHighWater = 4 * 1024 * 1024;
// The queue is checked before each chunk, so it can pass the high-water mark by less than one
// chunk and stays under 4 + 1 = 5 MiB.
constexpr qint64 ChunkSize = 1024 * 1024;

XMLElementPtr element(const QString& name, const QString& xmlns = {})
{
    return XMLElement::create(name, xmlns);
}

} // namespace

// Takes the first usable address of each family from interfaces that are up, running and not
// loopback. The preferred family wins and the other is the fallback; with neither, the result is
// empty.
QString XMPPSocksOutgoingFileTransfer::getIPAddress(bool preferIPv4)
{
    QString v4;
    QString v6;
    for (const QNetworkInterface& nic : QNetworkInterface::allInterfaces()) {
        const auto flags = nic.flags();
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning) ||
            (flags & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& entry : nic.addressEntries()) {
            const QHostAddress address = entry.ip();
            // The isEmpty tests keep the first address found. Link-local IPv6 is passed over
            // because it is valid only on its own link and would be of no use to a distant peer.
            if (address.protocol() == QAbstractSocket::IPv4Protocol && v4.isEmpty())
                v4 = address.toString();
            else if (address.protocol() == QAbstractSocket::IPv6Protocol && v6.isEmpty() &&
                     !address.isLinkLocal())
                v6 = address.toString();
        }
    }
    if (preferIPv4)
        return v4.isEmpty() ? v6 : v4;
    return v6.isEmpty() ? v4 : v6;
}

// The upper bound is exclusive, so the draw runs from 0 to 49150. Values below 1024 are lifted out
// of the privileged range, 80 becoming 1104, which makes the result 1024 to 49150. Whether the
// port is free shows only when the listener tries it.
quint16 XMPPSocksOutgoingFileTransfer::getRandomPort()
{
    quint32 port = QRandomGenerator::global()->bounded(quint32(0xBFFF));
    if (port < 1024)
        port += 1024;
    return quint16(port);
}

// Rebuilds the list from nothing, with the own address ahead of the proxies, and sends it. With
// direct transfers disabled and no proxy known there is nothing to offer, and the transfer fails
// before a request is made.
void XMPPSocksOutgoingFileTransfer::collectStreamHosts()
{
    m_localAddress = m_localAddressOverride ? *m_localAddressOverride : getIPAddress(true);
    // 0 means that no port has been chosen yet; a port already set is kept.
    if (m_localPort == 0)
        m_localPort = getRandomPort();
    m_streamHosts.clear();
    if (!disableDirectTransfers()) {
        XMLElementPtr host = element(QStringLiteral("streamhost"));
        host->setAttribute(QStringLiteral("jid"), ownJID());
        host->setAttribute(QStringLiteral("host"), m_localAddress);
        // This port is provisional. If another program holds it,
        // sendStreamHostsAndWaitForConnection picks a different one and corrects this element.
        host->setAttribute(QStringLiteral("port"), QString::number(m_localPort));
        TLOG_INFO(QStringLiteral("[%1][%2] streamHost->:%3")
                      .arg(QStringLiteral(__FILE_NAME__))
                      .arg(__LINE__)
                      .arg(host->compactXMLString()));
        m_streamHosts << host;
    }
    const QList<XMLElementPtr> proxies =
        m_proxyOverride ? *m_proxyOverride : AppCenter::sharedInstance().fileProxyArray();
    if (m_streamHosts.isEmpty() && proxies.isEmpty()) {
        failWithReason(QStringLiteral("Unable to send streamhosts to %1").arg(m_recipient));
        return;
    }
    // Copies: the application centre keeps its own elements.
    for (const XMLElementPtr& proxy : proxies) {
        XMLElementPtr host = element(QStringLiteral("streamhost"));
        for (const QString& name :
             {QStringLiteral("jid"), QStringLiteral("host"), QStringLiteral("port")})
            host->setAttribute(name, proxy->attribute(name));
        m_streamHosts << host;
    }
    sendStreamHostsAndWaitForConnection();
}

// Can run more than once for one transfer, as proxy discovery calls it after each address found. A
// listener that is already open is kept, so the port announced earlier stays valid.
void XMPPSocksOutgoingFileTransfer::sendStreamHostsAndWaitForConnection()
{
    // The listener comes first so that the peer never finds the port closed.
    if (!disableDirectTransfers() && !m_listener) {
        m_listener = new QTcpServer;
        // With the listener as context object, the connection ends when the listener is deleted,
        // and the weak reference covers a transfer that goes first.
        QObject::connect(m_listener, &QTcpServer::newConnection, m_listener,
                         [weak = weakAs<XMPPSocksOutgoingFileTransfer>()] {
                             if (const auto self = weak.lock())
                                 self->acceptConnection();
                         });
        // A random port another program holds: another random one, a few times.
        bool listening = m_listener->listen(QHostAddress::Any, m_localPort);
        // One try plus at most 19 more, and only while the port is in use. Another kind of error
        // ends the loop at once, as a new number is not expected to cure it.
        for (int attempt = 1; !listening && attempt < 20 &&
                              m_listener->serverError() == QAbstractSocket::AddressInUseError;
             ++attempt) {
            m_localPort = getRandomPort();
            listening = m_listener->listen(QHostAddress::Any, m_localPort);
        }
        if (!listening) {
            // Copied first, so that the log line does not have to touch m_listener after
            // failWithReason has run.
            const QString why = m_listener->errorString();
            failWithReason({}, localErrorWithMessage(
                                   QStringLiteral("Failed to open port %1").arg(m_localPort)));
            TLOG_WARN(QStringLiteral("listen failed: %1").arg(why));
            return;
        }
        // The retries may have changed m_localPort after the direct entry was built. It is brought
        // into line before the entries are copied into the request; proxies keep their own ports.
        for (const XMLElementPtr& host : std::as_const(m_streamHosts)) {
            if (host->attribute(QStringLiteral("jid")) == ownJID())
                host->setAttribute(QStringLiteral("port"), QString::number(m_localPort));
        }
    }
    XMLElementPtr iq = element(QStringLiteral("iq"));
    iq->setAttribute(QStringLiteral("type"), QStringLiteral("set"));
    iq->setAttribute(QStringLiteral("to"), m_recipient);
    iq->setAttribute(QStringLiteral("id"), newStreamId());
    iq->setAttribute(QStringLiteral("from"), ownJID());
    XMLElementPtr query = element(QStringLiteral("query"), NS::bytestreams());
    query->setAttribute(QStringLiteral("sid"), sid());
    // Copies: the stream writes the request later, on its own queue.
    for (const XMLElementPtr& host : std::as_const(m_streamHosts)) {
        XMLElementPtr copy = element(QStringLiteral("streamhost"));
        for (const auto& attribute : host->attributes())
            copy->setAttribute(attribute.first, attribute.second);
        query->addChild(copy);
    }
    iq->addChild(query);
    TLOG_INFO(QStringLiteral("[%1][%2] sendStreamHosts:%3")
                  .arg(QStringLiteral(__FILE_NAME__))
                  .arg(__LINE__)
                  .arg(iq->compactXMLString()));

    sendTrackedTo(iq, limits().requestMs, &XMPPSocksOutgoingFileTransfer::handleStreamhostsAnswer);
}

// Takes every connection waiting, since several may have queued up by the time this runs. Each
// gets its own handshake session, held in m_pending until it is authenticated or rejected.
void XMPPSocksOutgoingFileTransfer::acceptConnection()
{
    while (m_listener && m_listener->hasPendingConnections()) {
        QTcpSocket* socket = m_listener->nextPendingConnection();
        // The server is the parent of the sockets it hands out and would delete them along with
        // itself. Without a parent, the socket can outlive the listener.
        socket->setParent(nullptr);
        const auto weak = weakAs<XMPPSocksOutgoingFileTransfer>();
        Socks5ServerSession::Callbacks callbacks;
        callbacks.authenticated = [weak](Socks5ServerSession* session) {
            const auto self = weak.lock();
            if (!self)
                return;
            self->m_pending.removeOne(session);
            // The socket is taken out before the session is given up. The session is deleted later
            // rather than now because this code runs inside one of its own callbacks.
            QTcpSocket* socket = session->takeSocket();
            session->deleteLater();
            // An authenticated connection is never displaced by a later one.
            if (self->m_direct || self->m_state == Idle) {
                socket->abort();
                socket->deleteLater();
                return;
            }
            self->m_direct = socket;
            self->m_state = DirectReplied;
            self->startTimer();
            // Covers the wait between authentication and writing. Once m_writing is set, the
            // handler added by startWriting reports a lost connection, and this one stands back so
            // that it is not reported twice.
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [weak] {
                if (const auto self = weak.lock()) {
                    if (self->m_state != Idle && self->m_state != Finished && !self->m_writing)
                        self->failWithReason(
                            QStringLiteral("Socket disconnected before transfer completion."));
                }
            });
            // The recipient's answer and the authenticated connection can come in either order. If
            // the answer came first, writing starts here; otherwise handleStreamhostsAnswer starts
            // it.
            if (self->m_directChosen)
                self->startWriting(socket, true);
        };
        callbacks.rejected = [weak](Socks5ServerSession* session, const QString& reason) {
            // A refused connection costs only its own session. The listener stays open, so a later
            // connection can still succeed.
            TLOG_INFO(QStringLiteral("direct connection refused: %1").arg(reason));
            if (const auto self = weak.lock())
                self->m_pending.removeOne(session);
            session->deleteLater();
        };
        m_pending << new Socks5ServerSession(socket, hash(), m_localAddress, limits().handshakeMs,
                                             std::move(callbacks));
    }
}

// Reads from the answer which offered host the recipient is using. No answer, an error, or a JID
// that was not offered fails the transfer.
void XMPPSocksOutgoingFileTransfer::handleStreamhostsAnswer(const XMLElementPtr& answer)
{
    if (!answer) {
        failWithReason(QStringLiteral("Unable to connect to proxy."));
        return;
    }
    if (const XMLElementPtr error = answer->elementForName(QStringLiteral("error"))) {
        failWithReason({},
                       Error(ErrorDomain, error->attribute(QStringLiteral("code")).toLongLong(),
                             QStringLiteral("There was an issue with sending the streamhosts."),
                             {{QStringLiteral("reason"), XMPPFileNegotiation::errorText(error)}}));
        return;
    }
    const XMLElementPtr query = answer->elementForName(QStringLiteral("query"));
    const XMLElementPtr used =
        query ? query->elementForName(QStringLiteral("streamhost-used")) : nullptr;
    const QString jid = used ? used->attribute(QStringLiteral("jid")) : QString();
    if (!jid.isEmpty() && jid == ownJID() && !disableDirectTransfers()) {
        // The choice is recorded even if no connection has been authenticated yet;
        // acceptConnection then finds the flag and starts writing.
        m_directChosen = true;
        if (m_direct)
            startWriting(m_direct, true);
        return;
    }
    XMLElementPtr chosen;
    // The JID only selects an entry of the own list, so the address and port come from what was
    // offered and not from the answer. The loop does not stop at a match, so of two entries with
    // the same JID the last one is used.
    for (const XMLElementPtr& host : std::as_const(m_streamHosts)) {
        if (!jid.isEmpty() && host->attribute(QStringLiteral("jid")) == jid && jid != ownJID())
            chosen = host;
    }
    if (!chosen) {
        failWithReason(QStringLiteral("Unable to connect to proxy."));
        return;
    }
    connectToProxy(chosen);
}

void XMPPSocksOutgoingFileTransfer::connectToProxy(const XMLElementPtr& host)
{
    // The direct road is over: its connection and listener go first.
    if (m_direct) {
        // The signals are cut before the abort. abort emits disconnected on an open socket, and
        // the handler set in acceptConnection would take that for a failure of the whole transfer.
        m_direct->disconnect();
        m_direct->abort();
        m_direct->deleteLater();
        m_direct = nullptr;
    }
    for (Socks5ServerSession* session : std::as_const(m_pending))
        session->deleteLater();
    m_pending.clear();
    if (m_listener) {
        m_listener->close();
        m_listener->deleteLater();
        m_listener = nullptr;
    }
    // Kept because the activation request is addressed to the proxy by JID, while the socket is
    // opened by host and port.
    m_proxyJID = host->attribute(QStringLiteral("jid"));
    m_state = ConnectingProxy;
    const auto weak = weakAs<XMPPSocksOutgoingFileTransfer>();
    Socks5ClientSession::Callbacks callbacks;
    // The session reports two stages: replied sends the activation request, and ready marks the
    // socket as usable. Writing needs the second stage and the proxy's answer to the request.
    callbacks.replied = [weak] {
        if (const auto self = weak.lock())
            self->sendActivation();
    };
    callbacks.ready = [weak] {
        if (const auto self = weak.lock()) {
            self->m_proxyReady = true;
            self->maybeWriteThroughProxy();
        }
    };
    callbacks.failed = [weak](Socks5ClientSession::Failure kind, const QString& message) {
        if (const auto self = weak.lock())
            self->failWithReason(kind == Socks5ClientSession::Failure::Connect
                                     ? QStringLiteral("Unable to connect to proxy.")
                                     : message);
    };
    m_proxySession =
        new Socks5ClientSession(host->attribute(QStringLiteral("host")),
                                quint16(host->attribute(QStringLiteral("port")).toUInt()), hash(),
                                limits().connectMs, limits().handshakeMs, std::move(callbacks));
    // Started only after m_proxySession is assigned, because maybeWriteThroughProxy does nothing
    // while that pointer is null.
    m_proxySession->start();
}

// Asks the proxy to start relaying, naming the stream by its sid and the recipient in the activate
// element. Until the proxy agrees, file data must not be written, as it would not be passed on.
void XMPPSocksOutgoingFileTransfer::sendActivation()
{
    XMLElementPtr iq = element(QStringLiteral("iq"));
    iq->setAttribute(QStringLiteral("type"), QStringLiteral("set"));
    iq->setAttribute(QStringLiteral("to"), m_proxyJID);
    iq->setAttribute(QStringLiteral("id"), newStreamId());
    XMLElementPtr query = element(QStringLiteral("query"), NS::bytestreams());
    query->setAttribute(QStringLiteral("sid"), sid());
    XMLElementPtr activate = element(QStringLiteral("activate"));
    activate->setStringValue(m_recipient);
    query->addChild(activate);
    iq->addChild(query);
    const auto weak = weakAs<XMPPSocksOutgoingFileTransfer>();
    sendTracked(iq, limits().requestMs, [weak](const XMLElementPtr& answer) {
        const auto self = weak.lock();
        if (!self)
            return;
        if (!answer) {
            self->failWithReason(QStringLiteral("Timeout waiting for sent activate response."));
            return;
        }
        // A proxy that refuses to relay must not be taken for a delivered file.
        if (const XMLElementPtr error = answer->elementForName(QStringLiteral("error"))) {
            self->failWithReason(
                {}, Error(ErrorDomain, error->attribute(QStringLiteral("code")).toLongLong(),
                          QStringLiteral("There was an issue with the proxy activation."),
                          {{QStringLiteral("reason"), XMPPFileNegotiation::errorText(error)}}));
            return;
        }
        self->m_proxyActivated = true;
        self->maybeWriteThroughProxy();
    });
}

// Called both when the activation is accepted and when the session is ready. The first call finds
// one flag still unset and returns; the second goes through, whichever event it came from.
void XMPPSocksOutgoingFileTransfer::maybeWriteThroughProxy()
{
    if (!m_proxyActivated || !m_proxyReady || !m_proxySession || m_writing)
        return;
    // The socket leaves the session before the session is deleted and is used by startWriting from
    // here on. Clearing the pointer makes a further call return at the top.
    QTcpSocket* socket = m_proxySession->takeSocket();
    m_proxySession->deleteLater();
    m_proxySession = nullptr;
    if (!socket) {
        failWithReason(QStringLiteral("Unable to connect to proxy."));
        return;
    }
    startWriting(socket, false);
}

// Common end of both roads. A second call returns at once, so a transfer writes to one socket
// only.
void XMPPSocksOutgoingFileTransfer::startWriting(QTcpSocket* socket, bool direct)
{
    if (m_writing)
        return;
    m_file = new QFile(m_path);
    if (!m_file->open(QIODevice::ReadOnly)) {
        failWithReason(QStringLiteral("Unable to read the file."));
        return;
    }
    m_writing = socket;
    m_writingDirect = direct;
    // The counter is reset and the handlers are connected before the first pump, so that no
    // written bytes go uncounted.
    m_written = 0;
    m_writeUnderWay = true;
    const auto weak = weakAs<XMPPSocksOutgoingFileTransfer>();
    // This signal drives the transfer: it adds up what has left the queue, restarts the inactivity
    // timer, and lets pump refill the space that became free.
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [weak](qint64 bytes) {
        if (const auto self = weak.lock()) {
            self->m_written += bytes;
            if (self->m_inactivity)
                self->m_inactivity->start();
            self->pump();
        }
    });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, [weak] {
        if (const auto self = weak.lock()) {
            if (self->m_state != Idle && self->m_state != Finished)
                self->failWithReason(
                    QStringLiteral("Socket disconnected before transfer completion."));
        }
    });
    // The timer is single-shot and restarted on progress, so the limit applies to one pause
    // between writes and not to the whole transfer. A large file on a slow link does not run into
    // it while bytes keep flowing.
    if (!m_inactivity) {
        m_inactivity = new QTimer;
        m_inactivity->setSingleShot(true);
        QObject::connect(m_inactivity, &QTimer::timeout, m_inactivity, [weak] {
            if (const auto self = weak.lock())
                self->failWithReason(
                    QStringLiteral("Write timeout. %1 bytes written.").arg(self->m_written.load()));
        });
    }
    m_inactivity->setInterval(limits().inactivityMs);
    m_inactivity->start();
    pump();
}

// Fills the queue up to the mark and returns, leaving the rest to the next bytesWritten signal, so
// it never waits for the network. With an empty queue and a 10 MiB file, the first call normally
// queues four chunks and stops at 4 MiB.
void XMPPSocksOutgoingFileTransfer::pump()
{
    if (!m_writing || !m_file)
        return;
    while (m_writing->bytesToWrite() < WriteHighWater && !m_file->atEnd()) {
        const QByteArray chunk = m_file->read(ChunkSize);
        // An empty read is a failure only if the file reports an error; otherwise it just ends
        // this round.
        if (chunk.isEmpty()) {
            if (m_file->error() != QFileDevice::NoError) {
                failWithReason(QStringLiteral("Unable to read the file."));
                return;
            }
            break;
        }
        // The socket must accept the whole chunk. The file position has already moved on, so a
        // part left over would be missing from the stream.
        if (m_writing->write(chunk) != chunk.size()) {
            failWithReason(
                QStringLiteral("Write timeout. %1 bytes written.").arg(m_written.load()));
            return;
        }
    }
    // The file must be read to its end, the queue drained, and the count at least the announced
    // size. An empty file meets this on the first call. If the file shrank after its size was
    // taken, the count may fall short, and the inactivity timer then ends the transfer.
    if (m_file->atEnd() && m_writing->bytesToWrite() == 0 && m_written.load() >= m_fileSize)
        transferSuccess();
}
