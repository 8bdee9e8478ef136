// The post-login pull of an account in a large organisation against a local tessel-devserver:
// the time from authentication to the end of the pull (what "finishGetData" waits for) and the
// peak resident memory of the client process.
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/NBSRVLoadBalancing.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Connection/XMPPStream.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "BenchDevServer.h"
#include "BenchHome.h"
#include "Platform/Paths.h"
#include "Platform/UserDefaults.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>
#include <optional>

namespace {

// Phone and Password sign in; Account is the profile id the seed gives that phone, and pullOnce
// asks for the pull by it.
const QString Phone = QStringLiteral("13600000001");
const QString Password = QStringLiteral("bench-pw");
const QString Account = QStringLiteral("600001");

bool smoke()
{
    return qEnvironmentVariableIsSet("TESSEL_BENCH_SMOKE");
}

// Runs the event loop of the calling thread until the condition holds. The condition is tested
// before the deadline, so one that became true in the last pass still counts as success.
bool pumpUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    QTimer wake;
    // WaitForMoreEvents sleeps until something happens. The 20 ms timer guarantees a wake-up, so
    // the deadline is noticed even when the connection is silent.
    wake.start(20);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// One organisation of `members` people in `departments` departments four levels deep; the
// signed-in account is one of them.
QByteArray makeSeed(int members, int departments)
{
    // Names repeat across a large membership; it is the profile id that tells people apart.
    const QString surnames = QStringLiteral("王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗");
    const QString given = QStringLiteral("伟芳娜敏静丽强磊军洋勇艳杰娟涛明超秀霞平");
    QJsonArray depts;
    depts.append(
        QJsonObject{{"deptId", "810000"}, {"parentId", "0"}, {"name", "大型集团有限公司"}});
    for (int i = 1; i < departments; ++i) {
        // Parents by index: 1..9 below the root, then each below an earlier one.
        const int parent = i < 10 ? 0 : (i - 1) / 4;
        // A parent's index is always smaller than the child's, so parents are listed first and no
        // cycle can form. Department 299 hangs below 74, then 18, then 4, then the root.
        depts.append(QJsonObject{{"deptId", QString::number(810000 + i)},
                                 {"parentId", QString::number(810000 + parent)},
                                 {"name", QStringLiteral("部门%1").arg(i)},
                                 {"weight", i}});
    }
    QJsonArray people;
    // The signed-in account is an extra entry, known by phone, so the organisation has members + 1
    // people.
    people.append(QJsonObject{{"phone", Phone}, {"deptId", "810001"}, {"duty", "经理"}});
    for (int i = 0; i < members; ++i) {
        const QString name = QString(surnames.at(i % surnames.size())) +
                             given.at((i / 7) % given.size()) + given.at((i / 3) % given.size());
        // The department index runs from 1 to departments - 1 and wraps, so these people are never
        // put in the root. With 300 departments, person 298 lands in 810299 and person 299 in
        // 810001 again. At least two departments are needed, or the modulus would be zero.
        people.append(QJsonObject{{"profileId", QString::number(700000 + i)},
                                  {"name", name},
                                  {"deptId", QString::number(810000 + 1 + i % (departments - 1))},
                                  {"duty", "职员"}});
    }
    const QJsonObject org{{"orgId", "800001"},
                          {"name", "大型集团有限公司"},
                          {"type", 1},
                          {"departments", depts},
                          {"members", people}};
    const QJsonObject account{
        {"phone", Phone}, {"password", Password}, {"profileId", Account}, {"nickName", "压测账号"},
        {"sex", 1},       {"areaNumber", 1}};
    return QJsonDocument(
               QJsonObject{{"accounts", QJsonArray{account}}, {"organisations", QJsonArray{org}}})
        .toJson(QJsonDocument::Compact);
}

BenchDevServer* server = nullptr;

// Peak resident memory over the whole life of the process, building the seed included. The kernel
// reports KiB, so 204800 becomes 200. Returns 0 when the value can't be read.
double peakRssMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// A first pull into an empty store: sign in, then time the pull.
std::optional<double> pullOnce()
{
    XMPPManager& manager = XMPPManager::sharedInstance();
    // The database is closed before its files are deleted. Stored settings and the current user go
    // as well, so that each sample starts like a first sign-in.
    DBserver::sharedInstance().closeDB();
    QDir(Paths::appSupport()).removeRecursively();
    UserDefaults::standard().clear();
    AppCenter::sharedInstance().setAppUser(nullptr);
    // Two flags, because a refused sign-in is an answer too: signedIn ends the wait and ok carries
    // the outcome.
    bool signedIn = false, ok = false;
    manager.connectWithUserName(Phone, Password, [&](bool success, const Error&) {
        ok = success;
        signedIn = true;
    });
    if (!pumpUntil([&] { return signedIn; }, 15000) || !ok)
        return std::nullopt;
    QElapsedTimer timer;
    timer.start();
    std::optional<bool> pulled;
    manager.getMyAllInfo(Account, [&](bool result) { pulled = result; });
    const bool finished = pumpUntil([&] { return pulled.has_value(); }, 60000);
    // Read before disconnecting, so the teardown isn't counted.
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    manager.disconnect();
    // Lets the connection close before the next sample begins. A timeout here doesn't discard the
    // sample.
    pumpUntil([&] { return manager.isDisconnected(); }, 5000);
    // pulled holds a value only if the wait finished, so that is tested before it is dereferenced.
    if (!finished || !*pulled)
        return std::nullopt;
    return ms;
}

void BM_FullPull(benchmark::State& state)
{
    if (!server) {
        state.SkipWithError("tessel-devserver did not start");
        return;
    }
    // Kept beside the library's own timing because the reported goal is checked against the
    // median.
    std::vector<double> samples;
    for (auto _ : state) {
        const auto ms = pullOnce();
        if (!ms) {
            state.SkipWithError("pull failed");
            return;
        }
        samples.push_back(*ms);
        // Manual time is given in seconds, while pullOnce returns milliseconds.
        state.SetIterationTime(*ms / 1000.0);
    }
    std::sort(samples.begin(), samples.end());
    // Not empty here, since a failed pull has already returned. Three samples give the middle one
    // at index 1; the single smoke sample is its own median.
    const double mid = samples[samples.size() / 2];
    state.counters["median_ms"] = mid;
    state.counters["peak_rss_mib"] = peakRssMiB();
    // The printed sizes are fixed text and must follow the member counts main passes to makeSeed.
    std::printf("pull of %s members: median %.0f ms from authentication to the end of the pull "
                "(goal: under 3000 ms), peak RSS %.0f MiB (goal: under 200 MiB)\n",
                smoke() ? "500" : "5000", mid, peakRssMiB());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    BenchHome home;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    // The seed has a directory of its own, because pullOnce deletes the application's support
    // folder before each sample. dir is declared before the devserver, so it is removed after the
    // devserver is gone.
    QTemporaryDir dir;
    const QString seedPath = dir.path() + QStringLiteral("/seed.json");
    QFile seed(seedPath);
    if (!seed.open(QIODevice::WriteOnly) ||
        seed.write(smoke() ? makeSeed(500, 30) : makeSeed(5000, 300)) < 0)
        return 1;
    // Flushes the seed to disk before the devserver is started on it.
    seed.close();
    BenchDevServer devserver;
    if (devserver.start(seedPath, QStringLiteral("0,0"), 11)) {
        server = &devserver;
        // The address and port are known only after the start, and the client needs them before
        // the first sign-in.
        NBSRVLoadBalancing& srv = XMPPManager::sharedInstance().XmppStream()->srvLoadBalancing();
        srv.setServerIPs({devserver.address()});
        srv.setServerPorts({devserver.udpPort()});
    } else {
        // Not fatal: server stays null and the benchmark reports itself as skipped.
        std::fprintf(stderr, "tessel-devserver did not start\n");
    }
    benchmark::RegisterBenchmark("DataPull/Organisation", BM_FullPull)
        ->Iterations(smoke() ? 1 : 3)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // devserver is a local of main, so the pointer is cleared before it is destroyed.
    server = nullptr;
    return 0;
}
