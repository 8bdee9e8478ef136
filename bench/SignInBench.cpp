// Sign-in time against a local tessel-devserver: from the connect call to the completion.
#include "Base/Tools/Connection/NBSRVLoadBalancing.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Connection/XMPPStream.h"
#include "BenchDevServer.h"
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

// Asks only whether the variable is set: an empty value or "0" counts as well.
bool smoke()
{
    return qEnvironmentVariableIsSet("TESSEL_BENCH_SMOKE");
}

// Runs the event loop until the condition holds, or gives false once the time is up. The condition
// is tested before the deadline, so one that already holds gives true even with a timeout of 0.
bool pumpUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    QTimer wake;
    // WaitForMoreEvents sleeps until something arrives. This timer wakes it every 20 ms, so the
    // deadline is still tested when nothing else happens.
    wake.start(20);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Points to a local of main and stays null when the server did not start, which runSignIns reports
// as an error.
BenchDevServer* server = nullptr;

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // An even count takes the mean of the middle two: 1, 2, 4, 9 gives 3, while 1, 4, 9 gives 4.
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
    // Waits, for 5 s at most, so that the next sign-in does not start on a connection that is
    // still closing. A refused sign-in is disconnected here too, before nothing is returned for
    // it.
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
        // Cleared before each pass, because the sign-in before it has filled the cache again.
        if (fullExchange)
            manager.clearStreamUserCache();
        const auto ms = signInOnce();
        if (!ms) {
            state.SkipWithError("sign-in failed");
            return;
        }
        samples.push_back(*ms);
        // The library takes manual times in seconds: 42 ms goes in as 0.042. Clearing the cache
        // and disconnecting stay out of the reported time.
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

    BenchDevServer devserver;
    if (devserver.start(QStringLiteral(TESSEL_SOURCE_DIR "/tests/fixtures/devserver/seed.json"),
                        QStringLiteral("0,0"), 7)) {
        // Set only after a successful start. The balancer gets the address and port before the
        // benchmarks run, so they are in place for the warm-up sign-in.
        server = &devserver;
        NBSRVLoadBalancing& srv = XMPPManager::sharedInstance().XmppStream()->srvLoadBalancing();
        srv.setServerIPs({devserver.address()});
        srv.setServerPorts({devserver.udpPort()});
    } else {
        // The run goes on: both benchmarks are still registered, and each ends with its own error.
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
