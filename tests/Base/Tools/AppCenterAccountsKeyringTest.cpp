// ctest-keyring
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Platform/Keychain.h"
#include "Platform/Log.h"
#include "Platform/Paths.h"
#include "Platform/UserDefaults.h"
#include "support/TestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <gtest/gtest.h>
#include <mutex>

namespace {

// The password is marked as remembered so that saving the record keeps it, and the group tag is
// filled so that the migration test can see whether it was reset.
AppUserPtr userWith(const QString& account, const QString& password)
{
    auto user = std::make_shared<AppUser>();
    user->account = account;
    user->PW = password;
    user->nickName = QStringLiteral("李四");
    user->GroupsETag = QStringLiteral("etag-7");
    user->isRememberPW = true;
    return user;
}

// A missing entry and an empty password both come back as empty text here, so the check after a
// deletion asks Keychain directly.
QString storedPassword(const QString& account)
{
    return Keychain::password(AppCenter::accountPasswordService(), account).value_or(QString());
}

// No file under the test's home holds `secret`.
void expectNoFileHolds(const QString& secret)
{
    // Without QDir::Hidden the walk would pass over dot files and dot folders.
    QDirIterator it(qEnvironmentVariable("TESSEL_HOME"), QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.contains(QLatin1String("/keyring-data/")))
            continue; // the keyring's own encrypted store
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            EXPECT_FALSE(file.readAll().contains(secret.toUtf8())) << path.toStdString();
        }
    }
}

// Runs against a real, persistent keyring. UserDefaults is emptied before each test but the
// keyring is not, so each test uses account numbers of its own.
class AppCenterAccountsKeyringTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so without the script nothing
        // is written to a keyring or cleared from the defaults.
        ASSERT_EQ(qgetenv("TESSEL_KEYRING_EXPECTED"), QByteArray("1"))
            << "run through tests/support/with-keyring.sh";
        ASSERT_TRUE(Keychain::isPersistent());
        UserDefaults::standard().clear();
        UserDefaults::standard().synchronize();
    }

    AppCenter& center = AppCenter::sharedInstance();
};

TEST_F(AppCenterAccountsKeyringTest, RememberedAccountKeepsItsPasswordInTheKeyringOnly)
{
    const QString password = QStringLiteral("kr-密码-1");
    // One call stores three things, which are checked in turn: the password in the keyring, the
    // record under the account, and the record of the current user.
    center.addCurrentUser(userWith(QStringLiteral("13800000011"), password));
    EXPECT_EQ(storedPassword(QStringLiteral("13800000011")), password);

    const AppUserPtr loaded = center.loadUserAccount(QStringLiteral("13800000011"));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->PW, password);
    EXPECT_EQ(loaded->nickName, QStringLiteral("李四"));
    const AppUserPtr current = center.loadCurrentUser();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->PW, password);
    // Brings the settings file up to date, so that the search below reads what was just saved.
    UserDefaults::standard().synchronize();
    expectNoFileHolds(password);

    // Deleting an account removes both its password and its record.
    center.deleteUserAccount(QStringLiteral("13800000011"));
    EXPECT_FALSE(
        Keychain::password(AppCenter::accountPasswordService(), QStringLiteral("13800000011")));
    EXPECT_FALSE(center.loadUserAccount(QStringLiteral("13800000011")));
}

TEST_F(AppCenterAccountsKeyringTest, LastAccountAndCurrentUserAreForgottenSeparately)
{
    // Account 21 is the signed-in user and 22 the last account, so removing one can be told from
    // removing the other.
    center.addCurrentUser(userWith(QStringLiteral("13800000021"), QStringLiteral("one")));
    center.addUserAccount(userWith(QStringLiteral("13800000022"), QStringLiteral("two")));
    center.addLastUserAccount(userWith(QStringLiteral("13800000022"), QStringLiteral("two")));
    AppUserPtr last = center.loadLastUserAccount();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->account, QStringLiteral("13800000022"));
    EXPECT_EQ(last->PW, QStringLiteral("two"));

    // Another account leaves the signed-in record alone; its own account removes it.
    center.removeCurrentUser(QStringLiteral("13800000022"));
    EXPECT_TRUE(center.loadCurrentUser());
    center.removeCurrentUser(QStringLiteral("13800000021"));
    EXPECT_FALSE(center.loadCurrentUser());
    // Removing the signed-in record leaves the password, which the account's own record still
    // needs.
    EXPECT_EQ(storedPassword(QStringLiteral("13800000021")), QStringLiteral("one"));

    // Whatever account it names, the last account goes.
    center.removeAccouts(QStringLiteral("13800000021"));
    EXPECT_FALSE(center.loadLastUserAccount());
    // Only the note of which account was last is gone; the record of 22 itself stays.
    EXPECT_TRUE(center.loadUserAccount(QStringLiteral("13800000022")));

    center.addLastUserAccount(userWith(QStringLiteral("13800000021"), QString()));
    center.clearDBserverAndUserDefualte(QStringLiteral("13800000021"));
    EXPECT_FALSE(UserDefaults::standard().contains(QStringLiteral("lastAccounts")));
    // The record saved by addCurrentUser at the start outlives this clean-up too.
    EXPECT_TRUE(center.loadUserAccount(QStringLiteral("13800000021")));
}

TEST_F(AppCenterAccountsKeyringTest, VersionMigrationResetsGroupTagsOfOldDatabases)
{
    // Only a marker older than 1.2.1 resets the tags. With no marker at all they stay, although
    // the old databases are there.
    struct Case
    {
        const char* what;
        const char* stored; // nullptr: no marker
        bool migrates;
    } cases[] = {
        {"no marker", nullptr, false},
        {"current marker", "1.2.1", false},
        {"older marker", "1.1.0", true},
    };
    for (const Case& c : cases) {
        // Removes the marker and records of the case before; otherwise "no marker" could not be
        // set up after another case.
        UserDefaults::standard().clear();
        center.addCurrentUser(userWith(QStringLiteral("13800000031"), QStringLiteral("a")));
        center.addUserAccount(userWith(QStringLiteral("13800000032"), QStringLiteral("b")));
        center.addUserAccount(userWith(QStringLiteral("13800000033"), QStringLiteral("c")));
        const QString old = TestSupport::freshDir(QStringLiteral("Documents/Nimbara"));
        // Makes sure that the files created below lie under the same documents path that Paths
        // reports.
        ASSERT_EQ(old, QDir(Paths::documents() + QStringLiteral("/Nimbara")).absolutePath());
        // Two files belong to stored accounts, and 13800000033 is left without one. The others
        // must do no harm: a file of another type, a name that leaves just "." once the suffix is
        // cut, and a database whose account has no record.
        for (const char* name : {"13800000031.sqlite", "13800000032.sqlite", "notes.txt",
                                 "..sqlite", "13800000099.sqlite"}) {
            QFile file(old + QLatin1Char('/') + QLatin1String(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        if (c.stored)
            UserDefaults::standard().setValue(QStringLiteral("currentVersion"),
                                              QString::fromLatin1(c.stored));

        center.checkCurrentVersion();

        // The marker ends at 1.2.1 in each case, including the one that began without it.
        EXPECT_EQ(UserDefaults::standard().stringForKey(QStringLiteral("currentVersion")),
                  QStringLiteral("1.2.1"))
            << c.what;
        const QString reset = c.migrates ? QString() : QStringLiteral("etag-7");
        // The signed-in record and the account's own record are separate stored copies, so the
        // reset has to reach both.
        EXPECT_EQ(center.loadCurrentUser()->GroupsETag, reset) << c.what;
        EXPECT_EQ(center.loadUserAccount(QStringLiteral("13800000031"))->GroupsETag, reset)
            << c.what;
        EXPECT_EQ(center.loadUserAccount(QStringLiteral("13800000032"))->GroupsETag, reset)
            << c.what;
        EXPECT_EQ(center.loadUserAccount(QStringLiteral("13800000033"))->GroupsETag,
                  QStringLiteral("etag-7"))
            << c.what << ": no old database";
        // A database without a stored account must not bring a record into being.
        EXPECT_FALSE(center.loadUserAccount(QStringLiteral("13800000099"))) << c.what;
    }
}

} // namespace
