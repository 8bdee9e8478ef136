// Inbound ingest: the devserver pushes one-to-one messages to a signed-in client as fast as the
// socket takes them; messages per second from the push command to the last stored row, against
// plain SQLite autocommit inserts of the same rows into the same table with the same indexes and
// journal settings.
#include "Base/Model/AppMessage.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/NBSRVLoadBalancing.h"
#include "Base/Tools/Connection/NBUserAgent.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Connection/XMPPStream.h"
#include "Base/Tools/sqliteDB/DBSchema.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "BenchHome.h"
#include "Platform/OperationQueue.h"
#include "Platform/Paths.h"
#include "Platform/XMLElement.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpSocket>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <sqlite3.h>

// The tests' devserver runner and event-loop helpers, built into this program as they are.
#include "../tests/support/DevServer.cpp"
#include "../tests/support/TestSupport.cpp"

namespace {

// Measures how fast pushed messages become stored rows and sets that rate against bare SQLite.
// main starts the devserver and gives its address to the connection code; the benchmark then signs
// in, which also opens the database and subscribes a counter to the stream of stored messages. A
// push command goes out on a separate socket, and the clock stops when the counter reaches the
// number asked for. Afterwards the same number of rows is built from like stanzas and inserted
// into a fresh database for comparison.
const QString kSender = QStringLiteral("13800000001");
const QString kPhone = QStringLiteral("13800000002");
const QString kPassword = QStringLiteral("secret-two");

// One number serves the push command, the wait and the plain inserts, so the two rates cover
// equally many messages.
int messageCount()
{
    return qEnvironmentVariableIsSet("TESSEL_BENCH_SMOKE") ? 500 : 20000;
}

// Set in main only if the devserver started; null makes the benchmark skip before it tries to sign
// in.
DevServer* server = nullptr;
// Atomic, so that the count holds whichever thread the subscriber's callback runs on. The wait in
// the benchmark polls it.
std::atomic<int> stored{0};

// Prepares the user, the database, the sender and the counter, and connects last, so nothing can
// arrive before there is a place to store it and a subscriber to count it. Returns false when the
// sign-in is refused or gets no answer within 15 seconds.
bool signIn()
{
    auto me = std::make_shared<AppUser>();
    me->profileId = QStringLiteral("200002");
    me->account = me->profileId;
    me->Jid = QStringLiteral("200002@q");
    me->accountPhone = kPhone;
    AppCenter::sharedInstance().setAppUser(me);
    AppCenter::sharedInstance().setCurrentAccount(kPhone);
    // The folder comes before the database is selected, because SQLite creates a missing file but
    // not the folders above it.
    QDir().mkpath(Paths::appSupport() + QLatin1Char('/') + kPhone + QStringLiteral("/Tessel_DB"));
    DBserver::sharedInstance().selectDB(kPhone);
    // A known sender: every message is republished right after it is stored.
    auto sender = std::make_shared<AppUser>();
    sender->profileId = QStringLiteral("200001");
    sender->account = sender->profileId;
    sender->Jid = QStringLiteral("200001@q");
    DBserver::sharedInstance().insertUserInfo(sender);
    NBUserAgent::sharedInstance().p2pChatMsgSingal().subscribe(
        [](const AppMessagePtr&) { stored.fetch_add(1); });

    // Empty means no answer yet, which keeps a refusal apart from a timeout while waiting. The
    // value is read only after the wait has succeeded.
    std::optional<bool> result;
    XMPPManager::sharedInstance().connectWithUserName(kPhone, kPassword,
                                                      [&](bool ok, const Error&) { result = ok; });
    return TestSupport::waitUntil([&] { return result.has_value(); }, 15000) && *result;
}

// The rows the client stores for `count` pushed messages, built from stanzas of the same form.
QList<QVariantMap> sameRows(int count)
{
    QList<QVariantMap> rows;
    for (int i = 0; i < count; ++i) {
        // The number replaces %1 in the id, the text and the sequence alike: the first stanza has
        // id push-1 and sequence 1. The inner markup is escaped, so the XML parser hands it on as
        // the body's text.
        const QString stanza =
            QStringLiteral("<message type='chat' id='push-%1' from='200001@q/devserver' "
                           "to='200002@q/mac'><body type='1'>&lt;sections&gt;&lt;s type=\"0\"&gt;"
                           "第%1条消息&lt;/s&gt;&lt;/sections&gt;</body><x xmlns='jabber:x:data' "
                           "type='result'><field var='sequence'><value>%1</value></field><field "
                           "var='date'><value>2026-12-17 03:00:00.000</value></field><field "
                           "var='status'><value>1</value></field></x></message>")
                .arg(i + 1);
        // A stanza that yields no message is left out. The plain rate divides by the rows really
        // built, so it stays correct for a shorter list.
        if (const AppMessagePtr record =
                AppMessage::appMessageWithXmppMsg(XMLElement::parse(stanza)))
            rows << record->msgCenterRowValues();
    }
    return rows;
}

// The same rows inserted one autocommit statement each into msg_center as the store makes it:
// the same table, the same indexes, the same journal settings.
double plainSqliteRate(const QList<QVariantMap>& rows)
{
    const QString path = Paths::appSupport() + QStringLiteral("/plain-ingest.db");
    // A database left by an earlier run would already hold the table and its rows, so the
    // measurement starts from an empty file.
    QFile::remove(path);
    sqlite3* db = nullptr;
    // With no rows there is no first row to take the columns from, so the function returns 0,
    // which the caller treats as no ratio.
    if (rows.isEmpty() || sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK)
        return 0;
    // In WAL mode with synchronous NORMAL a commit appends to the log without a sync of its own;
    // syncs come with checkpoints. Other settings would change the cost of an autocommit insert
    // greatly.
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr,
                 nullptr);
    for (const DBSchema::Table& table : DBSchema::tables()) {
        if (table.name == QLatin1String("msg_center"))
            sqlite3_exec(db, DBSchema::createStatement(table).toUtf8().constData(), nullptr,
                         nullptr, nullptr);
    }
    int indexes = 0;
    for (const QString& index : DBSchema::indexStatements()) {
        // The spaces around the name keep out tables whose names merely begin with msg_center.
        // Only indexes that were really created are counted, so the printed number shows what the
        // inserts had to maintain.
        if (index.contains(QLatin1String(" ON msg_center ")) &&
            sqlite3_exec(db, index.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK)
            ++indexes;
    }
    std::printf("plain inserts into msg_center with its %d indexes\n", indexes);
    // Taken from the first row and used for all, so one statement fits every row. The keys of a
    // QVariantMap are sorted, and the binding loop follows the same list, so names and marks stay
    // in step. Columns a and b give (a,b) VALUES(?,?).
    const QStringList columns = rows.first().keys();
    QStringList marks;
    for (qsizetype i = 0; i < columns.size(); ++i)
        marks << QStringLiteral("?");
    const QByteArray insert = QStringLiteral("INSERT INTO msg_center(%1) VALUES(%2)")
                                  .arg(columns.join(QLatin1Char(',')), marks.join(QLatin1Char(',')))
                                  .toUtf8();
    sqlite3_stmt* statement = nullptr;
    // Prepared once before the clock starts; the loop pays for binding and executing, not for
    // parsing SQL.
    sqlite3_prepare_v2(db, insert.constData(), -1, &statement, nullptr);
    QElapsedTimer timer;
    timer.start();
    for (const QVariantMap& row : rows) {
        // SQLite numbers its parameters from 1.
        int index = 1;
        for (const QString& column : columns) {
            const QVariant value = row.value(column);
            if (value.typeId() == QMetaType::QString) {
                const QString text = value.toString();
                // A null string becomes SQL NULL, while an empty one is stored as empty text.
                if (text.isNull()) {
                    sqlite3_bind_null(statement, index++);
                    continue;
                }
                const QByteArray utf8 = text.toUtf8();
                // SQLITE_TRANSIENT makes SQLite copy the bytes at once. The buffer is destroyed at
                // the end of this block, before the statement is stepped.
                sqlite3_bind_text(statement, index++, utf8.constData(), int(utf8.size()),
                                  SQLITE_TRANSIENT);
            } else if (value.typeId() == QMetaType::Double) {
                sqlite3_bind_double(statement, index++, value.toDouble());
            } else {
                sqlite3_bind_int64(statement, index++, value.toLongLong());
            }
        }
        // No transaction is open, so each step commits its own row. The reset is needed before
        // values can be bound again for the next row.
        sqlite3_step(statement);
        sqlite3_reset(statement);
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    // The statement goes first: sqlite3_close refuses to close a connection that still has an
    // unfinalized one.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return double(rows.size()) / seconds;
}

void BM_InboundIngest(benchmark::State& state)
{
    if (!server || !signIn()) {
        state.SkipWithError("no signed-in client");
        return;
    }
    const int count = messageCount();
    double ingestRate = 0;
    for (auto _ : state) {
        // Cleared before the command is sent, so the wait counts only messages of this push.
        stored = 0;
        // The push goes over a control connection of its own and its answer is not waited for:
        // a blocking wait would hold the main queue, through which every message passes.
        QTcpSocket control;
        control.connectToHost(QHostAddress(server->address()), server->controlPort());
        if (!control.waitForConnected(5000)) {
            state.SkipWithError("no control connection");
            return;
        }
        QElapsedTimer timer;
        timer.start();
        control.write(QStringLiteral("push-messages %1 %2 %3\n")
                          .arg(kPhone)
                          .arg(count)
                          .arg(kSender)
                          .toUtf8());
        // Sends the command now instead of at the next turn of the event loop.
        control.flush();
        // Waits on the counter for up to five minutes. Reaching the count stops the clock, so the
        // server's answer, read below, is not part of the time.
        if (!TestSupport::waitUntil([&] { return stored.load() >= count; }, 300000)) {
            state.SkipWithError("not every message was stored");
            return;
        }
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        TestSupport::waitUntil([&] { return control.canReadLine(); }, 60000);
        // If no line came in time, the read returns nothing and this counts as a refusal too.
        if (!control.readLine().startsWith("OK")) {
            state.SkipWithError("push refused");
            return;
        }
        state.SetIterationTime(seconds);
        ingestRate = count / seconds;
    }
    // Runs after the loop, so the baseline adds nothing to the iteration time. With 20000 messages
    // in 4 s, ingest is 5000 per second; against 10000 plain rows per second the ratio is 0.50,
    // just at the goal.
    const double plainRate = plainSqliteRate(sameRows(count));
    state.counters["ingest_msgs_per_s"] = ingestRate;
    state.counters["sqlite_rows_per_s"] = plainRate;
    state.counters["ratio"] = plainRate > 0 ? ingestRate / plainRate : 0;
    std::printf("ingest: %d messages, %.0f msgs/s; plain SQLite autocommit %.0f rows/s; ratio "
                "%.2f (goal: at least 0.5)\n",
                count, ingestRate, plainRate, plainRate > 0 ? ingestRate / plainRate : 0);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    BenchHome home;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(TESSEL_VERSION));
    benchmark::Initialize(&argc, argv);

    DevServer devserver(QStringLiteral(TESSEL_SOURCE_DIR "/tests/fixtures/devserver/seed.json"));
    // Port 0 leaves the choice to the system. The real UDP port is therefore read back after the
    // start and given to the load balancer below.
    devserver.setUdpPort(0);
    devserver.setTcpPorts({0});
    if (devserver.start()) {
        server = &devserver;
        NBSRVLoadBalancing& srv = XMPPManager::sharedInstance().XmppStream()->srvLoadBalancing();
        srv.setServerIPs({devserver.address()});
        srv.setServerPorts({devserver.udpPort()});
    } else {
        std::fprintf(stderr, "tessel-devserver did not start: %s\n",
                     qPrintable(devserver.lastError()));
    }
    benchmark::RegisterBenchmark("Inbound/Ingest", BM_InboundIngest)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Disconnecting first stops new messages; the receive queue is then drained while the
    // application and the devserver object still exist, so no queued work outlives them.
    XMPPManager::sharedInstance().disconnect();
    XMPPManager::sharedInstance().QueueMessageReceive().waitForAll();
    server = nullptr;
    return 0;
}
