// The conversation list pane over 100,000 stored conversations, offscreen: the load of the list
// from the store with its sort, time from making the pane to its first painted page, the 99th
// percentile of one scroll step (a row further, laid out and painted), and the main thread's time
// for one incoming message, from the manager's rule to the pane's rows.
#include "Base/Model/AppMessage.h"
#include "Base/Model/AppUser.h"
#include "Base/Model/NBMessageMixMsg.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/sqliteDB/DBConnection.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "BenchHome.h"
#include "Contact/Group/GroupMemberTableView.h"
#include "Message/Main/Controller/ChatUserViewController.h"
#include "Message/Main/Model/NBSessionMgr.h"
#include "Platform/Log.h"
#include "Platform/Paths.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtWidgets/QApplication>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <vector>

namespace {

// The variable only has to be set; an empty value also selects the small run.
bool smoke()
{
    return qEnvironmentVariableIsSet("TESSEL_BENCH_SMOKE");
}

int conversations()
{
    return smoke() ? 2000 : 100000;
}

// Users, stored messages, conversation rows and incoming messages all take their address from
// here, which ties the rows of one number together.
QString peer(int i)
{
    return QStringLiteral("peer%1@q").arg(i);
}

// Builds an unread text message from the peer to the user. The uuid is made of the conversation
// and the id, so that pair must not repeat: stored messages use id 1, incoming ones start at 10.
AppMessagePtr message(int conversation, qint64 id, qint64 seconds)
{
    AppMessagePtr m = AppMessage::appMsgWithType(AppMessage::Mix);
    m->fromUser = peer(conversation);
    m->toUser = QStringLiteral("me@q");
    m->msgId = id;
    m->unReadMsgNum = 1;
    m->sndState = AppMessage::Sent;
    m->msgDate = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
    m->msgUuid = QStringLiteral("b-%1-%2").arg(conversation).arg(id);
    if (auto mix = std::dynamic_pointer_cast<NBMessageMixMsg>(m))
        mix->appendText(QStringLiteral("下午的会议改到三点，请大家准时参加"));
    return m;
}

void prepare()
{
    const QString folder = Paths::appSupport() + QStringLiteral("/bench/Tessel_DB");
    // Removed before the store is opened. With TESSEL_HOME set the home may hold the rows of an
    // earlier run, and these would add to the count.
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
        // One transaction for all rows; otherwise SQLite would commit each of the 200,000 inserts
        // of a full run by itself.
        db.transaction([&] {
            for (int i = 0; i < conversations(); ++i) {
                // Each conversation's message is one second newer than the one before, so no two
                // share a date. The map returns its keys and values in the same order, so columns
                // and values line up.
                const QVariantMap row = message(i, 1, 1700000000 + i)->msgCenterRowValues();
                QStringList marks(row.size(), QStringLiteral("?"));
                db.exec(QStringLiteral("INSERT INTO msg_center (") +
                            row.keys().join(QLatin1Char(',')) + QStringLiteral(") VALUES (") +
                            marks.join(QLatin1Char(',')) + QLatin1Char(')'),
                        row.values());
                // The unread counts run from 0 to 119, so the list holds rows with none and rows
                // with one, two and three digits.
                db.exec(QStringLiteral("INSERT INTO chat_conversation (_userJID, _unReadNum, "
                                       "_msgID, _atMsgID, _localMsgId, _draftDate, _senderJID, "
                                       "_weight) VALUES (?, ?, 1, 0, 0, 0, ?, 0)"),
                        {peer(i), i % 120, peer(i)});
            }
            return true;
        });
    });
}

double ms(qint64 nanoseconds)
{
    return double(nanoseconds) / 1e6;
}

// Takes a copy, since sorting reorders it, and needs at least one value. Of 200 values, p 99 picks
// index 198; p 100 would give 200 and is capped at 199, the largest, while p 0 gives the smallest.
double percentile(std::vector<qint64> times, int p)
{
    std::sort(times.begin(), times.end());
    return ms(times[std::min(times.size() - 1, times.size() * size_t(p) / 100)]);
}

// Runs the main loop until the pane has applied the manager's last change.
void settle(ChatUserViewController& pane)
{
    // Timed sections call this so that the pane's deferred update counts in their figures. With
    // nothing pending it returns at once.
    while (pane.hasPendingListChange())
        QCoreApplication::processEvents();
}

// Uses a pane of its own over the conversations that main has already loaded into the manager.
void BM_ScrollStep(benchmark::State& state)
{
    ChatUserViewController pane;
    pane.resize(250, 600);
    pane.show();
    settle(pane);
    TableView* list = pane.chatUserTableView();
    qint64 offset = 0;
    for (auto _ : state) {
        // Moves one row further and wraps round to the top near the end. The 600 is the pane's
        // height, so the content has to be taller than that.
        offset = (offset + ChatUserViewController::kRowHeight) % (list->contentHeight() - 600);
        list->scrollToOffset(offset);
        // repaint draws before it returns, whereas update would only queue the painting and leave
        // it out of the measured time.
        list->viewport()->repaint();
    }
}
BENCHMARK(BM_ScrollStep);

} // namespace

int main(int argc, char** argv)
{
    BenchHome home;
    QApplication app(argc, argv);
    // Drops log lines, so that writing them does not weigh on the timings.
    Log::setSink([](LogLevel, const QString&) {});
    prepare();

    QElapsedTimer timer;
    NBSessionMgr& mgr = NBSessionMgr::defaultMgr();
    // The load of the sign-in, alone: the store's rows to the sorted list.
    std::vector<qint64> loads;
    for (int i = 0; i < (smoke() ? 2 : 5); ++i) {
        timer.restart();
        mgr.loadData();
        loads.push_back(timer.nsecsElapsed());
    }

    // Covers making the pane, its first layout, the pending list change and a full synchronous
    // paint.
    timer.restart();
    auto pane = std::make_unique<ChatUserViewController>();
    pane->resize(250, 600);
    pane->show();
    settle(*pane);
    pane->repaint();
    const double firstPaintMs = ms(timer.nsecsElapsed());
    TableView* list = pane->chatUserTableView();
    // Taken before the incoming messages, which go to existing peers. The exit code compares it
    // with the number of stored conversations.
    const int rows = list->numberOfRows();
    timer.restart();
    list->reloadData();
    const double reloadMs = ms(timer.nsecsElapsed());

    std::vector<qint64> steps;
    for (int i = 1; i <= 2000; ++i) {
        timer.restart();
        list->scrollToOffset(qint64(i) * ChatUserViewController::kRowHeight);
        list->viewport()->repaint();
        steps.push_back(timer.nsecsElapsed());
    }

    std::vector<qint64> incoming;
    for (int i = 0; i < 200; ++i) {
        // The step 7919 shares no factor with the number of conversations, so the 200 messages
        // reach 200 different ones spread over the list: 0, 7919, 15838 and so on, with 13
        // wrapping to 2947 in a full run. Their dates lie after all stored ones, so each is the
        // newest message.
        const AppMessagePtr m = message((i * 7919) % conversations(), 10 + i, 1800000000 + i);
        // Stored before the timer restarts, so the database write is not part of the figure.
        DBserver::sharedInstance().insertChatMsg(m);
        timer.restart();
        mgr.onReviceveP2PMsg(m);
        settle(*pane);
        incoming.push_back(timer.nsecsElapsed());
    }
    const std::pair<int, int> shown = list->rowsWithViews();

    std::printf("%d conversations: loaded and sorted in %.1f ms (median of %zu, %.1f-%.1f; goal "
                "under 500 ms); pane to first paint %.1f ms "
                "(goal under 100 ms); scroll step p50 %.2f ms, p99 %.2f ms (goal under 8 ms) "
                "with %d row views; incoming message on the main thread, from the rule to the "
                "pane's rows, p50 %.2f ms, p99 %.2f ms (goal under 1 ms, no reload); a whole "
                "reload %.1f ms\n",
                rows, percentile(loads, 50), loads.size(), percentile(loads, 0),
                percentile(loads, 100), firstPaintMs, percentile(steps, 50), percentile(steps, 99),
                shown.second, percentile(incoming, 50), percentile(incoming, 99), reloadMs);
    // Destroyed before BM_ScrollStep makes its own pane, so that two panes do not exist side by
    // side.
    pane.reset();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    DBserver::sharedInstance().closeDB();
    // A list that did not hold one row for each conversation makes the run fail, since its timings
    // would describe a different load.
    return rows == conversations() ? 0 : 1;
}
