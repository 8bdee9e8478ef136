// ctest-label: store
#include "StoreFixture.h"

#include "Base/Tools/SyncTags.h"
#include "Base/Tools/sqliteDB/DBFileCheck.h"
#include "Base/Tools/sqliteDB/DBFileHealth.h"
#include "support/TestSupport.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QFile>
#include <QtCore/QScopeGuard>
#include <atomic>
#include <condition_variable>
#include <sqlite3.h>
#include <thread>

namespace {

// Keeps every check beside a file from reading it until released, at the latest when it goes.
class HeldChecks
{
public:
    HeldChecks()
    {
        DBFileCheck::setHoldForTesting([gate = m_gate] {
            std::unique_lock lock(gate->mutex);
            gate->opened.wait(lock, [&] { return gate->released; });
        });
    }
    ~HeldChecks()
    {
        release();
        DBFileCheck::setHoldForTesting({});
    }
    HeldChecks(const HeldChecks&) = delete;
    HeldChecks& operator=(const HeldChecks&) = delete;

    void release()
    {
        {
            std::lock_guard lock(m_gate->mutex);
            m_gate->released = true;
        }
        m_gate->opened.notify_all();
    }

private:
    struct Gate
    {
        std::mutex mutex;
        std::condition_variable opened;
        bool released = false;
    };
    std::shared_ptr<Gate> m_gate = std::make_shared<Gate>();
};

// Without running the main loop: work posted there may reach a queue that a test holds.
bool spinUntil(const std::function<bool()>& condition)
{
    QDeadlineTimer deadline(30000);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        std::this_thread::yield();
    }
    return true;
}

bool checkEnded(const std::shared_ptr<DBFileCheck>& check)
{
    return spinUntil([&] { return check->result() != DBFileCheck::Result::Running; });
}

// What a session that ended without closing leaves beside its file.
void leaveOpenMarker(const QString& path)
{
    QFile marker(DBFileHealth::markerPath(path));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
}

bool fileHoldsUser(const QString& file, const QString& profileId)
{
    sqlite3* db = nullptr;
    bool found = false;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        const QByteArray id = profileId.toUtf8();
        if (sqlite3_prepare_v2(db, "SELECT 1 FROM user_info WHERE _profileId = ?", -1, &stmt,
                               nullptr) == SQLITE_OK) {
            sqlite3_bind_text(stmt, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
            found = sqlite3_step(stmt) == SQLITE_ROW;
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close_v2(db);
    return found;
}

} // namespace

class StoreUncleanCloseTest : public StoreTest
{
protected:
    QDir folder() const { return QDir(dbFolder(QStringLiteral("alice"))); }

    QStringList aside() const
    {
        return folder().entryList({QStringLiteral("alice.sqlite.corrupt-*")}, QDir::Files);
    }

    // Alice's file with friend rows whose last pages are overwritten, left open by a session.
    QString damagedFileLeftOpen()
    {
        for (const QString& name : aside())
            QFile::remove(folder().filePath(name));
        store().selectDB(QStringLiteral("alice"));
        EXPECT_TRUE(store().insertFriendInfoUseTransaction(manyFriends(1500)));
        const QString path = store().currentDBPath();
        store().closeDB();
        damageTail(path, 0.4);
        leaveOpenMarker(path);
        return path;
    }

    // Selects alice's file; the check that runs beside it.
    static std::shared_ptr<DBFileCheck> selectWithCheck(const QString& path)
    {
        store().selectDB(QStringLiteral("alice"));
        return DBFileHealth::runningCheck(path);
    }

    // Runs `write` on a thread of its own, which the held check must not hold up.
    static bool writesAtOnce(HeldChecks& held, const std::function<bool()>& write)
    {
        std::atomic<bool> done{false};
        bool ok = false;
        std::thread writer([&] {
            ok = write();
            done = true;
        });
        const bool finished = spinUntil([&] { return done.load(); });
        if (!finished)
            held.release();
        writer.join();
        return finished && ok;
    }
};

TEST_F(StoreUncleanCloseTest, FileOfASessionThatNeverClosedGetsTheFullCheck)
{
    // The selection does not wait for the check, which runs beside the opened file, and neither
    // do writes: one made while it runs lands in that file and again in the fresh one that, once
    // the damage is found, replaces it at the next operation, a write or a read.
    for (const bool byWrite : {true, false}) {
        SCOPED_TRACE(byWrite ? "a write" : "reads");
        const QString path = damagedFileLeftOpen();
        HeldChecks held;
        store().selectDB(QStringLiteral("alice"));
        ASSERT_FALSE(store().currentDBPath().isEmpty());
        const std::shared_ptr<DBFileCheck> check = DBFileHealth::runningCheck(path);
        ASSERT_TRUE(check);
        if (byWrite) {
            EXPECT_TRUE(writesAtOnce(
                held, [&] { return store().insertUserInfo(user(QStringLiteral("P-during"))); }));
            EXPECT_EQ(check->result(), DBFileCheck::Result::Running);
        }
        held.release();
        ASSERT_TRUE(checkEnded(check));
        EXPECT_EQ(check->result(), DBFileCheck::Result::Failed);
        if (byWrite) {
            ASSERT_TRUE(store().insertFriendInfoUseTransaction(manyFriends(2)));
            ASSERT_EQ(aside().size(), 1);
            EXPECT_EQ(store().getAllFriends().size(), 2);
            EXPECT_TRUE(store().loadUserInfo(QStringLiteral("P-during")));
            EXPECT_TRUE(
                fileHoldsUser(folder().filePath(aside().first()), QStringLiteral("P-during")));
        } else {
            EXPECT_TRUE(TestSupport::waitUntil(
                [&] {
                    store().getAllFriends();
                    return !aside().isEmpty();
                },
                15000));
            EXPECT_TRUE(store().getAllFriends().isEmpty());
        }
        EXPECT_EQ(count(QStringLiteral("user_info")), byWrite ? 4 : 3);
        store().closeDB();
        EXPECT_FALSE(QFile::exists(DBFileHealth::markerPath(path)));
    }
}

TEST_F(StoreUncleanCloseTest, WritesAroundTheMomentTheCheckFindsDamageAreKept)
{
    // A write in progress when the damage is found ends in the old file before it goes aside and
    // is written again into the fresh one; a write already waiting for that file's queue goes to
    // the fresh one.
    const QString path = damagedFileLeftOpen();
    HeldChecks held;
    const std::shared_ptr<DBFileCheck> check = selectWithCheck(path);
    ASSERT_TRUE(check);
    const std::shared_ptr<DBQueue> damaged = NBDBHelper::shareInstance().dbQueue();
    ASSERT_TRUE(damaged);

    std::atomic<bool> started{false};
    std::atomic<bool> release{false};
    bool inProgressWrote = false;
    bool queuedWrote = false;
    std::thread inProgress;
    std::thread queued;
    std::thread reader;
    const auto joinAll = qScopeGuard([&] {
        release = true;
        held.release();
        for (std::thread* t : {&inProgress, &queued, &reader}) {
            if (t->joinable())
                t->join();
        }
    });
    inProgress = std::thread([&] {
        store().inDatabase([&](DBConnection& db) {
            started = true;
            while (!release)
                std::this_thread::yield();
            inProgressWrote =
                db.exec(QStringLiteral("INSERT INTO user_info (_profileId) VALUES ('P-busy')"));
        });
    });
    ASSERT_TRUE(spinUntil([&] { return started.load(); }));
    // The queued write holds the queue once it has taken it as the current one.
    const long holders = damaged.use_count();
    queued = std::thread(
        [&] { queuedWrote = store().insertUserInfo(user(QStringLiteral("P-queued"))); });
    ASSERT_TRUE(spinUntil([&] { return damaged.use_count() > holders; }));

    held.release();
    ASSERT_TRUE(checkEnded(check));
    ASSERT_EQ(check->result(), DBFileCheck::Result::Failed);
    // The next operation retires the damaged queue and waits for the block in progress there.
    reader = std::thread([] { DBserver::sharedInstance().getAllFriends(); });
    ASSERT_TRUE(spinUntil([&] { return NBDBHelper::shareInstance().dbQueue() != damaged; }));
    release = true;
    inProgress.join();
    queued.join();
    reader.join();

    EXPECT_TRUE(inProgressWrote);
    EXPECT_TRUE(queuedWrote);
    ASSERT_EQ(aside().size(), 1);
    const QString old = folder().filePath(aside().first());
    EXPECT_TRUE(fileHoldsUser(old, QStringLiteral("P-busy")));
    EXPECT_TRUE(store().loadUserInfo(QStringLiteral("P-busy")));
    EXPECT_TRUE(store().loadUserInfo(QStringLiteral("P-queued")));
    EXPECT_TRUE(store().getAllFriends().isEmpty());
}

TEST_F(StoreUncleanCloseTest, SoundFileOfASessionThatNeverClosedStaysInUse)
{
    // Writes go on while the check beside the file runs; it passes and the file stays.
    ASSERT_TRUE(store().insertFriendInfoUseTransaction(manyFriends(300)));
    const QString path = store().currentDBPath();
    store().closeDB();
    leaveOpenMarker(path);

    HeldChecks held;
    store().selectDB(QStringLiteral("alice"));
    const std::shared_ptr<DBFileCheck> check = DBFileHealth::runningCheck(path);
    ASSERT_TRUE(check);
    EXPECT_TRUE(
        writesAtOnce(held, [] { return store().insertFriendInfoUseTransaction(manyFriends(1)); }));
    EXPECT_TRUE(
        writesAtOnce(held, [] { return store().insertUserInfo(user(QStringLiteral("P-new"))); }));
    EXPECT_EQ(check->result(), DBFileCheck::Result::Running);
    held.release();
    ASSERT_TRUE(checkEnded(check));
    EXPECT_EQ(check->result(), DBFileCheck::Result::Passed);

    EXPECT_EQ(store().getAllFriends().size(), 300);
    EXPECT_TRUE(store().loadUserInfo(QStringLiteral("P-new")));
    EXPECT_TRUE(aside().isEmpty());
    // Checked and closed cleanly: the next opening needs no full check.
    store().closeDB();
    EXPECT_FALSE(QFile::exists(DBFileHealth::markerPath(path)));
    EXPECT_FALSE(DBFileHealth::needsFullCheck(path));
    EXPECT_FALSE(DBFileHealth::needsCheckBeside(path));
}

TEST_F(StoreUncleanCloseTest, FreshFileHoldsWhatStoodWrittenWhenTheCheckFoundDamage)
{
    // Each row as the writes made while the check ran left it: changed again, deleted again or
    // rolled back, a row is kept as it ended, or not at all.
    const QString path = damagedFileLeftOpen();
    HeldChecks held;
    const std::shared_ptr<DBFileCheck> check = selectWithCheck(path);
    ASSERT_TRUE(check);
    const auto exec = [](const QString& statement) {
        bool ok = false;
        store().inDatabase([&](DBConnection& db) { ok = db.exec(statement); });
        return ok;
    };
    const struct
    {
        const char* what;
        std::function<bool()> write;
        const char* profileId;
        const char* name; // nullptr: not kept
    } cases[] = {
        {"an insert",
         [] { return store().insertUserInfo(user(QStringLiteral("P-new"), QStringLiteral("甲"))); },
         "P-new", "甲"},
        {"a row changed again",
         [] {
             return store().insertUserInfo(
                        user(QStringLiteral("P-changed"), QStringLiteral("乙"))) &&
                    store().insertUserInfo(user(QStringLiteral("P-changed"), QStringLiteral("丙")));
         },
         "P-changed", "丙"},
        {"a row deleted again",
         [&] {
             return exec(QStringLiteral("INSERT INTO user_info (_profileId) VALUES ('P-gone')")) &&
                    exec(QStringLiteral("DELETE FROM user_info WHERE _profileId = 'P-gone'"));
         },
         "P-gone", nullptr},
        {"a batch rolled back",
         [] {
             bool rolledBack = false;
             store().inDatabase([&](DBConnection& db) {
                 rolledBack = !db.transaction([&] {
                     db.exec(
                         QStringLiteral("INSERT INTO user_info (_profileId) VALUES ('P-rolled')"));
                     return false;
                 });
             });
             return rolledBack;
         },
         "P-rolled", nullptr},
    };
    EXPECT_TRUE(writesAtOnce(held, [&] {
        bool ok = true;
        for (const auto& c : cases) {
            const bool wrote = c.write();
            EXPECT_TRUE(wrote) << c.what;
            ok = ok && wrote;
        }
        // A table emptied by a DELETE without a condition keeps none of its rows either.
        return ok && exec(QStringLiteral("INSERT INTO ad_info (_adId) VALUES ('A-1')")) &&
               exec(QStringLiteral("DELETE FROM ad_info"));
    }));
    held.release();
    ASSERT_TRUE(checkEnded(check));
    ASSERT_EQ(check->result(), DBFileCheck::Result::Failed);
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] {
            store().getAllFriends();
            return !aside().isEmpty();
        },
        15000));

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const AppUserPtr found = store().loadUserInfo(QString::fromUtf8(c.profileId));
        ASSERT_EQ(bool(found), c.name != nullptr);
        if (found) {
            EXPECT_EQ(found->nickName, QString::fromUtf8(c.name));
        }
    }
    EXPECT_EQ(count(QStringLiteral("ad_info")), 0);
    EXPECT_EQ(count(QStringLiteral("user_info"), QStringLiteral("_profileId = 'P-changed'")), 1);
    // The rows of the damaged file are not carried over, only what was written meanwhile.
    EXPECT_TRUE(store().getAllFriends().isEmpty());
    EXPECT_EQ(count(QStringLiteral("user_info")), 5);
}

TEST_F(StoreUncleanCloseTest, ATagMarkedOnTheDamagedFileIsNotWrittenIntoItsReplacement)
{
    // The replacement is selected under the ticket of the damaged file's selection, and its
    // connection may lie where the old one lay: it is still another connection.
    const QString path = damagedFileLeftOpen();
    HeldChecks held;
    const std::shared_ptr<DBFileCheck> check = selectWithCheck(path);
    ASSERT_TRUE(check);
    const std::shared_ptr<DBQueue> damaged = NBDBHelper::shareInstance().dbQueue();
    const quint64 ticket = store().currentDBTicket();
    const DBserver::WriteMark mark = store().writeMark();
    held.release();
    ASSERT_TRUE(checkEnded(check));
    ASSERT_EQ(check->result(), DBFileCheck::Result::Failed);
    store().getAllFriends();
    ASSERT_NE(NBDBHelper::shareInstance().dbQueue(), damaged);
    ASSERT_EQ(store().currentDBTicket(), ticket);

    EXPECT_FALSE(SyncTags::move(&AppUser::FriendListLastAnchor, QStringLiteral("F9"), mark));
    EXPECT_TRUE(store().syncTags().value(QStringLiteral("FriendListLastAnchor")).isEmpty());
    EXPECT_TRUE(
        SyncTags::move(&AppUser::FriendListLastAnchor, QStringLiteral("F9"), store().writeMark()));
}
