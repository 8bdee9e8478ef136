// Store hot paths with and without the added indexes: a batch profile upsert into a large
// user_info, and the member list of a large department.
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/sqliteDB/DBConnection.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "BenchHome.h"
#include "Platform/Paths.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>

namespace {

// Row counts for one run. batch must not exceed users, or the updated half of the batch would
// reach negative ids; members must not exceed users, or the stride between members would be 0.
struct Sizes
{
    int users;
    int batch;
    int members;
};

Sizes sizes()
{
    if (qEnvironmentVariableIsSet("TESSEL_BENCH_SMOKE"))
        return {2000, 400, 200};
    return {50000, 10000, 5000};
}

DBserver& store()
{
    return DBserver::sharedInstance();
}

// A fresh database of `account`, filled with plain inserts (users, and a department whose
// members are the first `members` users); without the added indexes when `indexed` is false.
void prepare(const QString& account, bool indexed, const Sizes& s)
{
    // The folder is wiped on each call, so a run never starts with rows of the previous one,
    // whichever account name it used.
    const QString folder = Paths::appSupport() + QStringLiteral("/bench/Tessel_DB");
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    AppCenter::sharedInstance().setCurrentAccount(QStringLiteral("bench"));
    store().selectDB(account);
    store().inDatabase([&](DBConnection& db) {
        if (!indexed) {
            // The underscore is a wildcard in LIKE, so it is escaped to match the literal prefix
            // idx_. SQLite's automatic indexes for keys have other names and stay. The names are
            // collected in a list first, so no read of the schema is open while indexes are
            // dropped.
            const QList<QVariantMap> indexes = db.query(
                QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND name "
                               "LIKE 'idx\\_%' ESCAPE '\\'"));
            for (const QVariantMap& row : indexes)
                db.exec(QStringLiteral("DROP INDEX ") +
                        row.value(QStringLiteral("name")).toString());
            // Left on, SQLite builds a temporary index of user_info for every member query, which
            // takes minutes here; the plain scans are the faster baseline.
            db.exec(QStringLiteral("PRAGMA automatic_index = OFF"));
        }
        // A single transaction around the inserts; otherwise SQLite would commit after each row
        // and filling would dominate the run.
        db.transaction([&] {
            for (int i = 0; i < s.users; ++i) {
                const QString id = QStringLiteral("P-%1").arg(i);
                db.exec(QStringLiteral("INSERT INTO user_info (_profileId, _jid, _name, _email) "
                                       "VALUES (?, ?, ?, ?)"),
                        {id, QString(id + QStringLiteral("@q")), QStringLiteral("user %1").arg(i),
                         QStringLiteral("home%1@mail").arg(i)});
            }
            for (int i = 0; i < s.members; ++i) {
                // Members are spread over the table with a stride of users / members, 10 in both
                // sizes: member 3 is P-30, and the last of 5000 is P-49990.
                const QString id = QStringLiteral("P-%1").arg(i * (s.users / s.members));
                db.exec(QStringLiteral("INSERT INTO org_member (_memberId, _orgId, _profileId, "
                                       "_email) VALUES (?, 'o1', ?, ?)"),
                        {QStringLiteral("m%1").arg(i), id, QStringLiteral("office%1").arg(i)});
                // The link repeats the member id and profile id of the org_member row just
                // written, which ties the two together.
                db.exec(QStringLiteral("INSERT INTO org_member_department (_memberDeptId, "
                                       "_orgId, _memberId, _profileId, _departmentId, _dutyName) "
                                       "VALUES (?, 'o1', ?, ?, 'd1', 'staff')"),
                        {QStringLiteral("l%1").arg(i), QStringLiteral("m%1").arg(i), id});
            }
            return true;
        });
    });
}

// Half of the batch updates stored profiles, half adds new ones.
QList<AppUserPtr> batchOfProfiles(const Sizes& s)
{
    QList<AppUserPtr> users;
    for (int i = 0; i < s.batch; ++i) {
        auto u = std::make_shared<AppUser>();
        // With 50000 users, odd i counts down through stored ids (1 gives P-49998, 9999 gives
        // P-40000) and even i goes past the end (0 gives P-50000, 9998 gives P-59998). No id
        // occurs twice in a batch.
        const int n = i % 2 ? s.users - 1 - i : s.users + i;
        u->profileId = QStringLiteral("P-%1").arg(n);
        u->Jid = u->profileId + QStringLiteral("@q");
        u->nickName = QStringLiteral("new name %1").arg(i);
        users.append(u);
    }
    return users;
}

struct Figures
{
    double batchMs = 0;
    double membersMs = 0;
    // The number of members the store listed, which main compares with the number inserted.
    qsizetype members = 0;
    bool batchOk = false;
};

// Filling the store and building the batch happen before the clock starts. The member list is read
// after the upsert, so it runs against the enlarged user_info.
Figures measure(bool indexed, const Sizes& s)
{
    Figures f;
    prepare(indexed ? QStringLiteral("indexed") : QStringLiteral("plain"), indexed, s);
    const QList<AppUserPtr> batch = batchOfProfiles(s);
    QElapsedTimer timer;
    timer.start();
    f.batchOk = store().insertUserInfoUseTransaction(batch);
    f.batchMs = double(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    f.members = store().loadDepartmentMember(QStringLiteral("d1")).size();
    f.membersMs = double(timer.nsecsElapsed()) / 1e6;
    return f;
}

void BM_DepartmentMembersIndexed(benchmark::State& state)
{
    const Sizes s = sizes();
    // Builds its own store because main's last measurement left the one without indexes. The
    // library may call this function several times to settle the iteration count, and each call
    // refills the store outside the timed loop.
    prepare(QStringLiteral("indexed"), true, s);
    for (auto _ : state)
        benchmark::DoNotOptimize(store().loadDepartmentMember(QStringLiteral("d1")));
    state.SetItemsProcessed(state.iterations() * s.members);
}
BENCHMARK(BM_DepartmentMembersIndexed)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    BenchHome home;
    QCoreApplication app(argc, argv);
    const Sizes s = sizes();
    // Both comparisons run before the benchmark library is initialised, so its filters don't
    // affect them.
    const Figures with = measure(true, s);
    const Figures without = measure(false, s);
    // The ratio is time without indexes over time with them: 300 ms against 100 ms prints 3.0, and
    // a value below 1 means the indexes cost time.
    std::printf("user_info of %d rows, batch upsert of %d profiles: %.1f ms with indexes, %.1f ms "
                "without, ratio %.1f (%s)\n",
                s.users, s.batch, with.batchMs, without.batchMs, without.batchMs / with.batchMs,
                with.batchOk && without.batchOk ? "committed" : "FAILED");
    std::printf("loadDepartmentMember of %d members (%lld listed): %.1f ms with indexes, %.1f ms "
                "without, ratio %.1f\n",
                s.members, static_cast<long long>(with.members), with.membersMs, without.membersMs,
                without.membersMs / with.membersMs);
    std::fflush(stdout);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    store().closeDB();
    // The exit code reflects correctness, not speed: both batches must have succeeded and the
    // indexed listing must have returned the expected number of members.
    return with.batchOk && without.batchOk && with.members == s.members ? 0 : 1;
}
