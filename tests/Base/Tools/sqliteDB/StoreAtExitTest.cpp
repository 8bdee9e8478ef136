// ctest-label: store
#include "Base/Model/AppUser.h"
#include "Base/Tools/Requests/URLCenter.h"
#include "Base/Tools/sqliteDB/StoreFixture.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Platform/DispatchQueue.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"

#include <QtCore/QThread>
#include <atomic>
#include <cstdlib>

namespace {

// What a late answer does on a queue: store work, the caches, a notice, a setting, log lines.
void lateCompletion(int round)
{
    auto user = std::make_shared<AppUser>();
    user->profileId = QStringLiteral("late-%1").arg(round % 50);
    user->Jid = user->profileId + QStringLiteral("@q");
    user->nickName = QStringLiteral("迟到的回答");
    if (!DBserver::sharedInstance().insertUserInfo(user))
        TLOG_WARN(QStringLiteral("member profile not stored in full: its tag stays"));
    DBserver::sharedInstance().loadUserInfo(user->profileId);
    NBCacheManager::sharedInstance().userInfoDic();
    NotificationCenter::defaultCenter().post(QStringLiteral("tableRefresh"));
    UserDefaults::standard().stringForKey(QStringLiteral("ServiceDomain"));
    URLCenter::sharedInstance().syncThePhoneBook();
}

// The process ends (static destruction included) while queue threads still run store work:
// nothing they reach may be destroyed under them.
void endWhileQueuesWork()
{
    static std::atomic<int> rounds{0};
    for (int i = 0; i < 4; ++i) {
        DispatchQueue::global().async([] {
            for (int round = 0;; ++round) {
                lateCompletion(round);
                ++rounds;
            }
        });
    }
    while (rounds < 40)
        QThread::yieldCurrentThread();
    std::exit(0);
}

class StoreAtExitTest : public StoreTest
{
};

TEST_F(StoreAtExitTest, TheProcessEndsCleanlyWhileQueuesStillWorkOnTheStore)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Several endings: the queues are caught at other points of their work each time.
    for (int run = 0; run < 10; ++run) {
        SCOPED_TRACE(run);
        EXPECT_EXIT(endWhileQueuesWork(), ::testing::ExitedWithCode(0), "");
    }
}

} // namespace
