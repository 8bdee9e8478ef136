// ctest-label: net
// ctest-timeout: 180
#include "Base/Tools/Connection/HistoryRepairFixture.h"
#include "Platform/DispatchQueue.h"
#include "Platform/XMLElement.h"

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
        holdAtStep(*switched, 5000);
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

// A list page asked for by a session that ended is read once A is signed in (its answer was
// already on its way): its removal and its numbers do not reach A's store.
TEST_F(HistoryRepairSessionNetTest, AListPageOfASessionThatEndedChangesNothingInTheNextOnesStore)
{
    signInThenRouteFromB(30);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitUntil([] {
        return scalar(QStringLiteral("SELECT 1 FROM chat_conversation WHERE _userJID = "
                                     "'200002@q'"))
            .isValid();
    }));
    const QString anchor = AppCenter::sharedInstance().appUser()->SessionLastAnchor;
    auto ended = std::make_shared<AppUser>();
    ended->account = AccountB;
    ended->profileId = AccountB;
    ended->Jid = JidB;
    const XMLElementPtr page = XMLElement::parse(QStringLiteral(
        "<iq type='result'><x xmlns='session.vane'><item><table><h>jid,flag,maxsequence,status"
        "</h><r>200002@q,2,,</r><r>200009@q,0,50,5</r></table></item><lastAnchor>S99"
        "</lastAnchor></x></iq>"));
    ASSERT_TRUE(page);
    std::atomic<bool> read{false};
    // As the list's answer is read for the session that asked.
    DispatchQueue::global().async([&] {
        DBserver::SessionScope session(ended->account);
        AppCenter::sharedInstance().parseSyncSessionList(page, ended);
        read = true;
    });
    ASSERT_TRUE(waitUntil([&] { return read.load(); }, 15000));
    TestSupport::pumpFor(200);

    EXPECT_TRUE(
        scalar(QStringLiteral("SELECT 1 FROM chat_conversation WHERE _userJID = '200002@q'"))
            .isValid())
        << "A's conversation was removed by another session's page";
    EXPECT_NE(NBSessionMgr::defaultMgr().getSessionWithSID(JidB), nullptr);
    EXPECT_EQ(DBserver::sharedInstance().serverNewestOf(QStringLiteral("200009@q")).newest, 0);
    EXPECT_EQ(AppCenter::sharedInstance().appUser()->SessionLastAnchor, anchor);
}

// A list page of A's session, its session checked, asks for a pass as A signs out: the asking
// lands after the sign-out, and no pass starts, with no account or in B's session.
TEST_F(HistoryRepairSessionNetTest, APassAskedForByASessionThatEndedIsNotStarted)
{
    HistoryRepairer& repairer = HistoryRepairer::sharedInstance();
    signInFirstTime();
    if (HasFatalFailure())
        return;
    const quint64 passes = repairer.passesFinished();
    AppCenter::sharedInstance().logOut();
    std::atomic<bool> asked{false};
    DispatchQueue::global().async([&] {
        repairer.repairAfterSignIn();
        asked = true;
    });
    ASSERT_TRUE(waitUntil([&] { return asked.load(); }, 15000));
    // Longer than the pause before a pass, which the fixture keeps at 50 ms.
    TestSupport::pumpFor(300);
    EXPECT_EQ(repairer.passesFinished(), passes);
    EXPECT_TRUE(repairer.isIdle());

    DevServerClientGuard::endTestSession();
    signIn(PhoneB, PasswordB, AccountB);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitUntil(
        [&] { return !AppCenter::sharedInstance().appUser()->SessionLastAnchor.isEmpty(); },
        15000));
    ASSERT_TRUE(
        waitUntil([&] { return repairer.passesFinished() > passes && repairer.isIdle(); }, 15000));
    TestSupport::pumpFor(300);
    EXPECT_EQ(repairer.passesFinished(), passes + 1) << "B's own pass, and no other";
}

} // namespace
