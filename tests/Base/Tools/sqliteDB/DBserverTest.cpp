// ctest-label: store
#include "StoreFixture.h"

#include "Base/Model/AppMessage.h"
#include "Base/Tools/sqliteDB/DBSchema.h"
#include "Base/Tools/sqliteDB/NBDBHelper.h"
#include "support/TestSupport.h"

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
    const QList<QVariantMap> tables = sql(QStringLiteral(
        "SELECT name, sql FROM sqlite_master WHERE type = 'table' AND name <> 'sqlite_sequence' "
        "ORDER BY rowid"));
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
    EXPECT_EQ(
        sql(QStringLiteral("PRAGMA journal_mode")).value(0).value(QStringLiteral("journal_mode")),
        QStringLiteral("wal"));
    EXPECT_EQ(
        sql(QStringLiteral("PRAGMA synchronous")).value(0).value(QStringLiteral("synchronous")), 1);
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

TEST_F(StoreTest, SwitchingAccountsAndThePlaceholder)
{
    ASSERT_TRUE(store().insertUserInfo(user(QStringLiteral("P-1"), QStringLiteral("alice's"))));
    const QString aliceFile = store().dbQueue()->path();
    EXPECT_EQ(aliceFile, dbFolder(QStringLiteral("alice")) + QStringLiteral("/alice.sqlite"));

    // The placeholder's file lies in the folder of the account that signed in last.
    store().selectDB(DBserver::placeholderAccount());
    EXPECT_TRUE(
        QFile::exists(dbFolder(QStringLiteral("alice")) + QStringLiteral("/harlow.sqlite")));
    EXPECT_EQ(count(QStringLiteral("sqlite_master"),
                    QStringLiteral("type = 'table' AND name <> 'sqlite_sequence'")),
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
        EXPECT_FALSE(store().dbQueue());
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
    ASSERT_TRUE(store().dbQueue());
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
    const QString path = store().dbQueue()->path();
    ASSERT_TRUE(store().insertUserInfoUseTransaction([] {
        QList<AppUserPtr> many;
        for (int i = 0; i < 2000; ++i)
            many.append(user(QStringLiteral("P-%1").arg(i), QString(200, QLatin1Char('x'))));
        return many;
    }()));
    store().inDatabase(
        [](DBConnection& db) { db.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")); });
    store().setDbQueue(nullptr);
    NBDBHelper::shareInstance().setDbQueue(nullptr);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        const qint64 size = f.size();
        ASSERT_GT(size, 8 * 4096);
        f.seek(2 * 4096);
        f.write(QByteArray(size - 3 * 4096, '\x5a'));
    }
    store().selectDB(QStringLiteral("alice"));
    ASSERT_TRUE(store().dbQueue());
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
    EXPECT_TRUE(store().dbQueue()->path().endsWith(QStringLiteral("/alice.sqlite")));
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
    ASSERT_TRUE(TestSupport::waitUntil([&] { return started.load(); }));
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
