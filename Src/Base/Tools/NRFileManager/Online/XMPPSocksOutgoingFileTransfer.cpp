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
constexpr qint64 ChunkSize = 1024 * 1024;

XMLElementPtr element(const QString& name, const QString& xmlns = {})
{
    return XMLElement::create(name, xmlns);
}

} // namespace

const QString XMPPSocksOutgoingFileTransfer::ErrorDomain =
    QStringLiteral("XMPPSocksOutgoingFileTransferErrorDomain");

DispatchQueue& XMPPSocksOutgoingFileTransfer::sendingQueue()
{
    static DispatchQueue* queue = new DispatchQueue(QStringLiteral("com.tessel.socks.outgoing"));
    return *queue;
}

XMPPSocksOutgoingFileTransferPtr XMPPSocksOutgoingFileTransfer::create(DispatchQueue* queue,
                                                                       const QString& sid)
{
    XMPPSocksOutgoingFileTransferPtr transfer(
        new XMPPSocksOutgoingFileTransfer(queue ? queue : &sendingQueue()));
    transfer->setSid(sid);
    return transfer;
}

XMPPSocksOutgoingFileTransfer::XMPPSocksOutgoingFileTransfer(DispatchQueue* queue)
    : XMPPSocksFileTransfer(queue)
{}

XMPPSocksOutgoingFileTransfer::~XMPPSocksOutgoingFileTransfer()
{
    auto release = [this] {
        deactivate();
        dropSockets(false);
        delete m_progressTimer;
        delete m_inactivity;
        clearTracked();
    };
    if (transferQueue().isCurrent())
        release();
    else
        transferQueue().sync(release);
}

XMPPSocksOutgoingFileTransferPtr XMPPSocksOutgoingFileTransfer::self()
{
    return std::static_pointer_cast<XMPPSocksOutgoingFileTransfer>(shared_from_this());
}

void XMPPSocksOutgoingFileTransfer::addDelegate(XMPPSocksOutgoingFileTransferDelegate* delegate,
                                                DispatchQueue* queue)
{
    m_delegates.add(delegate, queue);
}

void XMPPSocksOutgoingFileTransfer::removeDelegate(XMPPSocksOutgoingFileTransferDelegate* delegate)
{
    m_delegates.remove(delegate);
}

Error XMPPSocksOutgoingFileTransfer::localErrorWithMessage(const QString& message, qint64 code)
{
    return Error(ErrorDomain, code, message);
}

bool XMPPSocksOutgoingFileTransfer::sendFile(const QString& path, const QString& name,
                                             const QString& recipient, const QString& description,
                                             Error* error)
{
    auto refuse = [error](const QString& message) {
        if (error)
            *error = localErrorWithMessage(message);
        return false;
    };
    if (m_state != Idle)
        return refuse(QStringLiteral("Transfer already in progress."));
    m_path = path;
    m_name = name.isEmpty() && !path.isEmpty() ? QFileInfo(path).fileName() : name;
    m_recipient = recipient;
    m_description = description;

    XMPPStream* stream = xmppStream();
    if (!stream || !stream->isAuthenticated())
        return refuse(QStringLiteral("You must be connected to send a file"));
    const QFileInfo info(m_path);
    if (m_path.isEmpty() || !info.isFile() || !info.isReadable())
        return refuse(QStringLiteral("You must provide data to be sent."));
    const qsizetype slash = m_recipient.indexOf(QLatin1Char('/'));
    if (slash <= 0 || slash == m_recipient.size() - 1)
        return refuse(QStringLiteral("You must provide a recipient (including a resource)."));
    if (disableSOCKS5() && disableIBB())
        return refuse(QStringLiteral("Both SOCKS5 and IBB transfers are disabled."));
    if (msgId().isEmpty())
        return refuse(QStringLiteral("msgId is nil"));
    if (sid().isEmpty())
        return refuse(QStringLiteral("sid is nil"));
    m_fileSize = info.size();
    m_state = Started;
    perform([this] { start(); });
    return true;
}

void XMPPSocksOutgoingFileTransfer::start()
{
    m_state = Started;
    querySIOffer();
}

QString XMPPSocksOutgoingFileTransfer::hash() const
{
    return sha1Hash(sid(), ownJID(), m_recipient);
}

void XMPPSocksOutgoingFileTransfer::querySIOffer()
{
    m_offeredName = m_name;
    if (m_offeredName.isEmpty())
        m_offeredName = newStreamId();
    if (m_randomName) {
        const qsizetype dot = m_name.lastIndexOf(QLatin1Char('.'));
        m_offeredName =
            QStringLiteral("%1.%2").arg(newStreamId(), dot < 0 ? m_name : m_name.mid(dot + 1));
    }
    XMLElementPtr iq = element(QStringLiteral("iq"));
    iq->setAttribute(QStringLiteral("type"), QStringLiteral("set"));
    iq->setAttribute(QStringLiteral("to"), m_recipient);
    iq->setAttribute(QStringLiteral("id"), msgId());
    iq->setAttribute(QStringLiteral("from"), ownJID());
    XMLElementPtr si = element(QStringLiteral("si"), NS::si());
    si->setAttribute(QStringLiteral("id"), sid());
    si->setAttribute(QStringLiteral("profile"), NS::fileTransfer());
    XMLElementPtr file = element(QStringLiteral("file"), NS::fileTransfer());
    file->setAttribute(QStringLiteral("name"), m_offeredName);
    file->setAttribute(QStringLiteral("size"), QString::number(quint64(m_fileSize)));
    if (!m_description.isEmpty()) {
        XMLElementPtr desc = element(QStringLiteral("desc"));
        desc->setStringValue(m_description);
        file->addChild(desc);
    }
    si->addChild(file);
    XMLElementPtr feature = element(QStringLiteral("feature"), NS::featureNeg());
    XMLElementPtr x = element(QStringLiteral("x"), NS::dataForms());
    x->setAttribute(QStringLiteral("type"), QStringLiteral("form"));
    XMLElementPtr field = element(QStringLiteral("field"));
    field->setAttribute(QStringLiteral("var"), QStringLiteral("stream-method"));
    field->setAttribute(QStringLiteral("type"), QStringLiteral("list-single"));
    auto option = [&field](const QString& method) {
        XMLElementPtr opt = element(QStringLiteral("option"));
        XMLElementPtr value = element(QStringLiteral("value"));
        value->setStringValue(method);
        opt->addChild(value);
        field->addChild(opt);
    };
    if (!disableSOCKS5())
        option(NS::bytestreams());
    if (!disableIBB())
        option(NS::ibb());
    x->addChild(field);
    feature->addChild(x);
    si->addChild(feature);
    iq->addChild(si);
    TLOG_DEBUG(QStringLiteral("[%1][%2] querySIOffer->:%3")
                   .arg(QStringLiteral(__FILE_NAME__))
                   .arg(__LINE__)
                   .arg(iq->compactXMLString()));
    sendTrackedTo(iq, -1, &XMPPSocksOutgoingFileTransfer::handleSIOfferAnswer);
}

void XMPPSocksOutgoingFileTransfer::sendTrackedTo(const XMLElementPtr& iq, int timeoutMs,
                                                  AnswerMember member)
{
    const auto weak = weakAs<XMPPSocksOutgoingFileTransfer>();
    sendTracked(iq, timeoutMs, [weak, member](const XMLElementPtr& answer) {
        if (const auto self = weak.lock())
            (self.get()->*member)(answer);
    });
}

void XMPPSocksOutgoingFileTransfer::handleSIOfferAnswer(const XMLElementPtr& answer)
{
    if (!answer)
        return;
    if (const XMLElementPtr error = answer->elementForName(QStringLiteral("error"))) {
        failWithReason({},
                       Error(ErrorDomain, error->attribute(QStringLiteral("code")).toLongLong(),
                             QStringLiteral("There was an issue with the SI offer."),
                             {{QStringLiteral("reason"), XMPPFileNegotiation::errorText(error)}}));
        return;
    }
    XMLElementPtr node = answer->elementForName(QStringLiteral("si"));
    for (int depth = 0; node && depth < 4; ++depth)
        node = XMPPFileNegotiation::childAt(node, 0);
    const QString method = node ? node->stringValue() : QString();
    if (method == NS::bytestreams()) {
        collectStreamHosts();
    } else if (method == NS::ibb()) {
        beginIBBTransfer();
    }
}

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

quint16 XMPPSocksOutgoingFileTransfer::getRandomPort()
{
    quint32 port = QRandomGenerator::global()->bounded(quint32(0xBFFF));
    if (port < 1024)
        port += 1024;
    return quint16(port);
}

void XMPPSocksOutgoingFileTransfer::collectStreamHosts()
{
    m_localAddress = m_localAddressOverride ? *m_localAddressOverride : getIPAddress(true);
    if (m_localPort == 0)
        m_localPort = getRandomPort();
    m_streamHosts.clear();
    if (!disableDirectTransfers()) {
        XMLElementPtr host = element(QStringLiteral("streamhost"));
        host->setAttribute(QStringLiteral("jid"), ownJID());
        host->setAttribute(QStringLiteral("host"), m_localAddress);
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

void XMPPSocksOutgoingFileTransfer::sendStreamHostsAndWaitForConnection()
{
    // The listener comes first so that the peer never finds the port closed.
    if (!disableDirectTransfers() && !m_listener) {
        m_listener = new QTcpServer;
        QObject::connect(m_listener, &QTcpServer::newConnection, m_listener,
                         [weak = weakAs<XMPPSocksOutgoingFileTransfer>()] {
                             if (const auto self = weak.lock())
                                 self->acceptConnection();
                         });
        // A random port another program holds: another random one, a few times.
        bool listening = m_listener->listen(QHostAddress::Any, m_localPort);
        for (int attempt = 1; !listening && attempt < 20 &&
                              m_listener->serverError() == QAbstractSocket::AddressInUseError;
             ++attempt) {
            m_localPort = getRandomPort();
            listening = m_listener->listen(QHostAddress::Any, m_localPort);
        }
        if (!listening) {
            const QString why = m_listener->errorString();
            failWithReason({}, localErrorWithMessage(
                                   QStringLiteral("Failed to open port %1").arg(m_localPort)));
            TLOG_WARN(QStringLiteral("listen failed: %1").arg(why));
            return;
        }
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

void XMPPSocksOutgoingFileTransfer::acceptConnection()
{
    while (m_listener && m_listener->hasPendingConnections()) {
        QTcpSocket* socket = m_listener->nextPendingConnection();
        socket->setParent(nullptr);
        const auto weak = weakAs<XMPPSocksOutgoingFileTransfer>();
        Socks5ServerSession::Callbacks callbacks;
        callbacks.authenticated = [weak](Socks5ServerSession* session) {
            const auto self = weak.lock();
            if (!self)
                return;
            self->m_pending.removeOne(session);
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
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [weak] {
                if (const auto self = weak.lock()) {
                    if (self->m_state != Idle && self->m_state != Finished && !self->m_writing)
                        self->failWithReason(
                            QStringLiteral("Socket disconnected before transfer completion."));
                }
            });
            if (self->m_directChosen)
                self->startWriting(socket, true);
        };
        callbacks.rejected = [weak](Socks5ServerSession* session, const QString& reason) {
            TLOG_INFO(QStringLiteral("direct connection refused: %1").arg(reason));
            if (const auto self = weak.lock())
                self->m_pending.removeOne(session);
            session->deleteLater();
        };
        m_pending << new Socks5ServerSession(socket, hash(), m_localAddress, limits().handshakeMs,
                                             std::move(callbacks));
    }
}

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
        m_directChosen = true;
        if (m_direct)
            startWriting(m_direct, true);
        return;
    }
    XMLElementPtr chosen;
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
    m_proxyJID = host->attribute(QStringLiteral("jid"));
    m_state = ConnectingProxy;
    const auto weak = weakAs<XMPPSocksOutgoingFileTransfer>();
    Socks5ClientSession::Callbacks callbacks;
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
    m_proxySession->start();
}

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

void XMPPSocksOutgoingFileTransfer::maybeWriteThroughProxy()
{
    if (!m_proxyActivated || !m_proxyReady || !m_proxySession || m_writing)
        return;
    QTcpSocket* socket = m_proxySession->takeSocket();
    m_proxySession->deleteLater();
    m_proxySession = nullptr;
    if (!socket) {
        failWithReason(QStringLiteral("Unable to connect to proxy."));
        return;
    }
    startWriting(socket, false);
}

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
    m_written = 0;
    m_writeUnderWay = true;
    const auto weak = weakAs<XMPPSocksOutgoingFileTransfer>();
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

void XMPPSocksOutgoingFileTransfer::pump()
{
    if (!m_writing || !m_file)
        return;
    while (m_writing->bytesToWrite() < WriteHighWater && !m_file->atEnd()) {
        const QByteArray chunk = m_file->read(ChunkSize);
        if (chunk.isEmpty()) {
            if (m_file->error() != QFileDevice::NoError) {
                failWithReason(QStringLiteral("Unable to read the file."));
                return;
            }
            break;
        }
        if (m_writing->write(chunk) != chunk.size()) {
            failWithReason(
                QStringLiteral("Write timeout. %1 bytes written.").arg(m_written.load()));
            return;
        }
    }
    if (m_file->atEnd() && m_writing->bytesToWrite() == 0 && m_written.load() >= m_fileSize)
        transferSuccess();
}

double XMPPSocksOutgoingFileTransfer::getWriteProgress() const
{
    if (!m_writeUnderWay.load())
        return m_state.load() == DirectReplied ? std::numeric_limits<double>::quiet_NaN() : 0.0;
    if (m_fileSize <= 0)
        return 1.0;
    return double(m_written.load()) / double(m_fileSize);
}

void XMPPSocksOutgoingFileTransfer::startTimer()
{
    if (!m_progressTimer) {
        m_progressTimer = new QTimer;
        m_progressTimer->setInterval(1000);
        QObject::connect(m_progressTimer, &QTimer::timeout, m_progressTimer,
                         [weak = weakAs<XMPPSocksOutgoingFileTransfer>()] {
                             if (const auto self = weak.lock())
                                 self->tick();
                         });
    }
    m_progressTimer->start();
}

void XMPPSocksOutgoingFileTransfer::pauseTimer()
{
    if (m_progressTimer)
        m_progressTimer->stop();
}

void XMPPSocksOutgoingFileTransfer::tick()
{
    double progress = m_writingDirect || !m_writing ? getWriteProgress() : 0.0;
    if (std::isnan(progress))
        progress = 0;
    const double speed = double(m_fileSize) * std::abs(progress - m_lastProgress);
    m_lastProgress = progress;
    const auto me = self();
    m_delegates.invoke([me, progress, speed](XMPPSocksOutgoingFileTransferDelegate* delegate) {
        delegate->xmppSocksOutgoingFileTransferReadProgress(me, progress, speed);
    });
}

void XMPPSocksOutgoingFileTransfer::transferSuccess()
{
    m_state = Finished;
    pauseTimer();
    const auto me = self();
    m_delegates.invoke([me](XMPPSocksOutgoingFileTransferDelegate* delegate) {
        delegate->xmppSocksOutgoingFileTransferDidSucceed(me);
    });
    TLOG_INFO(QStringLiteral("online send %1 done, %2 bytes")
                  .arg(sid(), QString::number(m_written.load())));
    dropSockets(true);
    cleanUp();
}

void XMPPSocksOutgoingFileTransfer::failWithReason(const QString& reason, const Error& error)
{
    Error failure = error;
    if (!failure && !reason.isEmpty())
        failure = localErrorWithMessage(reason);
    TLOG_WARN(QStringLiteral("online send %1 failed: %2").arg(sid(), failure.description));
    cleanUp();
    const auto me = self();
    m_delegates.invoke([me, failure](XMPPSocksOutgoingFileTransferDelegate* delegate) {
        delegate->xmppSocksOutgoingFileTransferDidFail(me, failure);
    });
}

void XMPPSocksOutgoingFileTransfer::dropSockets(bool graceful)
{
    auto drop = [graceful](QTcpSocket*& socket) {
        if (!socket)
            return;
        socket->disconnect();
        if (graceful)
            socket->disconnectFromHost();
        else
            socket->abort();
        socket->deleteLater();
        socket = nullptr;
    };
    if (m_writing == m_direct)
        m_direct = nullptr;
    drop(m_writing);
    drop(m_direct);
    if (m_listener) {
        m_listener->disconnect();
        m_listener->close();
        m_listener->deleteLater();
        m_listener = nullptr;
    }
    for (Socks5ServerSession* session : std::as_const(m_pending))
        session->deleteLater();
    m_pending.clear();
    if (m_proxySession) {
        m_proxySession->deleteLater();
        m_proxySession = nullptr;
    }
    if (m_file) {
        m_file->close();
        delete m_file;
        m_file = nullptr;
    }
}

void XMPPSocksOutgoingFileTransfer::cleanUp()
{
    perform([this] {
        dropSockets(false);
        pauseTimer();
        if (m_inactivity)
            m_inactivity->stop();
        clearTracked();
        m_streamMethods = 0;
        m_state = Idle;
        m_ibbTotal = 0;
        m_ibbSent = 0;
        m_nextSeq = 0;
        m_lastProgress = 0;
        m_written = 0;
        m_writeUnderWay = false;
        m_directChosen = false;
        m_proxyActivated = false;
        m_proxyReady = false;
        m_writingDirect = false;
        m_proxyJID.clear();
    });
}

// In-band bytestreams -------------------------------------------------------------------------

XMLElementPtr XMPPSocksOutgoingFileTransfer::ibbRequest(const QString& name)
{
    XMLElementPtr iq = element(QStringLiteral("iq"));
    iq->setAttribute(QStringLiteral("type"), QStringLiteral("set"));
    iq->setAttribute(QStringLiteral("to"), m_recipient);
    iq->setAttribute(QStringLiteral("id"), newStreamId());
    XMLElementPtr child = element(name, NS::ibb());
    child->setAttribute(QStringLiteral("sid"), sid());
    iq->addChild(child);
    return iq;
}

void XMPPSocksOutgoingFileTransfer::beginIBBTransfer()
{
    XMLElementPtr iq = ibbRequest(QStringLiteral("open"));
    const XMLElementPtr open = iq->children().first();
    open->setAttribute(QStringLiteral("block-size"), QString::number(m_blockSize));
    open->setAttribute(QStringLiteral("stanza"), QStringLiteral("iq"));
    m_ibbTotal = (m_fileSize + 2) / 3 * 4;
    m_ibbSent = 0;
    m_nextSeq = 0;
    sendTrackedTo(iq, limits().requestMs, &XMPPSocksOutgoingFileTransfer::handleIBBOpenAnswer);
}

void XMPPSocksOutgoingFileTransfer::handleIBBOpenAnswer(const XMLElementPtr& answer)
{
    if (!answer) {
        failWithReason(QStringLiteral("Timeout waiting for response to IBB intiation."));
        return;
    }
    if (const XMLElementPtr error = answer->elementForName(QStringLiteral("error"))) {
        const QString type = error->attribute(QStringLiteral("type"));
        const XMLElementPtr first = XMPPFileNegotiation::childAt(error, 0);
        const QString name = first ? first->name() : QString();
        if (type == QLatin1String("cancel")) {
            failWithReason(QStringLiteral("Error initiating IBB: %1").arg(name));
        } else if (type == QLatin1String("modify") &&
                   name == QLatin1String("resource-constraint") && m_blockSize > 1) {
            m_blockSize /= 2;
            beginIBBTransfer();
        }
        return;
    }
    if (answer->children().isEmpty())
        sendIBBData();
}

QString XMPPSocksOutgoingFileTransfer::base64Slice(qint64 offset, qint64 count)
{
    // The Base64 text is made in groups of 4 characters per 3 bytes; only the groups this block
    // touches are read, so the whole text never exists at once.
    if (!m_file) {
        m_file = new QFile(m_path);
        if (!m_file->open(QIODevice::ReadOnly))
            return {};
    }
    const qint64 firstGroup = offset / 4;
    const qint64 lastGroup = (offset + count + 3) / 4;
    if (!m_file->seek(firstGroup * 3))
        return {};
    const QByteArray bytes = m_file->read((lastGroup - firstGroup) * 3);
    const QByteArray text = bytes.toBase64();
    return QString::fromLatin1(text.mid(offset - firstGroup * 4, count));
}

void XMPPSocksOutgoingFileTransfer::sendIBBData()
{
    if (m_ibbSent >= m_ibbTotal) {
        // Every block is acknowledged.
        const auto me = self();
        m_delegates.invoke([me](XMPPSocksOutgoingFileTransferDelegate* delegate) {
            delegate->xmppSocksOutgoingFileTransferDidSucceed(me);
        });
        closeIBB();
        return;
    }
    const qint64 count = qMin<qint64>(m_blockSize, m_ibbTotal - m_ibbSent);
    const QString text = base64Slice(m_ibbSent, count);
    if (text.size() != count) {
        failWithReason(QStringLiteral("Unable to read the file."));
        return;
    }
    XMLElementPtr iq = ibbRequest(QStringLiteral("data"));
    const XMLElementPtr data = iq->children().first();
    data->setAttribute(QStringLiteral("seq"), QString::number(m_nextSeq++));
    data->setStringValue(text);
    sendTrackedTo(iq, limits().requestMs, &XMPPSocksOutgoingFileTransfer::handleIBBDataAnswer);
}

void XMPPSocksOutgoingFileTransfer::handleIBBDataAnswer(const XMLElementPtr& answer)
{
    if (!answer) {
        failWithReason(QStringLiteral("Timeout waiting for response to IBB sent data."));
        return;
    }
    if (const XMLElementPtr error = answer->elementForName(QStringLiteral("error"))) {
        const XMLElementPtr first = XMPPFileNegotiation::childAt(error, 0);
        TLOG_WARN(QStringLiteral("The recipient might be offline, the connection was interrupted, "
                                 "or the transfer was canceled."));
        failWithReason({}, localErrorWithMessage(QStringLiteral("Error transferring with IBB: %1")
                                                     .arg(first ? first->name() : QString())));
        return;
    }
    if (answer->elementForName(QStringLiteral("close"))) {
        const auto me = self();
        if (m_ibbSent >= m_ibbTotal) {
            m_delegates.invoke([me](XMPPSocksOutgoingFileTransferDelegate* delegate) {
                delegate->xmppSocksOutgoingFileTransferDidSucceed(me);
                delegate->xmppSocksOutgoingFileTransferIBBClosed(me);
            });
            XMLElementPtr result = element(QStringLiteral("iq"));
            result->setAttribute(QStringLiteral("type"), QStringLiteral("result"));
            result->setAttribute(QStringLiteral("to"), m_recipient);
            result->setAttribute(QStringLiteral("id"), answer->attribute(QStringLiteral("id")));
            send(result);
            cleanUp();
        } else {
            failWithReason(QStringLiteral("Recipient closed IBB stream."));
            m_delegates.invoke([me](XMPPSocksOutgoingFileTransferDelegate* delegate) {
                delegate->xmppSocksOutgoingFileTransferIBBClosed(me);
            });
        }
        return;
    }
    m_ibbSent = qMin(m_ibbTotal, m_ibbSent + m_blockSize);
    sendIBBData();
}

void XMPPSocksOutgoingFileTransfer::closeIBB()
{
    XMLElementPtr iq = ibbRequest(QStringLiteral("close"));
    const auto weak = weakAs<XMPPSocksOutgoingFileTransfer>();
    sendTracked(iq, limits().requestMs, [weak](const XMLElementPtr& answer) {
        const auto self = weak.lock();
        if (!self)
            return;
        // Success has been reported already; a bad close is logged, not reported a second time.
        if (!answer) {
            TLOG_WARN(QStringLiteral("Timeout waiting for close IBB response."));
        } else if (const XMLElementPtr error = answer->elementForName(QStringLiteral("error"))) {
            TLOG_WARN(QStringLiteral("IBB close refused: %1 (%2)")
                          .arg(XMPPFileNegotiation::errorText(error),
                               error->attribute(QStringLiteral("code"))));
        } else {
            const auto me = self->self();
            self->m_delegates.invoke([me](XMPPSocksOutgoingFileTransferDelegate* delegate) {
                delegate->xmppSocksOutgoingFileTransferIBBClosed(me);
            });
        }
        self->m_state = Finished;
        self->cleanUp();
    });
}

// Discovery ------------------------------------------------------------------------------------

XMLElementPtr XMPPSocksOutgoingFileTransfer::discoRequest(const QString& to, const QString& xmlns)
{
    XMLElementPtr iq = element(QStringLiteral("iq"));
    iq->setAttribute(QStringLiteral("type"), QStringLiteral("get"));
    iq->setAttribute(QStringLiteral("to"), to);
    iq->setAttribute(QStringLiteral("id"), newStreamId());
    iq->addChild(element(QStringLiteral("query"), xmlns));
    return iq;
}

void XMPPSocksOutgoingFileTransfer::failWithErrorElement(const XMLElementPtr& error)
{
    failWithReason({},
                   localErrorWithMessage(XMPPFileNegotiation::errorText(error),
                                         error->attribute(QStringLiteral("code")).toLongLong()));
}

void XMPPSocksOutgoingFileTransfer::queryRecipientDiscoInfo()
{
    perform([this] {
        const auto weak = weakAs<XMPPSocksOutgoingFileTransfer>();
        sendTracked(
            discoRequest(m_recipient, NS::discoInfo()), limits().requestMs,
            [weak](const XMLElementPtr& answer) {
                const auto self = weak.lock();
                if (!self)
                    return;
                if (!answer) {
                    self->failWithReason(
                        QStringLiteral("Timeout waiting for recipient `disco#info` response."));
                    return;
                }
                if (const XMLElementPtr error = answer->elementForName(QStringLiteral("error"))) {
                    self->failWithErrorElement(error);
                    return;
                }
                const XMLElementPtr query =
                    answer->elementForName(QStringLiteral("query"), NS::discoInfo());
                bool si = false;
                bool profile = false;
                for (const XMLElementPtr& feature :
                     query ? query->elementsForName(QStringLiteral("feature"))
                           : QList<XMLElementPtr>()) {
                    const QString var = feature->attribute(QStringLiteral("var"));
                    si = si || var == NS::si();
                    profile = profile || var == NS::fileTransfer();
                }
                if (si && profile) {
                    self->querySIOffer();
                    self->m_streamMethods |= MethodSOCKS5;
                    return;
                }
                // Told directly; the transfer itself stays as it is.
                const auto me = self->self();
                const Error error = localErrorWithMessage(QStringLiteral(
                    "Unable to send SI offer; the recipient doesn't have the required "
                    "features."));
                self->m_delegates.invoke(
                    [me, error](XMPPSocksOutgoingFileTransferDelegate* delegate) {
                        delegate->xmppSocksOutgoingFileTransferDidFail(me, error);
                    });
            });
    });
}

void XMPPSocksOutgoingFileTransfer::sendProxyDiscovery(const QString& jid, const QString& xmlns,
                                                       const QString& timeoutText,
                                                       const QString& errorText,
                                                       ProxyDiscoveryStep next)
{
    const auto weak = weakAs<XMPPSocksOutgoingFileTransfer>();
    sendTracked(
        discoRequest(jid, xmlns), limits().requestMs,
        [weak, xmlns, timeoutText, errorText, next = std::move(next)](const XMLElementPtr& answer) {
            const auto self = weak.lock();
            if (!self)
                return;
            if (!answer) {
                self->failWithReason(timeoutText);
                return;
            }
            if (answer->elementForName(QStringLiteral("error"))) {
                self->failWithReason(errorText);
                return;
            }
            next(*self, answer, answer->elementForName(QStringLiteral("query"), xmlns));
        });
}

void XMPPSocksOutgoingFileTransfer::queryProxyDiscoItems()
{
    perform([this] {
        QString domain = ownJID();
        domain = domain.mid(domain.indexOf(QLatin1Char('@')) + 1);
        domain =
            domain.left(domain.indexOf(QLatin1Char('/')) < 0 ? domain.size()
                                                             : domain.indexOf(QLatin1Char('/')));
        sendProxyDiscovery(domain, NS::discoItems(),
                           QStringLiteral("Timeout waiting for proxy `disco#items` response."),
                           QStringLiteral("There was an error with the disco#items request."),
                           [](XMPPSocksOutgoingFileTransfer& self, const XMLElementPtr&,
                              const XMLElementPtr& query) {
                               if (!query)
                                   return;
                               for (const XMLElementPtr& item :
                                    query->elementsForName(QStringLiteral("item"))) {
                                   const QString jid = item->attribute(QStringLiteral("jid"));
                                   if (!jid.isEmpty() && !jid.startsWith(QLatin1String("null")))
                                       self.queryProxyDiscoInfoWithJID(jid);
                               }
                           });
    });
}

void XMPPSocksOutgoingFileTransfer::queryProxyDiscoInfoWithJID(const QString& jid)
{
    perform([this, jid] {
        sendProxyDiscovery(
            jid, NS::discoInfo(),
            QStringLiteral("Timeout waiting for proxy `disco#info` response."),
            QStringLiteral("There was an error with the disco#info request."),
            [](XMPPSocksOutgoingFileTransfer& self, const XMLElementPtr& answer,
               const XMLElementPtr& query) {
                if (!query)
                    return;
                for (const XMLElementPtr& identity :
                     query->elementsForName(QStringLiteral("identity"))) {
                    if (identity->attribute(QStringLiteral("category")) == QLatin1String("proxy") &&
                        identity->attribute(QStringLiteral("type")) == QLatin1String("bytestreams"))
                        self.queryProxyAddressWithJID(answer->attribute(QStringLiteral("from")));
                }
            });
    });
}

void XMPPSocksOutgoingFileTransfer::queryProxyAddressWithJID(const QString& jid)
{
    perform([this, jid] {
        sendProxyDiscovery(
            jid, NS::proxyList(),
            QStringLiteral("Timeout waiting for proxy address discovery response."),
            QStringLiteral("There was an issue with the proxy address query."),
            [](XMPPSocksOutgoingFileTransfer& self, const XMLElementPtr&,
               const XMLElementPtr& query) {
                const XMLElementPtr host =
                    query ? query->elementForName(QStringLiteral("streamhost")) : nullptr;
                if (!host) {
                    self.failWithReason(QStringLiteral("There must be at least one streamhost."));
                    return;
                }
                XMLElementPtr copy = element(QStringLiteral("streamhost"));
                for (const QString& name :
                     {QStringLiteral("jid"), QStringLiteral("host"), QStringLiteral("port")})
                    copy->setAttribute(name, host->attribute(name));
                self.m_streamHosts << copy;
                self.sendStreamHostsAndWaitForConnection();
            });
    });
}
