// Sign-in after messages arrived offline across many conversations: the time from the
// authentication until every message is stored and the conversation list is final (every
// conversation with its unread count, the list's last page handled and its anchor saved).
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/NBSRVLoadBalancing.h"
#include "Base/Tools/Connection/NBUserAgent.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Connection/XMPPStream.h"
#include "Base/Tools/sqliteDB/DBConnection.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "BenchHome.h"
#include "Message/Main/Model/NBSessionItem.h"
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

// The tests' devserver runner and event-loop helpers, built into this program as they are.
#include "../tests/support/DevServer.cpp"
#include "../tests/support/TestSupport.cpp"

namespace {

// The receiving account. Its number ends in zeros, so it can't equal a senderPhone, which starts
// counting at 1.
const QString kPhone = QStringLiteral("13700000000");
const QString kPassword = QStringLiteral("bench-pw");

int conversations()
{
    return qEnvironmentVariableIsSet("TESSEL_BENCH_SMOKE") ? 10 : 100;
}
int perConversation()
{
    return qEnvironmentVariableIsSet("TESSEL_BENCH_SMOKE") ? 5 : 20;
}

// Pads i + 1 to eight digits behind 137: index 0 gives 13700000001 and index 99 gives 13700000100.
// writeSeed and the routing loop both use it, so the senders named in the commands are accounts
// the seed holds.
QString senderPhone(int i)
{
    return QStringLiteral("137%1").arg(i + 1, 8, 10, QLatin1Char('0'));
}

// Returns the path of the seed, or an empty string when the file can't be opened or written. The
// QFile closes on return, which flushes the JSON before the caller hands the path on.
QString writeSeed()
{
    QJsonArray accounts{QJsonObject{{QStringLiteral("phone"), kPhone},
                                    {QStringLiteral("password"), kPassword},
                                    {QStringLiteral("profileId"), QStringLiteral("300000")}}};
    // Sender i gets profile 300001 + i, directly after the receiver's 300000, so no two accounts
    // share an id.
    for (int i = 0; i < conversations(); ++i)
        accounts << QJsonObject{{QStringLiteral("phone"), senderPhone(i)},
                                {QStringLiteral("password"), kPassword},
                                {QStringLiteral("profileId"), QString::number(300001 + i)}};
    const QString path = Paths::appSupport() + QStringLiteral("/sync-bench-seed.json");
    QDir().mkpath(Paths::appSupport());
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) ||
        out.write(QJsonDocument(QJsonObject{{QStringLiteral("accounts"), accounts}}).toJson()) < 0)
        return {};
    return path;
}

qint64 storedMessages()
{
    qint64 rows = 0;
    // The count comes back through a captured reference, so this relies on inDatabase having run
    // the block by the time it returns.
    DBserver::sharedInstance().inDatabase([&](DBConnection& db) {
        rows = db.scalar(QStringLiteral("SELECT COUNT(*) FROM msg_center")).toLongLong();
    });
    return rows;
}

// A conversation counts as complete only when its unread number equals the full amount sent to it,
// so one at 19 of 20 keeps the wait going. The anchor is read from the same AppUser object that
// was handed to AppCenter.
bool listIsFinal(const AppUserPtr& me)
{
    const NBSessionMgr& list = NBSessionMgr::defaultMgr();
    int complete = 0;
    for (const NBSessionItemPtr& item : list.nbSessionsArray()) {
        if (item->unReadNum == quint64(perConversation()))
            ++complete;
    }
    return complete == conversations() && !me->SessionLastAnchor.isEmpty();
}

// Set by main only after the devserver has started. Null makes the benchmark skip with an error.
DevServer* server = nullptr;

void BM_SignInAfterOffline(benchmark::State& state)
{
    if (!server) {
        state.SkipWithError("no devserver");
        return;
    }
    // 100 * 20 = 2000 messages in a full run, 10 * 5 = 50 in a smoke run.
    const int total = conversations() * perConversation();
    // Routed before the client connects, so that the messages are already waiting at sign-in. The
    // command takes the receiver, the count and the sender, in that order.
    for (int i = 0; i < conversations(); ++i) {
        if (!server
                 ->command(QStringLiteral("route-messages %1 %2 %3")
                               .arg(kPhone)
                               .arg(perConversation())
                               .arg(senderPhone(i)))
                 .startsWith(QLatin1String("OK"))) {
            state.SkipWithError("messages not routed");
            return;
        }
    }
    // The identity must match the seed's first account, profile 300000. User, account and database
    // are in place before connecting, because the polling below reads both the store and this
    // user.
    auto me = std::make_shared<AppUser>();
    me->profileId = QStringLiteral("300000");
    me->account = me->profileId;
    me->Jid = QStringLiteral("300000@q");
    me->accountPhone = kPhone;
    AppCenter::sharedInstance().setAppUser(me);
    AppCenter::sharedInstance().setCurrentAccount(kPhone);
    QDir().mkpath(Paths::appSupport() + QLatin1Char('/') + kPhone + QStringLiteral("/Tessel_DB"));
    DBserver::sharedInstance().selectDB(kPhone);
    // The returned instance is dropped; the call matters only for creating it before the
    // connection.
    NBUserAgent::sharedInstance();
    NBSessionMgr::defaultMgr().loadData();

    for (auto _ : state) {
        QElapsedTimer timer;
        // Stays empty until the callback answers, which tells a timeout from a refused sign-in.
        std::optional<bool> result;
        XMPPManager::sharedInstance().connectWithUserName(
            kPhone, kPassword, [&](bool ok, const Error&) {
                // Started in the callback and before the list sync, so connecting and
                // authenticating are left out while the whole sync is counted.
                timer.start();
                result = ok;
                // What the post-login pull starts right after the authentication.
                if (ok)
                    XMPPManager::sharedInstance().syncTheSessionList();
            });
        // The value is read only after the wait has succeeded, so the optional is never
        // dereferenced empty.
        if (!TestSupport::waitUntil([&] { return result.has_value(); }, 30000) || !*result) {
            state.SkipWithError("sign-in failed");
            return;
        }
        if (!TestSupport::waitUntil([&] { return storedMessages() >= total && listIsFinal(me); },
                                    120000)) {
            state.SkipWithError("the messages or the list did not arrive");
            return;
        }
        // Work still queued for received messages belongs to the measured time, so the queue is
        // drained before the clock is read.
        XMPPManager::sharedInstance().QueueMessageReceive().waitForAll();
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        state.counters["messages"] = double(total);
        state.counters["conversations"] = double(conversations());
        std::printf("sign-in sync: %d messages across %d conversations stored and the list final "
                    "%.3f s after the authentication (goal: under 2 s)\n",
                    total, conversations(), seconds);
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Declared first and therefore destroyed last, after the devserver and the application object.
    BenchHome home;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(TESSEL_VERSION));
    benchmark::Initialize(&argc, argv);

    DevServer devserver(writeSeed());
    // Port 0 leaves the choice to the system; the number in use is read back with udpPort() after
    // the start.
    devserver.setUdpPort(0);
    devserver.setTcpPorts({0});
    if (devserver.start()) {
        server = &devserver;
        // The client must be pointed at the devserver before the benchmark signs in.
        NBSRVLoadBalancing& srv = XMPPManager::sharedInstance().XmppStream()->srvLoadBalancing();
        srv.setServerIPs({devserver.address()});
        srv.setServerPorts({devserver.udpPort()});
    } else {
        std::fprintf(stderr, "tessel-devserver did not start: %s\n",
                     qPrintable(devserver.lastError()));
    }
    // One iteration only: the messages are routed once, outside the loop, and a second pass would
    // find them already stored.
    benchmark::RegisterBenchmark("ConversationSync/SignInAfterOffline", BM_SignInAfterOffline)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Disconnect first, then drain what was received, while the devserver and the application
    // still exist.
    XMPPManager::sharedInstance().disconnect();
    XMPPManager::sharedInstance().QueueMessageReceive().waitForAll();
    server = nullptr;
    return 0;
}
