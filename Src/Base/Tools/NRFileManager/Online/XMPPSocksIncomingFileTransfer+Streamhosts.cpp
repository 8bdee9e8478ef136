/*
 * Receives a file over a SOCKS5 connection to one of the hosts the sender listed. `tryHost()`
 * walks the list, moving on after a failed connect, until a Socks5ClientSession gets through. Its
 * callbacks then report the host used to the sender and pass the socket to `beginReading()`, and
 * `readAvailable()` writes the bytes to the part file until `m_totalSize` is reached. `m_state`,
 * `m_hosts` and `m_listId` carry the attempt from one callback to the next. Everything runs on the
 * transfer queue, and callbacks hold the transfer weakly.
 */
#include "Base/Tools/NRFileManager/Online/XMPPSocksIncomingFileTransfer.h"

#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/XMPPStream.h"
#include "Base/Tools/NRFileManager/NRFileManager.h"
#include "Base/Tools/NRFileManager/Online/Socks5ClientSession.h"
#include "Base/Tools/NRFileManager/Online/XMPPFileNamespaces.h"
#include "Base/Tools/NRFileManager/Online/XMPPFileNegotiation.h"
#include "Platform/DispatchQueue.h"
#include "Platform/Log.h"
#include "Platform/XMLElement.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTimer>
#include <QtNetwork/QTcpSocket>
#include <cmath>
#include <limits>

namespace NS = XMPPFileNamespaces;

namespace {

// Upper bound of one read, so a fast sender can't make a single buffer grow with the file.
constexpr qint64 ReadChunk = 1024 * 1024;

XMLElementPtr element(const QString& name, const QString& xmlns = {})
{
    return XMLElement::create(name, xmlns);
}

} // namespace

// `list` must have a first child element, as any IQ that passed isStreamhostsListIQ() has. An
// ignored list gets no answer from here.
void XMPPSocksIncomingFileTransfer::attemptStreamhostsConnection(const XMLElementPtr& list)
{
    if (!list)
        return;
    perform([this, list] {
        // Hosts count only from the peer whose offer was accepted, once.
        if (!m_accepted || m_state == Connecting || m_state == Connected ||
            list->attribute(QStringLiteral("from")).compare(senderJID(), Qt::CaseInsensitive) !=
                0) {
            TLOG_INFO(QStringLiteral("stream hosts for %1 from %2 ignored")
                          .arg(sid(), list->attribute(QStringLiteral("from"))));
            return;
        }
        const XMLElementPtr query = XMPPFileNegotiation::childAt(list, 0);
        // Kept because the answer, success or refusal, is sent long after this call and must carry
        // the list's id.
        m_listId = list->attribute(QStringLiteral("id"));
        // Set before the first attempt, so a second list arriving meanwhile is ignored.
        m_state = Connecting;
        m_hosts = query->elementsForName(QStringLiteral("streamhost"));
        tryHost(0);
    });
}

// With null it answers the list being worked on, using the sender's JID and the stored id;
// otherwise it answers the list passed in.
void XMPPSocksIncomingFileTransfer::refuseStreamhosts(const XMLElementPtr& list)
{
    XMLElementPtr iq = element(QStringLiteral("iq"));
    iq->setAttribute(QStringLiteral("type"), QStringLiteral("error"));
    iq->setAttribute(QStringLiteral("to"),
                     list ? list->attribute(QStringLiteral("from")) : senderJID());
    iq->setAttribute(QStringLiteral("id"), list ? list->attribute(QStringLiteral("id")) : m_listId);
    XMLElementPtr error = element(QStringLiteral("error"));
    error->setAttribute(QStringLiteral("type"), QStringLiteral("modify"));
    error->addChild(element(QStringLiteral("not-acceptable"), NS::stanzas()));
    iq->addChild(error);
    send(iq);
}

// Starts at `index` and connects to the first usable host from there on. With ports "0", "70000"
// and "1080", a call with 0 skips two entries and tries index 2.
void XMPPSocksIncomingFileTransfer::tryHost(int index)
{
    // Hosts in the sender's order, each with its own connect limit.
    for (; index < m_hosts.size(); ++index) {
        const XMLElementPtr host = m_hosts.at(index);
        bool ok = false;
        // Parsed as 32 bits so that 70000 is seen as too large; cast straight to 16 bits it would
        // become port 4464.
        const quint32 port = host->attribute(QStringLiteral("port")).toUInt(&ok);
        if (host->attribute(QStringLiteral("host")).isEmpty() || !ok || port == 0 || port > 0xFFFF)
            continue;
        break;
    }
    // Reached with an empty list, with no usable host left, or after the last one failed to
    // connect. The sender is told before the transfer fails.
    if (index >= m_hosts.size()) {
        refuseStreamhosts(nullptr);
        failWithReason(QStringLiteral("Unable to connect to any of the provided streamhosts."));
        return;
    }
    const XMLElementPtr host = m_hosts.at(index);
    const auto weak = weakAs<XMPPSocksIncomingFileTransfer>();
    Socks5ClientSession::Callbacks callbacks;
    callbacks.connected = [weak] {
        if (const auto self = weak.lock()) {
            self->m_state = Connected;
            self->startTimer();
        }
    };
    // The JID is copied into the callback, so reporting the host doesn't depend on `m_hosts`
    // staying unchanged.
    callbacks.replied = [weak, jid = host->attribute(QStringLiteral("jid"))] {
        if (const auto self = weak.lock()) {
            self->m_usedHost = jid;
            self->sendStreamhostUsed();
        }
    };
    callbacks.ready = [weak] {
        const auto self = weak.lock();
        // A session that was dropped in the meantime leaves nothing to take over.
        if (!self || !self->m_session)
            return;
        // The socket is taken out before the session is released. deleteLater() is used because
        // the session may still be on the call stack.
        QTcpSocket* socket = self->m_session->takeSocket();
        self->m_session->deleteLater();
        self->m_session = nullptr;
        self->beginReading(socket);
    };
    callbacks.failed = [weak, index](Socks5ClientSession::Failure kind, const QString& message) {
        const auto self = weak.lock();
        if (!self)
            return;
        if (self->m_session) {
            self->m_session->deleteLater();
            self->m_session = nullptr;
        }
        // Only a failed connect leads to the next host. Any other failure, such as one in the
        // SOCKS5 exchange, ends the whole transfer.
        if (kind == Socks5ClientSession::Failure::Connect) {
            // Goes back to the state before `connected`, so the next attempt starts from the same
            // point as the first.
            self->m_state = Connecting;
            self->pauseTimer();
            self->tryHost(index + 1);
        } else {
            self->failWithReason(message);
        }
    };
    // The sender is the initiator and this side the target; swapped, the hash wouldn't match the
    // one the sender computes.
    const QString hash = sha1Hash(sid(), senderJID(), ownJID());
    m_session =
        new Socks5ClientSession(host->attribute(QStringLiteral("host")),
                                quint16(host->attribute(QStringLiteral("port")).toUInt()), hash,
                                limits().connectMs, limits().handshakeMs, std::move(callbacks));
    // Started only after `m_session` is assigned, because `ready` and `failed` look at that
    // member.
    m_session->start();
}

// Answers the sender's list with the host chosen. `m_usedHost` must be set first, as the `replied`
// callback does.
void XMPPSocksIncomingFileTransfer::sendStreamhostUsed()
{
    XMLElementPtr iq = element(QStringLiteral("iq"));
    iq->setAttribute(QStringLiteral("type"), QStringLiteral("result"));
    iq->setAttribute(QStringLiteral("to"), senderJID());
    iq->setAttribute(QStringLiteral("id"), m_listId);
    XMLElementPtr query = element(QStringLiteral("query"), NS::bytestreams());
    query->setAttribute(QStringLiteral("sid"), sid());
    XMLElementPtr used = element(QStringLiteral("streamhost-used"));
    used->setAttribute(QStringLiteral("jid"), m_usedHost);
    query->addChild(used);
    iq->addChild(query);
    send(iq);
}

// Takes over the connected socket. The file is opened before any handler is connected, so no byte
// can arrive without a place to go.
void XMPPSocksIncomingFileTransfer::beginReading(QTcpSocket* socket)
{
    m_socket = socket;
    if (!openPartFile()) {
        failWithReason(QStringLiteral("Unable to write the received file."));
        return;
    }
    m_reading = true;
    const auto weak = weakAs<XMPPSocksIncomingFileTransfer>();
    // The socket is also the context object, so these connections end when it is destroyed.
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [weak] {
        if (const auto self = weak.lock())
            self->readAvailable();
    });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, [weak] {
        if (const auto self = weak.lock()) {
            // The last bytes and the close can arrive together, so the rest is read first. Only a
            // transfer still `Connected` after that counts as broken off.
            self->readAvailable();
            TLOG_INFO(QStringLiteral("online receive %1: connection closed after %2 of %3 bytes")
                          .arg(self->sid(), QString::number(self->m_received.load()),
                               QString::number(self->m_totalSize.load())));
            if (self->m_state == Connected)
                self->failWithReason(
                    QStringLiteral("Socket disconnected before transfer complete."));
        }
    });
    m_inactivity = m_inactivity ? m_inactivity : new QTimer;
    m_inactivity->setSingleShot(true);
    m_inactivity->setInterval(limits().inactivityMs);
    // The timer may be reused from an earlier connection; without this, each reuse would add
    // another timeout handler.
    QObject::disconnect(m_inactivity, nullptr, nullptr, nullptr);
    QObject::connect(m_inactivity, &QTimer::timeout, m_inactivity, [weak] {
        if (const auto self = weak.lock())
            self->failWithReason(
                QStringLiteral("Read timeout. %1 bytes read.").arg(self->m_received.load()));
    });
    m_inactivity->start();
    // Handles bytes that were buffered before readyRead was connected. It also completes an empty
    // file, for which no signal need ever come.
    readAvailable();
}

void XMPPSocksIncomingFileTransfer::readAvailable()
{
    if (!m_socket || !m_reading)
        return;
    // Never reads beyond the announced size. For 2500000 bytes, two full chunks make 2097152 and
    // the third read asks for at most 402848; surplus bytes stay in the socket.
    while (m_received < m_totalSize && m_socket->bytesAvailable() > 0) {
        const QByteArray bytes = m_socket->read(qMin(ReadChunk, m_totalSize - m_received));
        if (bytes.isEmpty())
            break;
        if (!appendToFile(bytes)) {
            failWithReason(QStringLiteral("Unable to write the received file."));
            return;
        }
        m_received += bytes.size();
        // Restarted only after bytes were written, so the limit measures real progress rather than
        // the time since the start.
        if (m_inactivity)
            m_inactivity->start();
    }
    // Checked outside the loop, so a size of zero succeeds without a read. An incomplete file
    // simply waits for the next readyRead.
    if (m_received >= m_totalSize)
        transferSuccess();
}
