#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <functional>

class QTcpSocket;
class QTimer;

// The client side of a XEP-0065 SOCKS5 connect: no authentication, CONNECT to the hash as domain
// name with port 0. Lives on the transfer queue's thread; every step has a time limit.
class Socks5ClientSession : public QObject
{
    Q_OBJECT

public:
    enum class Failure { Connect, Protocol };

    struct Callbacks
    {
        std::function<void()> connected;
        // The reply arrived (its bound address is still being read).
        std::function<void()> replied;
        // The bound address has been read: the connection carries data from here on.
        std::function<void()> ready;
        std::function<void(Failure kind, const QString& message)> failed;
    };

    Socks5ClientSession(QString host, quint16 port, QString hash, int connectMs, int stepMs,
                        Callbacks callbacks, QObject* parent = nullptr);
    ~Socks5ClientSession() override;

    void start();
    // Hands the connected socket over after `ready`; the session no longer touches it.
    QTcpSocket* takeSocket();

private:
    enum class Step { Idle, Connecting, Method, Reply, Address, Ready, Failed };
    void onReadable();
    void fail(Failure kind, const QString& message);
    void armStep(int ms);

    QString m_host;
    quint16 m_port;
    QString m_hash;
    int m_connectMs;
    int m_stepMs;
    Callbacks m_callbacks;
    QTcpSocket* m_socket = nullptr;
    QTimer* m_timer = nullptr;
    Step m_step = Step::Idle;
    int m_addressLength = 0;
};
