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

std::optional<QString> DiscoveryService::sessionIdOfRequest(const QByteArray& datagram,
                                                            QString* refusal)
{
    if (!datagram.endsWith('\n')) {
        *refusal = QStringLiteral("no-line-feed");
        return std::nullopt;
    }
    const qsizetype jsonLength = datagram.size() - 1 - kDigestLength;
    const QByteArray json = datagram.left(qMax<qsizetype>(jsonLength, 0));
    const QByteArray digest = datagram.mid(json.size(), kDigestLength);
    if (jsonLength <= 0 ||
        digest != QCryptographicHash::hash(json, QCryptographicHash::Md5).toHex()) {
        *refusal = QStringLiteral("bad-digest");
        return std::nullopt;
    }

    // The id is written bare, so the request is not valid JSON: the whole text is matched instead.
    // "areanum" is never 0: the client sends 1 for a user without an area.
    static const QRegularExpression form(QRegularExpression::anchoredPattern(QStringLiteral(
        "\\{\"sessionid\":([^\",{}\\s]+),\"action\":\"cgetServer\",\"areanum\":[1-9][0-9]{0,19},"
        "\"version\":\"1\\.0\",\"app\":\"ios\"\\}")));
    const QString text = QString::fromUtf8(json);
    const QRegularExpressionMatch match = form.match(text);
    if (text.toUtf8() != json || !match.hasMatch()) {
        *refusal = QStringLiteral("bad-form");
        return std::nullopt;
    }
    return match.captured(1);
}

void DiscoveryService::readDatagrams()
{
    while (m_socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket->receiveDatagram();
        const QString from = QStringLiteral("port=%1 ").arg(datagram.senderPort());
        QString text = QString::fromUtf8(datagram.data());
        m_server.record(QStringLiteral("udp ") + from +
                        text.replace(QLatin1Char('\n'), QLatin1String("\\n")));
        if (!m_server.udpEnabled())
            continue;
        QString refusal;
        const std::optional<QString> sessionId = sessionIdOfRequest(datagram.data(), &refusal);
        if (!sessionId) {
            m_server.record(QStringLiteral("udp-ignored ") + from + refusal);
            continue;
        }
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
