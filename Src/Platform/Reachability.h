#pragma once

#include "Platform/Signal.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <memory>

enum class ReachabilityStatus { Unknown = -1, NotReachable = 0, ViaWWAN = 1, ViaWiFi = 2 };

// Whether the configured servers can be reached. The system's network information decides; with no
// backend or an unknown state, loopback servers count as reachable and others are reachable when
// some network interface besides loopback is up with an address.
class Reachability
{
public:
    static Reachability& sharedInstance();

    Reachability();
    ~Reachability();
    Reachability(const Reachability&) = delete;
    Reachability& operator=(const Reachability&) = delete;

    // Host names or addresses of the servers the client talks to.
    void setTargets(const QStringList& hosts);
    QStringList targets() const;

    // Reports the current status, then every change, on the main queue.
    void startMonitoring();
    void stopMonitoring();
    Signal<ReachabilityStatus> statusChanged() const;

    ReachabilityStatus status() const;
    bool isReachable() const;

    // What the status is made of, so that the rule can be checked on its own.
    enum class Backend { None, Unknown, Disconnected, Local, Site, Online };
    struct Inputs
    {
        Backend backend = Backend::None;
        bool cellular = false;
        bool loopbackTargetsOnly = false;
        bool activeInterface = false;
    };
    static ReachabilityStatus decide(const Inputs& inputs);
    static bool isLoopbackHost(const QString& host);

    struct Private;

private:
    std::unique_ptr<Private> d;
};
