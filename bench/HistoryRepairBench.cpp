// The store's work behind history at depth: each page-up of one long conversation (the check
// below the oldest loaded row and the page itself), the repair pass after a sign-in over many
// conversations of which some have holes, and a pass over one wide hole, run on the store queue
// as the program runs it. TESSEL_BENCH_MESSAGES, TESSEL_BENCH_CONVERSATIONS and
// TESSEL_BENCH_HOLE scale them.
#include "Base/Model/AppMessage.h"
#include "Base/Model/AppUser.h"
#include "Base/Model/NBMessageMixMsg.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/HistoryRepairer.h"
#include "Base/Tools/sqliteDB/DBConnection.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "BenchHome.h"
#include "Message/Main/ViewModel/NBChatViewBaseModel.h"
#include "Platform/DispatchQueue.h"
#include "Platform/Paths.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTimeZone>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

bool smoke()
{
    return qEnvironmentVariableIsSet("TESSEL_BENCH_SMOKE");
}

// A whole number above zero in the environment wins, even in a smoke run. Anything else gives
// `small` in a smoke run and `full` otherwise.
int sizeFrom(const char* name, int full, int small)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : (smoke() ? small : full);
}

DBserver& store()
{
    return DBserver::sharedInstance();
}

const QString kMe = QStringLiteral("me@q");
const QString kLong = QStringLiteral("long@q");
// Rows in one page. The literals 19 and 21 in pagesAtDepths belong to this size: upper - 19 to
// upper are 20 numbers. Change them together.
constexpr int kPage = 20;

QString folder()
{
    return Paths::appSupport() + QStringLiteral("/bench/Tessel_DB");
}

// Eight values are bound, in the order fillConversation lists them: uuid, number, body, plain
// text, sender, receiver, _subUser and date. The rest is the same for every row.
const QString kInsert = QStringLiteral(
    "INSERT INTO msg_center (_msgUuid, _localMsgId, _msgID, _msgType, _contentType, _content, "
    "_searchContent, _imgList, _fromUser, _toUser, _subUser, _date, _overtime, _fileStatus, "
    "_sndState, _isRead, _isHasAt, _msgShowArea) VALUES (?, 0, ?, 'chat', 1, ?, ?, '', ?, ?, ?, "
    "?, '', 0, 1, 1, 0, 0)");

// Messages 1..count of `peer`, every second one the user's; numbers in `skip` left out.
void fillConversation(DBConnection& db, const QString& peer, qint64 count, qint64 skipFrom = 0,
                      qint64 skipTo = -1)
{
    // Both ends of the skipped range are left out. The defaults 0 and -1 form an empty range, so
    // nothing is skipped. The callers open the transaction around this loop; without it each row
    // would be committed alone.
    for (qint64 id = 1; id <= count; ++id) {
        if (id >= skipFrom && id <= skipTo)
            continue;
        const bool mine = id % 2 == 0;
        const QString text = QStringLiteral("message %1").arg(id);
        const QString uuid = peer + QStringLiteral("-") + QString::number(id);
        const QString body =
            QStringLiteral("<body type=\"1\" hasAt=\"false\"><sections><s type=\"0\">") + text +
            QStringLiteral("</s></sections></body>");
        // Dates lie a minute apart, so ordering by date and ordering by number agree. The uuid is
        // the peer and the number, the same form historyMessage uses.
        db.exec(kInsert, {uuid, id, body, text, mine ? kMe : peer, mine ? peer : kMe,
                          mine ? QStringLiteral("P-me") : peer.section(u'@', 0, 0),
                          1.4e9 + double(id) * 60.0});
    }
}

// Three figures in the unit of the samples, which is microseconds here. The tables headed in
// milliseconds divide by 1000 as they print.
struct Timing
{
    double median = 0;
    double p99 = 0;
    double max = 0;
};

// Sorts its own copy. There must be at least one sample, since at() throws on an empty vector. For
// an even count the median is the upper of the two middle values. Of 500 samples p99 is the one at
// index 495; of 20 it is index 19, the same as the maximum.
Timing summary(std::vector<double> us)
{
    std::sort(us.begin(), us.end());
    return {us.at(us.size() / 2), us.at(std::min(us.size() - 1, size_t(double(us.size()) * 0.99))),
            us.back()};
}

double microseconds(const std::function<void()>& run)
{
    QElapsedTimer timer;
    timer.start();
    run();
    return double(timer.nsecsElapsed()) / 1000.0;
}

// On the store queue, as the page and the repairer run their store work.
double onStoreQueue(const std::function<void()>& run)
{
    double us = 0;
    // The call waits for the closure, so callers may capture their locals by reference. The clock
    // is started inside it, which leaves the wait for the queue out of the result.
    NBChatViewBaseModel::storeQueue().sync([&] {
        // Work that ran on the main queue would not be the case measured here, so the program
        // stops rather than print such a number.
        if (DispatchQueue::main().isCurrent())
            std::abort();
        us = microseconds(run);
    });
    return us;
}

// Page-up at `depth` loaded rows: the page read after the one before it, the check of the 20
// numbers below its oldest row that decides whether the next page needs the server.
void pagesAtDepths(qint64 messages, const QList<int>& depths, int reps)
{
    std::printf("\npage-up in one conversation of %lld messages (microseconds of store work)\n",
                static_cast<long long>(messages));
    std::printf("%-10s %12s %12s %12s %22s\n", "depth", "median", "p99", "max",
                "old extra check, median");
    for (const int depth : depths) {
        std::vector<double> now;
        // Filled only in the first tenth of the repetitions, and in at least three: 50 of 500, 3
        // of 20.
        std::vector<double> old;
        for (int i = 0; i < reps; ++i) {
            // The page before, read just now, left its cursor where this one begins.
            store().fetchMessageListWithUserStartNumNumShowArea(kLong, depth - kPage, kPage, 0);
            now.push_back(onStoreQueue([&] {
                // The numbers have no gaps, so with `depth` rows loaded the next one down is
                // messages - depth. At depth 1,000 of 1,000,000 the first check covers 998,981 to
                // 999,000. Near the start of the conversation the lower end is held at 1.
                const qint64 upper = messages - depth;
                benchmark::DoNotOptimize(
                    store().hasEveryMessageBetween(kLong, std::max<qint64>(1, upper - 19), upper));
                const QList<AppMessagePtr> page =
                    store().fetchMessageListWithUserStartNumNumShowArea(kLong, depth, kPage, 0);
                // The page comes newest first, so its last row is the oldest, and the second check
                // starts just below it: in the example the page ends at 998,981 and the check
                // covers 998,961 to 998,980. An empty page gives 0, which makes the range empty.
                const qint64 below = page.isEmpty() ? 0 : page.last()->msgId.load() - 1;
                benchmark::DoNotOptimize(
                    store().hasEveryMessageBetween(kLong, std::max<qint64>(1, below - 19), below));
            }));
            // What each page also ran before: the bound, a count over the conversation and the
            // continuity read at the page's offset.
            if (i < std::max(3, reps / 10))
                old.push_back(onStoreQueue([&] {
                    benchmark::DoNotOptimize(
                        store().fetchMaxOrMinMsgIDWithUser(kLong, QStringLiteral("max")));
                    benchmark::DoNotOptimize(store().fetchNumOfLocalMsg(kLong));
                    benchmark::DoNotOptimize(store().ifContinuousMessageWithUserStartNumNum(
                        kLong, depth + kPage - 1, 21));
                }));
        }
        const Timing t = summary(now);
        std::printf("%-10d %12.1f %12.1f %12.1f %22.1f\n", depth, t.median, t.p99, t.max,
                    summary(old).median);
    }
}

AppMessagePtr historyMessage(const QString& peer, qint64 id)
{
    // The cast is not checked at run time: it relies on type 1 being made as an NBMessageMixMsg.
    auto m = std::static_pointer_cast<NBMessageMixMsg>(AppMessage::appMsgWithType(1));
    m->appendText(QStringLiteral("message %1").arg(id));
    // Uuid, number and date follow the same rules as in fillConversation, so a message put back
    // into a hole carries the identity and the time of the row left out. The sender differs: here
    // every message comes from the peer.
    m->msgUuid = peer + QStringLiteral("-") + QString::number(id);
    m->msgId = id;
    m->msgType = QStringLiteral("chat");
    m->fromUser = peer;
    m->toUser = kMe;
    m->subUser = peer.section(u'@', 0, 0);
    m->msgDate = QDateTime::fromSecsSinceEpoch(qint64(1.4e9) + id * 60, QTimeZone::utc());
    m->sndState = AppMessage::Sent;
    return m;
}

// The repair pass after a sign-in: the missing runs of every listed conversation, and for each
// fetched chunk the history page stored and the check that it is whole.
void repairPass(int conversations, int withHoles, int perConversation, int reps)
{
    constexpr qint64 kHole = 12;
    // With 250 messages the hole runs from 150 to 161, both included. A conversation needs more
    // than 100 messages for the hole to start at 1 or above.
    const qint64 holeFrom = perConversation - 100;
    const qint64 holeTo = holeFrom + kHole - 1;
    const auto peerOf = [](int c) { return QStringLiteral("p%1@q").arg(c); };
    store().inDatabase([&](DBConnection& db) {
        // Clears only this pass's own conversations, p0@q and up. The long conversation stays.
        db.exec(QStringLiteral("DELETE FROM msg_center WHERE _fromUser LIKE 'p%' OR _toUser "
                               "LIKE 'p%'"));
        db.transaction([&] {
            // The first `withHoles` conversations get the hole; the others are given the empty
            // range 0 to -1 and are stored whole.
            for (int c = 0; c < conversations; ++c)
                fillConversation(db, peerOf(c), perConversation, c < withHoles ? holeFrom : 0,
                                 c < withHoles ? holeTo : -1);
            return true;
        });
    });
    // The newest number given for each conversation is the last one stored, so nothing is missing
    // above the rows and what the scan finds is the holes dug here.
    QHash<QString, DBserver::ServerNewest> windows;
    for (int c = 0; c < conversations; ++c)
        windows.insert(peerOf(c), {perConversation, 0, 0, 0, 0});

    std::vector<double> totals;
    std::vector<double> scans;
    qsizetype runsFound = 0;
    for (int rep = 0; rep < reps; ++rep) {
        // The first repetition finds the holes as the fill left them. Later ones delete what the
        // pass before has stored, so that each repetition does the same work.
        if (rep > 0) {
            store().inDatabase([&](DBConnection& db) {
                for (int c = 0; c < withHoles; ++c)
                    db.exec(QStringLiteral("DELETE FROM msg_center WHERE (_fromUser = ?1 OR "
                                           "_toUser = ?1) AND _msgID BETWEEN ?2 AND ?3"),
                            {peerOf(c), holeFrom, holeTo});
            });
        }
        QHash<QString, DBserver::RepairSpan> runs;
        const double scan = onStoreQueue(
            [&] { runs = store().missingMessageRuns(windows, HistoryRepairer::kLeastNewest); });
        double total = scan;
        // Counted anew in each repetition, so the number printed is that of the last pass and not
        // a sum.
        runsFound = 0;
        for (auto it = runs.constBegin(); it != runs.constEnd(); ++it) {
            for (const DBserver::MessageRun& run : it->missing) {
                ++runsFound;
                // Walks a run from its newest number down, and the last chunk may be shorter. If a
                // chunk were 5 numbers, the run 150 to 161 would be fetched as 157 to 161, 152 to
                // 156 and 150 to 151.
                for (qint64 upper = run.upper; upper >= run.lower;
                     upper -= HistoryRepairer::kChunk) {
                    const qint64 lower = std::max(run.lower, upper - HistoryRepairer::kChunk + 1);
                    // The page is built outside the timed closure: making the messages stands in
                    // for the server's answer and is not the store's work.
                    QList<AppMessagePtr> page;
                    for (qint64 id = lower; id <= upper; ++id)
                        page << historyMessage(it.key(), id);
                    total += onStoreQueue([&] {
                        store().handleHistoryMsgUseTransaction(page);
                        benchmark::DoNotOptimize(
                            store().hasEveryMessageBetween(it.key(), lower, upper));
                    });
                }
            }
        }
        // The scan is kept by itself and is also part of the total, so the two printed rows
        // overlap.
        scans.push_back(scan);
        totals.push_back(total);
    }
    const Timing scan = summary(scans);
    const Timing total = summary(totals);
    std::printf("\nrepair pass: %d conversations of %d messages, %d with a hole of %lld; %lld runs "
                "found (milliseconds of store work, on the store queue)\n",
                conversations, perConversation, withHoles, static_cast<long long>(kHole),
                static_cast<long long>(runsFound));
    std::printf("%-34s %10s %10s\n", "", "median", "max");
    std::printf("%-34s %10.2f %10.2f\n", "finding the missing runs", scan.median / 1000.0,
                scan.max / 1000.0);
    std::printf("%-34s %10.2f %10.2f\n", "whole pass, pages stored", total.median / 1000.0,
                total.max / 1000.0);
}

// What the store owes, kept with the session anchor: the anchor written alone, and with a
// sign-in's list of newest numbers noted, of which none, a twentieth or all changed since the
// last write (only the rows that change are written); a pass reading them back and finding their
// missing runs.
void owedNumbers(int conversations, int perConversation, int reps)
{
    // Names the conversations p0@q and up that repairPass has stored, so it runs after it and with
    // the same counts. By then the holes are filled again.
    const QString key = QStringLiteral("SessionLastAnchor");
    const auto peerOf = [](int c) { return QStringLiteral("p%1@q").arg(c); };
    // One row of the table: how many conversations change before each write, and the times of
    // those writes. An `every` of 0 changes none, 1 changes all and 20 changes each twentieth.
    struct Share
    {
        const char* name;
        int every;
        std::vector<double> us;
    };
    std::vector<double> alone;
    Share shares[] = {
        {"none changed", 0, {}}, {"a twentieth changed", 20, {}}, {"all changed", 1, {}}};
    std::vector<double> reads;
    std::vector<double> scans;
    qsizetype read = 0;
    // What the table holds of each conversation's unread count.
    std::vector<qint64> unread(size_t(conversations), 0);
    for (int rep = 0; rep < reps; ++rep) {
        // The repetition number, and further down the share's name, make every anchor differ from
        // the one written before it, so the anchor itself is always a change.
        const QString anchor = QStringLiteral("S%1").arg(rep);
        const DBserver::WriteMark before = store().writeMark();
        alone.push_back(onStoreQueue([&] { store().storeSyncTag(key, anchor, before); }));
        for (Share& share : shares) {
            // The list names every conversation with the newest number the store holds; those
            // that changed have another unread count.
            for (int c = 0; c < conversations; ++c) {
                // The counts live on across shares and repetitions, because a row counts as
                // changed only against the last write. With 1,000 conversations and `every` at 20,
                // those numbered 0, 20 and so on to 980 go up by one: 50 rows.
                if (share.every > 0 && c % share.every == 0)
                    ++unread[size_t(c)];
                // Noting the list happens outside the timed closure; only the write that takes it
                // along is measured.
                DBserver::oweServerNewest(peerOf(c), perConversation, unread[size_t(c)]);
            }
            const DBserver::WriteMark mark = store().writeMark();
            share.us.push_back(onStoreQueue([&] {
                // A write that was refused could pass for a quick one, so it ends the program
                // instead of entering the table.
                if (!store().storeSessionAnchor(key, anchor + QString::fromLatin1(share.name),
                                                mark))
                    std::abort();
            }));
        }
        QHash<QString, DBserver::ServerNewest> stored;
        reads.push_back(onStoreQueue([&] { stored = store().serverNewestOfConversations(); }));
        read = stored.size();
        scans.push_back(onStoreQueue([&] {
            benchmark::DoNotOptimize(
                store().missingMessageRuns(stored, HistoryRepairer::kLeastNewest));
        }));
    }
    const Timing a = summary(alone);
    std::printf("\nnewest numbers kept with the session anchor: a list of %d conversations, %lld "
                "read back (milliseconds of store work, on the store queue)\n",
                conversations, static_cast<long long>(read));
    std::printf("%-40s %10s %10s %14s\n", "", "median", "max", "added, median");
    std::printf("%-40s %10.3f %10.3f\n", "anchor alone", a.median / 1000.0, a.max / 1000.0);
    for (const Share& share : shares) {
        const Timing w = summary(share.us);
        // The last column is the median less that of the anchor written alone, which is what
        // keeping the numbers adds.
        std::printf("%-40s %10.3f %10.3f %14.3f\n",
                    (QStringLiteral("anchor with the numbers, ") + QLatin1String(share.name))
                        .toUtf8()
                        .constData(),
                    w.median / 1000.0, w.max / 1000.0, (w.median - a.median) / 1000.0);
    }
    std::printf("%-40s %10.3f %10.3f\n", "a pass reading them", summary(reads).median / 1000.0,
                summary(reads).max / 1000.0);
    std::printf("%-40s %10.3f %10.3f\n", "and finding their missing runs",
                summary(scans).median / 1000.0, summary(scans).max / 1000.0);
}

// The store's part of a pass over one hole of `hole` numbers between stored rows: finding it,
// then each request's page stored and checked.
void holePass(qint64 hole, int reps)
{
    const QString peer = QStringLiteral("hole@q");
    // Ten rows lie on each side of the hole. For 10,000 numbers, 1 to 10 and 10,011 to 10,020 are
    // stored and 11 to 10,010 are missing.
    const qint64 newest = hole + 20;
    std::vector<double> totals;
    std::vector<double> pages;
    qsizetype requests = 0;
    for (int rep = 0; rep < reps; ++rep) {
        // Every repetition clears and refills the conversation, so each starts from the same open
        // hole. None of this is timed.
        store().inDatabase([&](DBConnection& db) {
            db.exec(QStringLiteral("DELETE FROM msg_center WHERE _fromUser = ?1 OR _toUser = ?1"),
                    {peer});
            db.transaction([&] {
                fillConversation(db, peer, newest, 11, 10 + hole);
                return true;
            });
        });
        const QHash<QString, DBserver::ServerNewest> conversation{{peer, {newest, 0, 0, 0, 0}}};
        QHash<QString, DBserver::RepairSpan> spans;
        double total = onStoreQueue([&] {
            spans = store().missingMessageRuns(conversation, HistoryRepairer::kLeastNewest);
        });
        // Starts again with each repetition, so the line printed gives the requests of one pass,
        // while `pages` gathers the times of all of them.
        requests = 0;
        for (const DBserver::MessageRun& run : spans.value(peer).missing) {
            for (qint64 upper = run.upper; upper >= run.lower; upper -= HistoryRepairer::kChunk) {
                const qint64 lower = std::max(run.lower, upper - HistoryRepairer::kChunk + 1);
                QList<AppMessagePtr> page;
                for (qint64 id = lower; id <= upper; ++id)
                    page << historyMessage(peer, id);
                // Storing the page and checking it are timed together, as one request's cost, and
                // also added to the pass.
                const double us = onStoreQueue([&] {
                    store().handleHistoryMsgUseTransaction(page);
                    benchmark::DoNotOptimize(store().hasEveryMessageBetween(peer, lower, upper));
                });
                pages.push_back(us);
                total += us;
                ++requests;
            }
        }
        // The whole conversation must be there after the pass. A pass that left numbers out would
        // look faster than it is, so the program stops before printing it.
        if (!store().hasEveryMessageBetween(peer, 1, newest))
            std::abort();
        totals.push_back(total);
    }
    std::printf("\na pass over a hole of %lld numbers: %lld requests of up to %lld (milliseconds "
                "of store work, on the store queue)\n",
                static_cast<long long>(hole), static_cast<long long>(requests),
                static_cast<long long>(HistoryRepairer::kChunk));
    std::printf("%-34s %10s %10s\n", "", "median", "max");
    std::printf("%-34s %10.2f %10.2f\n", "one request's page", summary(pages).median / 1000.0,
                summary(pages).max / 1000.0);
    std::printf("%-34s %10.2f %10.2f\n", "the whole pass", summary(totals).median / 1000.0,
                summary(totals).max / 1000.0);
}

// The case in which nothing has to be repaired. At full size p100@q to p149@q are conversations
// that repairPass stored without a hole, as the holes lie in p0@q to p49@q. The 250 is the message
// count main passes to repairPass, and the two must stay equal.
void BM_MissingRunsOfWholeConversations(benchmark::State& state)
{
    QHash<QString, DBserver::ServerNewest> windows;
    for (int c = 0; c < 50; ++c)
        windows.insert(QStringLiteral("p%1@q").arg(c + 100), {250, 0, 0, 0, 0});
    for (auto _ : state)
        benchmark::DoNotOptimize(
            store().missingMessageRuns(windows, HistoryRepairer::kLeastNewest));
}
BENCHMARK(BM_MissingRunsOfWholeConversations)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    BenchHome home;
    QCoreApplication app(argc, argv);
    auto me = std::make_shared<AppUser>();
    me->profileId = QStringLiteral("P-me");
    me->account = me->profileId;
    me->Jid = kMe;
    AppCenter::sharedInstance().setAppUser(me);
    AppCenter::sharedInstance().setCurrentAccount(QStringLiteral("bench"));
    // The folder is emptied before the database is selected, so the rows of an earlier run do not
    // mix with this one's.
    QDir(folder()).removeRecursively();
    QDir().mkpath(folder());
    store().selectDB(QStringLiteral("history"));

    const int messages = sizeFrom("TESSEL_BENCH_MESSAGES", 1000000, 20000);
    QElapsedTimer build;
    build.start();
    store().inDatabase([&](DBConnection& db) {
        // A single transaction for the whole conversation, since up to a million separate commits
        // would make the fill far slower.
        db.transaction([&] {
            fillConversation(db, kLong, messages);
            return true;
        });
    });
    std::printf("filled %d messages in %.1f s\n", messages, double(build.elapsed()) / 1000.0);
    QList<int> depths;
    for (const int depth : {10, 100, 1000, 10000, 50000}) {
        // A depth is kept only if a full page still lies below it. With the 20,000 messages of a
        // smoke run 50,000 is dropped and 10,000 stays.
        if (depth + kPage < messages)
            depths << depth;
    }
    pagesAtDepths(messages, depths, smoke() ? 20 : 500);

    const int conversations = sizeFrom("TESSEL_BENCH_CONVERSATIONS", 1000, 100);
    // One conversation in twenty has a hole, and at least one does: 50 of 1,000, 5 of 100, and 1
    // of 10, where the division gives 0.
    repairPass(conversations, std::max(1, conversations / 20), 250, smoke() ? 2 : 7);
    owedNumbers(conversations, 250, smoke() ? 3 : 15);
    holePass(sizeFrom("TESSEL_BENCH_HOLE", 10000, 1000), smoke() ? 1 : 5);
    std::fflush(stdout);

    // The tables above are printed before the library reads its arguments, so a benchmark filter
    // does not leave them out. The registered benchmark comes last, because it reads the
    // conversations those passes stored.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Closed only after the benchmarks have run, as they still read from the store.
    store().closeDB();
    return 0;
}
