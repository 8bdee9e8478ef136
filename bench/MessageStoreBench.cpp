// The message store at scale: the live write of one message with its reflection, history pages
// at depth, the continuity test and the badge totals, on a database of a million messages, and
// the same on a copy without the added indexes.
#include "Base/Model/AppMessage.h"
#include "Base/Model/AppUser.h"
#include "Base/Model/NBMessageMixMsg.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/sqliteDB/DBConnection.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "BenchHome.h"
#include "Platform/Paths.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTimeZone>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Scale of one run. `bigConversation` is part of `messages`, `depths` are the offsets at which
// pages are read, and `badgeConversations` counts conversation rows made apart from the messages.
// `reps` applies to the indexed database, `plainReps` to the one without the added indexes.
struct Sizes
{
    int messages;
    int conversations;
    int bigConversation;
    int badgeConversations;
    QList<int> depths;
    int reps;
    int plainReps;
};

// The variable only has to be set; its value isn't read, so an empty one selects the small sizes
// too. A depth plus its page must fit in the big conversation, and a depth above zero must be at
// least 20, since the page before it starts at depth - 20.
Sizes sizes()
{
    if (qEnvironmentVariableIsSet("TESSEL_BENCH_SMOKE"))
        return {20000, 100, 5000, 500, {0, 100, 1000}, 50, 3};
    return {1000000, 1000, 100000, 10000, {0, 1000, 10000}, 2000, 5};
}

DBserver& store()
{
    return DBserver::sharedInstance();
}

// `fill` gives peer 0 this address and the largest conversation, so the page reads and continuity
// tests go to it.
const QString kBig = QStringLiteral("u0@q");
const QString kMe = QStringLiteral("me@q");

// `main` copies plain.sqlite to indexed.sqlite in this folder, so it must be the one the store
// uses for the account `bench`.
QString folder()
{
    return Paths::appSupport() + QStringLiteral("/bench/Tessel_DB");
}

// Messages of the conversations interleaved in time; the first conversation holds
// `bigConversation` of them, the others share the rest. Every second message is the user's.
void fill(DBConnection& db, const Sizes& s)
{
    const int others = s.conversations - 1;
    // Integer division drops the remainder: at full size 900000 / 999 gives 900 messages for each
    // of the others, 999100 rows in all.
    const int perOther = (s.messages - s.bigConversation) / others;
    // One transaction around the whole fill spares SQLite a commit per row.
    db.transaction([&] {
        const QString insert = QStringLiteral(
            "INSERT INTO msg_center (_msgUuid, _localMsgId, _msgID, _msgType, _contentType, "
            "_content, _searchContent, _imgList, _fromUser, _toUser, _subUser, _date, "
            "_overtime, _fileStatus, _sndState, _isRead, _isHasAt, _msgShowArea) VALUES (?, 0, "
            "?, 'chat', 1, ?, ?, '', ?, ?, ?, ?, '', 0, 1, 1, 0, 0)");
        for (int j = 0; j < s.bigConversation; ++j) {
            for (int c = 0; c < s.conversations; ++c) {
                // The others have equal lengths, so the first one that has run out ends this round
                // for the rest as well. At full size conversation 0 goes on alone from j = 900.
                if (c > 0 && j >= perOther)
                    break;
                const QString peer = QStringLiteral("u%1@q").arg(c);
                const bool mine = j % 2 == 1;
                const QString text = QStringLiteral("message %1 of %2").arg(j).arg(c);
                const QString body =
                    QStringLiteral("<body type=\"1\" hasAt=\"false\"><sections><s type=\"0\">") +
                    text + QStringLiteral("</s></sections></body>");
                // The uuid holds both numbers and is unique in the table. The message id j + 1
                // repeats across conversations but has no gaps within one. Dates step by a minute
                // per round and a millisecond per conversation: message 3 of conversation 2 gets
                // 1.4e9 + 180.002.
                db.exec(insert, {QStringLiteral("c%1-%2").arg(c).arg(j), qint64(j + 1), body, text,
                                 mine ? kMe : peer, mine ? peer : kMe,
                                 mine ? QStringLiteral("P-me") : QStringLiteral("u%1").arg(c),
                                 1.4e9 + double(j) * 60.0 + double(c) * 0.001});
            }
        }
        // The unread numbers are remainders, so the totals have something to add: over 10000
        // conversations the three columns sum to 9999 (c % 3), 5000 (c % 2) and 15000 (c % 4).
        for (int c = 0; c < s.badgeConversations; ++c) {
            const QString peer = QStringLiteral("u%1@q").arg(c);
            db.exec(QStringLiteral("INSERT INTO user_info (_profileId, _jid, _name) VALUES (?, ?, "
                                   "?)"),
                    {QStringLiteral("u%1").arg(c), peer, QStringLiteral("user %1").arg(c)});
            db.exec(QStringLiteral("INSERT INTO chat_conversation (_userJID, _unReadNum, _msgID, "
                                   "_weight) VALUES (?, ?, ?, 0)"),
                    {peer, c % 3, c});
            db.exec(QStringLiteral("INSERT INTO chat_fileNumber (_userJID, _unReadNum, _msgID) "
                                   "VALUES (?, ?, ?)"),
                    {peer, c % 2, c});
            const QString service = QStringLiteral("s%1@service.q").arg(c);
            db.exec(QStringLiteral("INSERT INTO service_info (_serviceId, _serviceJId, "
                                   "_serviceName) VALUES (?, ?, 'service')"),
                    {QStringLiteral("s%1").arg(c), service});
            db.exec(QStringLiteral("INSERT INTO service_conversation (_userJID, _unReadNum) "
                                   "VALUES (?, ?)"),
                    {service, c % 4});
        }
        return true;
    });
}

// The names are read into a list before the first drop, so sqlite_master isn't being read while it
// changes. The escape makes the underscore literal, since a bare one matches any character in
// LIKE. SQLite's own sqlite_autoindex entries don't have the prefix and stay.
void dropAddedIndexes(DBConnection& db)
{
    const QList<QVariantMap> indexes =
        db.query(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND name "
                                "LIKE 'idx\\_%' ESCAPE '\\'"));
    // An identifier can't be bound as a parameter, so the name goes into the statement text.
    for (const QVariantMap& row : indexes)
        db.exec(QStringLiteral("DROP INDEX ") + row.value(QStringLiteral("name")).toString());
}

struct Timing
{
    double median = 0;
    double p99 = 0;
};

// Calls `prime` untimed before each timed `run`; an empty function means no priming. The figures
// are picked by index from the sorted times: 2000 repetitions give indexes 1000 and 1980, while 5
// give 2 and 4, so there the p99 is the slowest run. `reps` must be at least 1, because `at`
// throws on an empty vector.
Timing timeIt(int reps, const std::function<void()>& prime, const std::function<void()>& run)
{
    std::vector<double> us;
    us.reserve(size_t(reps));
    QElapsedTimer timer;
    for (int i = 0; i < reps; ++i) {
        if (prime)
            prime();
        timer.start();
        run();
        us.push_back(double(timer.nsecsElapsed()) / 1000.0);
    }
    std::sort(us.begin(), us.end());
    return {us.at(us.size() / 2), us.at(std::min(us.size() - 1, size_t(double(us.size()) * 0.99)))};
}

AppMessagePtr outgoing(qint64 n)
{
    // The cast isn't checked at run time and relies on type 1 producing an NBMessageMixMsg.
    auto m = std::static_pointer_cast<NBMessageMixMsg>(AppMessage::appMsgWithType(1));
    m->appendText(QStringLiteral("new message %1").arg(n));
    m->msgUuid = QStringLiteral("bench-%1").arg(n);
    // A provisional negative id, which `measure` replaces through `updateMessageID`.
    m->msgId = -n;
    m->msgType = QStringLiteral("chat");
    m->fromUser = kMe;
    // A peer other than `kBig`, so the inserts don't lengthen the conversation whose pages are
    // timed.
    m->toUser = QStringLiteral("u7@q");
    m->subUser = QStringLiteral("P-me");
    // Later than the filled rows, whose dates end near 1.406e9, so a new message is the newest
    // one.
    m->msgDate = QDateTime::fromSecsSinceEpoch(2000000000 + n, QTimeZone::utc());
    m->sndState = AppMessage::Sending;
    return m;
}

struct Row
{
    QString name;
    Timing with;
    Timing without;
};

QList<Row> g_rows;
// Not reset between the passes: the indexed file is a copy that already holds the messages
// inserted in the plain pass, so starting over would repeat their uuids and ids.
qint64 g_serial = 0;

void measure(bool indexed, const Sizes& s)
{
    const int reps = indexed ? s.reps : s.plainReps;
    // The plain pass comes first and appends the rows; the indexed pass finds them by name and
    // fills the other half. A name must therefore be unique within a pass and the same in both.
    const auto record = [&](const QString& name, const Timing& t) {
        auto it = std::find_if(g_rows.begin(), g_rows.end(),
                               [&](const Row& r) { return r.name == name; });
        if (it == g_rows.end()) {
            g_rows.append({name, {}, {}});
            // Appending may reallocate the list, so the iterator is taken anew.
            it = g_rows.end() - 1;
        }
        (indexed ? it->with : it->without) = t;
    };
    // Times the whole write, building the message included: the insert under the negative id, then
    // the switch to the final one. Serial 6 goes from -6 to 1000006, above the filled ids.
    record(QStringLiteral("insertChatMsg + updateMessageID"), timeIt(reps, {}, [] {
               const AppMessagePtr m = outgoing(++g_serial);
               store().insertChatMsg(m);
               m->msgId = 1000000 + g_serial;
               store().updateMessageID(m);
           }));
    for (const int depth : s.depths) {
        // As the chat page reads it: the page before was the last one read.
        record(
            QStringLiteral("page of 20 at depth %1").arg(depth),
            timeIt(
                reps,
                [&] {
                    // The newest page has no page before it, so nothing is primed at depth 0.
                    if (depth > 0)
                        store().fetchMessageListWithUserStartNumNumShowArea(kBig, depth - 20, 20,
                                                                            0);
                },
                [&] { store().fetchMessageListWithUserStartNumNumShowArea(kBig, depth, 20, 0); }));
        // Without priming, a repetition after the first follows a read of this same page and not
        // of the page before it.
        record(QStringLiteral("page of 20 at depth %1, first read").arg(depth),
               timeIt(reps, {}, [&] {
                   store().fetchMessageListWithUserStartNumNumShowArea(kBig, depth, 20, 0);
               }));
    }
    record(QStringLiteral("continuity test, newest 20"),
           timeIt(reps, {}, [] { store().ifContinuousMessageWithUserStartNumNum(kBig, 0, 20); }));
    // Position 19 is the last message of the first page, so these 21 messages include the join
    // between the two pages.
    record(QStringLiteral("continuity test, 21 after the first page"),
           timeIt(
               reps, [] { store().ifContinuousMessageWithUserStartNumNum(kBig, 0, 20); },
               [] { store().ifContinuousMessageWithUserStartNumNum(kBig, 19, 21); }));
    record(QStringLiteral("three badge totals"), timeIt(reps, {}, [] {
               benchmark::DoNotOptimize(store().loadMsgUnReadNumAll() +
                                        store().loadFileMsgUnReadNumAll() +
                                        store().loadServiceMsgUnReadNumAll());
           }));
}

// Runs on the database that `main` selected last, the indexed one. Offsets go from 0 to 2000 in
// steps of 20, 101 pages, and then wrap to the newest page.
void BM_PageAfterPage(benchmark::State& state)
{
    qint64 offset = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            store().fetchMessageListWithUserStartNumNumShowArea(kBig, offset, 20, 0));
        offset = offset >= 2000 ? 0 : offset + 20;
    }
}
BENCHMARK(BM_PageAfterPage)->Unit(benchmark::kMicrosecond);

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
    // Files of an earlier run would add to the row counts and repeat the same uuids.
    QDir(folder()).removeRecursively();
    QDir().mkpath(folder());
    const Sizes s = sizes();

    // The copy without indexes first: selecting a database adds the indexes it lacks.
    QElapsedTimer build;
    build.start();
    store().selectDB(QStringLiteral("plain"));
    store().inDatabase([&](DBConnection& db) {
        // Dropped before the fill, so the inserts don't pay for keeping these indexes up to date.
        dropAddedIndexes(db);
        fill(db, s);
    });
    const double fillSeconds = double(build.elapsed()) / 1000.0;
    measure(false, s);
    // Closed before the copy, so that the database file is complete and no longer being written.
    store().closeDB();
    // QFile::copy doesn't overwrite an existing file.
    QFile::remove(folder() + QStringLiteral("/indexed.sqlite"));
    QFile::copy(folder() + QStringLiteral("/plain.sqlite"),
                folder() + QStringLiteral("/indexed.sqlite"));
    build.restart();
    store().selectDB(QStringLiteral("indexed"));
    const double indexSeconds = double(build.elapsed()) / 1000.0;
    measure(true, s);

    std::printf("%d messages over %d conversations (%d in the largest), %d conversations for the "
                "badge; filled in %.1f s, indexed in %.1f s\n",
                s.messages, s.conversations, s.bigConversation, s.badgeConversations, fillSeconds,
                indexSeconds);
    std::printf("%-48s %12s %12s %14s %14s %10s\n", "operation (microseconds)", "median", "p99",
                "median, plain", "p99, plain", "ratio");
    // The ratio is plain over indexed: 500 against 5 microseconds prints 100.0, and a figure below
    // 1 means the indexes cost time. as_const keeps the loop from detaching the list.
    for (const Row& r : std::as_const(g_rows))
        std::printf("%-48s %12.1f %12.1f %14.1f %14.1f %10.1f\n", qPrintable(r.name), r.with.median,
                    r.with.p99, r.without.median, r.without.p99, r.without.median / r.with.median);
    std::fflush(stdout);

    // The flags are parsed after the table is printed, so a benchmark filter affects
    // BM_PageAfterPage and not the measurements above.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    store().closeDB();
    return 0;
}
