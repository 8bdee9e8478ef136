/*
 * Turns the system's network state and the list of servers into one status and reports its
 * changes. QNetworkInformation's signals refresh two atomics; status() combines them with the
 * targets and, where needed, a look at the interfaces, and decide() applies the rule to those
 * inputs alone. Monitoring state is touched in tasks on the main queue, while the targets have a
 * mutex, so status() does not depend on monitoring having started. Until it has, the backend
 * counts as None.
 */
#include "Platform/Reachability.h"

#include "Platform/DispatchQueue.h"
#include "Platform/Log.h"

#include <QtCore/QMetaObject>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QNetworkInformation>
#include <QtNetwork/QNetworkInterface>
#include <atomic>
#include <mutex>

namespace {

Reachability::Backend backendFrom(QNetworkInformation::Reachability r)
{
    switch (r) {
    case QNetworkInformation::Reachability::Disconnected:
        return Reachability::Backend::Disconnected;
    case QNetworkInformation::Reachability::Local:
        return Reachability::Backend::Local;
    case QNetworkInformation::Reachability::Site:
        return Reachability::Backend::Site;
    case QNetworkInformation::Reachability::Online:
        return Reachability::Backend::Online;
    case QNetworkInformation::Reachability::Unknown:
        break;
    }
    return Reachability::Backend::Unknown;
}

bool hasActiveInterface()
{
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& i : interfaces) {
        // An interface counts only when it is up, running and not loopback.
        const auto flags = i.flags();
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning) ||
            (flags & QNetworkInterface::IsLoopBack))
            continue;
        const QList<QNetworkAddressEntry> entries = i.addressEntries();
        for (const QNetworkAddressEntry& e : entries) {
            // A link-local address is one a machine can give itself with no network behind it, so
            // it proves nothing.
            if (!e.ip().isLoopback() && !e.ip().isLinkLocal())
                return true;
        }
    }
    return false;
}

} // namespace

struct Reachability::Private
{
    mutable std::mutex mutex;
    QStringList targets;
    // Written on the main queue and read by status() on whichever thread calls it.
    std::atomic<int> backend{int(Backend::None)};
    std::atomic<bool> cellular{false};
    bool monitoring = false; // main thread only
    QList<QMetaObject::Connection> connections;
    // The last value sent; a new one goes out only when it differs.
    ReachabilityStatus lastReported = ReachabilityStatus::Unknown;
    Subject<ReachabilityStatus> changes;

    void readBackend(QNetworkInformation* info)
    {
        // Without a backend this gives None and not cellular.
        backend = int(info ? backendFrom(info->reachability()) : Backend::None);
        cellular =
            info && info->transportMedium() == QNetworkInformation::TransportMedium::Cellular;
    }
};

Reachability& Reachability::sharedInstance()
{
    // Never deleted, so tasks still queued with its pointer stay valid while the process ends.
    static Reachability* instance = new Reachability;
    return *instance;
}

Reachability::Reachability() : d(std::make_unique<Private>()) {}

Reachability::~Reachability()
{
    for (const auto& c : d->connections)
        QObject::disconnect(c);
}

void Reachability::setTargets(const QStringList& hosts)
{
    {
        std::lock_guard lock(d->mutex);
        d->targets = hosts;
    }
    // The comparison with lastReported belongs to the main queue. While monitoring is off nothing
    // is sent; startMonitoring() will report the status then.
    DispatchQueue::main().async([this] {
        if (!d->monitoring)
            return;
        const ReachabilityStatus now = status();
        if (now != d->lastReported) {
            d->lastReported = now;
            d->changes.sendNext(now);
        }
    });
}

QStringList Reachability::targets() const
{
    std::lock_guard lock(d->mutex);
    return d->targets;
}

void Reachability::startMonitoring()
{
    DispatchQueue::main().async([this] {
        if (d->monitoring)
            return;
        d->monitoring = true;
        QNetworkInformation* info = QNetworkInformation::instance();
        // instance() stays null until a backend has been loaded.
        if (!info && QNetworkInformation::loadDefaultBackend())
            info = QNetworkInformation::instance();
        if (!info)
            TLOG_INFO(QStringLiteral("no network information backend: servers' addresses decide"));
        d->readBackend(info);
        // One network change can raise both signals, and some change nothing here: going from Site
        // to Online off cellular is ViaWiFi both times and is not sent.
        auto report = [this] {
            d->readBackend(QNetworkInformation::instance());
            const ReachabilityStatus now = status();
            if (now != d->lastReported) {
                d->lastReported = now;
                d->changes.sendNext(now);
            }
        };
        if (info) {
            // With info as context, the connections end with it and the lambda runs on its thread.
            d->connections << QObject::connect(info, &QNetworkInformation::reachabilityChanged,
                                               info, report)
                           << QObject::connect(info, &QNetworkInformation::transportMediumChanged,
                                               info, report);
        }
        // Sent without a comparison, so that each start yields a first report.
        d->lastReported = status();
        d->changes.sendNext(d->lastReported);
    });
}

void Reachability::stopMonitoring()
{
    DispatchQueue::main().async([this] {
        for (const auto& c : d->connections)
            QObject::disconnect(c);
        // Together with the flag below this lets a later start connect afresh without doubling the
        // reports.
        d->connections.clear();
        d->monitoring = false;
        d->lastReported = ReachabilityStatus::Unknown;
    });
}

Signal<ReachabilityStatus> Reachability::statusChanged() const
{
    return d->changes.signal();
}

ReachabilityStatus Reachability::status() const
{
    Inputs inputs;
    inputs.backend = Backend(d->backend.load());
    inputs.cellular = d->cellular.load();
    const QStringList hosts = targets();
    // Starts false for an empty list: with no servers set, "all are loopback" would hold trivially
    // and report ViaWiFi. For localhost and example.com it goes true, true, false.
    inputs.loopbackTargetsOnly = !hosts.isEmpty();
    for (const QString& host : hosts)
        inputs.loopbackTargetsOnly = inputs.loopbackTargetsOnly && isLoopbackHost(host);
    // Listing the interfaces is left out when decide() would not look at the answer.
    const bool needInterfaces = !inputs.loopbackTargetsOnly && (inputs.backend == Backend::None ||
                                                                inputs.backend == Backend::Unknown);
    inputs.activeInterface = needInterfaces && hasActiveInterface();
    return decide(inputs);
}

bool Reachability::isReachable() const
{
    const ReachabilityStatus s = status();
    // decide() never returns Unknown, so false here means NotReachable.
    return s == ReachabilityStatus::ViaWiFi || s == ReachabilityStatus::ViaWWAN;
}

ReachabilityStatus Reachability::decide(const Inputs& inputs)
{
    // Comes before the backend: servers on this machine are reachable even when the system says
    // Disconnected.
    if (inputs.loopbackTargetsOnly)
        return ReachabilityStatus::ViaWiFi;
    switch (inputs.backend) {
    case Backend::Disconnected:
        return ReachabilityStatus::NotReachable;
    case Backend::Local:
    case Backend::Site:
    case Backend::Online:
        // An enterprise server may well sit on the local network or site.
        return inputs.cellular ? ReachabilityStatus::ViaWWAN : ReachabilityStatus::ViaWiFi;
    case Backend::None:
    case Backend::Unknown:
        break;
    }
    // The transport medium is not consulted here, so an active interface counts as ViaWiFi.
    return inputs.activeInterface ? ReachabilityStatus::ViaWiFi : ReachabilityStatus::NotReachable;
}

bool Reachability::isLoopbackHost(const QString& host)
{
    QString h = host.trimmed();
    // Strips the brackets of an IPv6 host: "[::1]" has 5 characters, and the 3 from index 1 are
    // "::1".
    if (h.startsWith(QLatin1Char('[')) && h.endsWith(QLatin1Char(']')))
        h = h.mid(1, h.size() - 2);
    if (h.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
        h.endsWith(QLatin1String(".localhost"), Qt::CaseInsensitive))
        return true;
    const QHostAddress address(h);
    return !address.isNull() && address.isLoopback();
}
