// Presence flood at sign-in: one update per contact through the presence cache and the store,
// first for contacts not stored yet, then for the same contacts again (rows updated). The time
// runs until every update is committed.
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "BenchHome.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Platform/Paths.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>

namespace {

int contacts()
{
    // Only the variable's presence counts, so any value selects the short run. The floods and the
    // benchmark both take their count from here and so use the same contacts.
    return qEnvironmentVariableIsSet("TESSEL_BENCH_SMOKE") ? 1000 : 10000;
}

// The old folder has to go before the database is selected: rows left by an earlier run would turn
// the first flood into updates and spoil the count of stored rows.
void prepare()
{
    const QString folder = Paths::appSupport() + QStringLiteral("/bench/Tessel_DB");
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    AppCenter::sharedInstance().setCurrentAccount(QStringLiteral("bench"));
    DBserver::sharedInstance().selectDB(QStringLiteral("presence"));
}

QStringList jids(int n)
{
    QStringList out;
    // Each number gives a different address, so n contacts must end up as exactly n rows.
    for (int i = 0; i < n; ++i)
        out.append(QStringLiteral("contact%1@q").arg(i));
    return out;
}

// Updates per second for one report per contact.
double flood(const QStringList& contacts, int type, const QString& status)
{
    AppCenter& center = AppCenter::sharedInstance();
    QElapsedTimer timer;
    timer.start();
    for (const QString& jid : contacts)
        center.setStatusWithJid(jid, type, QStringLiteral("1"), status);
    // The flush comes before the clock is read, so the rate covers the writes and not just the
    // calls that hand them over. 10,000 contacts in half a second give 20,000 updates/s.
    DBserver::sharedInstance().flushPresenceInfo();
    return double(contacts.size()) * 1e9 / double(timer.nsecsElapsed());
}

void BM_PresenceUpdate(benchmark::State& state)
{
    const QStringList all = jids(contacts());
    qsizetype i = 0;
    for (auto _ : state) {
        // There is no flush here, so this times the call alone. Even positions report type 1 and
        // odd ones type 2.
        AppCenter::sharedInstance().setStatusWithJid(all.at(i), (i & 1) + 1, QStringLiteral("1"),
                                                     QStringLiteral("在线"));
        i = (i + 1) % all.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PresenceUpdate);

} // namespace

int main(int argc, char** argv)
{
    BenchHome home;
    QCoreApplication app(argc, argv);
    prepare();
    const QStringList all = jids(contacts());
    const double fresh = flood(all, 1, QStringLiteral("iOS"));
    const double again = flood(all, 2, QStringLiteral("在线"));
    const qsizetype stored = DBserver::sharedInstance().getAllPresence().size();
    // The row count shows missing or doubled rows. The cached text must end in the second flood's
    // status, not "iOS", which shows that the later update replaced the earlier one.
    const bool ok = stored == all.size() && NBCacheManager::sharedInstance().presenceForJid(
                                                all.last()) == QStringLiteral("1,iPhone,1,在线");
    std::printf("%lld presence updates for %lld contacts: %.0f updates/s (new rows), %.0f "
                "updates/s (stored rows); %lld rows stored (%s; goal 20000/s)\n",
                static_cast<long long>(all.size()), static_cast<long long>(all.size()), fresh,
                again, static_cast<long long>(stored), ok ? "consistent" : "INCONSISTENT");
    std::fflush(stdout);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The store stays open until here because the benchmark above still sends updates through it.
    DBserver::sharedInstance().closeDB();
    return ok ? 0 : 1;
}
