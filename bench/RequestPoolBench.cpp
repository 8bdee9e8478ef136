// 5,000 requests pending at once, answered in random order through the inbound dispatch: how many
// completions a second, and how many timers age them meanwhile (one for the whole pool: every
// request source's timer armed in the process is counted, not the pool's own idea of it).
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/MainQueueTickSource.h"
#include "Base/Tools/Connection/RequestPool.h"
#include "Base/Tools/Connection/StanzaCache.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "BenchHome.h"
#include "Platform/Log.h"
#include "Platform/XMLElement.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <random>

namespace {

int requestCount()
{
    return qEnvironmentVariableIsSet("TESSEL_BENCH_SMOKE") ? 500 : 5000;
}

// Runs the event loop in slices of up to 10 ms until the condition holds or 30 seconds have
// passed. It doesn't report which of the two ended it, so callers have to check the state
// themselves afterwards.
void pumpUntil(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Times one request's whole path: adding it, finding it again by its tag and finishing it. The
// running number keeps the tags distinct, so a lookup can't meet an earlier round's request.
void BM_PoolAddAndFinish(benchmark::State& state)
{
    RequestPool pool;
    int completed = 0;
    qint64 n = 0;
    for (auto _ : state) {
        const QString tag = QString::number(n++);
        pool.add(XmppRequest::create(tag, QStringLiteral("get"),
                                     [&completed](const XmppRequestPtr&, bool) { ++completed; }));
        pool.request(tag)->requestFinished();
    }
    benchmark::DoNotOptimize(completed);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PoolAddAndFinish);

// The real one-second timer: a request made 0.37 s after another, while that one keeps the timer
// running, fails this long after it was made (goal 20 s within 0.1 s).
double lateRequestTimeOutSeconds()
{
    RequestPool pool;
    QElapsedTimer clock;
    QEventLoop loop;
    clock.start();
    // This request has no callback, as its outcome doesn't matter: it is there to have the timer
    // already running when the second one is added.
    pool.add(XmppRequest::create(QStringLiteral("first"), QStringLiteral("get"), nullptr));
    QTimer::singleShot(370, &loop, &QEventLoop::quit);
    loop.exec();
    // Read after the loop has returned and not assumed to be 370 ms, since the single shot may
    // fire a little late and the error would show up in the result.
    const qint64 madeMs = clock.elapsed();
    // -1 stands for a callback that hasn't run. It is told apart at the end, where the function
    // then returns 0.
    qint64 failedMs = -1;
    pool.add(XmppRequest::create(QStringLiteral("late"), QStringLiteral("get"),
                                 [&](const XmppRequestPtr&, bool) {
                                     failedMs = clock.elapsed();
                                     loop.quit();
                                 }));
    // Ends the wait if the callback never comes. It must stay well above the expected 20 seconds,
    // or it would cut off the very time-out being measured.
    QTimer::singleShot(25000, &loop, &QEventLoop::quit);
    loop.exec();
    // Made at 371 ms and failed at 20,401 ms, for example, gives 20.03 s.
    return failedMs < 0 ? 0 : double(failedMs - madeMs) / 1000.0;
}

} // namespace

int main(int argc, char** argv)
{
    BenchHome home;
    QCoreApplication app(argc, argv);
    // The figure is the pool's, not the log writer's.
    Log::setSink([](LogLevel, const QString&) {});
    auto user = std::make_shared<AppUser>();
    user->account = QStringLiteral("200001");
    user->profileId = QStringLiteral("200001");
    AppCenter::sharedInstance().setAppUser(user);
    XMPPManager& manager = XMPPManager::sharedInstance();

    const int count = requestCount();
    QStringList ids;
    int completed = 0;
    int succeeded = 0;
    for (int i = 0; i < count; ++i) {
        ids.append(AppCenter::sharedInstance().getRequestID());
        // The callbacks hold the two counters by reference. Both live until main returns, so a
        // late completion still finds them.
        manager.sendIQRequest(
            QStringLiteral("<iq type='get' id='%1' to='group.q'><operate xmlns='jabber:iq:group' "
                           "app='org' oper='get-login-status'/></iq>")
                .arg(ids.last()),
            ids.last(), [&](const XmppRequestPtr&, bool ok) {
                ++completed;
                succeeded += ok ? 1 : 0;
            });
    }
    pumpUntil([&] { return manager.pool().size() == count; });
    const qsizetype pending = manager.pool().size();
    // Has to be read while all the requests are still pending, before the first answer goes in.
    const int timersWhilePending = MainQueueTickSource::armedTimers();

    // The fixed seed gives the same order from run to run with the same standard library, so that
    // figures can be compared.
    std::mt19937 random(11);
    std::shuffle(ids.begin(), ids.end(), random);
    // The answers are parsed before the clock starts, which leaves only dispatch and completion in
    // the measured time.
    QList<XMLElementPtr> answers;
    for (const QString& id : std::as_const(ids))
        answers.append(
            XMLElement::parse(QStringLiteral("<iq type='result' id='%1' from='group.q'><operate "
                                             "xmlns='jabber:iq:group' status='200'/></iq>")
                                  .arg(id)));
    QElapsedTimer timer;
    timer.start();
    // Each answer is handed straight to the stream's receive handler, so no network is involved.
    for (const XMLElementPtr& answer : std::as_const(answers))
        manager.xmppStreamDidReceiveIQ(manager.XmppStream(), answer);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    // The timer gets up to 30 seconds to stop once nothing is pending. What remains is printed as
    // the "after" figure and isn't part of the verdict.
    pumpUntil([&] { return MainQueueTickSource::armedTimers() == 0; });

    // Equality works both ways: a lost answer leaves completed below count, and a callback run
    // twice pushes it above. The answers all carry a result, so succeeded must match too.
    const bool ok = pending == count && completed == count && succeeded == count &&
                    manager.iqCacheArray().isEmpty() && timersWhilePending == 1;
    std::printf("%d pending requests answered in random order: %.0f completions/s; timers alive "
                "while pending: %d (goal 1), after: %d; cache left: %lld (%s)\n",
                count, double(completed) / seconds, timersWhilePending,
                MainQueueTickSource::armedTimers(),
                static_cast<long long>(manager.iqCacheArray().size()), ok ? "ok" : "WRONG");
    std::fflush(stdout);

    // Twenty seconds of real time: left out of the short run.
    if (!qEnvironmentVariableIsSet("TESSEL_BENCH_SMOKE")) {
        const double seconds = lateRequestTimeOutSeconds();
        std::printf("a request made 0.37 s into another's second times out after %.3f s "
                    "(goal 20 s within 0.1 s)\n",
                    seconds);
        std::fflush(stdout);
    }

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The exit code reflects only the check of the pending requests. The measured speed and the
    // late request's time-out are printed for the reader.
    return ok ? 0 : 1;
}
