// Incoming messages through the conversation list: 5,000 conversations loaded from the store,
// then 20,000 one-to-one messages spread over them, each timed from the rule's start to the
// stored row and the list move. Reports the median and 99th percentile per message and how
// many whole-list sorts ran, and the store's share: one conversation-row write timed alone.
#include "Base/Model/AppMessage.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/sqliteDB/DBConnection.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "BenchHome.h"
#include "Message/Main/Model/NBSessionItem.h"
#include "Message/Main/Model/NBSessionMgr.h"
#include "Message/Main/Model/NBSessionStore.h"
#include "Platform/Log.h"
#include "Platform/Paths.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QRandomGenerator>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <vector>

namespace {

bool smoke()
{
    return qEnvironmentVariableIsSet("TESSEL_BENCH_SMOKE");
}

int conversations()
{
    return smoke() ? 500 : 5000;
}

// Both sizes average four messages to a conversation: 20,000 over 5,000, or 2,000 over 500.
int messages()
{
    return smoke() ? 2000 : 20000;
}

// This address ties the user record, the stored conversation and the incoming messages together,
// so all of them have to build it here.
QString peer(int i)
{
    return QStringLiteral("peer%1@q").arg(i);
}

// Callers pass times in three rising bands: the stored messages from 1,700,000,000, the timed run
// from 1,750,000,000 and the benchmark from 1,800,000,000. Each message of a later phase is
// therefore newer than everything before it, and the ids rise in the same way.
AppMessagePtr message(int conversation, qint64 id, qint64 seconds)
{
    AppMessagePtr m = AppMessage::appMsgWithType(AppMessage::Mix);
    m->fromUser = peer(conversation);
    m->toUser = QStringLiteral("me@q");
    m->msgId = id;
    m->unReadMsgNum = 1;
    m->sndState = AppMessage::Sent;
    m->msgDate = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
    m->setContent(QStringLiteral("<body type=\"1\"><sections><s type=\"0\">hello</s></sections>"
                                 "</body>"));
    return m;
}

// The account with its conversations, their peers and their last messages stored.
void prepare()
{
    const QString folder = Paths::appSupport() + QStringLiteral("/bench/Tessel_DB");
    // Conversations left from an earlier run would be loaded too, and the list would no longer
    // have the expected length.
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    auto me = std::make_shared<AppUser>();
    me->profileId = QStringLiteral("P-me");
    me->account = me->profileId;
    me->Jid = QStringLiteral("me@q");
    me->isSoundNotice = false;
    AppCenter::sharedInstance().setAppUser(me);
    AppCenter::sharedInstance().setCurrentAccount(QStringLiteral("bench"));
    DBserver& store = DBserver::sharedInstance();
    store.selectDB(QStringLiteral("bench"));

    QList<AppUserPtr> users;
    for (int i = 0; i < conversations(); ++i) {
        auto user = std::make_shared<AppUser>();
        user->profileId = QStringLiteral("P%1").arg(i);
        user->account = user->profileId;
        user->Jid = peer(i);
        user->nickName = QStringLiteral("用户%1").arg(i);
        users.append(user);
    }
    store.insertUserInfoUseTransaction(users);
    store.inDatabase([](DBConnection& db) {
        // One transaction holds both inserts of every conversation. Committing each row by itself
        // would make the preparation far slower.
        db.transaction([&] {
            for (int i = 0; i < conversations(); ++i) {
                // The columns come from the message's own map. Its keys and values are listed in
                // the same key order, so each value meets its column, and there is one question
                // mark for each: three columns give "?,?,?".
                const QVariantMap row = message(i, 1, 1700000000 + i)->msgCenterRowValues();
                QStringList marks(row.size(), QStringLiteral("?"));
                db.exec(QStringLiteral("INSERT INTO msg_center (") +
                            row.keys().join(QLatin1Char(',')) + QStringLiteral(") VALUES (") +
                            marks.join(QLatin1Char(',')) + QLatin1Char(')'),
                        row.values());
                // The last message id is 1, the id given to the message stored just above. The
                // first five conversations get weights 10 down to 6 and the rest 0, so the list
                // has more than dates to order by.
                db.exec(QStringLiteral("INSERT INTO chat_conversation (_userJID, _unReadNum, "
                                       "_msgID, _atMsgID, _localMsgId, _draftDate, _senderJID, "
                                       "_weight) VALUES (?, 0, 1, 0, 0, 0, ?, ?)"),
                        {peer(i), peer(i), i < 5 ? 10 - i : 0});
            }
            return true;
        });
    });
}

void BM_IncomingMessage(benchmark::State& state)
{
    NBSessionMgr& mgr = NBSessionMgr::defaultMgr();
    QRandomGenerator random(7);
    qint64 id = 1000000;
    qint64 seconds = 1800000000;
    for (auto _ : state)
        mgr.onReviceveP2PMsg(message(int(random.bounded(conversations())), ++id, ++seconds));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IncomingMessage);

} // namespace

int main(int argc, char** argv)
{
    BenchHome home;
    QCoreApplication app(argc, argv);
    prepare();

    QElapsedTimer timer;
    timer.start();
    // The first use of the manager, which is what makes this the loading time. The store must be
    // filled before it, and an earlier call to defaultMgr() would leave nothing to measure here.
    NBSessionMgr& mgr = NBSessionMgr::defaultMgr();
    const double loadMs = double(timer.nsecsElapsed()) / 1e6;

    QRandomGenerator random(42);
    std::vector<qint64> times;
    times.reserve(size_t(messages()));
    // Taken after loading, so that only sorts caused by the incoming messages are counted.
    const quint64 sortsBefore = mgr.fullSortCount();
    for (int i = 0; i < messages(); ++i) {
        const AppMessagePtr m =
            message(int(random.bounded(conversations())), 10 + i, 1750000000 + i);
        // Restarted once the message exists, which keeps its construction out of the sample.
        timer.restart();
        mgr.onReviceveP2PMsg(m);
        times.push_back(timer.nsecsElapsed());
    }
    const quint64 fullSorts = mgr.fullSortCount() - sortsBefore;
    std::sort(times.begin(), times.end());
    // The samples are in nanoseconds, and dividing by 1,000 gives microseconds. Of 20,000 sorted
    // samples the median is the one at index 10,000 and the 99th percentile the one at 19,800,
    // with 199 after it.
    const double median = double(times[times.size() / 2]) / 1000.0;
    const double p99 = double(times[times.size() * 99 / 100]) / 1000.0;

    const QList<NBSessionItemPtr>& list = mgr.nbSessionsArray();
    bool ordered = list.size() == conversations();
    // Compares each neighbouring pair: the later item must not belong before the earlier one.
    // Equal items pass, and the loop stops at the first pair out of order.
    for (qsizetype i = 1; ordered && i < list.size(); ++i)
        ordered = !NBSessionItem::isBefore(*list.at(i), *list.at(i - 1));
    std::printf("%d conversations loaded and sorted in %.1f ms; %d incoming messages: median "
                "%.1f us, p99 %.1f us per message, %llu full re-sorts (%s; goal under 50 us "
                "median and no full re-sort per message)\n",
                conversations(), loadMs, messages(), median, p99,
                static_cast<unsigned long long>(fullSorts),
                ordered ? "list in order" : "LIST OUT OF ORDER");

    // The one conversation-row write each message needs, alone: the store's share of the figure.
    std::vector<qint64> writes;
    for (int i = 0; i < std::min(2000, conversations()); ++i) {
        // Looked up before the clock restarts, so the sample holds the write alone.
        const NBSessionItemPtr item = mgr.getSessionWithSID(peer(i));
        timer.restart();
        NBSessionStore::insertChatUser(item);
        writes.push_back(timer.nsecsElapsed());
    }
    std::sort(writes.begin(), writes.end());
    std::printf("of which the conversation row's write alone: median %.1f us\n",
                double(writes[writes.size() / 2]) / 1000.0);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Closed only after the benchmark, whose messages still go through the store.
    DBserver::sharedInstance().closeDB();
    // Only a wrong length or order fails the run. The time goals are printed and don't affect the
    // exit code, since they depend on the machine.
    return ordered ? 0 : 1;
}
