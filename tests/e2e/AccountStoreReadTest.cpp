// ctest-label: ui
// The end-to-end tests' reading of the store: the signed-in account's own file or a failure,
// never an answer from another file.
#include "support/RealAppFixture.h"
#include "support/TestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

// A file under data/Tessel of the home, with `friends` rows in friend_list (no table at all
// for -1).
struct StoreFile
{
    // Relative to data/Tessel, with the account's folder and the file name.
    const char* path;
    int friends;
};

struct Case
{
    const char* name;
    QList<StoreFile> files;
    // Written to the settings as the last account; left empty, no settings file is made.
    const char* lastAccount;
    const char* query;
    // What the reading must return, also checked when a failure is expected.
    const char* value;
    // Part of the failure the reading reports; none for a reading that must not fail.
    const char* failure;
};

// Derives from the end-to-end fixture to call its readStore on files made here, without starting
// the program.
class AccountStoreReadTest : public RealAppFixture
{
protected:
    // No display and no server: only the home.
    void SetUp() override { m_home = TestSupport::freshDir(QStringLiteral("home")); }

    void make(const StoreFile& file) const
    {
        const QString path = m_home + QStringLiteral("/data/Tessel/") + QLatin1String(file.path);
        // SQLite creates a missing file but not the folders above it.
        QDir().mkpath(QFileInfo(path).absolutePath());
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
        if (file.friends >= 0)
            sqlite3_exec(db, "CREATE TABLE friend_list (_profileId TEXT)", nullptr, nullptr,
                         nullptr);
        // The number of rows is what the COUNT query answers, so it marks the file. At -1 the loop
        // does not run, just as no table is made.
        for (int i = 0; i < file.friends; ++i)
            sqlite3_exec(db, "INSERT INTO friend_list VALUES ('f')", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
};

TEST_F(AccountStoreReadTest, OnlyTheSignedInAccountsOwnFileAnswers)
{
    // Files within a case hold different counts, such as 4 and 2, so the value tells which one
    // answered. A missing table is judged in two ways: friend_list in a file without tables reads
    // as empty, while no_such_table beside an existing friend_list is a failure.
    const QList<Case> cases = {
        {"the placeholder's file alone",
         {{"100001/Tessel_DB/harlow.sqlite", 0}},
         "",
         "SELECT COUNT(*) FROM friend_list",
         "",
         "no store of the signed-in account"},
        {"the own file beside the placeholder's",
         {{"100001/Tessel_DB/harlow.sqlite", 0}, {"100001/Tessel_DB/100001.sqlite", 4}},
         "",
         "SELECT COUNT(*) FROM friend_list",
         "4",
         nullptr},
        {"two accounts' files: the one signed in last",
         {{"100001/Tessel_DB/100001.sqlite", 4}, {"100002/Tessel_DB/100002.sqlite", 2}},
         "100002",
         "SELECT COUNT(*) FROM friend_list",
         "2",
         nullptr},
        {"two accounts' files and none named",
         {{"100001/Tessel_DB/100001.sqlite", 4}, {"100002/Tessel_DB/100002.sqlite", 2}},
         "",
         "SELECT COUNT(*) FROM friend_list",
         "",
         "no store of the signed-in account"},
        {"a query that cannot run",
         {{"100001/Tessel_DB/100001.sqlite", 4}},
         "",
         "SELECT COUNT(*) FROM no_such_table",
         "",
         "cannot run"},
        {"a file the program has not yet made its tables in",
         {{"100001/Tessel_DB/100001.sqlite", -1}},
         "",
         "SELECT COUNT(*) FROM friend_list",
         "",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new home for each case, so that files and settings of the one before cannot answer.
        m_home = TestSupport::freshDir(QStringLiteral("home"));
        for (const StoreFile& file : c.files)
            make(file);
        if (*c.lastAccount) {
            QDir().mkpath(m_home + QStringLiteral("/config/Tessel"));
            // The object ends with this block, which flushes and closes the file before readStore
            // runs.
            QFile conf(m_home + QStringLiteral("/config/Tessel/Tessel.conf"));
            ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
            conf.write(QByteArray("[General]\nlastAccounts=") + c.lastAccount + '\n');
        }
        ::testing::TestPartResultArray failures;
        QString value;
        {
            ::testing::ScopedFakeTestPartResultReporter reporter(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD,
                &failures);
            // Failures raised in here land in the array instead of failing the test. The block
            // ends before the checks below, so theirs count as usual.
            value = readStore(QString::fromUtf8(c.query));
        }
        EXPECT_EQ(value.toStdString(), c.value);
        if (!c.failure) {
            EXPECT_EQ(failures.size(), 0);
            continue;
        }
        // Exactly one failure, asserted because its message is read by index next.
        ASSERT_EQ(failures.size(), 1);
        EXPECT_NE(std::string(failures.GetTestPartResult(0).message()).find(c.failure),
                  std::string::npos)
            << failures.GetTestPartResult(0).message();
    }
}

} // namespace
