// ctest-label: store
#include "Base/Tools/AppCenter.h"

#include "Base/Model/AppUser.h"
#include "Base/Tools/sqliteDB/DBQueue.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Message/Main/Model/NBCacheManager.h"

#include <gtest/gtest.h>

namespace {

// The initialiser runs before main, so the address is in place before a test can open a session
// bus connection. It names a socket that does not exist, which keeps the tests away from the
// desktop's secret service.
const bool noSecretService = [] {
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tessel-test-bus");
    return true;
}();

struct PresenceStep
{
    // 1 replaces the phone half of the string, 2 the desktop half.
    int type;
    const char* online;
    // Holds the device for a phone coming online, otherwise the status text.
    const char* statusOrDevice;
};

// The steps run in order on one contact, and expected is the string after the last of them.
struct PresenceCase
{
    const char* name;
    std::vector<PresenceStep> steps;
    const char* expected;
};

// Each report must leave the other half alone. In the last case the string goes from
// "1,iPhone,(null),(null)" to "1,iPhone,1,离开" and ends as "0,离线,1,离开".
TEST(AppCenterPresenceTest, ReplacesOneHalfOfThePresenceString)
{
    ASSERT_TRUE(noSecretService);
    const std::vector<PresenceCase> cases = {
        {"iOS phone of an unknown contact", {{1, "1", "iOS"}}, "1,iPhone,(null),(null)"},
        {"available desktop first", {{2, "1", "在线"}}, "(null),(null),1,在线"},
        {"desktop dnd, then a phone", {{2, "1", "忙碌"}, {1, "1", "Android"}}, "1,Android,1,忙碌"},
        {"desktop goes offline", {{2, "1", "在线"}, {2, "0", "离线"}}, "(null),(null),0,离线"},
        {"phone leaves, desktop stays",
         {{1, "1", "iOS"}, {2, "1", "离开"}, {1, "0", "离线"}},
         "0,离线,1,离开"},
    };
    AppCenter& center = AppCenter::sharedInstance();
    NBCacheManager& cache = NBCacheManager::sharedInstance();
    int n = 0;
    for (const PresenceCase& c : cases) {
        // A Jid per case keeps the halves left by an earlier case out of the next one.
        const QString jid = QStringLiteral("p%1@q").arg(++n);
        for (const PresenceStep& step : c.steps) {
            center.setStatusWithJid(jid, step.type, QString::fromUtf8(step.online),
                                    QString::fromUtf8(step.statusOrDevice));
        }
        EXPECT_EQ(cache.presenceForJid(jid), QString::fromUtf8(c.expected)) << c.name;
    }
}

TEST(AppCenterPresenceTest, EmptyJidChangesNothing)
{
    // The whole map is compared, so an entry under an empty key would be noticed as well as a
    // changed contact.
    const auto before = NBCacheManager::sharedInstance().presenceDic();
    AppCenter::sharedInstance().setStatusWithJid(QString(), 1, QStringLiteral("1"),
                                                 QStringLiteral("iOS"));
    EXPECT_EQ(NBCacheManager::sharedInstance().presenceDic(), before);
}

TEST(AppCenterPresenceTest, WritesThroughToTheStoreAndClearDataClosesTheAccount)
{
    AppCenter& center = AppCenter::sharedInstance();
    DBserver& store = DBserver::sharedInstance();
    const QString account = QStringLiteral("13800000001");
    // The database file lies in the account's folder, so the folder is prepared before selectDB.
    center.createFolderWhenFirstLogin(account);
    store.selectDB(account);
    ASSERT_FALSE(store.currentDBPath().isEmpty());
    const QString accountDb = store.currentDBPath();
    ASSERT_TRUE(accountDb.endsWith(account + QStringLiteral(".sqlite")));

    center.setStatusWithJid(QStringLiteral("friend@q"), 1, QStringLiteral("1"),
                            QStringLiteral("iOS"));
    // Asks the database and not the cache, which shows that the report was written through.
    EXPECT_TRUE(store.getAllPresence().contains(QStringLiteral("friend@q")));

    center.clearData();
    // clearData leaves a database open, but it is the placeholder's and no longer the account's.
    ASSERT_FALSE(store.currentDBPath().isEmpty());
    EXPECT_TRUE(
        store.currentDBPath().endsWith(DBserver::placeholderAccount() + QStringLiteral(".sqlite")));
    // The user is replaced by an empty one, not by null, so callers can still dereference
    // appUser().
    EXPECT_TRUE(center.appUser()->account.isEmpty());
}

} // namespace
