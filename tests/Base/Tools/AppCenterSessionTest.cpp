// ctest-label: store
#include "Base/Tools/AppCenter.h"

#include "Base/Model/AppOrganization.h"
#include "Base/Model/AppUser.h"
#include "Base/Model/OrgMember.h"
#include "Base/Tools/Connection/RequestPool.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/NRFileManager/NRFileManager.h"
#include "Base/Tools/NRFileManager/NRFileTask.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Platform/DispatchQueue.h"
#include "Platform/Keychain.h"
#include "Platform/Paths.h"
#include "Platform/UserDefaults.h"
#include "support/TestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QThread>
#include <gtest/gtest.h>

namespace {

// Set during static initialisation, ahead of any keychain use by the tests, so that no real secret
// service is reached over the session bus.
const bool kNoSecretService = [] {
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tessel-test-bus");
    return true;
}();

const QString Account = QStringLiteral("13800000001");

// Every test starts with no app support folder, no settings and no pending requests. AppCenter,
// DBserver and XMPPManager live on between tests, so what they hold has to be reset by hand.
class SessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kNoSecretService);
        QDir(Paths::appSupport()).removeRecursively();
        UserDefaults::standard().clear();
        // Requests left by an earlier test would otherwise still sit in the shared pool and be
        // failed along with this test's own.
        XMPPManager::sharedInstance().pool().clear();
    }
    void TearDown() override
    {
        // Closed here because the next SetUp deletes the folder in which the database file lies.
        DBserver::sharedInstance().closeDB();
        AppCenter::sharedInstance().setAppUser(std::make_shared<AppUser>());
        UserDefaults::standard().clear();
    }

    // A signed-in account as the post-login data pull leaves it.
    static AppUserPtr signIn(const QString& account = Account)
    {
        AppCenter& center = AppCenter::sharedInstance();
        auto user = std::make_shared<AppUser>();
        user->account = account;
        user->accountPhone = account;
        user->profileId = account;
        user->Jid = account + QStringLiteral("@q");
        // Derived from the account, so a test can tell whose password was kept.
        user->PW = QStringLiteral("pass-") + account;
        user->isRememberPW = true;
        center.setAppUser(user);
        // The folder has to be there before selectDB opens a file inside it; the account is
        // recorded only after that.
        center.createFolderWhenFirstLogin(account);
        DBserver::sharedInstance().selectDB(account);
        center.addCurrentUser(user);
        // With two sign-ins in a row, the later account is the last one, which is the one
        // clearLocalData deletes the folder of.
        center.addLastUserAccount(user);
        return user;
    }

    // Folder and file name are separate because the placeholder database lies in the last
    // account's folder. For the account itself the path ends in
    // 13800000001/Tessel_DB/13800000001.sqlite.
    static QString dbPath(const QString& account, const QString& file)
    {
        return Paths::appSupport() + QLatin1Char('/') + account + QStringLiteral("/Tessel_DB/") +
               file + QStringLiteral(".sqlite");
    }
};

// Logging out empties the session but not what was remembered: the account's database, the
// lastAccounts setting and the saved password all survive.
TEST_F(SessionTest, LogoutSelectsThePlaceholderInTheLastAccountsFolder)
{
    signIn();
    AppCenter& center = AppCenter::sharedInstance();
    // Set to true first, so that the false expected later can only come from logOut.
    center.setIsOnlineOnMainWindow(true);
    ASSERT_EQ(DBserver::sharedInstance().currentDBPath(), dbPath(Account, Account));

    center.logOut();

    EXPECT_EQ(DBserver::sharedInstance().currentDBPath(),
              dbPath(Account, DBserver::placeholderAccount()));
    EXPECT_TRUE(QFileInfo::exists(dbPath(Account, Account))) << "the account's file stays";
    EXPECT_TRUE(center.appUser()->account.isEmpty());
    EXPECT_FALSE(center.isOnlineOnMainWindow());
    // Still names the account although the user object is already empty.
    EXPECT_EQ(center.currentAccount(), Account);
    UserDefaults& defaults = UserDefaults::standard();
    EXPECT_FALSE(defaults.contains(QStringLiteral("currentUser")));
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("lastAccounts")), Account);
    // Loads the remembered account again, password included, after the session has ended.
    const AppUserPtr kept = center.loadUserAccount(Account);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->PW, QStringLiteral("pass-") + Account);
}

// Does no transfer and only counts how often it is cancelled.
class CountingTask : public NRFileTask
{
public:
    void cancel() override { ++cancels; }
    int cancels = 0;
};

// Logging out must both cancel the running transfers and empty the two dictionaries that hold
// them, one for each direction.
TEST_F(SessionTest, LogoutStopsTheSessionsTransfers)
{
    signIn();
    NRFileManager& files = NRFileManager::shareInstance();
    const auto upload = std::make_shared<CountingTask>();
    const auto receive = std::make_shared<CountingTask>();
    files.afnOutgoingDic().insert(QStringLiteral("up-1"), upload);
    files.getXmppInFileTransferDic().insert(QStringLiteral("sid-1"), receive);
    ASSERT_TRUE(files.isHasOutGoingFile());

    AppCenter::sharedInstance().logOut();

    // Exactly one cancel is expected for each, so a transfer stopped twice would fail too.
    EXPECT_EQ(upload->cancels, 1);
    EXPECT_EQ(receive->cancels, 1);
    EXPECT_FALSE(files.isHasOutGoingFile());
    EXPECT_FALSE(files.isHasInComingFile());
}

// clearData completes each waiting request once, as failed and on the main thread, at a moment
// when the store refuses writes. A handler that saves its reply regardless then cannot leave data
// in either database.
TEST_F(SessionTest, ClearDataFailsPendingRequestsWithoutLettingThemWriteAndDropsReplayCounts)
{
    signIn();
    XMPPManager& manager = XMPPManager::sharedInstance();
    DBserver& store = DBserver::sharedInstance();
    // The starting values are the opposite of what is expected later, so a handler that never ran
    // cannot pass the checks.
    struct Completion
    {
        int calls = 0;
        bool ok = true;
        bool onMainThread = false;
        bool wrote = true;
    };
    // Shared ownership lets the handlers and the test use the same record, however long the pool
    // keeps a request.
    QList<std::shared_ptr<Completion>> completions;
    for (const char* tag : {"req-1", "req-2", "req-3"}) {
        auto completion = std::make_shared<Completion>();
        completions.append(completion);
        manager.pool().add(XmppRequest::create(
            QString::fromLatin1(tag), QStringLiteral("get"),
            [completion, tag](const XmppRequestPtr&, bool ok) {
                ++completion->calls;
                completion->ok = ok;
                completion->onMainThread =
                    QThread::currentThread() == QCoreApplication::instance()->thread();
                // A reply handler that stores whatever it got.
                auto late = std::make_shared<AppUser>();
                late->profileId = QStringLiteral("late-") + QString::fromLatin1(tag);
                late->Jid = late->profileId + QStringLiteral("@q");
                // Keeps the store's answer; false means that the insert was refused.
                completion->wrote = DBserver::sharedInstance().insertUserInfo(late);
            }));
    }
    // The unread counts of a conversation-list replay still being read.
    manager.setSyscMsgUnreadRow(QStringLiteral("peer@q"), {{QStringLiteral("unread"), 7}});

    AppCenter::sharedInstance().clearData();
    EXPECT_TRUE(manager.syscMsgUnreadRow(QStringLiteral("peer@q")).isEmpty());

    EXPECT_TRUE(manager.requestPool().isEmpty());
    for (const auto& completion : std::as_const(completions)) {
        EXPECT_EQ(completion->calls, 1);
        EXPECT_FALSE(completion->ok);
        EXPECT_TRUE(completion->onMainThread);
        EXPECT_FALSE(completion->wrote);
    }
    // The late user is looked up in the placeholder database and then in the account's own,
    // because a stray write could have landed in either.
    EXPECT_EQ(store.currentDBPath(), dbPath(Account, DBserver::placeholderAccount()));
    EXPECT_FALSE(store.loadUserInfo(QStringLiteral("late-req-1")));
    store.selectDB(Account);
    EXPECT_FALSE(store.loadUserInfo(QStringLiteral("late-req-1")));
    // Nothing runs them a second time.
    TestSupport::pumpFor(50);
    for (const auto& completion : std::as_const(completions))
        EXPECT_EQ(completion->calls, 1);
}

// The three kinds of data differ in reach: the folder goes for the last account only, the
// passwords for both accounts, and the settings altogether.
TEST_F(SessionTest, ClearLocalDataDeletesTheFolderThePasswordsAndEverySetting)
{
    const AppUserPtr first = signIn(QStringLiteral("13800000002"));
    const AppUserPtr last = signIn();
    // The file must not be open while clearLocalData removes the folder around it.
    DBserver::sharedInstance().closeDB();
    // A setting that has nothing to do with accounts shows that the whole store is emptied.
    UserDefaults::standard().setValue(QStringLiteral("MakePhoneMethod"), 2);
    const QString other = Paths::appSupport() + QStringLiteral("/13800000002");
    ASSERT_TRUE(QFileInfo::exists(other));

    AppCenter::sharedInstance().clearLocalData();

    EXPECT_FALSE(QFileInfo::exists(Paths::appSupport() + QLatin1Char('/') + Account));
    EXPECT_TRUE(QFileInfo::exists(other)) << "only the last account's folder goes";
    EXPECT_TRUE(UserDefaults::standard().allKeys().isEmpty());
    for (const AppUserPtr& user : {first, last}) {
        EXPECT_FALSE(Keychain::password(AppCenter::accountPasswordService(), user->account))
            << user->account.toStdString();
    }
}

// Appended to the app support path, "." and "a/.." lead back to that folder and ".." to its
// parent, so deleting there would take far more than one account. The two marker files show
// whether anything was removed.
TEST_F(SessionTest, ClearLocalDataRefusesAnUnsafeLastAccount)
{
    const QString marker = Paths::appSupport() + QStringLiteral("/keep.txt");
    const QString outside = Paths::dataRoot() + QStringLiteral("/keep.txt");
    for (const QString& account : {QStringLiteral(".."), QStringLiteral("."),
                                   QStringLiteral("../data"), QStringLiteral("a/..")}) {
        // Folder and files are made again for each value, so every round starts with both markers
        // present.
        QDir().mkpath(Paths::appSupport());
        for (const QString& path : {marker, outside}) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("keep");
        }
        // Written straight to the settings, because signIn would also create folders and a
        // database for the name.
        UserDefaults::standard().setValue(QStringLiteral("lastAccounts"), account);
        AppCenter::sharedInstance().clearLocalData();
        EXPECT_TRUE(QFileInfo::exists(marker)) << account.toStdString();
        EXPECT_TRUE(QFileInfo::exists(outside)) << account.toStdString();
        // Refusing to delete the folder does not stop the settings from being cleared.
        EXPECT_TRUE(UserDefaults::standard().allKeys().isEmpty()) << account.toStdString();
    }
}

// The user belongs to o1 and o2 and leaves o1, the current one. Its organisation and membership
// rows must go, and o2, the only one left, becomes current.
TEST_F(SessionTest, QuitOrgRemovesItAndPicksAnotherCurrentOrganisation)
{
    const AppUserPtr user = signIn();
    DBserver& store = DBserver::sharedInstance();
    for (const char* id : {"o1", "o2"}) {
        auto org = std::make_shared<AppOrganization>();
        org->orgId = QString::fromLatin1(id);
        org->PYName = org->orgId;
        ASSERT_TRUE(store.insertOrg(org));
        auto member = std::make_shared<OrgMember>();
        member->memberId = QStringLiteral("m-") + org->orgId;
        member->orgId = org->orgId;
        member->profileId = user->profileId;
        ASSERT_TRUE(store.insertOrg_member(member));
    }
    user->orgId = QStringLiteral("o1");
    // A fresh object with just the member and organisation ids, so quitORG has to manage without a
    // profileId in it.
    auto leaving = std::make_shared<OrgMember>();
    leaving->memberId = QStringLiteral("m-o1");
    leaving->orgId = QStringLiteral("o1");

    AppCenter::sharedInstance().quitORG(leaving);

    EXPECT_FALSE(store.loadOrg(QStringLiteral("o1")));
    EXPECT_FALSE(store.loadOrg_member(user->profileId, QStringLiteral("o1")));
    // user is the very object handed to setAppUser, so a change made through AppCenter is visible
    // here.
    EXPECT_EQ(user->orgId, QStringLiteral("o2"));
    ASSERT_TRUE(AppCenter::sharedInstance().appOrg());
    EXPECT_EQ(AppCenter::sharedInstance().appOrg()->orgId, QStringLiteral("o2"));
}

} // namespace
