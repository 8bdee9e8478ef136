/*
 * Saves, loads and removes account records through AppCenter and checks what is left in the
 * settings, the keychain and the folders on disk. Records go to UserDefaults, while passwords go
 * to the keychain under the account's name and are joined to the record again on loading. The
 * tests share one AppCenter, one UserDefaults and one keychain in memory, so they clear what they
 * depend on first.
 */
#include "Base/Tools/AppCenter.h"

#include "Base/Model/AppUser.h"
#include "Platform/Keychain.h"
#include "Platform/Paths.h"
#include "Platform/UserDefaults.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <gtest/gtest.h>

namespace {

// No Secret Service here: passwords stay in this process's memory.
const bool noSecretService = [] {
    // Set during static initialisation, before a test can reach the keychain. The path does not
    // exist, so no connection to a session bus can be made through it.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tessel-test-bus");
    return true;
}();

// The password is marked as remembered by default; the test about keeping passwords sets the flag
// for itself.
AppUserPtr userWith(const QString& account, const QString& password)
{
    auto user = std::make_shared<AppUser>();
    user->account = account;
    user->PW = password;
    user->nickName = QStringLiteral("张三");
    user->isRememberPW = true;
    return user;
}

// The marker text tells a missing entry from a stored empty password.
QString keptPassword(const QString& account)
{
    return Keychain::password(AppCenter::accountPasswordService(), account)
        .value_or(QStringLiteral("<none>"));
}

TEST(AppCenterAccountsTest, RecordsWithoutPasswordAreNotStored)
{
    ASSERT_TRUE(noSecretService);
    AppCenter& center = AppCenter::sharedInstance();
    UserDefaults::standard().clear();
    center.addCurrentUser(userWith(QStringLiteral("1001"), QString()));
    // The text "(null)" counts as no password, although it is not empty.
    center.addCurrentUser(userWith(QStringLiteral("1002"), QStringLiteral("(null)")));
    // Here the password is fine but there is no account name to store the record under.
    center.addCurrentUser(userWith(QString(), QStringLiteral("secret")));
    EXPECT_FALSE(UserDefaults::standard().contains(QStringLiteral("currentUser")));
    EXPECT_FALSE(center.loadUserAccount(QStringLiteral("1001")));
    EXPECT_FALSE(center.loadUserAccount(QString()));
}

TEST(AppCenterAccountsTest, StoredRecordComesBackWithItsPassword)
{
    AppCenter& center = AppCenter::sharedInstance();
    UserDefaults::standard().clear();
    center.addCurrentUser(userWith(QStringLiteral("13800138000"), QStringLiteral("pässwörd")));
    EXPECT_TRUE(UserDefaults::standard().contains(QStringLiteral("currentUser")));
    const AppUserPtr loaded = center.loadUserAccount(QStringLiteral("13800138000"));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->nickName, QStringLiteral("张三"));
    EXPECT_EQ(loaded->PW, QStringLiteral("pässwörd"));

    // Reads the file itself instead of asking UserDefaults, because the rule is about the bytes on
    // disk: the record is there, the password is not.
    QFile settings(UserDefaults::standard().filePath());
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    const QByteArray bytes = settings.readAll();
    EXPECT_FALSE(bytes.contains(QStringLiteral("pässwörd").toUtf8()));

    // Signing out drops the current record and empties the user in memory, but the account's own
    // record stays for the next sign-in.
    center.clearData();
    EXPECT_FALSE(UserDefaults::standard().contains(QStringLiteral("currentUser")));
    EXPECT_TRUE(center.appUser()->account.isEmpty());
    EXPECT_TRUE(center.loadUserAccount(QStringLiteral("13800138000")));
}

// The record is saved again on every change of the signed-in user (profile, settings, version
// tags); the password stays with it only while the user asked for that at sign-in.
TEST(AppCenterAccountsTest, PasswordIsKeptOnlyWhileTheUserAsksForIt)
{
    AppCenter& center = AppCenter::sharedInstance();
    struct Case
    {
        const char* what;
        bool remember;
        bool automatic;
        // Stores "pw-0" first. The case "no longer kept" then shows that saving without the wish
        // deletes an older password, not just that it writes no new one.
        bool keptBefore;
        QString kept;
    } cases[] = {
        {"remembered", true, false, false, QStringLiteral("pw-1")},
        {"automatic log-in", false, true, false, QStringLiteral("pw-1")},
        {"not kept", false, false, false, QStringLiteral("<none>")},
        {"no longer kept", false, false, true, QStringLiteral("<none>")},
    };
    const QString account = QStringLiteral("13800138123");
    for (const Case& c : cases) {
        UserDefaults::standard().clear();
        // Clearing UserDefaults does not touch the keychain, so without this line a case would
        // start with the password left by the one before.
        Keychain::deletePassword(AppCenter::accountPasswordService(), account);
        if (c.keptBefore)
            center.addCurrentUser(userWith(account, QStringLiteral("pw-0")));
        const AppUserPtr user = userWith(account, QStringLiteral("pw-1"));
        user->isRememberPW = c.remember;
        user->isAutoLogin = c.automatic;
        center.addCurrentUser(user);
        EXPECT_EQ(keptPassword(account), c.kept) << c.what;
        // Later saves of the same record, as a settings change makes them.
        user->nickName = QStringLiteral("改名");
        // The object still carries "pw-1" in memory. A save that looked only at PW, and not at the
        // two flags, would write it back here.
        center.addCurrentUser(user);
        center.addUserAccount(user);
        EXPECT_EQ(keptPassword(account), c.kept) << c.what;
        const AppUserPtr loaded = center.loadUserAccount(account);
        // The record loads with or without a kept password; only PW is empty when there is none.
        ASSERT_TRUE(loaded) << c.what;
        EXPECT_EQ(loaded->nickName, QStringLiteral("改名")) << c.what;
        EXPECT_EQ(loaded->PW.isEmpty(), c.kept == QStringLiteral("<none>")) << c.what;
    }
    // The keychain lasts as long as the process, so the entry is removed for the tests that
    // follow.
    Keychain::deletePassword(AppCenter::accountPasswordService(), account);
    UserDefaults::standard().clear();
}

TEST(AppCenterAccountsTest, AccountFolders)
{
    AppCenter& center = AppCenter::sharedInstance();
    const QString root = Paths::appSupport() + QStringLiteral("/13900139000");
    QDir(root).removeRecursively();
    // Made beforehand so that the first login has something to remove.
    QDir().mkpath(root + QStringLiteral("/TempLogzip"));
    center.createFolderWhenFirstLogin(QStringLiteral("13900139000"));
    EXPECT_EQ(center.currentAccount(), QStringLiteral("13900139000"));
    EXPECT_EQ(center.accountSavePath(), root);
    for (const char* folder :
         {"Images", "ChatImages", "Voice", "NimbaraFile", "Tessel_DB", "Avatar", "SmallAvatar"}) {
        EXPECT_TRUE(QFileInfo(root + QLatin1Char('/') + QLatin1String(folder)).isDir()) << folder;
    }
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/TempLogzip")));

    // A second login with the same account must keep what is in the folders, so a file is put
    // there first.
    QFile kept(root + QStringLiteral("/Images/a.jpg"));
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.write("x");
    kept.close();
    center.createFolderWhenFirstLogin(QStringLiteral("13900139000"));
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/Images/a.jpg")));

    // The account name becomes part of a path. An empty name, ".." or one with a slash would lead
    // to a folder other than one of the account's own, so these are refused and the current
    // account stays as it was.
    for (const QString& bad :
         {QString(), QStringLiteral(".."), QStringLiteral("../x"), QStringLiteral("a/b")}) {
        center.createFolderWhenFirstLogin(bad);
        EXPECT_EQ(center.currentAccount(), QStringLiteral("13900139000")) << bad.toStdString();
    }
    // Where the name ".." would have put the Images folder.
    EXPECT_FALSE(QFileInfo::exists(Paths::appSupport() + QStringLiteral("/../Images")));
}

TEST(AppCenterAccountsTest, StoredRecordsThatDoNotDecodeGiveNoAccount)
{
    AppCenter& center = AppCenter::sharedInstance();
    UserDefaults& defaults = UserDefaults::standard();
    // Values under a record's key that cannot be read as a record. The cut archive starts like a
    // real one but ends after nine bytes, so checking only the beginning would not be enough.
    struct Case
    {
        const char* what;
        QVariant stored;
    } cases[] = {
        {"bytes that are no archive", QByteArray("\x00\x01garbage")},
        {"an empty value", QByteArray()},
        {"a text", QStringLiteral("13800138000")},
        {"a cut archive",
         userWith(QStringLiteral("1"), QStringLiteral("p"))->archivedData().left(9)},
    };
    for (const Case& c : cases) {
        defaults.clear();
        // An account's record lies under the account number itself and the signed-in one under
        // "currentUser", while "lastAccounts" holds only a number that leads to the first of
        // these.
        defaults.setValue(QStringLiteral("13700137000"), c.stored);
        defaults.setValue(QStringLiteral("currentUser"), c.stored);
        defaults.setValue(QStringLiteral("lastAccounts"), QStringLiteral("13700137000"));
        EXPECT_FALSE(center.loadUserAccount(QStringLiteral("13700137000"))) << c.what;
        EXPECT_FALSE(center.loadCurrentUser()) << c.what;
        EXPECT_FALSE(center.loadLastUserAccount()) << c.what;
        // The stored value yields no account to compare with the given one, so nothing is removed.
        center.removeCurrentUser(QStringLiteral("13700137000"));
        EXPECT_TRUE(defaults.contains(QStringLiteral("currentUser"))) << c.what;
    }

    defaults.clear();
    // Here "lastAccounts" is set but leads to no record, and the load must give null all the same.
    for (const QString& last : {QStringLiteral("nobody-stored"), QString(), QStringLiteral("..")}) {
        defaults.setValue(QStringLiteral("lastAccounts"), last);
        EXPECT_FALSE(center.loadLastUserAccount()) << last.toStdString();
    }
    defaults.clear();
    EXPECT_FALSE(center.loadLastUserAccount());
    EXPECT_FALSE(center.loadCurrentUser());
}

} // namespace
