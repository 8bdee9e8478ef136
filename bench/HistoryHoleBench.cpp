// A hole of 10,000 numbers in one conversation, filled by the repair as the program runs it
// against the local server, at its own pace: from the sign-in that finds the hole until every
// number is stored, and how many history requests it took. TESSEL_BENCH_HOLE sets the size.
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/HistoryRepairer.h"
#include "Base/Tools/Connection/NBSRVLoadBalancing.h"
#include "Base/Tools/Connection/NBUserAgent.h"
#include "Base/Tools/Connection/RequestPool.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Connection/XMPPStream.h"
#include "Base/Tools/sqliteDB/DBConnection.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "BenchHome.h"
#include "Message/Main/Model/NBSessionMgr.h"
#include "Platform/OperationQueue.h"
#include "Platform/Paths.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <optional>

// The tests' devserver runner and event-loop helpers, built into this program as they are.
#include "../tests/support/DevServer.cpp"
#include "../tests/support/TestSupport.cpp"

namespace {

const QString kPhone = QStringLiteral("13700000000");
const QString kPeerPhone = QStringLiteral("13700000001");
const QString kPassword = QStringLiteral("bench-pw");
const QString kAccount = QStringLiteral("300000");
const QString kPeer = QStringLiteral("300001@q");

// The variable counts only when it is a whole number above zero; text or 0 falls back to the size
// for a smoke or a full run.
qint64 hole()
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue("TESSEL_BENCH_HOLE", &ok);
    if (ok && value > 0)
        return value;
    return qEnvironmentVariableIsSet("TESSEL_BENCH_SMOKE") ? 1000 : 10000;
}

// Writes the two accounts the devserver is to know, the one that signs in and the one that sends.
// Their ids must agree with kAccount and kPeer, since stored() counts by sender. Returns an empty
// path when the file cannot be written. The file is closed as the function returns, so it is
// complete before the server is given its path.
QString writeSeed()
{
    QJsonArray accounts;
    for (const auto& [phone, id] :
         {std::pair{kPhone, kAccount}, std::pair{kPeerPhone, QStringLiteral("300001")}})
        accounts << QJsonObject{{QStringLiteral("phone"), phone},
                                {QStringLiteral("password"), kPassword},
                                {QStringLiteral("profileId"), id}};
    const QString path = Paths::appSupport() + QStringLiteral("/hole-bench-seed.json");
    QDir().mkpath(Paths::appSupport());
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) ||
        out.write(QJsonDocument(QJsonObject{{QStringLiteral("accounts"), accounts}}).toJson()) < 0)
        return {};
    return path;
}

// Counts the different numbers received from the peer in the database now selected. DISTINCT keeps
// a message stored twice from hiding one that is still missing.
qint64 stored()
{
    qint64 rows = 0;
    DBserver::sharedInstance().inDatabase([&](DBConnection& db) {
        rows = db.scalar(QStringLiteral("SELECT COUNT(DISTINCT _msgID) FROM msg_center WHERE "
                                        "_fromUser = ? AND _sndState = 1"),
                         {kPeer})
                   .toLongLong();
    });
    return rows;
}

// As the login window signs in: the session, the data pull and with it the conversation
// list's synchronisation, which starts the repair.
bool signIn()
{
    AppCenter& center = AppCenter::sharedInstance();
    auto user = std::make_shared<AppUser>();
    user->account = kAccount;
    user->profileId = kAccount;
    user->accountPhone = kPhone;
    user->Jid = kAccount + QStringLiteral("@q");
    user->PW = kPassword;
    center.setAppUser(user);
    // Empty until the server answers, which tells a refusal apart from no answer. Both end in
    // false, the second after 30 seconds.
    std::optional<bool> ok;
    XMPPManager::sharedInstance().connectWithUserName(
        kPhone, kPassword, [&](bool result, const Error&) { ok = result; });
    if (!TestSupport::waitUntil([&] { return ok.has_value(); }, 30000) || !*ok)
        return false;
    // The account's database has to be selected before the data pull starts, because stored()
    // looks there for the messages it brings.
    center.createFolderWhenFirstLogin(kAccount);
    DBserver::sharedInstance().selectDB(kAccount);
    center.logIn();
    XMPPManager::sharedInstance().getAllInfoWithUserAccount(QString(), nullptr);
    return true;
}

// Ends the session so that the store can be changed behind it. The repairer and the waiting
// requests are dropped before the connection closes, and the receive queue is drained last: a
// message still being stored could otherwise land after the caller's DELETE.
void signOut()
{
    XMPPManager& manager = XMPPManager::sharedInstance();
    HistoryRepairer::sharedInstance().reset();
    AppCenter::sharedInstance().setAppUser(nullptr);
    manager.pool().clear();
    manager.disconnect();
    TestSupport::waitUntil([] { return XMPPManager::sharedInstance().isDisconnected(); });
    manager.QueueMessageReceive().waitForAll();
}

// Points at the server living in main, and is null when it did not start or main is about to end.
DevServer* server = nullptr;

void BM_FillAHole(benchmark::State& state)
{
    if (!server) {
        state.SkipWithError("no devserver");
        return;
    }
    // One more than the hole, for the newest message that stays. With a hole of 10,000, messages 1
    // to 10,001 are sent and 1 to 10,000 deleted, so the store still ends at the right number but
    // lacks everything below it.
    const qint64 total = hole() + 1;
    // Every message comes in live and is stored; then all but the newest go, as a store that
    // could not keep them leaves them, before any pass looked at them.
    if (!signIn()) {
        state.SkipWithError("sign-in failed");
        return;
    }
    // The wait, at most five minutes, begins only once the server has accepted the command.
    if (!server
             ->command(
                 QStringLiteral("route-messages %1 %2 %3").arg(kPhone).arg(total).arg(kPeerPhone))
             .startsWith(QLatin1String("OK")) ||
        !TestSupport::waitUntil([&] { return stored() == total; }, 300000)) {
        state.SkipWithError("messages not stored");
        return;
    }
    // Signed out before the rows go, so that the hole is met by the next sign-in, which is the one
    // timed.
    signOut();
    DBserver::sharedInstance().inDatabase([&](DBConnection& db) {
        db.exec(QStringLiteral("DELETE FROM msg_center WHERE _fromUser = ? AND _msgID < ?"),
                {kPeer, total});
    });
    for (auto _ : state) {
        // Clears what the first sign-in left in the report, so that the requests counted below
        // belong to this one.
        server->command(QStringLiteral("clear-report"));
        QElapsedTimer timer;
        timer.start();
        if (!signIn()) {
            state.SkipWithError("sign-in failed");
            return;
        }
        // The fill is over when the count is back at the full total. It is given up after ten
        // minutes.
        if (!TestSupport::waitUntil([&] { return stored() == total; }, 600000)) {
            state.SkipWithError("the hole was not filled");
            return;
        }
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        // Only history requests that name the peer are counted; those for other conversations say
        // nothing about the hole.
        const qsizetype requests = server->reportLines(QStringLiteral("history "))
                                       .filter(kPeer + QStringLiteral(":["))
                                       .size();
        // The benchmark is registered with manual time, so this value is what it reports.
        state.SetIterationTime(seconds);
        state.counters["requests"] = double(requests);
        std::printf("a hole of %lld numbers filled %.2f s after the sign-in began, in %lld history "
                    "requests (goal: well under a minute)\n",
                    static_cast<long long>(hole()), seconds, static_cast<long long>(requests));
        std::fflush(stdout);
    }
    signOut();
}

} // namespace

int main(int argc, char** argv)
{
    BenchHome home;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(TESSEL_VERSION));
    benchmark::Initialize(&argc, argv);
    NBUserAgent::sharedInstance();

    DevServer devserver(writeSeed());
    // Port 0 leaves the choice to the system, so a run does not collide with another server. The
    // real UDP port is read back after the start.
    devserver.setUdpPort(0);
    devserver.setTcpPorts({0});
    if (devserver.start()) {
        server = &devserver;
        // Both streams are pointed at the local server before the first sign-in. If the server did
        // not start, the benchmark still runs and reports that as its error.
        for (XMPPStream* stream : {XMPPManager::sharedInstance().XmppStream(),
                                   XMPPManager::sharedInstance().XmppShortStream()}) {
            stream->srvLoadBalancing().setServerIPs({devserver.address()});
            stream->srvLoadBalancing().setServerPorts({devserver.udpPort()});
        }
    } else {
        std::fprintf(stderr, "tessel-devserver did not start: %s\n",
                     qPrintable(devserver.lastError()));
    }
    // One iteration is all the benchmark allows: the hole is dug once, before its loop, and a
    // second round would find it already filled.
    benchmark::RegisterBenchmark("HistoryHole/FillAHole", BM_FillAHole)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Cleared while the server still exists, so the pointer does not outlive it.
    server = nullptr;
    return 0;
}
