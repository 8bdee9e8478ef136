// ctest-label: net
// ctest-timeout: 180
#include "Base/Tools/Connection/HistoryRepairFixture.h"
#include "Platform/DispatchQueue.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>
#include <atomic>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

class HistoryRepairSessionNetTest : public HistoryRepairFixture
{
};

// A signs out and B signs in while A's pass start holds the store: nothing A's pass read or
// noted reaches B's store, and B's passes ask nothing of A's conversations.
TEST_F(HistoryRepairSessionNetTest, APassOfASessionThatEndedWritesNothingIntoTheNextOnesStore)
{
    HistoryRepairer& repairer = HistoryRepairer::sharedInstance();
    signInThenRouteFromB(30);
    if (HasFatalFailure())
        return;
    // Nothing stored below the hole: the pass notes where it starts.
    ASSERT_TRUE(exec(QStringLiteral(
        "DELETE FROM msg_center WHERE _fromUser = '200002@q' AND _msgID BETWEEN 1 AND 20")));

    std::atomic<bool> held{false};
    auto switched = std::make_shared<std::atomic<bool>>(false);
    qsizetype askedBeforeTheSwitch = -1;
    repairer.setStepHookForTesting([&, switched](HistoryRepairer::Step step) {
        if (step != HistoryRepairer::Step::PassStartRead || held.exchange(true))
            return;
        DispatchQueue::main().async([&, switched] {
            askedBeforeTheSwitch = historyAsked().size();
            AppCenter::sharedInstance().logOut();
            DevServerClientGuard::endTestSession();
            signIn(PhoneB, PasswordB, AccountB);
            *switched = true;
        });
        // Where the pass start holds A's store the switch waits for it; elsewhere it lands here.
        QElapsedTimer waited;
        waited.start();
        while (!*switched && waited.elapsed() < 5000)
            QThread::msleep(5);
    });
    const quint64 passes = repairer.passesFinished();
    repairer.repairAfterSignIn();
    ASSERT_TRUE(waitUntil([&] { return switched->load(); }, 30000));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(AppCenter::sharedInstance().appUser()->account, AccountB);
    ASSERT_TRUE(
        waitUntil([&] { return repairer.passesFinished() > passes && repairer.isIdle(); }, 15000));
    // B's own passes after its sign-in.
    repairer.repairAfterSignIn();
    ASSERT_TRUE(waitUntil([&] { return repairer.isIdle(); }, 15000));
    TestSupport::pumpFor(200);

    ASSERT_TRUE(DBserver::sharedInstance().currentDBPath().endsWith(AccountB + ".sqlite"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT group_concat(_peer) FROM server_newest WHERE _peer = "
                                    "'200002@q'"))
                  .toString(),
              QString())
        << "A's conversation is owed in B's store";
    EXPECT_EQ(historyAsked().size(), askedBeforeTheSwitch)
        << historyAsked().join(u'\n').toStdString();
}

} // namespace
