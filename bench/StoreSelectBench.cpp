// Selecting an account whose database holds a large msg_center (1,000,000 rows; 20,000 in the
// smoke form): after a clean close, as at every sign-in and logout, and after a session that
// never closed the file, which runs the full integrity check beside the selected file (the
// selection alone, and the selection with the first write, which does not wait for the check).
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/sqliteDB/DBConnection.h"
#include "Base/Tools/sqliteDB/DBFileHealth.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "BenchHome.h"
#include "Platform/Paths.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <sqlite3.h>

namespace {

const QString kAccount = QStringLiteral("big");

DBserver& store()
{
    return DBserver::sharedInstance();
}

int rowCount()
{
    return qEnvironmentVariableIsSet("TESSEL_BENCH_SMOKE") ? 20000 : 1000000;
}

// One transaction, one prepared insert; the indexes are built once afterwards by the selection.
bool fill(int rows)
{
    bool ok = false;
    store().inDatabase([&](DBConnection& db) {
        // Entries without sql text are the indexes SQLite makes itself for UNIQUE and PRIMARY KEY.
        // They cannot be dropped, so they are left out. The others go because updating them on
        // each insert would slow the fill.
        for (const QVariantMap& index :
             db.query(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND "
                                     "tbl_name = 'msg_center' AND sql IS NOT NULL")))
            db.exec(QStringLiteral("DROP INDEX ") + index.value(QStringLiteral("name")).toString());
        sqlite3* handle = db.handle();
        // Without an open transaction SQLite would commit each insert on its own.
        sqlite3_exec(handle, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(handle,
                           "INSERT INTO msg_center (_msgUuid, _msgID, _msgType, _contentType, "
                           "_content, _searchContent, _fromUser, _toUser, _date, _sndState, "
                           "_isRead) VALUES (?, ?, 'chat', 1, ?, ?, ?, ?, ?, 1, 1)",
                           -1, &insert, nullptr);
        ok = insert != nullptr;
        // A null statement skips the loop and the first failed step ends it; either way ok is
        // false and the ROLLBACK below takes back the rows already inserted.
        for (int i = 0; ok && i < rows; ++i) {
            // Eight hex digits four times over make 32 characters, different for each row: i = 10
            // gives "1000000a" repeated. The offset keeps the width at eight.
            const QByteArray uuid = QByteArray::number(0x10000000 + i, 16).repeated(4);
            const QByteArray text = "message number " + QByteArray::number(i) + " of the history";
            const QByteArray content =
                "<body type=\"1\"><sections><s type=\"0\">" + text + "</s></sections></body>";
            // A thousand peers share the rows: 1,000 rows each in the full form, 20 in the smoke
            // form. As 1000 is even, i and the peer number are both odd or both even, so peer4@q
            // only receives and peer5@q only sends.
            const QByteArray peer = "peer" + QByteArray::number(i % 1000) + "@q";
            const bool mine = i % 2 == 0;
            // SQLITE_TRANSIENT has SQLite copy the bytes during the bind. The two user columns
            // pass -1 as the length, since either may be the literal, and SQLite then reads up to
            // the closing null.
            sqlite3_bind_text(insert, 1, uuid.constData(), int(uuid.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int64(insert, 2, i + 1);
            sqlite3_bind_text(insert, 3, content.constData(), int(content.size()),
                              SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 4, text.constData(), int(text.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 5, mine ? "me@q" : peer.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 6, mine ? peer.constData() : "me@q", -1, SQLITE_TRANSIENT);
            // Dates rise with the ids, 30 seconds a row: i = 2 gives 1600000060.
            sqlite3_bind_double(insert, 7, 1600000000.0 + i * 30.0);
            ok = sqlite3_step(insert) == SQLITE_DONE;
            // A stepped statement takes no new bindings until it is reset.
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(handle, ok ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
    });
    return ok;
}

void BM_SelectAfterCleanClose(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        // Moves off the large database untimed, so that the timed call is a real change of
        // account. Selecting the account that is already selected is the case of the next
        // benchmark.
        store().selectDB(DBserver::placeholderAccount());
        state.ResumeTiming();
        store().selectDB(kAccount);
    }
    state.counters["rows"] = rowCount();
}
BENCHMARK(BM_SelectAfterCleanClose)->Unit(benchmark::kMillisecond);

void BM_SelectSameAccountAgain(benchmark::State& state)
{
    store().selectDB(kAccount);
    for (auto _ : state)
        store().selectDB(kAccount);
}
BENCHMARK(BM_SelectSameAccountAgain)->Unit(benchmark::kMillisecond);

void BM_SelectAfterUncleanClose(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        store().selectDB(DBserver::placeholderAccount());
        // Takes the folder of the placeholder's database, now selected, and names big.sqlite in
        // it. This is right only while both databases share a folder.
        const QString path =
            QFileInfo(store().currentDBPath()).dir().filePath(kAccount + QStringLiteral(".sqlite"));
        // An empty file at the marker path stands for a session that never closed the database. It
        // is made after the switch away from the account and must be there before the timed
        // selection.
        QFile marker(DBFileHealth::markerPath(path));
        marker.open(QIODevice::WriteOnly);
        marker.close();
        state.ResumeTiming();
        store().selectDB(kAccount);
    }
}
BENCHMARK(BM_SelectAfterUncleanClose)->Unit(benchmark::kMillisecond)->Iterations(2);

// The full check runs beside the selected file; the first write goes on meanwhile.
void BM_SelectAndWriteAfterUncleanClose(benchmark::State& state)
{
    // Made once, so both passes write the same user.
    auto user = std::make_shared<AppUser>();
    user->profileId = QStringLiteral("bench-user");
    user->Jid = QStringLiteral("bench-user@q");
    for (auto _ : state) {
        state.PauseTiming();
        store().selectDB(DBserver::placeholderAccount());
        const QString path =
            QFileInfo(store().currentDBPath()).dir().filePath(kAccount + QStringLiteral(".sqlite"));
        QFile marker(DBFileHealth::markerPath(path));
        marker.open(QIODevice::WriteOnly);
        marker.close();
        state.ResumeTiming();
        store().selectDB(kAccount);
        benchmark::DoNotOptimize(store().insertUserInfo(user));
    }
}
BENCHMARK(BM_SelectAndWriteAfterUncleanClose)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char** argv)
{
    BenchHome home;
    QCoreApplication app(argc, argv);
    AppCenter::sharedInstance().setCurrentAccount(kAccount);
    QDir().mkpath(Paths::appSupport() + QLatin1Char('/') + kAccount + QStringLiteral("/Tessel_DB"));

    QElapsedTimer timer;
    timer.start();
    store().selectDB(kAccount);
    const int rows = rowCount();
    if (!fill(rows))
        return 1;
    // Selecting the account once more builds the indexes that fill dropped, so no benchmark pays
    // for that. The path is read while the account is still selected, and the size only after the
    // second close.
    store().closeDB();
    store().selectDB(kAccount);
    const QString path = store().currentDBPath();
    store().closeDB();
    std::printf("msg_center of %d rows built in %.1f s (%.0f MB)\n", rows,
                double(timer.elapsed()) / 1000.0,
                double(QFileInfo(path).size()) / (1024.0 * 1024.0));
    std::fflush(stdout);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    store().closeDB();
    return 0;
}
