// Files peer to peer on loopback through the local tessel-devserver: one file sent by the online
// transfers directly and through the server's bytestream proxy, beside a raw TCP copy of the same
// bytes in the same run. Prints MB/s against the raw rate and the peak resident memory of this
// process (both transfers run in it), so that a memory figure growing with the file shows.
#include "Base/Tools/Connection/NBSRVLoadBalancing.h"
#include "Base/Tools/Connection/XMPPStream.h"
#include "Base/Tools/Connection/XMPPStreamDelegate.h"
#include "Base/Tools/NRFileManager/Online/XMPPFileNegotiation.h"
#include "Base/Tools/NRFileManager/Online/XMPPSocksIncomingFileTransfer.h"
#include "Base/Tools/NRFileManager/Online/XMPPSocksOutgoingFileTransfer.h"
#include "BenchDevServer.h"
#include "BenchHome.h"
#include "Platform/DispatchQueue.h"
#include "Platform/Paths.h"
#include "Platform/XMLElement.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// File sizes are counted in this unit, but the printed rates use MB of 1e6 bytes.
constexpr qint64 MiB = 1024 * 1024;

bool smoke()
{
    return qEnvironmentVariableIsSet("TESSEL_BENCH_SMOKE");
}

// Runs this thread's event loop until the condition holds, which lets callbacks on the main queue
// be delivered meanwhile. The condition is tested before the deadline, so one already met returns
// true even with no time left.
bool pumpUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // WaitForMoreEvents sleeps until something happens. The 20 ms timer makes sure it wakes to
    // check the deadline, and conditions that change without an event.
    QTimer wake;
    wake.start(20);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Reads the kernel's high-water mark of resident memory and converts it from kB: 204800 kB gives
// 200. A result of 0 means it couldn't be read.
double peakRssMiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const auto match = QRegularExpression(QStringLiteral("VmHWM:\\s+(\\d+) kB"))
                           .match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toDouble() / 1024.0 : 0;
}

// Writing 5 to clear_refs makes Linux restart the high-water mark from the current resident size.
// If the file can't be opened nothing is reset, and a later reading includes what came before.
void resetPeak(qint64 pid)
{
    QFile refs(QStringLiteral("/proc/%1/clear_refs").arg(pid));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// Turns two stream callbacks into flags that `signIn` polls. They are never cleared, so a sign-in
// needs a new Watcher.
struct Watcher : XMPPStreamDelegate
{
    std::atomic<bool> socket{false}, authenticated{false};
    void xmppStreamSocketDidConnect(XMPPStream*) override { socket = true; }
    void xmppStreamDidAuthenticate(XMPPStream*) override { authenticated = true; }
};

// Connects, waits for the socket, then authenticates and waits again, up to 10 s for each wait. A
// failure at either stage returns null and destroys the stream.
std::unique_ptr<XMPPStream> signIn(BenchDevServer& server, const QString& phone,
                                   const QString& password)
{
    auto stream = std::make_unique<XMPPStream>();
    // A single address and port leave the load balancer no other server to pick.
    stream->srvLoadBalancing().setServerIPs({server.address()});
    stream->srvLoadBalancing().setServerPorts({server.udpPort()});
    stream->setUserName(phone);
    Watcher watcher;
    stream->addDelegate(&watcher, &DispatchQueue::main());
    bool ok =
        stream->connectWithTimeout(30) && pumpUntil([&] { return watcher.socket.load(); }, 10000);
    if (ok) {
        stream->authenticateWithPassword(password);
        ok = pumpUntil([&] { return watcher.authenticated.load(); }, 10000);
    }
    // The watcher lives on this stack while the stream may go on to the caller, so it is
    // unregistered whether the sign-in worked or not.
    stream->removeDelegate(&watcher);
    return ok ? std::move(stream) : nullptr;
}

// Every transfer made, so that the streams they use outlive them.
std::vector<std::weak_ptr<XMPPSocksFileTransfer>> transfersMade;

// The receiving client: accepts every offer into `folder`.
struct Receiver : XMPPStreamDelegate, XMPPSocksIncomingFileTransferDelegate
{
    // Not owned. It must be set before the receiver is added as a delegate, because an offer
    // activates its transfer on it.
    XMPPStream* stream = nullptr;
    QString folder;
    // Holds the latest transfer; the next offer replaces it.
    XMPPSocksIncomingFileTransferPtr transfer;
    // `done` ends the benchmark's wait and `ok` tells how the transfer ended. The benchmark clears
    // both before it sends.
    bool done = false;
    bool ok = false;
    QString path;
    // The negotiation comes in two IQs: the offer creates and accepts a transfer, and the later
    // list of streamhosts starts its connection attempts. Returns true for these and false for
    // other IQs.
    bool xmppStreamDidReceiveIQ(XMPPStream*, const XMLElementPtr& iq) override
    {
        if (XMPPFileNegotiation::isSIOfferIQ(iq)) {
            transfer = XMPPSocksIncomingFileTransfer::create();
            transfersMade.push_back(transfer);
            XMPPSocksFileTransfer::Limits limits;
            // In the proxy run the attempt at the unreachable address falls inside the timed span,
            // so a long wait here would lower the measured rate.
            limits.connectMs = 500;
            transfer->setLimits(limits);
            transfer->setReceiveFolder(folder);
            transfer->addDelegate(this, &DispatchQueue::main());
            transfer->activate(stream);
            // The session id is the `id` attribute of the IQ's first child, which is read only
            // after `isSIOfferIQ` has passed.
            transfer->setSid(iq->children().first()->attribute(QStringLiteral("id")));
            // Accepting comes last, once the limits, folder, delegate, stream and session id are
            // set.
            transfer->acceptSIOffer(iq);
            return true;
        }
        // A list that comes before any offer finds no transfer and is left unhandled.
        if (transfer && transfer->isStreamhostsListIQ(iq)) {
            transfer->attemptStreamhostsConnection(iq);
            return true;
        }
        return false;
    }
    void XMPPSocksIncomingFileTransferDidSucceed(const XMPPSocksIncomingFileTransferPtr&,
                                                 const QString& p, const QString&) override
    {
        ok = done = true;
        // Kept so that the benchmark can delete the received file.
        path = p;
    }
    void XMPPSocksIncomingFileTransferDidFail(const XMPPSocksIncomingFileTransferPtr&,
                                              const Error& error) override
    {
        std::fprintf(stderr, "receive failed: %s\n", qPrintable(error.description));
        // `ok` stays false, so the wait needn't run to its timeout and the run is reported as
        // failed.
        done = true;
    }
};

// The sending end's flags. Each iteration makes its own Sender, so they need no clearing.
struct Sender : XMPPSocksOutgoingFileTransferDelegate
{
    bool done = false;
    bool ok = false;
    void xmppSocksOutgoingFileTransferDidSucceed(const XMPPSocksOutgoingFileTransferPtr&) override
    {
        ok = done = true;
    }
    void xmppSocksOutgoingFileTransferDidFail(const XMPPSocksOutgoingFileTransferPtr&,
                                              const Error& error) override
    {
        std::fprintf(stderr, "send failed: %s\n", qPrintable(error.description));
        done = true;
    }
};

// Members are destroyed from the bottom up: the receiver with its transfer first, then the
// streams, and the server last.
struct Rig
{
    BenchDevServer server;
    quint16 proxyPort = 0;
    std::unique_ptr<XMPPStream> a, b;
    Receiver receiver;
};
// Points to the Rig that `main` owns and stays null when the setup fails, which the benchmark
// tests before use.
Rig* rig = nullptr;

// Returns a file of `size` pseudo-random bytes, reusing one that already has this size. An empty
// path means the file couldn't be opened.
QString makeSource(qint64 size)
{
    const QString dir = Paths::appSupport() + QStringLiteral("/bench-sources");
    QDir().mkpath(dir);
    const QString path = dir + QStringLiteral("/online-%1.bin").arg(size);
    if (QFileInfo(path).size() == size)
        return path;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    QByteArray chunk(MiB, Qt::Uninitialized);
    // The start must not be zero, since shifts and xors would keep it zero. Being fixed, it gives
    // the same bytes in each run.
    quint32 x = 2463534242u;
    for (qint64 written = 0; written < size; written += chunk.size()) {
        for (qsizetype i = 0; i < chunk.size(); ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            chunk[i] = char(x);
        }
        // The last chunk is cut to fit: 2.5 MiB would be written as 1, 1 and 0.5 MiB.
        file.write(chunk.constData(), qMin<qint64>(chunk.size(), size - written));
    }
    return path;
}

// The same bytes read from disk and copied over one loopback TCP connection, in this process.
double rawCopySeconds(const QString& path, qint64 size, const QString& address)
{
    QTcpServer listener;
    // Port 0 lets the system choose a free one. A return of 0 marks a missing raw figure, which
    // the caller tests before dividing by it.
    if (!listener.listen(QHostAddress(address), 0))
        return 0;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    QTcpSocket out;
    QElapsedTimer timer;
    timer.start();
    out.connectToHost(listener.serverAddress(), listener.serverPort());
    if (!pumpUntil([&] { return listener.hasPendingConnections(); }, 5000))
        return 0;
    // The listener is the socket's parent, but this pointer is declared later and so deletes the
    // socket first, which also takes it off the parent's list.
    std::unique_ptr<QTcpSocket> in(listener.nextPendingConnection());
    qint64 received = 0;
    QObject::connect(in.get(), &QTcpSocket::readyRead, in.get(),
                     [&] { received += in->readAll().size(); });
    // Refills in 1 MiB reads while under 4 MiB are queued, so less than 5 MiB wait in the socket
    // however large the file is.
    auto pump = [&] {
        while (out.bytesToWrite() < 4 * MiB && !file.atEnd())
            out.write(file.read(MiB));
    };
    QObject::connect(&out, &QTcpSocket::bytesWritten, &out, pump);
    // bytesWritten fires only after a write, so the first fill has to be started by hand.
    pump();
    pumpUntil([&] { return received >= size; }, 600000);
    return double(timer.nsecsElapsed()) / 1e9;
}

// The first argument is the size in MiB, the second chooses direct (0) or through the proxy (1).
// One iteration does the raw copy, then the transfer, and reports the time of the transfer alone.
void BM_OnlineTransfer(benchmark::State& state)
{
    if (!rig) {
        state.SkipWithError("tessel-devserver or the sign-ins did not start");
        return;
    }
    const qint64 size = state.range(0) * MiB;
    const bool throughProxy = state.range(1) != 0;
    const QString path = makeSource(size);
    if (path.isEmpty()) {
        state.SkipWithError("cannot write the source file");
        return;
    }
    static int sid = 1;
    for (auto _ : state) {
        // Done before the peak is reset, so the copy's own high-water mark isn't counted as the
        // transfer's.
        const double raw = rawCopySeconds(path, size, rig->server.address());
        Sender sender;
        // The receiver outlives the iteration; a `done` left from the last transfer would let the
        // wait end on the sender alone.
        rig->receiver.done = rig->receiver.ok = false;
        auto transfer = XMPPSocksOutgoingFileTransfer::create(nullptr, QString::number(sid));
        transfersMade.push_back(transfer);
        transfer->addDelegate(&sender, &DispatchQueue::main());
        transfer->activate(rig->a.get());
        // The session id and the message id share one number, 1 and -1 for the first transfer. The
        // increment here readies the next.
        transfer->setMsgId(QStringLiteral("-%1").arg(sid++));
        // A documentation address nobody answers on makes the receiver take the proxy.
        transfer->setLocalAddress(throughProxy ? QStringLiteral("192.0.2.1")
                                               : rig->server.address());
        XMLElementPtr proxy = XMLElement::create(QStringLiteral("streamhost"));
        proxy->setAttribute(QStringLiteral("jid"), QStringLiteral("proxy.q"));
        proxy->setAttribute(QStringLiteral("host"), rig->server.address());
        proxy->setAttribute(QStringLiteral("port"), QString::number(rig->proxyPort));
        // The proxy is offered in both modes; the local address set above decides which way is
        // taken.
        transfer->setProxyStreamHosts({proxy});
        const qint64 self = QCoreApplication::applicationPid();
        resetPeak(self);
        QElapsedTimer timer;
        timer.start();
        Error error;
        if (!transfer->sendFile(path, {}, rig->b->myJID(), {}, &error)) {
            state.SkipWithError(qPrintable(error.description));
            return;
        }
        // Both ends must report, since one may finish before the other. After a timeout at least
        // one `ok` is still false, so the run fails below.
        pumpUntil([&] { return sender.done && rig->receiver.done; }, 600000);
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        const double peak = peakRssMiB(self);
        // The transfer may live on after this iteration, but `sender` doesn't.
        transfer->removeDelegate(&sender);
        if (!sender.ok || !rig->receiver.ok) {
            state.SkipWithError("transfer failed");
            return;
        }
        QFile::remove(rig->receiver.path);
        // 1024 MiB in 2 s gives 536.9 MB/s.
        const double ours = double(size) / 1e6 / seconds;
        const double theirs = raw > 0 ? double(size) / 1e6 / raw : 0;
        state.counters["MB_per_s"] = ours;
        state.counters["raw_MB_per_s"] = theirs;
        state.counters["peak_MiB"] = peak;
        std::printf("%s %lld MiB: %.1f MB/s, raw loopback copy %.1f MB/s, ratio %.2f (goal: at "
                    "least 0.5); peak RSS %.1f MiB (both ends in this process)\n",
                    throughProxy ? "proxy" : "direct", static_cast<long long>(size / MiB), ours,
                    theirs, theirs > 0 ? ours / theirs : 0.0, peak);
        std::fflush(stdout);
        state.SetIterationTime(seconds);
    }
}

} // namespace

int main(int argc, char** argv)
{
    BenchHome home;
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    auto built = std::make_unique<Rig>();
    const QString seed =
        QStringLiteral(TESSEL_SOURCE_DIR "/tests/fixtures/devserver/transfer-seed.json");
    if (built->server.start(seed) && built->server.connectControl()) {
        const QString reply = built->server.command(QStringLiteral("bytestream-proxy"));
        // Skips a three-character prefix. A reply without a number after it gives 0, which the
        // test below takes as a failed setup.
        built->proxyPort = reply.mid(3).toUShort();
        built->a =
            signIn(built->server, QStringLiteral("13800000001"), QStringLiteral("secret-one"));
        built->b =
            signIn(built->server, QStringLiteral("13800000002"), QStringLiteral("secret-two"));
        if (built->a && built->b && built->proxyPort) {
            // Stream and folder are filled in before the receiver is registered and can get an
            // offer.
            built->receiver.stream = built->b.get();
            built->receiver.folder = Paths::appSupport() + QStringLiteral("/bench-received");
            QDir().mkpath(built->receiver.folder);
            built->b->addDelegate(&built->receiver, &DispatchQueue::main());
            rig = built.get();
        }
    }
    // The benchmark is still registered and reports the error itself; the exit code stays 0.
    if (!rig)
        std::fprintf(stderr, "tessel-devserver or the sign-ins did not start\n");
    auto* bench = benchmark::RegisterBenchmark("OnlineTransfer/SendFile", BM_OnlineTransfer);
    // One transfer per argument pair, timed by the value the benchmark sets itself.
    bench->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    if (smoke())
        bench->Args({8, 0})->Args({8, 1});
    else
        bench->Args({1024, 0})->Args({1024, 1});
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (rig) {
        // The order matters: first no new offers, then both streams disconnected while events
        // still run, then the receiver's transfer, the server, and the wait for the remaining
        // transfers.
        rig->b->removeDelegate(&rig->receiver);
        rig->a->disconnect();
        rig->b->disconnect();
        pumpUntil([] { return rig->a->isDisconnected() && rig->b->isDisconnected(); }, 5000);
        // A transfer's socket may hold it until the server closes that socket; a transfer leaves
        // its stream as it goes, so the streams go only after the transfers.
        rig->receiver.transfer.reset();
        rig->server.stop();
        // Closing sockets let go of their transfers as events are processed, and the weak pointers
        // then expire. After 10 s at the latest `main` returns and the Rig is destroyed.
        pumpUntil(
            [] {
                return std::all_of(transfersMade.cbegin(), transfersMade.cend(),
                                   [](const auto& made) { return made.expired(); });
            },
            10000);
    }
    return 0;
}
