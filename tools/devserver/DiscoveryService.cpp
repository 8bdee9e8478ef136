#include "DiscoveryService.h"

#include "ListenFailure.h"
#include "PlatformServer.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QRegularExpression>
#include <QtNetwork/QNetworkDatagram>
#include <QtNetwork/QUdpSocket>

namespace {

constexpr qsizetype kDigestLength = 32;

QJsonObject serverItem(const QString& ip, quint16 port)
{
    return QJsonObject{{QStringLiteral("ip"), ip}, {QStringLiteral("port"), int(port)}};
}

} // namespace

DiscoveryService::DiscoveryService(PlatformServer& server, QObject* parent)
    : QObject(parent), m_server(server), m_socket(new QUdpSocket(this))
{
    connect(m_socket, &QUdpSocket::readyRead, this, &DiscoveryService::readDatagrams);
}

bool DiscoveryService::bind(const QHostAddress& address, quint16 port, QString* error,
                            bool* portTaken)
{
    if (m_socket->bind(address, port))
        return true;
    describeListenFailure(QStringLiteral("udp"), address, port, m_socket->error(),
                          m_socket->errorString(), error, portTaken);
    return false;
}

quint16 DiscoveryService::port() const
{
    return m_socket->localPort();
}

std::optional<QString> DiscoveryService::sessionIdOfRequest(const QByteArray& datagram)
{
    const qsizetype end = datagram.lastIndexOf('}');
    if (end < 0)
        return std::nullopt;
    const QByteArray json = datagram.left(end + 1);
    QByteArray digest = datagram.mid(end + 1);
    if (digest.endsWith('\n'))
        digest.chop(1);
    if (digest.size() != kDigestLength ||
        digest != QCryptographicHash::hash(json, QCryptographicHash::Md5).toHex())
        return std::nullopt;

    // The id is written bare, so the request is not valid JSON: cut it out with a pattern.
    static const QRegularExpression pattern(QStringLiteral("\"sessionid\":\"?([^,\"}]*)"));
    const QRegularExpressionMatch match = pattern.match(QString::fromUtf8(json));
    if (!match.hasMatch() || match.captured(1).trimmed().isEmpty())
        return std::nullopt;
    return match.captured(1).trimmed();
}

void DiscoveryService::readDatagrams()
{
    while (m_socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket->receiveDatagram();
        QString text = QString::fromUtf8(datagram.data());
        m_server.record(QStringLiteral("udp ") +
                        text.replace(QLatin1Char('\n'), QLatin1String("\\n")));
        if (!m_server.udpEnabled())
            continue;
        const std::optional<QString> sessionId = sessionIdOfRequest(datagram.data());
        if (!sessionId)
            continue;
        const QByteArray reply = m_server.takeUdpRawAnswer().value_or(answer(*sessionId));
        m_socket->writeDatagram(reply, datagram.senderAddress(), quint16(datagram.senderPort()));
    }
}

QByteArray DiscoveryService::answer(const QString& sessionId) const
{
    const QString ip = m_server.options().address.toString();
    QJsonArray login;
    for (quint16 port : m_server.tcpPorts())
        login.append(serverItem(ip, port));
    const QJsonObject object{
        {QStringLiteral("loginserver"), login},
        {QStringLiteral("fileserver"), serverItem(ip, m_server.options().filePort)},
        {QStringLiteral("sessionid"), sessionId}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}
