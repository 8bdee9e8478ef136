#pragma once

#include "Platform/XMLElement.h"

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <map>
#include <memory>
#include <optional>

class PlatformServer;
class QTcpServer;
class QTcpSocket;
class SplicedRelay;
class StreamConnection;

// Online file transfer on the server side: IQs between signed-in clients go to the full JID
// they name, stamped with the sender's own JID; a XEP-0065 bytestream proxy on a port of its
// own pairs the target and initiator by hash and relays once the initiator activates.
class TransferRelay : public QObject
{
    Q_OBJECT

public:
    enum class ProxyMode { Relay, RefuseActivation, SilentActivation, RefuseConnect };

    static TransferRelay& of(PlatformServer& server);
    ~TransferRelay() override;

    // True when the IQ was for another client or for the proxy.
    bool handleIq(StreamConnection& origin, const XMLElementPtr& iq);
    std::optional<QStringList> execute(const QString& verb, const QString& rest);

private:
    struct Pending
    {
        QTcpSocket* socket = nullptr;
        int step = 0; // 0 greeting, 1 methods, 2 request, 3 waiting for the pair
        int methods = 0;
        QByteArray hash;
    };
    struct Pair
    {
        QTcpSocket* target = nullptr;
        QTcpSocket* initiator = nullptr;
    };

    explicit TransferRelay(PlatformServer& server);
    bool startProxy(QString* error);
    void acceptProxyConnection();
    void readProxyConnection(QTcpSocket* socket);
    void dropConnection(QTcpSocket* socket);
    bool activate(StreamConnection& origin, const XMLElementPtr& iq);
    void startRelay(QTcpSocket* initiator, QTcpSocket* target);
    void finishRelay(quint64 id, qint64 bytes);
    StreamConnection* streamForJid(const QString& jid) const;

    PlatformServer& m_server;
    QTcpServer* m_proxy = nullptr;
    QString m_proxyJid = QStringLiteral("proxy.q");
    ProxyMode m_mode = ProxyMode::Relay;
    QHash<QTcpSocket*, Pending> m_pending;
    QHash<QByteArray, Pair> m_pairs;
    std::map<quint64, std::unique_ptr<SplicedRelay>> m_relays;
    quint64 m_lastRelay = 0;
    qint64 m_relayed = 0;
};
