#pragma once

#include <QtCore/QObject>
#include <QtNetwork/QHostAddress>

class PlatformServer;
class QUdpSocket;

// Answers server-list datagrams with the server's own login ports and file server.
class DiscoveryService : public QObject
{
    Q_OBJECT

public:
    DiscoveryService(PlatformServer& server, QObject* parent);

    bool bind(const QHostAddress& address, quint16 port, QString* error, bool* portTaken);
    quint16 port() const;

    // The session id of a well-formed request (JSON text, its MD5 in lower-case hex, a line
    // feed); nothing when the digest is missing or wrong.
    static std::optional<QString> sessionIdOfRequest(const QByteArray& datagram);

private:
    void readDatagrams();
    QByteArray answer(const QString& sessionId) const;

    PlatformServer& m_server;
    QUdpSocket* m_socket;
};
