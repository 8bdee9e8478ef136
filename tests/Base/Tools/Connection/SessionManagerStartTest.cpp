// The first use of the session manager must happen in this program's only test.
#include "Base/Tools/Connection/XMPPManager.h"
#include "support/TestSupport.h"

#include <future>
#include <gtest/gtest.h>
#include <thread>

TEST(SessionManagerStartTest, FirstUseOffTheMainThreadDoesNotWaitForTheMainThread)
{
    std::promise<void> made;
    std::future<void> done = made.get_future();
    std::thread worker([&made] {
        XMPPManager::sharedInstance();
        made.set_value();
    });
    // The main thread does not turn its loop meanwhile, as when it waits for the same instance.
    const bool madeAlone = done.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!madeAlone) {
        TestSupport::waitUntil(
            [&done] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
            30000);
    }
    worker.join();
    EXPECT_TRUE(madeAlone);
}
