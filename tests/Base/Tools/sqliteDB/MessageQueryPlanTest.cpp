// ctest-label: store
// Every statement the hot message and badge paths run must find its rows through an index: at a
// million messages a scan of msg_center costs the main thread a visible pause.
#include "Base/Model/NBFileNumber.h"
#include "Message/Main/Model/NBSessionItem.h"
#include "MessageStoreFixture.h"

#include <functional>
#include <mutex>
#include <sqlite3.h>

namespace {

// The fixture records the SQL that the store really runs, with SQLite's trace hook, and then asks
// for the plan of each recorded statement. A changed query is thus checked without being copied
// into the test.
class MessageQueryPlanTest : public MessageStoreTest
{
protected:
    void SetUp() override
    {
        // The base fixture has to open the store first, and the trace is installed last, so the
        // seeding statements are not recorded.
        MessageStoreTest::SetUp();
        // Enough rows that the planner weighs its choices as it does on a real history.
        for (qint64 id = 1; id <= 300; ++id) {
            // The remainder spreads the 300 messages over u0@q to u6@q. u3@q, the peer of the
            // tests below, gets ids 3, 10, 17 up to 297, which makes 43 messages, the even ids
            // outgoing.
            const QString peer = QStringLiteral("u%1@q").arg(id % 7);
            store().insertChatMsg(text(peer, QStringLiteral("seed%1").arg(id), id,
                                       QStringLiteral("seed"), id % 2 == 0));
        }
        for (int i = 0; i < 7; ++i) {
            store().insertUserInfo(user(QStringLiteral("u%1").arg(i)));
            auto c = std::make_shared<NBSessionItem>();
            c->jId = QStringLiteral("u%1@q").arg(i);
            c->unReadNum = 1;
            store().insertChatUser(c);
        }
        store().inDatabase([this](DBConnection& db) {
            // SQLite keeps the raw pointer to this fixture and calls back whenever a statement
            // starts, so the hook must be removed before the fixture is destroyed.
            sqlite3_trace_v2(db.handle(), SQLITE_TRACE_STMT, &MessageQueryPlanTest::trace, this);
        });
    }

    void TearDown() override
    {
        // An empty mask and a null callback switch tracing off before the base teardown can run
        // further statements.
        store().inDatabase(
            [](DBConnection& db) { sqlite3_trace_v2(db.handle(), 0, nullptr, nullptr); });
        MessageStoreTest::TearDown();
    }

    static int trace(unsigned, void* context, void* statement, void*)
    {
        auto* self = static_cast<MessageQueryPlanTest*>(context);
        // The expanded text has the bound values written in as literals, so it can be explained
        // later without binding anything. SQLite allocates it, hence the sqlite3_free.
        char* expanded = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(statement));
        if (expanded) {
            std::lock_guard lock(self->m_mutex);
            self->m_statements.append(QString::fromUtf8(expanded));
            sqlite3_free(expanded);
        }
        return 0;
    }

    QStringList takeStatements()
    {
        std::lock_guard lock(m_mutex);
        // Taking and clearing happen under one lock, so a statement traced meanwhile lands in
        // either this list or the next one and isn't lost.
        return std::exchange(m_statements, {});
    }

    // The plan lines of each traced statement that reads msg_center or a badge table by a full
    // scan (a search by index is fine).
    QStringList fullScans(int* examined)
    {
        QStringList found;
        // The list is taken out before the loop because the EXPLAIN queries below are traced too.
        // They append to the fresh list, and holding the mutex across them would block the
        // callback.
        for (const QString& statement : takeStatements()) {
            if (!statement.contains(QLatin1String("msg_center")) &&
                !statement.contains(QLatin1String("user_info")))
                continue;
            if (statement.startsWith(QLatin1String("EXPLAIN")) ||
                statement.contains(QLatin1String("sqlite_master")))
                continue;
            // The count lets the caller tell a path without scans from one that ran no relevant
            // statement at all.
            ++*examined;
            for (const QVariantMap& row : sql(QStringLiteral("EXPLAIN QUERY PLAN ") + statement)) {
                const QString detail = row.value(QStringLiteral("detail")).toString();
                // SQLite reports "SCAN" for a walk over a whole table or index and "SEARCH" for a
                // seek, so the prefix separates the two.
                const bool scansMessages = detail.startsWith(QLatin1String("SCAN msg_center"));
                // The prefix "SCAN u" catches user_info as well as an alias starting with u. An
                // AUTOMATIC index is one SQLite builds for a single query, which itself needs a
                // pass over the table.
                const bool scansUsers = detail.startsWith(QLatin1String("SCAN u")) ||
                                        detail.contains(QLatin1String("AUTOMATIC"));
                if (scansMessages || scansUsers)
                    found.append(detail + QStringLiteral("  <-  ") + statement);
            }
        }
        return found;
    }

    // `messages` texts of a conversation with the peer, every second one the user's.
    void fillConversation(const QString& peer, qint64 messages)
    {
        const QString body =
            QStringLiteral("<body type=\"1\"><sections><s type=\"0\">x</s></sections></body>");
        store().inDatabase([&](DBConnection& db) {
            // One transaction for all rows avoids a commit for each of several thousand inserts.
            db.transaction([&] {
                for (qint64 id = 1; id <= messages; ++id) {
                    const bool mine = id % 2 == 0;
                    db.exec(QStringLiteral("INSERT INTO msg_center (_msgUuid, _msgID, _msgType, "
                                           "_contentType, _content, _fromUser, _toUser, _date, "
                                           "_sndState, _msgShowArea) VALUES (?, ?, 'chat', 1, "
                                           "?, ?, ?, ?, 1, 0)"),
                            {QString(peer + QString::number(id)), id, body,
                             mine ? QStringLiteral("me@q") : peer,
                             mine ? peer : QStringLiteral("me@q"), 5000.0 + double(id)});
                }
                return true;
            });
        });
    }

    // Guards m_statements between the trace callback and the test that collects the list.
    std::mutex m_mutex;
    QStringList m_statements;
};

TEST_F(MessageQueryPlanTest, HotPathsUseIndexes)
{
    const QString peer = QStringLiteral("u3@q");
    // The entries run in order on one database and some build on earlier ones, so moving an entry
    // can change which statements it executes.
    const struct
    {
        const char* name;
        std::function<void()> run;
    } paths[] = {
        {"live write and its update",
         [&] {
             // Storing the same record twice covers both branches: the uuid is new on the first
             // call and known on the second.
             auto m = text(peer, QStringLiteral("live"), -1, QStringLiteral("x"), true);
             store().insertChatMsg(m);
             store().insertChatMsg(m);
         }},
        {"reflection",
         [&] {
             // This finds the "live" message of the first entry by its uuid and gives it id 301,
             // the first one after the seeds.
             store().updateMessageID(
                 text(peer, QStringLiteral("live"), 301, QStringLiteral("x"), true));
         }},
        {"read flag and deletion",
         [&] {
             // seed3 belongs to this peer because 3 % 7 is 3, so the calls meet a real row; "gone"
             // was never stored and covers a deletion without a match.
             auto m = text(peer, QStringLiteral("seed3"), 3, {});
             store().setMsgRead(m, true);
             store().isMessageInDBServer(m);
             store().getMsgWithMsgUuid(QStringLiteral("seed10"));
             store().deleteMessage(text(peer, QStringLiteral("gone"), 1, {}));
         }},
        {"history page",
         [&] {
             store().handleHistoryMsgUseTransaction(
                 {text(peer, QStringLiteral("hist"), 400, QStringLiteral("h"))});
         }},
        {"pages at depth, cold and continued",
         [&] {
             // The second call starts at 20, where the first page ended, and so continues it. The
             // third starts at 13, where no page ended, and has to find its place anew.
             store().fetchMessageListWithUserStartNumNumShowArea(peer, 0, 20, 0);
             store().fetchMessageListWithUserStartNumNumShowArea(peer, 20, 20, 0);
             store().fetchMessageListWithUserStartNumNumShowArea(peer, 13, 5, 1);
         }},
        {"continuity",
         [&] {
             store().ifContinuousMessageWithUserStartNumNum(peer, 0, 20);
             // The range starts at 19, the last row of the first page, so the seam between two
             // pages is checked as well.
             store().ifContinuousMessageWithUserStartNumNum(peer, 19, 21);
             store().ifContinuousMessageWithUserFromMsgIDToMsgID(peer, 50, 10);
         }},
        {"counters and id bounds",
         [&] {
             store().fetchNumOfLocalMsg(peer);
             store().fetchMaxOrMinMsgIDWithUser(peer, QStringLiteral("max"));
             store().fetchMaxOrMinMsgIDWithUser(peer, QStringLiteral("min"));
             store().fetchMessageWithUser(peer, 10);
         }},
        {"login repair and stopped transfers",
         [&] {
             store().amendChatMsgSendState();
             store().amendHelperMsgSendState();
             store().changeFileStatueStop(7);
         }},
        {"helper write",
         [&] {
             store().insertHelperChatMsg(
                 text(QStringLiteral("sec.q"), QStringLiteral("h"), 5, QStringLiteral("h")));
         }},
        {"badge totals",
         [&] {
             store().loadMsgUnReadNumAll();
             store().loadFileMsgUnReadNumAll();
         }},
    };
    for (const auto& path : paths) {
        SCOPED_TRACE(path.name);
        // Drops what was traced before this path, including the EXPLAIN queries of the previous
        // one.
        takeStatements();
        path.run();
        int examined = 0;
        EXPECT_EQ(fullScans(&examined), QStringList());
        // Without this, a path that stopped touching the tables would pass with an empty list of
        // scans.
        EXPECT_GT(examined, 0);
    }
}

// The work of a page and of the continuity checks beside it, in SQLite's virtual-machine steps,
// does not grow with the conversation: each statement seeks its rows instead of walking the
// peer's history.
TEST_F(MessageQueryPlanTest, PerPageWorkDoesNotGrowWithTheConversation)
{
    // Sums the steps of every statement still prepared on the connection. A statement finalised
    // during the run would take its count with it, so the measure depends on the store keeping its
    // statements prepared.
    const auto stepsOf = [&](const std::function<void()>& run) {
        const auto sum = [](DBConnection& db) {
            qint64 total = 0;
            for (sqlite3_stmt* s = sqlite3_next_stmt(db.handle(), nullptr); s;
                 s = sqlite3_next_stmt(db.handle(), s))
                total += sqlite3_stmt_status(s, SQLITE_STMTSTATUS_VM_STEP, 1);
            return total;
        };
        store().inDatabase([&](DBConnection& db) { sum(db); });
        run();
        qint64 total = 0;
        store().inDatabase([&](DBConnection& db) { total = sum(db); });
        return total;
    };
    const auto pageWork = [&](const QString& peer) {
        // Run once so that every statement is prepared, then count.
        const auto pages = [&] {
            EXPECT_EQ(store().fetchMessageListWithUserStartNumNumShowArea(peer, 0, 20, 0).size(),
                      20);
            EXPECT_EQ(store().fetchMessageListWithUserStartNumNumShowArea(peer, 20, 20, 0).size(),
                      20);
            EXPECT_TRUE(store().ifContinuousMessageWithUserStartNumNum(peer, 0, 20));
            EXPECT_TRUE(store().ifContinuousMessageWithUserStartNumNum(peer, 19, 21));
        };
        pages();
        return stepsOf(pages);
    };
    // The second conversation is 40 times as long, so work that walked the history would far
    // exceed the tolerance below.
    fillConversation(QStringLiteral("small@q"), 100);
    fillConversation(QStringLiteral("large@q"), 4000);
    const qint64 small = pageWork(QStringLiteral("small@q"));
    const qint64 large = pageWork(QStringLiteral("large@q"));
    EXPECT_GT(small, 0);
    // Integer division leaves a tenth of slack: 1000 steps for the small conversation would allow
    // 1100 for the large one.
    EXPECT_LE(large, small + small / 10) << "small " << small << ", large " << large;
}

// A page read without the one before it (a conversation opened at a depth, or after a write)
// passes over its depth in an index: the rows it passes are not read, only the page's own.
TEST_F(MessageQueryPlanTest, AFirstPageAtDepthReadsNoRowItPassesOver)
{
    fillConversation(QStringLiteral("deep@q"), 6000);
    // Measures page-cache lookups. Hits and misses are added because a page counts as touched
    // whether or not it was already in memory.
    const auto pagesTouched = [&](qint64 depth) {
        const auto touched = [](DBConnection& db) {
            int hits = 0, misses = 0, high = 0;
            sqlite3_db_status(db.handle(), SQLITE_DBSTATUS_CACHE_HIT, &hits, &high, 1);
            sqlite3_db_status(db.handle(), SQLITE_DBSTATUS_CACHE_MISS, &misses, &high, 1);
            return hits + misses;
        };
        // Reading with the reset flag set clears both counters, so lookups made while filling the
        // table are not charged to the page.
        store().inDatabase([&](DBConnection& db) { touched(db); });
        EXPECT_EQ(
            store()
                .fetchMessageListWithUserStartNumNumShowArea(QStringLiteral("deep@q"), depth, 20, 0)
                .size(),
            20);
        int pages = 0;
        store().inDatabase([&](DBConnection& db) { pages = touched(db); });
        return pages;
    };
    // No depth equals the end of the page read before it (1000 + 20 is not 3000), so none can be
    // served as a continuation. The deepest page ends at 5020, within the 6000 rows.
    for (const qint64 depth : {qint64(1000), qint64(3000), qint64(5000)}) {
        SCOPED_TRACE(depth);
        // Reading each passed row would fetch a table page for each of them.
        EXPECT_LT(pagesTouched(depth), 200);
    }
}

} // namespace
