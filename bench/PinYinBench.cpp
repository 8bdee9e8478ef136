#include "Base/Model/AppUser.h"
#include "Base/Tools/UTPinYinHelper.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QRandomGenerator>
#include <QtCore/QThread>
#include <benchmark/benchmark.h>

namespace {

bool smoke()
{
    return qEnvironmentVariableIsSet("TESSEL_BENCH_SMOKE");
}

// Common surnames and given-name characters, polyphones among them, some Latin and digits, and
// every hundredth name a long run of polyphones.
QList<AppUserPtr> makeUsers(int count)
{
    const QString surnames =
        QStringLiteral("张王李赵陈刘杨黄周吴徐孙胡朱高林何郭马罗单曾重长乐查解");
    const QString given =
        QStringLiteral("伟芳娜敏静丽强磊军洋勇艳杰娟涛明超秀霞平刚桂英华玉兰行重长乐朝");
    QRandomGenerator random(7);
    QList<AppUserPtr> users;
    users.reserve(count);
    for (int i = 0; i < count; ++i) {
        QString name;
        if (i % 100 == 99) {
            name = QStringLiteral("重长行乐").repeated(50);
        } else {
            name += surnames.at(random.bounded(surnames.size()));
            const int n = 1 + random.bounded(2);
            for (int k = 0; k < n; ++k)
                name += given.at(random.bounded(given.size()));
            if (i % 37 == 0)
                name += QStringLiteral("Tom");
            if (i % 53 == 0)
                name += QString::number(i % 10);
        }
        auto user = std::make_shared<AppUser>();
        user->nickName = name;
        users.append(user);
    }
    return users;
}

int searchAll(const QList<AppUserPtr>& users, const QString& key)
{
    auto& helper = UTPinYinHelper::sharedPinYinHelper();
    int hits = 0;
    for (const AppUserPtr& user : users) {
        user->atributeStr = AttributedString(user->nickName);
        if (helper.isUser(user, key, true))
            ++hits;
    }
    return hits;
}

const QStringList& keystrokes()
{
    static const QStringList keys{QStringLiteral("z"),     QStringLiteral("zh"),
                                  QStringLiteral("zha"),   QStringLiteral("zhan"),
                                  QStringLiteral("zhang"), QStringLiteral("zhangw"),
                                  QStringLiteral("cql"),   QStringLiteral("chongzhangxingle")};
    return keys;
}

// One keystroke: the key matched against every name (names seen before).
void BM_Keystroke(benchmark::State& state)
{
    const int count = smoke() ? 500 : 10000;
    const auto users = makeUsers(count);
    searchAll(users, QStringLiteral("warm"));
    qsizetype k = 0;
    int hits = 0;
    for (auto _ : state) {
        hits = searchAll(users, keystrokes().at(k++ % keystrokes().size()));
        benchmark::DoNotOptimize(hits);
    }
    state.counters["names"] = count;
}
BENCHMARK(BM_Keystroke)->Unit(benchmark::kMillisecond);

QList<AppUserPtr> unseenUsers(int count, int round)
{
    auto users = makeUsers(count);
    for (auto& user : users)
        user->nickName += QString::number(round) + QStringLiteral("号");
    return users;
}

void preload(const QList<AppUserPtr>& users)
{
    QStringList names;
    for (const AppUserPtr& user : users)
        names.append(user->nickName);
    UTPinYinHelper& helper = UTPinYinHelper::sharedPinYinHelper();
    helper.preloadNames(names);
    while (helper.isPreloading())
        QThread::yieldCurrentThread();
}

int g_round = 0;

// The first keystroke over names never searched before, as the program meets it: the names were
// loaded into the directory cache, which had their readings made on a background queue.
void BM_FirstKeystroke(benchmark::State& state)
{
    const int count = smoke() ? 500 : 10000;
    // Held across rounds, so that the last round's records are let go of while paused.
    QList<AppUserPtr> users;
    for (auto _ : state) {
        state.PauseTiming();
        users = unseenUsers(count, ++g_round);
        preload(users);
        state.ResumeTiming();
        benchmark::DoNotOptimize(searchAll(users, QStringLiteral("zh")));
    }
    state.counters["names"] = count;
}
BENCHMARK(BM_FirstKeystroke)->Unit(benchmark::kMillisecond);

// The same keystroke before the readings are ready: the search reads them itself.
void BM_FirstKeystrokeBeforeThePreload(benchmark::State& state)
{
    const int count = smoke() ? 500 : 10000;
    QList<AppUserPtr> users;
    for (auto _ : state) {
        state.PauseTiming();
        users = unseenUsers(count, ++g_round);
        state.ResumeTiming();
        benchmark::DoNotOptimize(searchAll(users, QStringLiteral("zh")));
    }
    state.counters["names"] = count;
}
BENCHMARK(BM_FirstKeystrokeBeforeThePreload)->Unit(benchmark::kMillisecond);

// The background work itself: the readings of that many unseen names, off the main thread.
void BM_PreloadReadings(benchmark::State& state)
{
    const int count = smoke() ? 500 : 10000;
    QList<AppUserPtr> users;
    for (auto _ : state) {
        state.PauseTiming();
        users = unseenUsers(count, ++g_round);
        state.ResumeTiming();
        preload(users);
    }
    state.counters["names"] = count;
}
BENCHMARK(BM_PreloadReadings)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
