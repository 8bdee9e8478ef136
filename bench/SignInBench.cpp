// Sign-in time against a local tessel-devserver: from the connect call to the completion.
#include "Base/Tools/Connection/NBSRVLoadBalancing.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Connection/XMPPStream.h"
#include "BenchHome.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>

namespace {

const QString Phone = QStringLiteral("13800000001");
const QString Password = QStringLiteral("secret-one");

bool smoke()
{
    return qEnvironmentVariableIsSet("TESSEL_BENCH_SMOKE");
}

bool pumpUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    QTimer wake;
    wake.start(20);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The devserver on a loopback address of its own, with free ports.
class Server
{
public:
    bool start()
    {
        const QString program = QStringLiteral(TESSEL_DEVSERVER_PATH);
        if (program.isEmpty())
            return false;
        const QString seed =
            QStringLiteral(TESSEL_SOURCE_DIR "/tests/fixtures/devserver/seed.json");
        const int first = int(QCoreApplication::applicationPid() % 200);
        for (int attempt = 0; attempt < 20; ++attempt) {
            m_address = QStringLiteral("127.0.0.%1").arg(2 + (first + attempt * 7) % 248);
            m_process = std::make_unique<QProcess>();
            m_process->setProcessChannelMode(QProcess::SeparateChannels);
            m_process->start(program, {m_address, QStringLiteral("--seed"), seed,
                                       QStringLiteral("--udp-port"), QStringLiteral("0"),
                                       QStringLiteral("--tcp-ports"), QStringLiteral("0,0"),
                                       QStringLiteral("--file-port"), QStringLiteral("0")});
            if (!m_process->waitForStarted(5000))
                return false;
            QByteArray out;
            QDeadlineTimer deadline(10000);
            while (!out.contains('\n') && m_process->state() == QProcess::Running &&
                   !deadline.hasExpired()) {
                m_process->waitForReadyRead(100);
                out += m_process->readAllStandardOutput();
            }
            const auto ready = QRegularExpression(QStringLiteral("READY udp=(\\d+)"))
                                   .match(QString::fromUtf8(out));
            if (ready.hasMatch()) {
                m_udpPort = quint16(ready.captured(1).toUInt());
                return true;
            }
            stop();
        }
        return false;
    }
    void stop()
    {
        if (!m_process)
            return;
        m_process->terminate();
        if (!m_process->waitForFinished(3000))
            m_process->kill();
        m_process->waitForFinished(1000);
        m_process.reset();
    }
    ~Server() { stop(); }

    QString address() const { return m_address; }
    quint16 udpPort() const { return m_udpPort; }

private:
    std::unique_ptr<QProcess> m_process;
    QString m_address;
    quint16 m_udpPort = 0;
};

Server* server = nullptr;

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// One sign-in, timed from the connect call to the completion; the disconnect is not timed.
std::optional<double> signInOnce()
{
    XMPPManager& manager = XMPPManager::sharedInstance();
    bool done = false;
    bool ok = false;
    QElapsedTimer timer;
    timer.start();
    manager.connectWithUserName(Phone, Password, [&](bool success, const Error&) {
        ok = success;
        done = true;
    });
    if (!pumpUntil([&] { return done; }, 15000))
        return std::nullopt;
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    manager.disconnect();
    pumpUntil([&] { return manager.isDisconnected(); }, 5000);
    if (!ok)
        return std::nullopt;
    return ms;
}

void runSignIns(benchmark::State& state, bool fullExchange, const char* label)
{
    if (!server) {
        state.SkipWithError("tessel-devserver did not start");
        return;
    }
    XMPPManager& manager = XMPPManager::sharedInstance();
    // Warm up: the first sign-in asks for the server list and fills the login cache.
    if (!signInOnce()) {
        state.SkipWithError("sign-in failed");
        return;
    }
    std::vector<double> samples;
    for (auto _ : state) {
        if (fullExchange)
            manager.clearStreamUserCache();
        const auto ms = signInOnce();
        if (!ms) {
            state.SkipWithError("sign-in failed");
            return;
        }
        samples.push_back(*ms);
        state.SetIterationTime(*ms / 1000.0);
    }
    const double mid = median(samples);
    state.counters["median_ms"] = mid;
    state.counters["max_ms"] = *std::max_element(samples.begin(), samples.end());
    std::printf("%s: median %.2f ms over %zu sign-ins (goal: under 50 ms)\n", label, mid,
                samples.size());
    std::fflush(stdout);
}

int signInCount()
{
    return smoke() ? 3 : 20;
}

void BM_SignInCachedToken(benchmark::State& state)
{
    runSignIns(state, false, "sign-in with the cached token");
}

void BM_SignInFullExchange(benchmark::State& state)
{
    runSignIns(state, true, "sign-in with the full token exchange");
}

} // namespace

int main(int argc, char** argv)
{
    BenchHome home;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(TESSEL_VERSION));
    benchmark::Initialize(&argc, argv);

    Server devserver;
    if (devserver.start()) {
        server = &devserver;
        NBSRVLoadBalancing& srv = XMPPManager::sharedInstance().XmppStream()->srvLoadBalancing();
        srv.setServerIPs({devserver.address()});
        srv.setServerPorts({devserver.udpPort()});
    } else {
        std::fprintf(stderr, "tessel-devserver did not start\n");
    }
    benchmark::RegisterBenchmark("SignIn/CachedToken", BM_SignInCachedToken)
        ->Iterations(signInCount())
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("SignIn/FullExchange", BM_SignInFullExchange)
        ->Iterations(signInCount())
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    server = nullptr;
    return 0;
}
