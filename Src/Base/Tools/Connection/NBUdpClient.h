#pragma once

#include <QtCore/QString>
#include <functional>
#include <memory>

class QUdpSocket;
class QHostAddress;

// One bound UDP socket for one discovery server's turn. Lives on the thread that made it.
class NBUdpClient
{
public:
    // Binds the first free port of base+1 … base+6 on the address that reaches `target`; null
    // when none binds.
    static std::unique_ptr<NBUdpClient> initWithPort(quint16 basePort, const QHostAddress& target);
    // A loopback target's own address, so that servers on other loopback addresses never
    // compete; otherwise any address of the target's family.
    static QHostAddress bindAddressFor(const QHostAddress& target);
    ~NBUdpClient();

    void sendMsg(const QString& text, const QString& host, quint16 port);
    quint16 localPort() const;

    // Each datagram decoded as UTF-8, with its sender.
    std::function<void(const QString& text, const QHostAddress& from, quint16 fromPort)>
        recieveMsgHandle;

private:
    NBUdpClient() = default;
    void readPending();
    std::unique_ptr<QUdpSocket> udpSocket;
};
