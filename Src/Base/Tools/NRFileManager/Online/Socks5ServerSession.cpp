/*
 * Answers one accepted connection as a two-step SOCKS5 server, greeting first and CONNECT second,
 * driven by the socket's readyRead signal and a timer per step. Blocks are peeked and parsed by
 * the Socks5Packets readers, and bytes leave the socket only when a block is complete. The session
 * ends once, in `Done`, through either the `authenticated` or the `rejected` callback. It owns the
 * socket until `takeSocket()` is called, which the owner does after `authenticated` to go on with
 * the data phase.
 */
#include "Base/Tools/NRFileManager/Online/Socks5ServerSession.h"

#include "Base/Tools/NRFileManager/Online/Socks5Packets.h"

#include <QtCore/QTimer>
#include <QtNetwork/QTcpSocket>

Socks5ServerSession::Socks5ServerSession(QTcpSocket* socket, QString hash, QString localAddress,
                                         int stepMs, Callbacks callbacks, QObject* parent)
    : QObject(parent), m_socket(socket), m_hash(std::move(hash)),
      m_localAddress(std::move(localAddress)), m_callbacks(std::move(callbacks)),
      m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    m_timer->setInterval(stepMs);
    connect(m_timer, &QTimer::timeout, this, [this] {
        reject(QStringLiteral("Read timeout. %1 bytes read.").arg(m_socket->bytesAvailable()));
    });
    connect(m_socket, &QTcpSocket::readyRead, this, &Socks5ServerSession::onReadable);
    connect(m_socket, &QTcpSocket::disconnected, this,
            [this] { reject(QStringLiteral("Socket disconnected before transfer completion.")); });
    m_timer->start();
    // Bytes may have arrived before readyRead was connected, and no new signal would announce
    // them. A callback can therefore run before the constructor returns.
    onReadable();
}

Socks5ServerSession::~Socks5ServerSession()
{
    if (m_socket) {
        // Disconnected first, so that the `disconnected` signal from abort() can't call reject()
        // on an object being destroyed.
        m_socket->disconnect(this);
        m_socket->abort();
        delete m_socket;
    }
}

void Socks5ServerSession::onReadable()
{
    // Loops because greeting and request may arrive together, in which case no second readyRead
    // would come for the request.
    while (m_socket && m_step != Step::Done) {
        if (m_step == Step::Greeting) {
            bool noAuth = false;
            // 2 + 255 is the longest possible greeting. A partial one stays in the socket and is
            // peeked again from its start.
            const Socks5Packets::Read greeting =
                Socks5Packets::readGreeting(m_socket->peek(2 + 255), &noAuth);
            if (greeting.status == Socks5Packets::Read::NeedMore)
                return;
            if (greeting.status == Socks5Packets::Read::Bad) {
                reject(greeting.reason);
                return;
            }
            m_socket->skip(greeting.consumed);
            // Any number of offered methods; "no authentication" must be among them.
            if (!noAuth) {
                m_socket->write("\x05\xFF", 2);
                reject(QStringLiteral("No acceptable authentication method."));
                return;
            }
            m_socket->write("\x05\x00", 2);
            m_step = Step::Request;
            // The request gets a full `stepMs` of its own; a partial block doesn't restart the
            // timer.
            m_timer->start();
        } else if (m_step == Step::Request) {
            const Socks5Packets::Read request =
                Socks5Packets::readConnectRequest(m_socket->peek(5 + 255 + 2), m_hash.toLatin1());
            if (request.status == Socks5Packets::Read::NeedMore)
                return;
            if (request.status == Socks5Packets::Read::Bad) {
                reject(request.reason);
                return;
            }
            m_socket->skip(request.consumed);
            // The reply's length field is a single byte, so the address is cut to 255 bytes.
            const QByteArray local = m_localAddress.toUtf8().left(255);
            QByteArray reply("\x05\x00\x00\x03", 4);
            reply.append(char(local.size()));
            reply.append(local);
            reply.append("\x00\x00", 2);
            m_socket->write(reply);
            // Set before the callback, so a later disconnect or timeout makes reject() return at
            // once.
            m_step = Step::Done;
            m_timer->stop();
            if (m_callbacks.authenticated)
                m_callbacks.authenticated(this);
            return;
        }
    }
}

void Socks5ServerSession::reject(const QString& reason)
{
    if (m_step == Step::Done)
        return;
    m_step = Step::Done;
    m_timer->stop();
    if (m_socket) {
        m_socket->disconnect(this);
        // Closes only after pending writes are sent, so the 05 FF refusal still goes out. The
        // socket stays owned here until the destructor.
        m_socket->disconnectFromHost();
    }
    if (m_callbacks.rejected)
        m_callbacks.rejected(this, reason);
}

// Passes ownership to the caller; the destructor then finds null and leaves the socket alone.
// Bytes after the request are still unread in it.
QTcpSocket* Socks5ServerSession::takeSocket()
{
    QTcpSocket* socket = m_socket;
    if (socket)
        socket->disconnect(this);
    m_socket = nullptr;
    return socket;
}
