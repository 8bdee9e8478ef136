/*
 * Finds the login servers by asking discovery hosts over UDP, one host and port pair at a time. A
 * pass runs turn() for a pair, aim() to open its socket, tick() to send repeatedly and endTurn()
 * to move on, until check() accepts an answer or the pairs run out. This state belongs to one
 * queue, so the public methods hop onto it; just the host and port overrides are guarded by a
 * mutex instead. Delayed callbacks carry the generation they were made in and do nothing once it
 * has changed.
 */
#include "Base/Tools/Connection/NBSRVLoadBalancing.h"

#include "Base/Tools/Connection/ConnectionKeys.h"
#include "Base/Tools/Connection/NBServerInfo.h"
#include "Base/Tools/Connection/NBUdpClient.h"
#include "Base/Tools/Connection/String+ProperIP.h"
#include "Platform/DispatchQueue.h"
#include "Platform/Log.h"
#include "Platform/UserDefaults.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QUuid>
#include <QtNetwork/QHostAddress>

const QString NBSRVLoadBalancing::ErrorDomain = QStringLiteral("NBLOGIN");

namespace {

// Loopback values serve the local platform server; real deployments set the two settings.
const QStringList DefaultServers{QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2")};
constexpr quint16 DefaultPort = 50000;
// NBUdpClient adds 1 to 6 to this, so the sockets bind ports 5412 to 5417.
constexpr quint16 BaseLocalPort = 5411;
// At the default 2000 ms a silent server holds its turn for 5 ticks, or 10 s.
constexpr int TicksPerTurn = 5;
// Endless passes that got no answer wait twice as long before the next one each time, up to
// this many ticks (a minute at 2 s).
constexpr int LongestPauseTicks = 30;

} // namespace

// Held by shared_ptr so that timers, lookups and socket callbacks can keep weak references and
// find out that the owner is gone.
struct NBSRVLoadBalancing::Private : std::enable_shared_from_this<Private>
{
    DispatchQueue* queue = nullptr;
    std::unique_ptr<DispatchQueue> ownQueue;
    // Unset means "use the settings"; a list that is set but empty is used as it is and leaves a
    // pass with no server to ask.
    std::optional<QStringList> ips;
    std::optional<QList<quint16>> ports;
    std::function<quint64()> areaNumber;
    std::function<QString()> newSessionId;
    // Atomic because the setter writes it on the caller's thread while the queue reads it.
    std::atomic<int> tickMs{2000};

    // Only touched on `queue`.
    bool running = false;
    // Set by an accepted answer and cleared by stop() or the next aim(); while it is set, further
    // datagrams are ignored.
    bool accepted = false;
    bool endless = false;
    // Endless passes that ended without an answer since the lookup started.
    int emptyPasses = 0;
    // Raised by startPass(), stop() and an accepted answer, which turns every callback already
    // scheduled into a no-op.
    quint64 generation = 0;
    Handle handle;
    // The id in the newest datagram. Each send() replaces it, and check() compares answers with
    // this value alone.
    QString sessionId;
    std::unique_ptr<NBUdpClient> client;
    QHostAddress target;
    quint16 targetPort = 0;
    // Guards `ips` and `ports`, which callers may read and write from any thread.
    mutable std::mutex mutex;

    QStringList currentIPs() const;
    QList<quint16> currentPorts() const;
    void startPass(bool endlessMode, Handle h);
    void stop();
    void turn(int index, quint64 gen);
    void aim(int index, quint64 gen, const QHostAddress& address, quint16 port);
    void tick(int index, int count, quint64 gen);
    void endTurn(int index, quint64 gen);
    void send();
    void check(const QString& text, const QHostAddress& from, quint16 fromPort);
};

// An explicit list wins, then the comma-separated setting, then the defaults. The setting is read
// anew on each call, so a change applies from the next turn.
QStringList NBSRVLoadBalancing::Private::currentIPs() const
{
    {
        std::lock_guard lock(mutex);
        if (ips)
            return *ips;
    }
    const QString setting = UserDefaults::standard().stringForKey(ConnectionKeys::DiscoveryServers);
    if (setting.isEmpty())
        return DefaultServers;
    QStringList out;
    for (const QString& ip : setting.split(QLatin1Char(','), Qt::SkipEmptyParts))
        out.append(ip.trimmed());
    return out;
}

QList<quint16> NBSRVLoadBalancing::Private::currentPorts() const
{
    {
        // The inner block must release this lock before currentIPs() is called below: that method
        // takes the same mutex, which is not recursive.
        std::lock_guard lock(mutex);
        if (ports)
            return *ports;
    }
    const QString setting = UserDefaults::standard().stringForKey(ConnectionKeys::DiscoveryPorts);
    QList<quint16> out;
    for (const QString& port : setting.split(QLatin1Char(','), Qt::SkipEmptyParts))
        out.append(quint16(port.trimmed().toUInt()));
    // Without configured ports each host gets the default, so both lists have equal length.
    // Configured ports pair with hosts by position, and turn() stops at the shorter list: 3 hosts
    // with 2 ports give 2 turns.
    if (out.isEmpty()) {
        for (qsizetype i = 0; i < currentIPs().size(); ++i)
            out.append(DefaultPort);
    }
    return out;
}

// Overwrites the handler, so callers first make sure that no pass is running or call stop().
void NBSRVLoadBalancing::Private::startPass(bool endlessMode, Handle h)
{
    endless = endlessMode;
    emptyPasses = 0;
    handle = std::move(h);
    running = true;
    turn(0, ++generation);
}

// Drops the handler without calling it: whoever started the pass hears nothing more. Raising the
// generation disarms the pending tick, pause or lookup.
void NBSRVLoadBalancing::Private::stop()
{
    running = false;
    accepted = false;
    ++generation;
    client.reset();
    handle = nullptr;
}

void NBSRVLoadBalancing::Private::turn(int index, quint64 gen)
{
    if (gen != generation || !running)
        return;
    const QStringList hosts = currentIPs();
    const QList<quint16> serverPorts = currentPorts();
    if (index >= hosts.size() || index >= serverPorts.size()) {
        if (endless) {
            const int tick = tickMs;
            // With a 2000 ms tick the pauses are 2, 4, 8, 16 and 32 s, then 60 s, because 64 s
            // exceeds the limit of 30 ticks. Capping the shift at 5 keeps it from growing with the
            // number of passes.
            const int pause = qMin(tick << qMin(emptyPasses, 5), tick * LongestPauseTicks);
            ++emptyPasses;
            TLOG_DEBUG(
                QStringLiteral("no discovery server answered: next pass in %1 ms").arg(pause));
            std::weak_ptr<Private> weak = weak_from_this();
            // The next pass keeps the same generation, so a stop() during the pause still cancels
            // it.
            queue->after(pause, [weak, gen] {
                if (auto self = weak.lock(); self && gen == self->generation && self->running)
                    self->turn(0, gen);
            });
            return;
        }
        // The state is settled before the handler runs, so a handler that asks Bgeting() already
        // gets false.
        Handle h = std::move(handle);
        running = false;
        if (h)
            h(nullptr, Error(ErrorDomain, NoServerAnswered, QStringLiteral("no user information")));
        return;
    }
    const QString host = hosts.at(index);
    const quint16 port = serverPorts.at(index);
    // A literal address needs no lookup and is used at once.
    if (!QHostAddress(host).isNull()) {
        aim(index, gen, QHostAddress(host), port);
        return;
    }
    // A name waits for its lookup off this queue, which may be the main one.
    std::weak_ptr<Private> weak = weak_from_this();
    StringProperIP::NB_getProperIPWithAddressWithport(
        host, port, queue->context(), [weak, index, gen, port](const QString& address) {
            if (auto self = weak.lock(); self && gen == self->generation && self->running)
                self->aim(index, gen, QHostAddress(address), port);
        });
}

void NBSRVLoadBalancing::Private::aim(int index, quint64 gen, const QHostAddress& address,
                                      quint16 port)
{
    target = address;
    targetPort = port;
    // This is null when no local port could be bound. The ticks then run without sending, and the
    // next server gets its turn after the usual time.
    client = NBUdpClient::initWithPort(BaseLocalPort, target);
    accepted = false;
    if (client) {
        // A strong reference here would form a cycle: this object owns the client, which owns the
        // handler.
        std::weak_ptr<Private> weak = weak_from_this();
        client->recieveMsgHandle = [weak](const QString& text, const QHostAddress& from,
                                          quint16 fromPort) {
            if (auto self = weak.lock())
                self->check(text, from, fromPort);
        };
        // The first server is asked immediately; later ones get their first datagram one tick
        // after their turn begins.
        if (index == 0)
            send();
    }
    tick(index, 0, gen);
}

void NBSRVLoadBalancing::Private::tick(int index, int count, quint64 gen)
{
    std::weak_ptr<Private> weak = weak_from_this();
    queue->after(tickMs, [weak, index, count, gen] {
        auto self = weak.lock();
        if (!self || gen != self->generation || !self->running || self->accepted)
            return;
        if (self->client)
            self->send();
        // `count` runs from 0 to 4, so the fifth tick ends the turn.
        if (count + 1 >= TicksPerTurn)
            self->endTurn(index, gen);
        else
            self->tick(index, count + 1, gen);
    });
}

void NBSRVLoadBalancing::Private::endTurn(int index, quint64 gen)
{
    if (client)
        client->recieveMsgHandle = nullptr;
    client.reset();
    if (!accepted && running && gen == generation)
        turn(index + 1, gen);
}

// Needs a bound client, which both callers check. The id is stored before the datagram leaves so
// that check() can match the answer.
void NBSRVLoadBalancing::Private::send()
{
    sessionId = newSessionId ? newSessionId() : QUuid::createUuid().toString(QUuid::Id128);
    const quint64 area = areaNumber ? areaNumber() : 0;
    client->sendMsg(requestDatagram(sessionId, area), target.toString(), targetPort);
}

void NBSRVLoadBalancing::Private::check(const QString& text, const QHostAddress& from,
                                        quint16 fromPort)
{
    if (accepted || !running)
        return;
    if (!from.isEqual(target, QHostAddress::ConvertV4MappedToIPv4) || fromPort != targetPort) {
        TLOG_WARN(QStringLiteral("server list from %1:%2 ignored: not the asked server")
                      .arg(from.toString(), QString::number(fromPort)));
        return;
    }
    std::shared_ptr<NBServerInfo> info = NBServerInfo::fromAnswerText(text);
    if (!info) {
        TLOG_WARN(QStringLiteral("server list answer ignored: not JSON"));
        return;
    }
    if (info->sessionid != sessionId)
        return;
    accepted = true;
    running = false;
    ++generation;
    if (client)
        client->recieveMsgHandle = nullptr;
    // The socket that delivered this datagram must not die inside its own signal.
    std::shared_ptr<NBUdpClient> finished(client.release());
    // The empty task holds a second reference, so the client is released when the queue reaches
    // the task, after this call has returned.
    queue->async([finished] {});
    Handle h = std::move(handle);
    if (h)
        h(info, Error());
}

// A queue passed in is kept as a plain pointer and must outlive this object, since the destructor
// still uses it.
NBSRVLoadBalancing::NBSRVLoadBalancing(DispatchQueue* queue) : d(std::make_shared<Private>())
{
    if (!queue) {
        d->ownQueue =
            std::make_unique<DispatchQueue>(QStringLiteral("com.SRVLoadBalancing.NIMBARA"));
        queue = d->ownQueue.get();
    }
    d->queue = queue;
}

NBSRVLoadBalancing::~NBSRVLoadBalancing()
{
    auto self = d;
    // Stopping is synchronous so that the socket is closed on its queue before destruction ends.
    // When already on that queue, waiting for it would block forever, so stop() is called
    // directly.
    if (d->queue->isCurrent())
        self->stop();
    else
        d->queue->sync([self] { self->stop(); });
}

// Makes a single pass. A call during a running pass gets the AlreadyRunning error and leaves that
// pass untouched.
void NBSRVLoadBalancing::getConnectIPWithHandle(Handle handle)
{
    auto self = d;
    d->queue->async([self, handle = std::move(handle)]() mutable {
        if (self->running) {
            TLOG_WARN(QStringLiteral("正在获取中,不要重复调用！！！"));
            if (handle)
                handle(nullptr, Error(ErrorDomain, AlreadyRunning, QStringLiteral("busy")));
            return;
        }
        self->startPass(false, std::move(handle));
    });
}

// Replaces a running pass, whose handler is then never called, and repeats passes until a server
// answers or the search is stopped.
void NBSRVLoadBalancing::getConnectIPNoFailedWithHandle(Handle handle)
{
    auto self = d;
    d->queue->async([self, handle = std::move(handle)]() mutable {
        self->stop();
        self->startPass(true, std::move(handle));
    });
}

// Returns before the stop has taken place; calls queued earlier are handled first.
void NBSRVLoadBalancing::stopAndClear()
{
    auto self = d;
    d->queue->async([self] { self->stop(); });
}

QStringList NBSRVLoadBalancing::serverIPs() const
{
    return d->currentIPs();
}

// Each turn reads the list again, so a change during a pass applies from the next turn, at the
// index already reached.
void NBSRVLoadBalancing::setServerIPs(const QStringList& ips)
{
    std::lock_guard lock(d->mutex);
    d->ips = ips;
}

QList<quint16> NBSRVLoadBalancing::serverPorts() const
{
    return d->currentPorts();
}

void NBSRVLoadBalancing::setServerPorts(const QList<quint16>& ports)
{
    std::lock_guard lock(d->mutex);
    d->ports = ports;
}

bool NBSRVLoadBalancing::Bgeting() const
{
    bool running = false;
    auto self = d;
    if (d->queue->isCurrent())
        return d->running;
    d->queue->sync([&] { running = self->running; });
    return running;
}

// Empty until the first datagram is sent; the last id stays readable after a pass ends or is
// stopped.
QString NBSRVLoadBalancing::nowSessionId() const
{
    QString id;
    auto self = d;
    if (d->queue->isCurrent())
        return d->sessionId;
    d->queue->sync([&] { id = self->sessionId; });
    return id;
}

void NBSRVLoadBalancing::setTickIntervalMsForTesting(int ms)
{
    d->tickMs = ms;
}

void NBSRVLoadBalancing::setAreaNumberSource(std::function<quint64()> source)
{
    auto self = d;
    d->queue->async([self, source = std::move(source)] { self->areaNumber = source; });
}

void NBSRVLoadBalancing::setSessionIdSource(std::function<QString()> source)
{
    auto self = d;
    d->queue->async([self, source = std::move(source)] { self->newSessionId = source; });
}

// Builds the JSON, the 32 hexadecimal digits of its MD5 and a newline. An area number of 0 goes
// out as 1.
QString NBSRVLoadBalancing::requestDatagram(const QString& sessionId, quint64 areaNumber)
{
    const QString json =
        QStringLiteral("{\"sessionid\":%1,\"action\":\"cgetServer\",\"areanum\":%2,"
                       "\"version\":\"1.0\",\"app\":\"ios\"}")
            .arg(sessionId, QString::number(areaNumber == 0 ? 1 : areaNumber));
    // The digest covers the UTF-8 bytes of the JSON alone, not the final newline.
    const QByteArray digest = QCryptographicHash::hash(json.toUtf8(), QCryptographicHash::Md5);
    return json + QString::fromLatin1(digest.toHex()) + QLatin1Char('\n');
}
