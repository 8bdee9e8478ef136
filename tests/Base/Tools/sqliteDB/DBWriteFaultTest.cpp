// ctest-label: store
#include "Base/Tools/sqliteDB/DBWriteFault.h"

#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Paths.h"
#include "support/TestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <atomic>
#include <gtest/gtest.h>

namespace {

using Hold = DBserver::FolderHold;

AppUserPtr user(const QString& profileId)
{
    auto u = std::make_shared<AppUser>();
    u->profileId = profileId;
    u->account = profileId;
    u->Jid = profileId + QStringLiteral("@q");
    u->nickName = QStringLiteral("name of ") + profileId;
    return u;
}

// The data folder is a tmpfs of its own, mounted read-only and writable again as a read-only
// mount or a folder without write rights leaves it; the store is selected as a sign-in does.
class DBWriteFaultTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_mount = TestSupport::mountTmpfs(QStringLiteral("writefault/data"), 8 * 1024);
        if (m_mount.isEmpty())
            GTEST_SKIP() << "no tmpfs can be mounted here";
        m_oldHome = qgetenv("TESSEL_HOME");
        qputenv("TESSEL_HOME", QFileInfo(m_mount).absolutePath().toUtf8());
        ASSERT_EQ(QDir(Paths::dataRoot()).absolutePath(), QDir(m_mount).absolutePath());
        AppCenter::sharedInstance().setAppUser(user(QStringLiteral("P-me")));
        AppCenter::sharedInstance().setCurrentAccount(QStringLiteral("alice"));
        m_observer = NotificationCenter::defaultCenter().addObserver(
            DBWriteFault::notificationName(), [this](const Notification&) { ++m_told; });
        m_endedObserver = NotificationCenter::defaultCenter().addObserver(
            DBWriteFault::endedNotificationName(), [this](const Notification&) { ++m_ended; });
    }

    void TearDown() override
    {
        NotificationCenter::defaultCenter().removeObserver(m_observer);
        NotificationCenter::defaultCenter().removeObserver(m_endedObserver);
        store().setFolderHold(nullptr);
        store().closeDB();
        TestSupport::unmountTmpfs(m_mount);
        if (!m_mount.isEmpty())
            qputenv("TESSEL_HOME", m_oldHome);
    }

    static DBserver& store() { return DBserver::sharedInstance(); }

    void select(Hold hold)
    {
        store().setFolderHold([hold] { return hold; });
        store().selectDB(QStringLiteral("alice"));
    }

    // The account's store as a used account leaves it: one user stored, closed cleanly.
    void useTheAccount()
    {
        ASSERT_TRUE(TestSupport::remountTmpfs(m_mount, false));
        ASSERT_TRUE(QDir().mkpath(Paths::appSupport() + QStringLiteral("/alice/Tessel_DB")));
        select(Hold::Held);
        ASSERT_TRUE(store().insertUserInfo(user(QStringLiteral("P-stored"))));
        store().closeDB();
    }

    // Every kind of write the sign-in makes refuses; none counts as stored.
    void expectNothingStored()
    {
        EXPECT_FALSE(store().insertUserInfo(user(QStringLiteral("P-new"))));
        EXPECT_FALSE(store().insertUserInfo(user(QStringLiteral("P-stored"))));
        EXPECT_FALSE(store().insertUserInfoUseTransaction(
            {user(QStringLiteral("P-a")), user(QStringLiteral("P-b"))}));
        EXPECT_FALSE(store().loadUserInfo(QStringLiteral("P-new")));
    }

    QString m_mount;
    QByteArray m_oldHome;
    quint64 m_observer = 0;
    quint64 m_endedObserver = 0;
    std::atomic<int> m_told{0};
    std::atomic<int> m_ended{0};
};

TEST_F(DBWriteFaultTest, AStoreThatTakesNoWritesIsToldOnceAndStoresNothing)
{
    struct Case
    {
        const char* name;
        bool fileExists;
        Hold hold;
        bool readable;
    };
    const Case cases[] = {
        {"a used store, the folder locked", true, Hold::Held, true},
        {"a used store, the folder not lockable", true, Hold::Unlockable, true},
        {"no store yet, the folder locked", false, Hold::Held, false},
        {"no store yet, the folder not lockable", false, Hold::Unlockable, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useTheAccount();
        if (!c.fileExists) {
            QDir folder(Paths::appSupport() + QStringLiteral("/alice/Tessel_DB"));
            for (const QString& name : folder.entryList({QStringLiteral("alice.sqlite*")}))
                ASSERT_TRUE(folder.remove(name));
        }
        // The writable mount's last write ended any earlier refusal.
        EXPECT_FALSE(DBWriteFault::isFaulty());
        m_told = 0;
        ASSERT_TRUE(TestSupport::remountTmpfs(m_mount, true));

        select(c.hold);
        expectNothingStored();
        // What the file holds is still read.
        EXPECT_EQ(store().loadUserInfo(QStringLiteral("P-stored")) != nullptr, c.readable);
        EXPECT_EQ(m_told.load(), 1);
        EXPECT_TRUE(DBWriteFault::isFaulty());
        EXPECT_EQ(DBWriteFault::folder(), QDir::toNativeSeparators(QDir(m_mount).absolutePath()));
        EXPECT_EQ(DBWriteFault::reason(), QStringLiteral("文件系统为只读"));
        store().closeDB();
    }

    // Writable again: the next refusal is a new one and told again.
    useTheAccount();
    EXPECT_FALSE(DBWriteFault::isFaulty());
    m_told = 0;
    ASSERT_TRUE(TestSupport::remountTmpfs(m_mount, true));
    select(Hold::Held);
    expectNothingStored();
    EXPECT_EQ(m_told.load(), 1);
}

// A batch whose rows are all stored already (a summary of a known person, as a sign-in stores
// one) commits without writing a row: the store still takes no writes, and no end is told.
TEST_F(DBWriteFaultTest, ABatchThatWritesNoRowDoesNotEndTheRefusal)
{
    struct Case
    {
        const char* name;
        Hold hold;
    };
    const Case cases[] = {
        {"the folder locked", Hold::Held},
        {"the folder not lockable", Hold::Unlockable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useTheAccount();
        ASSERT_TRUE(TestSupport::remountTmpfs(m_mount, true));
        select(c.hold);
        ASSERT_TRUE(DBWriteFault::isFaulty());
        m_ended = 0;

        EXPECT_TRUE(
            store().insertUserInfoSummaryUseTransaction({user(QStringLiteral("P-stored"))}));
        EXPECT_TRUE(DBWriteFault::isFaulty());
        EXPECT_EQ(m_ended.load(), 0);
        store().closeDB();
    }
}

TEST_F(DBWriteFaultTest, AStoreFileThatAloneTakesNoWritesIsReadAndTold)
{
    useTheAccount();
    const QString folder = Paths::appSupport() + QStringLiteral("/alice/Tessel_DB");
    const QString file = folder + QStringLiteral("/alice.sqlite");
    m_told = 0;
    // The file mounted on itself read-only; its folder still takes writes.
    if (QProcess::execute(QStringLiteral("mount"), {QStringLiteral("--bind"), file, file}) != 0)
        GTEST_SKIP() << "no bind mount can be made here";
    const int readOnly = QProcess::execute(
        QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,ro,bind"), file});
    if (readOnly == 0) {
        select(Hold::Held);
        expectNothingStored();
        EXPECT_TRUE(store().loadUserInfo(QStringLiteral("P-stored")));
        EXPECT_EQ(m_told.load(), 1);
        EXPECT_EQ(DBWriteFault::folder(), QDir::toNativeSeparators(QDir(folder).absolutePath()));
        EXPECT_EQ(DBWriteFault::reason(), QStringLiteral("文件系统为只读"));
        store().closeDB();
    }
    QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), file});
    ASSERT_EQ(readOnly, 0) << "the bind mount could not be made read-only";
}

TEST_F(DBWriteFaultTest, AFolderHeldByAnotherProcessIsNeitherOpenedNorWritten)
{
    useTheAccount();
    const QString file = Paths::appSupport() + QStringLiteral("/alice/Tessel_DB/alice.sqlite");
    const QDateTime before = QFileInfo(file).lastModified();
    const qint64 size = QFileInfo(file).size();
    m_told = 0;

    select(Hold::HeldElsewhere);
    EXPECT_TRUE(store().currentDBPath().isEmpty());
    expectNothingStored();
    EXPECT_FALSE(store().loadUserInfo(QStringLiteral("P-stored")));
    EXPECT_EQ(QFileInfo(file).lastModified(), before);
    EXPECT_EQ(QFileInfo(file).size(), size);
    EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral("-wal")));
    // Nothing refused a write: the folder is someone else's, not broken.
    EXPECT_EQ(m_told.load(), 0);
}

} // namespace
