#include "Base/Tools/NRFileManager/Online/Socks5ServerSession.h"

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
    onReadable();
}

Socks5ServerSession::~Socks5ServerSession()
{
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        delete m_socket;
    }
}

void Socks5ServerSession::onReadable()
{
    while (m_socket && m_step != Step::Done) {
        if (m_step == Step::Greeting) {
            if (m_socket->bytesAvailable() < 2)
                return;
            const QByteArray head = m_socket->read(2);
            if (head.at(0) != 0x05) {
                reject(QStringLiteral("Incorrect SOCKS version."));
                return;
            }
            m_methods = quint8(head.at(1));
            m_step = Step::Methods;
        } else if (m_step == Step::Methods) {
            if (m_socket->bytesAvailable() < m_methods)
                return;
            // Any number of offered methods; "no authentication" must be among them.
            if (!m_socket->read(m_methods).contains('\0')) {
                m_socket->write("\x05\xFF", 2);
                reject(QStringLiteral("No acceptable authentication method."));
                return;
            }
            m_socket->write("\x05\x00", 2);
            m_step = Step::Request;
            m_timer->start();
        } else if (m_step == Step::Request) {
            if (m_socket->bytesAvailable() < 5)
                return;
            const QByteArray request = m_socket->read(5);
            if (request.at(0) != 0x05 || request.at(1) != 0x01) {
                reject(QStringLiteral("Incorrect SOCKS version or command is not 'CONNECT'."));
                return;
            }
            if (request.at(3) != 0x03) {
                reject(QStringLiteral("ATYP value is invalid."));
                return;
            }
            m_addressLength = quint8(request.at(4));
            m_step = Step::Address;
        } else if (m_step == Step::Address) {
            if (m_socket->bytesAvailable() < m_addressLength + 2)
                return;
            const QByteArray address = m_socket->read(m_addressLength);
            const QByteArray port = m_socket->read(2);
            if (address != m_hash.toLatin1()) {
                reject(QStringLiteral("Addresses don't match."));
                return;
            }
            if (port.at(0) != 0 || port.at(1) != 0) {
                reject(QStringLiteral("Port isn't 0x00."));
                return;
            }
            const QByteArray local = m_localAddress.toUtf8().left(255);
            QByteArray reply("\x05\x00\x00\x03", 4);
            reply.append(char(local.size()));
            reply.append(local);
            reply.append("\x00\x00", 2);
            m_socket->write(reply);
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
        m_socket->disconnectFromHost();
    }
    if (m_callbacks.rejected)
        m_callbacks.rejected(this, reason);
}

QTcpSocket* Socks5ServerSession::takeSocket()
{
    QTcpSocket* socket = m_socket;
    if (socket)
        socket->disconnect(this);
    m_socket = nullptr;
    return socket;
}
