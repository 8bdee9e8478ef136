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

    // The session id of a request written exactly in the client's form: the JSON text with its
    // keys in order, no blanks and the id bare, then its MD5 in lower-case hex and one line feed.
    // Anything else gives nothing and the reason in `refusal`.
    static std::optional<QString> sessionIdOfRequest(const QByteArray& datagram, QString* refusal);

private:
    void readDatagrams();
    QByteArray answer(const QString& sessionId) const;

    PlatformServer& m_server;
    QUdpSocket* m_socket;
};
