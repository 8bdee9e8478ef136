#pragma once

#include "Platform/Error.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <functional>
#include <memory>

class DispatchQueue;
class NBServerInfo;

// Asks the discovery servers for a server list over UDP, one server's turn after another.
// Every step runs on the queue given at creation.
class NBSRVLoadBalancing
{
public:
    using Handle = std::function<void(std::shared_ptr<NBServerInfo> info, const Error& error)>;

    static const QString ErrorDomain; // "NBLOGIN"
    enum { NoServerAnswered = 2, AlreadyRunning = 3 };

    explicit NBSRVLoadBalancing(DispatchQueue* queue = nullptr);
    ~NBSRVLoadBalancing();
    NBSRVLoadBalancing(const NBSRVLoadBalancing&) = delete;
    NBSRVLoadBalancing& operator=(const NBSRVLoadBalancing&) = delete;

    void getConnectIPWithHandle(Handle handle);
    void getConnectIPNoFailedWithHandle(Handle handle);
    void stopAndClear();

    // Read from the settings "DiscoveryServers" and "DiscoveryPorts" unless set here.
    QStringList serverIPs() const;
    void setServerIPs(const QStringList& ips);
    QList<quint16> serverPorts() const;
    void setServerPorts(const QList<quint16>& ports);
    bool Bgeting() const;
    QString nowSessionId() const;

    // 2 s between datagrams and before the second endless pass; each later pass that follows one
    // without an answer waits twice as long, up to a minute. Tests shorten it.
    void setTickIntervalMsForTesting(int ms);
    // The area number of the signed-in user (1 when it is 0).
    void setAreaNumberSource(std::function<quint64()> source);
    // A fresh request id for every datagram (a random 32-digit hexadecimal text by default).
    void setSessionIdSource(std::function<QString()> source);

    static QString requestDatagram(const QString& sessionId, quint64 areaNumber);

    struct Private;

private:
    std::shared_ptr<Private> d;
};
