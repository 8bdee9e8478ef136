/*
 * Wraps a UDP socket that sends text and passes received text to a handler. The factory binds the
 * socket and connects its read signal, so a client that exists is ready for both directions.
 * Receiving relies on the event loop of the thread that created it.
 */
#include "Base/Tools/Connection/NBUdpClient.h"

#include "Platform/Log.h"

#include <QtCore/QStringDecoder>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QHostInfo>
#include <QtNetwork/QNetworkDatagram>
#include <QtNetwork/QUdpSocket>

QHostAddress NBUdpClient::bindAddressFor(const QHostAddress& target)
{
    if (target.isLoopback())
        return target;
    return QHostAddress(target.protocol() == QAbstractSocket::IPv6Protocol ? QHostAddress::AnyIPv6
                                                                           : QHostAddress::AnyIPv4);
}

std::unique_ptr<NBUdpClient> NBUdpClient::initWithPort(quint16 basePort, const QHostAddress& target)
{
    std::unique_ptr<NBUdpClient> client(new NBUdpClient);
    client->udpSocket = std::make_unique<QUdpSocket>();
    const QHostAddress address = bindAddressFor(target);
    bool bound = false;
    // Stops at the first port that binds: a base of 5411 tries 5412 up to 5417.
    for (int offset = 1; offset <= 6 && !bound; ++offset)
        bound = client->udpSocket->bind(address, quint16(basePort + offset));
    if (!bound) {
        TLOG_ERROR(QStringLiteral("Error bind: %1").arg(client->udpSocket->errorString()));
        return nullptr;
    }
    NBUdpClient* raw = client.get();
    // The raw pointer stays valid because the client owns the socket, and the connection ends with
    // the socket.
    QObject::connect(raw->udpSocket.get(), &QUdpSocket::readyRead, raw->udpSocket.get(),
                     [raw] { raw->readPending(); });
    return client;
}

NBUdpClient::~NBUdpClient() = default;

void NBUdpClient::sendMsg(const QString& text, const QString& host, quint16 port)
{
    QHostAddress address(host);
    if (address.isNull()) {
        // This lookup blocks the calling thread, which a literal address avoids. A name that can't
        // be resolved sends nothing.
        const QList<QHostAddress> found = QHostInfo::fromName(host).addresses();
        if (found.isEmpty())
            return;
        address = found.first();
    }
    udpSocket->writeDatagram(text.toUtf8(), address, port);
}

quint16 NBUdpClient::localPort() const
{
    return udpSocket->localPort();
}

void NBUdpClient::readPending()
{
    // Drains all that is waiting, because readyRead is not repeated for datagrams left unread.
    while (udpSocket && udpSocket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = udpSocket->receiveDatagram();
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString text = decoder(datagram.data());
        // Tested for each datagram, since the handler may be cleared while an earlier one is being
        // processed; the rest are then read and dropped.
        if (decoder.hasError() || !recieveMsgHandle)
            continue;
        recieveMsgHandle(text, datagram.senderAddress(), quint16(datagram.senderPort()));
    }
}
