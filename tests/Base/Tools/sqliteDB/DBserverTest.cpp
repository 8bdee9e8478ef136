// ctest-label: store
#include "StoreFixture.h"

#include "Base/Model/AppGroup.h"
#include "Base/Model/AppMessage.h"
#include "Base/Tools/sqliteDB/DBFileHealth.h"
#include "Base/Tools/sqliteDB/DBSchema.h"
#include "Base/Tools/sqliteDB/NBDBHelper.h"
#include "support/TestSupport.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QFile>
#include <QtCore/QTextStream>
#include <atomic>
#include <sqlite3.h>
#include <thread>

namespace {

QString seedName(const QString& profileId)
{
    const AppUserPtr u = DBserver::sharedInstance().loadUserInfo(profileId);
    return u ? u->nickName : QStringLiteral("<none>");
}

// Another program's connection holding the write lock of a database in rollback-journal mode,
// which keeps every other connection from reading it.
class ForeignLock
{
public:
    explicit ForeignLock(const QString& path)
    {
        sqlite3_open(QFile::encodeName(path).constData(), &m_db);
        sqlite3_exec(m_db,
                     "PRAGMA journal_mode=DELETE; CREATE TABLE IF NOT EXISTS held (x); "
                     "BEGIN EXCLUSIVE; INSERT INTO held VALUES (1);",
                     nullptr, nullptr, nullptr);
    }
    ~ForeignLock() { release(); }
    void release()
    {
        if (!m_db)
            return;
        sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(m_db);
        m_db = nullptr;
    }

private:
    sqlite3* m_db = nullptr;
};

} // namespace

TEST_F(StoreTest, SchemaMatchesTheFileFormat)
{
    QFile fixture(TestSupport::fixturePath(QStringLiteral("store/schema.txt")));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly | QIODevice::Text));
    QStringList expected;
    QTextStream in(&fixture);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (!line.isEmpty() && !line.startsWith(QLatin1Char('#')))
            expected.append(line);
    }

    // table_info reports the standard type names in upper case; the declared text is checked in
    // the table's statement.
    QStringList actual;
    QStringList declared;
    const QList<QVariantMap> tables =
        sql(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'table' AND name <> "
                           "'sqlite_sequence' "
                           "AND name NOT IN (?, ?, ?, ?) ORDER BY rowid"),
            {DBserver::syncTagTable(), DBserver::serverNewestTable(),
             DBserver::settledNumberTable(), DBserver::leftOutNumberTable()});
    for (const QVariantMap& t : tables) {
        const QString name = t.value(QStringLiteral("name")).toString();
        const QString statement = t.value(QStringLiteral("sql")).toString();
        for (const QVariantMap& c :
             sql(QStringLiteral("PRAGMA table_info(") + name + QStringLiteral(")"))) {
            const QString column = c.value(QStringLiteral("name")).toString();
            actual.append(name + QLatin1Char(' ') + column + QLatin1Char(' ') +
                          c.value(QStringLiteral("type")).toString());
            for (const QString& line : std::as_const(expected)) {
                if (line.startsWith(name + QLatin1Char(' ') + column + QLatin1Char(' ')))
                    declared.append(line.section(QLatin1Char(' '), 1));
            }
            EXPECT_TRUE(
                statement.contains(declared.isEmpty() ? QStringLiteral("?") : declared.last()))
                << qPrintable(statement) << " lacks "
                << qPrintable(declared.value(declared.size() - 1));
        }
    }
    QStringList expectedUpper;
    for (const QString& line : std::as_const(expected))
        expectedUpper.append(line.section(QLatin1Char(' '), 0, 1) + QLatin1Char(' ') +
                             line.section(QLatin1Char(' '), 2).toUpper());
    EXPECT_EQ(tables.size(), 19);
    // Beside them, the store's own tables of sync tags, of the server's newest numbers, of the
    // numbers settled without a message and of those left out of answers.
    for (const QString& own : {DBserver::syncTagTable(), DBserver::serverNewestTable(),
                               DBserver::settledNumberTable(), DBserver::leftOutNumberTable()})
        EXPECT_EQ(count(QStringLiteral("sqlite_master"),
                        QStringLiteral("type = 'table' AND name = ?"), {own}),
                  1)
            << own.toStdString();
    EXPECT_EQ(actual.join(QLatin1Char('\n')).toStdString(),
              expectedUpper.join(QLatin1Char('\n')).toStdString());

    // Every added index exists, and the file is in WAL mode with synchronous NORMAL.
    for (const QString& statement : DBSchema::indexStatements()) {
        const QString name = statement.section(QLatin1Char(' '), 5, 5);
        EXPECT_EQ(count(QStringLiteral("sqlite_master"),
                        QStringLiteral("type = 'index' AND name = ?"), {name}),
                  1)
            << qPrintable(name);
    }
    // An index an earlier version made and nothing uses is dropped at the next selection.
    sql(QStringLiteral(
        "CREATE INDEX idx_msg_center__toUser__msgID ON msg_center (_toUser, _msgID)"));
    store().selectDB(QStringLiteral("alice"));
    EXPECT_EQ(count(QStringLiteral("sqlite_master"),
                    QStringLiteral("type = 'index' AND name = 'idx_msg_center__toUser__msgID'")),
              0);
    EXPECT_EQ(
        sql(QStringLiteral("PRAGMA journal_mode")).value(0).value(QStringLiteral("journal_mode")),
        QStringLiteral("wal"));
    EXPECT_EQ(
        sql(QStringLiteral("PRAGMA synchronous")).value(0).value(QStringLiteral("synchronous")), 1);
}

TEST_F(StoreTest, RecordTextsAreStoredEmptyAndReadBackEmpty)
{
    // A user or group record has every text: one nothing filled is empty and stored as ''.
    auto noName = user(QStringLiteral("P-1"));
    noName->nickName = QString();
    noName->email = QString();
    auto blankName = user(QStringLiteral("P-2"));
    blankName->nickName = QStringLiteral("");
    ASSERT_TRUE(store().insertUserInfo(noName));
    ASSERT_TRUE(store().insertUserInfo(blankName));
    auto group = std::make_shared<AppGroup>();
    group->Jid = QStringLiteral("g1@group.q");
    ASSERT_TRUE(store().insertGroup(group));
    const auto stored = [](const char* table, const char* key, const QString& id,
                           const char* column) -> QString {
        const QVariantMap row =
            sql(QStringLiteral("SELECT typeof(%1) AS t, %1 AS v FROM %2 WHERE %3 = ?")
                    .arg(QLatin1String(column), QLatin1String(table), QLatin1String(key)),
                {id})
                .value(0);
        return row.value(QStringLiteral("t")).toString() + QLatin1Char(':') +
               row.value(QStringLiteral("v")).toString();
    };
    EXPECT_EQ(stored("user_info", "_profileId", QStringLiteral("P-1"), "_name"),
              QStringLiteral("text:"));
    EXPECT_EQ(stored("user_info", "_profileId", QStringLiteral("P-1"), "_email"),
              QStringLiteral("text:"));
    EXPECT_EQ(stored("user_info", "_profileId", QStringLiteral("P-1"), "_eTag"),
              QStringLiteral("text:"));
    EXPECT_EQ(stored("user_info", "_profileId", QStringLiteral("P-2"), "_name"),
              QStringLiteral("text:"));
    for (const char* column : {"_introduction", "_eTag", "_orgId"}) {
        SCOPED_TRACE(column);
        EXPECT_EQ(stored("group_info", "_jid", group->Jid, column), QStringLiteral("text:"));
    }
    const AppUserPtr read = store().loadUserInfo(QStringLiteral("P-1"));
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->nickName.isEmpty());
    EXPECT_TRUE(read->email.isEmpty());

    // A record whose key is missing still updates the one row it wrote.
    auto keyless = user(QString(), QStringLiteral("first"));
    keyless->profileId = QString();
    ASSERT_TRUE(store().insertUserInfo(keyless));
    keyless->nickName = QStringLiteral("second");
    ASSERT_TRUE(store().insertUserInfo(keyless));
    EXPECT_EQ(count(QStringLiteral("user_info"), QStringLiteral("_profileId IS NULL")), 1);
    EXPECT_EQ(count(QStringLiteral("user_info"), QStringLiteral("_name = 'second'")), 1);
}

TEST_F(StoreTest, SeedsAreInsertedOnceAndKeepLaterChanges)
{
    EXPECT_EQ(seedName(QStringLiteral("RNCenterProfileID")), QStringLiteral("通知中心"));
    EXPECT_EQ(seedName(QStringLiteral("ServiceCenterProfileID")), QStringLiteral("服务中心"));
    EXPECT_EQ(seedName(QStringLiteral("sec.q")), QStringLiteral("Tessel小助手"));
    const AppUserPtr notice = store().loadUserInfoWithJid(QStringLiteral("relnotice.q"));
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->infoType, 2);
    EXPECT_EQ(store().loadUserInfoWithJid(QStringLiteral("ServiceCenteJid"))->infoType, 3);
    EXPECT_EQ(store().loadUserInfoWithJid(QStringLiteral("sec.q"))->infoType, 4);

    AppUserPtr helper = store().loadUserInfo(QStringLiteral("sec.q"));
    helper->nickName = QStringLiteral("helper renamed");
    ASSERT_TRUE(store().insertUserInfo(helper));
    ASSERT_TRUE(store().insertUserInfo(user(QStringLiteral("P-1"), QStringLiteral("one"))));

    // Selecting the same account again keeps every row and adds no seed twice.
    store().selectDB(QStringLiteral("alice"));
    EXPECT_EQ(count(QStringLiteral("user_info")), 4);
    EXPECT_EQ(seedName(QStringLiteral("sec.q")), QStringLiteral("helper renamed"));
    EXPECT_EQ(seedName(QStringLiteral("P-1")), QStringLiteral("one"));
}

TEST_F(StoreTest, SeedRowsHoldWhatANewUserRecordHolds)
{
    // The text columns the user table writes; the settings columns are never written.
    QStringList texts;
    for (const DBSchema::Table& table : DBSchema::tables()) {
        if (table.name != QLatin1String("user_info"))
            continue;
        for (const QString& column : table.columns.split(QStringLiteral(", "))) {
            const QString name = column.section(QLatin1Char(' '), 0, 0);
            if (column.endsWith(QLatin1String(" TEXT")) && name != QLatin1String("_msgShortcuts") &&
                name != QLatin1String("_fileSavePath"))
                texts.append(name);
        }
    }
    ASSERT_EQ(texts.size(), 13);
    const struct
    {
        const char* profileId;
        const char* jid;
        const char* name;
    } seeds[] = {
        {"RNCenterProfileID", "relnotice.q", "通知中心"},
        {"ServiceCenterProfileID", "ServiceCenteJid", "服务中心"},
        {"sec.q", "sec.q", "Tessel小助手"},
    };
    for (const QString& account : {QStringLiteral("alice"), DBserver::placeholderAccount()}) {
        SCOPED_TRACE(account.toStdString());
        store().selectDB(account);
        for (const auto& seed : seeds) {
            SCOPED_TRACE(seed.profileId);
            const QVariantMap row =
                sql(QStringLiteral("SELECT * FROM user_info WHERE _profileId = ?"),
                    {QString::fromUtf8(seed.profileId)})
                    .value(0);
            ASSERT_FALSE(row.isEmpty());
            for (const QString& column : std::as_const(texts)) {
                SCOPED_TRACE(column.toStdString());
                const QVariant value = row.value(column);
                ASSERT_EQ(value.typeId(), QMetaType::QString) << "NULL instead of a text";
                QString expected;
                if (column == QLatin1String("_profileId"))
                    expected = QString::fromUtf8(seed.profileId);
                else if (column == QLatin1String("_jid"))
                    expected = QString::fromUtf8(seed.jid);
                else if (column == QLatin1String("_name"))
                    expected = QString::fromUtf8(seed.name);
                EXPECT_EQ(value.toString(), expected);
            }
            EXPECT_EQ(row.value(QStringLiteral("_isActive")).toInt(), 1);
            EXPECT_EQ(row.value(QStringLiteral("_sex")).toInt(), 0);
            EXPECT_FALSE(row.value(QStringLiteral("_msgShortcuts")).isValid());
            EXPECT_FALSE(row.value(QStringLiteral("_leaveTime")).isValid());
        }
    }
}

TEST_F(StoreTest, TextsKeepALeadingByteOrderMark)
{
    const QString mark(QChar(0xFEFF));
    const QStringList ids = {QStringLiteral("a"), mark + QStringLiteral("a"), mark,
                             QStringLiteral("a") + mark, mark + mark + QStringLiteral("a")};
    for (const QString& id : ids)
        ASSERT_TRUE(store().insertUserInfo(user(id, mark + id, id + QStringLiteral("@q"))));
    EXPECT_EQ(count(QStringLiteral("user_info"), QStringLiteral("_infoType = 0")), ids.size());
    for (const QString& id : ids) {
        SCOPED_TRACE(id.toUtf8().toHex().toStdString());
        const AppUserPtr byId = store().loadUserInfo(id);
        ASSERT_TRUE(byId);
        EXPECT_EQ(byId->profileId, id);
        EXPECT_EQ(byId->account, id);
        EXPECT_EQ(byId->nickName, mark + id);
        const AppUserPtr byJid = store().loadUserInfoWithJid(id + QStringLiteral("@q"));
        ASSERT_TRUE(byJid);
        EXPECT_EQ(byJid->Jid, id + QStringLiteral("@q"));
    }
    // Keyed by the account read back: five users, none of them folded onto another.
    const QMap<QString, AppUserPtr> all = store().loadAllUserInfo();
    for (const QString& id : ids)
        EXPECT_TRUE(all.contains(id)) << id.toUtf8().toHex().toStdString();
}

TEST_F(StoreTest, SwitchingAccountsAndThePlaceholder)
{
    ASSERT_TRUE(store().insertUserInfo(user(QStringLiteral("P-1"), QStringLiteral("alice's"))));
    const QString aliceFile = store().currentDBPath();
    EXPECT_EQ(aliceFile, dbFolder(QStringLiteral("alice")) + QStringLiteral("/alice.sqlite"));

    // The placeholder's file lies in the folder of the account that signed in last.
    store().selectDB(DBserver::placeholderAccount());
    EXPECT_TRUE(
        QFile::exists(dbFolder(QStringLiteral("alice")) + QStringLiteral("/harlow.sqlite")));
    EXPECT_EQ(
        count(QStringLiteral("sqlite_master"),
              QStringLiteral("type = 'table' AND name NOT IN ('sqlite_sequence', ?, ?, ?, ?)"),
              {DBserver::syncTagTable(), DBserver::serverNewestTable(),
               DBserver::settledNumberTable(), DBserver::leftOutNumberTable()}),
        19);
    EXPECT_EQ(count(QStringLiteral("user_info")), 3);
    EXPECT_FALSE(store().loadUserInfo(QStringLiteral("P-1")));

    store().selectDB(QStringLiteral("alice"));
    EXPECT_EQ(seedName(QStringLiteral("P-1")), QStringLiteral("alice's"));
}

TEST_F(StoreTest, UnusableAccountsAndMissingFoldersLeaveNoDatabase)
{
    const struct
    {
        const char* folder;
        const char* account;
    } cases[] = {
        {"nobody", "nobody"},  // folder not made
        {"alice", "../alice"}, // path outside the folder
        {"../alice", "alice"}, // unusable current account
        {"alice", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.account);
        AppCenter::sharedInstance().setCurrentAccount(QString::fromUtf8(c.folder));
        store().selectDB(QString::fromUtf8(c.account));
        EXPECT_TRUE(store().currentDBPath().isEmpty());
        EXPECT_FALSE(store().loadUserInfo(QStringLiteral("sec.q")));
        EXPECT_TRUE(store().loadAllUserInfo().isEmpty());
        EXPECT_TRUE(store().getAllFriends().isEmpty());
        EXPECT_TRUE(store().getPhoneNextAnchor().isEmpty());
        EXPECT_FALSE(store().insertUserInfo(user(QStringLiteral("P-1"))));
        EXPECT_FALSE(store().insertUserInfoUseTransaction({}));
        EXPECT_FALSE(store().insertDepartmentUseTransaction({}));
        EXPECT_FALSE(store().deleteUserInfo(QStringLiteral("x@q")));
        EXPECT_FALSE(store().updateDeptEtag(QStringLiteral("t"), QStringLiteral("d")));
    }
    EXPECT_FALSE(QFile::exists(dbFolder(QStringLiteral("nobody"))));

    // A later selection that can open the file works again.
    AppCenter::sharedInstance().setCurrentAccount(QStringLiteral("alice"));
    store().selectDB(QStringLiteral("alice"));
    EXPECT_EQ(seedName(QStringLiteral("sec.q")), QStringLiteral("Tessel小助手"));
}

TEST_F(StoreTest, MissingTablesGiveEmptyResults)
{
    ASSERT_TRUE(store().inDatabase([](DBConnection& db) {
        for (const DBSchema::Table& t : DBSchema::tables())
            db.exec(QStringLiteral("DROP TABLE ") + t.name);
    }));
    EXPECT_FALSE(store().loadUserInfo(QStringLiteral("sec.q")));
    EXPECT_TRUE(store().loadAllUserInfo().isEmpty());
    EXPECT_TRUE(store().getAllPresence().isEmpty());
    EXPECT_TRUE(store().loadMYOrgBySort().isEmpty());
    EXPECT_TRUE(store().loadDepartmentMember(QStringLiteral("d")).isEmpty());
    EXPECT_TRUE(store().loadOrgCount(QStringLiteral("P-me")).isEmpty());
    EXPECT_TRUE(store().loadProfileIDByMemberId(QStringLiteral("m")).isEmpty());
    EXPECT_EQ(store().getPhoneNextAnchor(), QString());
    EXPECT_FALSE(store().deleteUserInfo(QStringLiteral("x@q")));
    EXPECT_FALSE(store().deleteOrg(QStringLiteral("o")));
    EXPECT_FALSE(store().insertUserInfo(user(QStringLiteral("P-1"))));
    EXPECT_FALSE(store().insertUserInfoUseTransaction({user(QStringLiteral("P-1"))}));
    EXPECT_FALSE(store().cleanAndRestorePhoneBookTable());
}

TEST_F(StoreTest, OlderTableKeepsItsColumnsAndRejectsMissingOnes)
{
    ASSERT_TRUE(store().inDatabase([](DBConnection& db) {
        db.exec(QStringLiteral("DROP TABLE user_info"));
        db.exec(QStringLiteral("CREATE TABLE user_info (_id INTEGER PRIMARY KEY AUTOINCREMENT, "
                               "_profileId TEXT, _jid TEXT, _name TEXT)"));
        db.exec(QStringLiteral("INSERT INTO user_info (_profileId, _jid, _name) VALUES "
                               "('P-old', 'old@q', 'old')"));
    }));
    store().selectDB(QStringLiteral("alice"));
    EXPECT_EQ(sql(QStringLiteral("PRAGMA table_info(user_info)")).size(), 4);
    EXPECT_EQ(seedName(QStringLiteral("P-old")), QStringLiteral("old"));
    EXPECT_FALSE(store().insertUserInfo(user(QStringLiteral("P-new"))));
    EXPECT_FALSE(store().loadUserInfo(QStringLiteral("P-new")));
}

TEST_F(StoreTest, DamagedFileIsMovedAsideAndReplaced)
{
    const QString folder = dbFolder(QStringLiteral("bob"));
    makeAccountFolder(QStringLiteral("bob"));
    const QString path = folder + QStringLiteral("/bob.sqlite");
    const QByteArray junk = QByteArray("this is not a database, just text. ").repeated(200);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(junk);
    }
    captureLog();
    AppCenter::sharedInstance().setCurrentAccount(QStringLiteral("bob"));
    store().selectDB(QStringLiteral("bob"));
    ASSERT_FALSE(store().currentDBPath().isEmpty());
    EXPECT_EQ(seedName(QStringLiteral("sec.q")), QStringLiteral("Tessel小助手"));
    EXPECT_TRUE(logged(LogLevel::Error, QStringLiteral("moved to")));

    const QStringList aside =
        QDir(folder).entryList({QStringLiteral("bob.sqlite.corrupt-*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    QFile moved(folder + QLatin1Char('/') + aside.first());
    ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
    EXPECT_EQ(moved.readAll(), junk);
}

TEST_F(StoreTest, DatabaseFailingItsQuickCheckIsMovedAside)
{
    // A valid header whose table pages are overwritten.
    const QString path = store().currentDBPath();
    ASSERT_TRUE(store().insertUserInfoUseTransaction([] {
        QList<AppUserPtr> many;
        for (int i = 0; i < 2000; ++i)
            many.append(user(QStringLiteral("P-%1").arg(i), QString(200, QLatin1Char('x'))));
        return many;
    }()));
    store().inDatabase(
        [](DBConnection& db) { db.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")); });
    store().closeDB();
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        const qint64 size = f.size();
        ASSERT_GT(size, 8 * 4096);
        f.seek(2 * 4096);
        f.write(QByteArray(size - 3 * 4096, '\x5a'));
    }
    store().selectDB(QStringLiteral("alice"));
    ASSERT_FALSE(store().currentDBPath().isEmpty());
    EXPECT_EQ(count(QStringLiteral("user_info")), 3);
    EXPECT_EQ(QDir(dbFolder(QStringLiteral("alice")))
                  .entryList({QStringLiteral("alice.sqlite.corrupt-*")}, QDir::Files)
                  .size(),
              1);
}

TEST_F(StoreTest, BlockInsideABlockIsRefused)
{
#ifdef NDEBUG
    captureLog();
    AppUserPtr inner = user(QStringLiteral("never"));
    bool innerWrite = true;
    AppUserPtr innerRead = user(QStringLiteral("placeholder"));
    ASSERT_TRUE(store().inDatabase([&](DBConnection&) {
        innerWrite = store().insertUserInfo(inner);
        innerRead = store().loadUserInfo(QStringLiteral("sec.q"));
        store().selectDB(QStringLiteral("bob"));
    }));
    EXPECT_FALSE(innerWrite);
    EXPECT_FALSE(innerRead);
    EXPECT_TRUE(logged(LogLevel::Error, QStringLiteral("inside a database block")));
    // The queue still works, and the refused selection changed nothing.
    EXPECT_TRUE(store().currentDBPath().endsWith(QStringLiteral("/alice.sqlite")));
    EXPECT_FALSE(store().loadUserInfo(QStringLiteral("never")));
    EXPECT_TRUE(store().loadUserInfo(QStringLiteral("sec.q")));
#else
    EXPECT_DEATH(store().inDatabase([](DBConnection&) {
        DBserver::sharedInstance().loadUserInfo(QStringLiteral("sec.q"));
    }),
                 "");
#endif
}

TEST_F(StoreTest, OperationHoldingTheOldQueueFinishesOnIt)
{
    makeAccountFolder(QStringLiteral("bob"));
    std::atomic<bool> started{false};
    std::atomic<bool> release{false};
    bool wrote = false;
    std::thread worker([&] {
        store().inDatabase([&](DBConnection& db) {
            started = true;
            while (!release)
                std::this_thread::yield();
            wrote = db.exec(QStringLiteral("INSERT INTO user_info (_profileId) VALUES ('late')"));
        });
    });
    // Without running the main loop: work posted there may reach the store, which the worker
    // holds until released.
    QDeadlineTimer deadline(30000);
    while (!started && !deadline.hasExpired())
        std::this_thread::yield();
    if (!started) {
        release = true;
        worker.join();
        FAIL() << "the worker never took the queue";
    }
    AppCenter::sharedInstance().setCurrentAccount(QStringLiteral("bob"));
    store().selectDB(QStringLiteral("bob"));
    release = true;
    worker.join();
    EXPECT_TRUE(wrote);
    EXPECT_FALSE(store().loadUserInfo(QStringLiteral("late")));

    AppCenter::sharedInstance().setCurrentAccount(QStringLiteral("alice"));
    store().selectDB(QStringLiteral("alice"));
    EXPECT_TRUE(store().loadUserInfo(QStringLiteral("late")));
}

TEST_F(StoreTest, StatementsArePreparedOncePerConnection)
{
    int before = 0;
    int after = 0;
    const auto countStatements = [](DBConnection& db) {
        int n = 0;
        for (sqlite3_stmt* s = sqlite3_next_stmt(db.handle(), nullptr); s;
             s = sqlite3_next_stmt(db.handle(), s))
            ++n;
        return n;
    };
    store().loadUserInfo(QStringLiteral("sec.q"));
    store().inDatabase([&](DBConnection& db) { before = countStatements(db); });
    for (int i = 0; i < 50; ++i)
        store().loadUserInfo(QStringLiteral("P-%1").arg(i));
    store().inDatabase([&](DBConnection& db) { after = countStatements(db); });
    EXPECT_EQ(before, after);
}

TEST_F(StoreTest, PeerOfAMessage)
{
    const struct
    {
        const char* from;
        const char* to;
        const char* peer;
    } cases[] = {
        {"me@q", "bob@q", "bob@q"},
        {"bob@q", "me@q", "bob@q"},
        {"bob@q", "group@muc.q", "group@muc.q"},
        {"me@q", "me@q", "me@q"},
    };
    for (const auto& c : cases) {
        auto m = std::make_shared<AppMessage>();
        m->fromUser = QString::fromUtf8(c.from);
        m->toUser = QString::fromUtf8(c.to);
        EXPECT_EQ(store().getChatUserJid(m), QString::fromUtf8(c.peer)) << c.from << " " << c.to;
    }
    EXPECT_EQ(store().getChatUserJid(nullptr), QString());
}

TEST_F(StoreTest, ExternalNameReplacesTheDisplayName)
{
    ASSERT_TRUE(store().insertUserInfo(user(QStringLiteral("P-1"), QStringLiteral("stored"))));
    AppCenter::sharedInstance().setExternalName(QStringLiteral("P-1"), QStringLiteral("家长"));
    EXPECT_EQ(store().loadUserInfo(QStringLiteral("P-1"))->nickName, QStringLiteral("家长"));
    EXPECT_EQ(store().loadAllUserInfo().value(QStringLiteral("P-1"))->nickName,
              QStringLiteral("家长"));
    EXPECT_EQ(sql(QStringLiteral("SELECT _name FROM user_info WHERE _profileId = 'P-1'"))
                  .value(0)
                  .value(QStringLiteral("_name")),
              QStringLiteral("stored"));
}

TEST_F(StoreTest, SelectionCalledLastWinsOverAnEarlierSlowerOne)
{
    // The earlier selection waits on a file another program has locked; the later one must not
    // be undone when the earlier finishes, and the locked file must still open.
    const QString slow = dbFolder(QStringLiteral("alice")) + QStringLiteral("/slow.sqlite");
    ForeignLock lock(slow);
    captureLog();
    std::thread earlier([] { DBserver::sharedInstance().selectDB(QStringLiteral("slow")); });
    const bool waiting = TestSupport::waitUntil(
        [&] {
            return logged(LogLevel::Warning, QStringLiteral("is locked")) ||
                   logged(LogLevel::Error, QStringLiteral("is locked"));
        },
        15000);
    store().selectDB(QStringLiteral("alice"));
    lock.release();
    earlier.join();
    ASSERT_TRUE(waiting);
    EXPECT_TRUE(store().currentDBPath().endsWith(QStringLiteral("/alice.sqlite")))
        << qPrintable(store().currentDBPath());
    EXPECT_EQ(NBDBHelper::shareInstance().dbQueue()->path(), store().currentDBPath());

    store().selectDB(QStringLiteral("slow"));
    EXPECT_TRUE(store().currentDBPath().endsWith(QStringLiteral("/slow.sqlite")));
    EXPECT_EQ(seedName(QStringLiteral("sec.q")), QStringLiteral("Tessel小助手"));
}

TEST_F(StoreTest, LockedDatabaseIsStillSelected)
{
    const QString path = dbFolder(QStringLiteral("alice")) + QStringLiteral("/bob.sqlite");
    ForeignLock lock(path);
    captureLog();
    std::thread releaser([&] {
        // Off the main thread: poll the log without an event loop.
        const QDeadlineTimer deadline(15000);
        while (!logged(LogLevel::Warning, QStringLiteral("is locked")) && !deadline.hasExpired())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        lock.release();
    });
    store().selectDB(QStringLiteral("bob"));
    releaser.join();
    EXPECT_TRUE(store().currentDBPath().endsWith(QStringLiteral("/bob.sqlite")));
    EXPECT_EQ(seedName(QStringLiteral("sec.q")), QStringLiteral("Tessel小助手"));
    EXPECT_EQ(count(QStringLiteral("held")), 1) << "the other program's data is kept";
}

TEST_F(StoreTest, TwoThreadsSelectingRepeatedlyLeaveOneConsistentStore)
{
    const QString alice = store().currentDBPath();
    std::atomic<int> done{0};
    const auto selectMany = [&](const QString& account) {
        for (int i = 0; i < 25; ++i)
            DBserver::sharedInstance().selectDB(account);
        ++done;
    };
    std::thread a(selectMany, QStringLiteral("alice"));
    std::thread b(selectMany, DBserver::placeholderAccount());
    a.join();
    b.join();
    ASSERT_EQ(done.load(), 2);
    const QString current = store().currentDBPath();
    EXPECT_TRUE(current == alice ||
                current.endsWith(DBserver::placeholderAccount() + QStringLiteral(".sqlite")))
        << qPrintable(current);
    EXPECT_EQ(NBDBHelper::shareInstance().dbQueue()->path(), current);
    EXPECT_EQ(count(QStringLiteral("user_info")), 3);

    // Every connection that was opened was closed again: no file is left marked as in use.
    store().closeDB();
    EXPECT_FALSE(QFile::exists(DBFileHealth::markerPath(alice)));
    EXPECT_FALSE(QFile::exists(DBFileHealth::markerPath(dbFolder(QStringLiteral("alice")) +
                                                        QStringLiteral("/harlow.sqlite"))));
}

TEST_F(StoreTest, QueueHeldPastASelectionNoLongerWrites)
{
    const std::shared_ptr<DBQueue> held = NBDBHelper::shareInstance().dbQueue();
    ASSERT_TRUE(held);
    store().selectDB(DBserver::placeholderAccount());
    EXPECT_FALSE(held->inDatabase([](DBConnection& db) {
        db.exec(QStringLiteral("INSERT INTO user_info (_profileId) VALUES ('stale')"));
    }));
    store().selectDB(QStringLiteral("alice"));
    EXPECT_FALSE(store().loadUserInfo(QStringLiteral("stale")));
}

TEST_F(StoreTest, DamageFoundAfterACleanCloseIsRepairedAtTheNextSelection)
{
    // A cleanly closed file is not read in full at opening; the damage shows when a statement
    // reaches it, and the next selection moves the file aside.
    ASSERT_TRUE(store().insertFriendInfoUseTransaction(manyFriends(1500)));
    const QString path = store().currentDBPath();
    store().closeDB();
    damageTail(path, 0.4);

    store().selectDB(QStringLiteral("alice"));
    const QDir folder(dbFolder(QStringLiteral("alice")));
    const QStringList asideFilter = {QStringLiteral("alice.sqlite.corrupt-*")};
    EXPECT_TRUE(folder.entryList(asideFilter, QDir::Files).isEmpty());
    EXPECT_EQ(seedName(QStringLiteral("sec.q")), QStringLiteral("Tessel小助手"));
    store().getAllFriends();

    store().selectDB(QStringLiteral("alice"));
    EXPECT_EQ(folder.entryList(asideFilter, QDir::Files).size(), 1);
    EXPECT_TRUE(store().getAllFriends().isEmpty());
    EXPECT_EQ(count(QStringLiteral("user_info")), 3);
}

TEST_F(StoreTest, JournalFilesGoAsideWithADamagedFile)
{
    // Left beside the fresh file, an old write-ahead log would be applied to it.
    const QString folder = dbFolder(QStringLiteral("alice"));
    const QString path = folder + QStringLiteral("/carol.sqlite");
    for (const char* suffix : {"", "-wal", "-shm"}) {
        QFile f(path + QLatin1String(suffix));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("not a database ").repeated(50) + suffix);
    }
    store().selectDB(QStringLiteral("carol"));
    EXPECT_EQ(seedName(QStringLiteral("sec.q")), QStringLiteral("Tessel小助手"));
    const QStringList aside =
        QDir(folder).entryList({QStringLiteral("carol.sqlite.corrupt-*")}, QDir::Files, QDir::Name);
    ASSERT_EQ(aside.size(), 3) << qPrintable(aside.join(QLatin1Char(' ')));
    EXPECT_TRUE(aside.at(1).endsWith(QStringLiteral("-shm")));
    EXPECT_TRUE(aside.at(2).endsWith(QStringLiteral("-wal")));
}
