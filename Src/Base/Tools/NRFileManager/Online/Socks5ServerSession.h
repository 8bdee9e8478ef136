#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <functional>

class QTcpSocket;
class QTimer;

// The sender's side of a direct XEP-0065 connection: one accepted socket, answered as a SOCKS5
// server that only takes CONNECT to the transfer's hash. The socket is handed over only once its
// request carried that hash; anything else just closes this connection.
class Socks5ServerSession : public QObject
{
    Q_OBJECT

public:
    struct Callbacks
    {
        std::function<void(Socks5ServerSession*)> authenticated;
        std::function<void(Socks5ServerSession*, const QString& reason)> rejected;
    };

    Socks5ServerSession(QTcpSocket* socket, QString hash, QString localAddress, int stepMs,
                        Callbacks callbacks, QObject* parent = nullptr);
    ~Socks5ServerSession() override;

    QTcpSocket* takeSocket();

private:
    enum class Step { Greeting, Request, Done };
    void onReadable();
    void reject(const QString& reason);

    QTcpSocket* m_socket;
    QString m_hash;
    QString m_localAddress;
    Callbacks m_callbacks;
    QTimer* m_timer;
    Step m_step = Step::Greeting;
};
