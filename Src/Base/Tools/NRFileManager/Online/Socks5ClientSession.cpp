/*
 * Runs the SOCKS5 handshake as a state machine driven by socket signals: connect, method choice,
 * reply head, bound address, ready. Each step arms the timer afresh, and onReadable() moves on
 * only when a step's answer is complete. A session ends either in Ready, after which takeSocket()
 * hands over the connection, or in Failed, which aborts it.
 */
#include "Base/Tools/NRFileManager/Online/Socks5ClientSession.h"

#include "Base/Tools/NRFileManager/Online/Socks5Packets.h"

#include <QtCore/QTimer>
#include <QtNetwork/QTcpSocket>

Socks5ClientSession::Socks5ClientSession(QString host, quint16 port, QString hash, int connectMs,
                                         int stepMs, Callbacks callbacks, QObject* parent)
    : QObject(parent), m_host(std::move(host)), m_port(port), m_hash(std::move(hash)),
      m_connectMs(connectMs), m_stepMs(stepMs), m_callbacks(std::move(callbacks))
{}

Socks5ClientSession::~Socks5ClientSession()
{
    // The socket has no parent, so it is deleted here unless takeSocket() gave it away.
    // Disconnecting first keeps signals raised by abort() from reaching a half-destroyed session.
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        delete m_socket;
    }
}

void Socks5ClientSession::armStep(int ms)
{
    if (!m_timer) {
        m_timer = new QTimer(this);
        m_timer->setSingleShot(true);
        connect(m_timer, &QTimer::timeout, this, [this] {
            if (m_step == Step::Connecting)
                fail(Failure::Connect, QStringLiteral("Unable to connect to the streamhost."));
            else
                fail(Failure::Protocol, QStringLiteral("Read timeout. %1 bytes read.")
                                            .arg(m_socket ? m_socket->bytesAvailable() : 0));
        });
    }
    // Restarts a running timer, so a new step gets its full limit. Bytes that arrive without
    // completing the step do not extend it.
    m_timer->start(ms);
}

void Socks5ClientSession::start()
{
    m_socket = new QTcpSocket;
    m_step = Step::Connecting;
    connect(m_socket, &QTcpSocket::connected, this, [this] {
        m_step = Step::Method;
        armStep(m_stepMs);
        if (m_callbacks.connected)
            m_callbacks.connected();
        if (m_step != Step::Method)
            return;
        // SOCKS version 5, one method offered, and that method is 0: no authentication.
        static const char greeting[] = {0x05, 0x01, 0x00};
        m_socket->write(greeting, 3);
    });
    connect(m_socket, &QTcpSocket::readyRead, this, &Socks5ClientSession::onReadable);
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        if (m_step == Step::Connecting)
            fail(Failure::Connect, QStringLiteral("Unable to connect to the streamhost."));
        else if (m_step != Step::Ready && m_step != Step::Failed)
            fail(Failure::Protocol,
                 QStringLiteral("Socket disconnected before transfer complete."));
    });
    armStep(m_connectMs);
    m_socket->connectToHost(m_host, m_port);
}

void Socks5ClientSession::onReadable()
{
    // Loops because one readyRead may deliver the answers to several steps, and no further signal
    // need follow for bytes already buffered.
    while (m_step != Step::Ready && m_step != Step::Failed) {
        if (m_step == Step::Method) {
            // Peeking leaves an incomplete answer in the socket, to be read again whole on the
            // next readyRead.
            const Socks5Packets::Read choice = Socks5Packets::readMethodChoice(m_socket->peek(2));
            if (choice.status == Socks5Packets::Read::NeedMore)
                return;
            if (choice.status == Socks5Packets::Read::Bad) {
                fail(Failure::Protocol, choice.reason);
                return;
            }
            m_socket->skip(choice.consumed);
            // Version 5, CONNECT, reserved 0, address type 3 (domain name); the explicit length
            // keeps the embedded zero byte. A length byte, the hash and a two-byte port follow, so
            // a 40-character hash makes 47 bytes. The single length byte limits the hash to 255
            // characters.
            QByteArray request("\x05\x01\x00\x03", 4);
            const QByteArray hash = m_hash.toLatin1();
            request.append(char(hash.size()));
            request.append(hash);
            request.append("\x00\x00", 2);
            m_step = Step::Reply;
            armStep(m_stepMs);
            m_socket->write(request);
        } else if (m_step == Step::Reply) {
            int addressLength = 0;
            const Socks5Packets::Read reply =
                Socks5Packets::readReplyHead(m_socket->peek(5), &addressLength);
            if (reply.status == Socks5Packets::Read::NeedMore)
                return;
            if (reply.status == Socks5Packets::Read::Bad) {
                fail(Failure::Protocol, reply.reason);
                return;
            }
            m_socket->skip(reply.consumed);
            m_addressLength = addressLength;
            m_step = Step::Address;
            armStep(m_stepMs);
            if (m_callbacks.replied)
                m_callbacks.replied();
        } else if (m_step == Step::Address) {
            if (m_socket->bytesAvailable() < m_addressLength)
                return;
            // Skips exactly the address, so data that came right behind it stays in the socket for
            // its next owner.
            m_socket->skip(m_addressLength);
            // Set before the callback, which may take the socket; from here on fail() does
            // nothing, and the loop must not touch the socket again.
            m_step = Step::Ready;
            m_timer->stop();
            if (m_callbacks.ready)
                m_callbacks.ready();
            return;
        } else {
            return;
        }
    }
}

void Socks5ClientSession::fail(Failure kind, const QString& message)
{
    // The first failure wins: `failed` runs at most once, and not after Ready.
    if (m_step == Step::Failed || m_step == Step::Ready)
        return;
    m_step = Step::Failed;
    if (m_timer)
        m_timer->stop();
    if (m_socket) {
        // Disconnected before the abort so that its signals do not come back here. The object
        // itself stays until the destructor, because this may be running inside one of the
        // socket's own signals.
        m_socket->disconnect(this);
        m_socket->abort();
    }
    if (m_callbacks.failed)
        m_callbacks.failed(kind, message);
}

// The caller becomes the owner and must delete the socket. Returns null before start() and on a
// second call.
QTcpSocket* Socks5ClientSession::takeSocket()
{
    QTcpSocket* socket = m_socket;
    if (socket)
        socket->disconnect(this);
    m_socket = nullptr;
    return socket;
}
