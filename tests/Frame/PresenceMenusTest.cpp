// ctest-label: ui
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Views/ViewEvents.h"
#include "Frame/AppDelegate.h"
#include "Frame/MainStateButton.h"
#include "Frame/MainWindiwController.h"
#include "Frame/PresenceMenu.h"
#include "Frame/PresenceSender.h"
#include "Frame/ViewController.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Widgets/StatusItem.h"
#include "support/TestSupport.h"

#include <QtWidgets/QMenu>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

// The three presence selectors (tray menu, status menu, state button) of one signed-in shell.
class PresenceMenusTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PresenceSender::setSenderForTesting([this](int tag) { sent.append(tag); });
        AppDelegate::setTickIntervalMsForTesting(2);
        auto user = std::make_shared<AppUser>();
        user->leaveTime = 1;
        AppCenter::sharedInstance().setAppUser(user);
        delegate = std::make_unique<AppDelegate>();
        delegate->applicationDidFinishLaunching();
        delegate->initMenuSet();
        sent.clear();
    }
    void TearDown() override
    {
        delegate.reset();
        PresenceSender::setSenderForTesting({});
        AppDelegate::setTickIntervalMsForTesting(0);
        AppCenter::sharedInstance().setAppUser(std::make_shared<AppUser>());
    }

    static MainStateButton* button()
    {
        return MainWindiwController::shareInsdtance().contentViewController()->stateButton();
    }
    QAction* dock(int tag) const { return PresenceMenu::itemWithTag(delegate->stateMenu(), tag); }
    QAction* status(int tag) const
    {
        return PresenceMenu::itemWithTag(delegate->mainStateMenu(), tag);
    }

    // Which tag each selector marks, and that it is the only mark there.
    void expectAllAt(int tag)
    {
        for (int t = 0; t < 3; ++t) {
            SCOPED_TRACE(t);
            EXPECT_EQ(dock(t)->isChecked(), t == tag);
            EXPECT_EQ(status(t)->isChecked(), t == tag);
            EXPECT_EQ(button()->itemWithTag(t)->isChecked(), t == tag);
        }
        EXPECT_EQ(delegate->preItem(), dock(tag));
        EXPECT_EQ(delegate->mainPreItem(), status(tag));
        EXPECT_EQ(button()->preItem(), button()->itemWithTag(tag));
    }

    std::unique_ptr<AppDelegate> delegate;
    QList<int> sent;
};

TEST_F(PresenceMenusTest, SignInStartsEveryMenuAtOnline)
{
    expectAllAt(PresenceSender::Online);
    EXPECT_TRUE(delegate->isLoginWindow());
    EXPECT_EQ(delegate->leaveTime(), 60) << "the user's own threshold applies at sign-in";
}

TEST_F(PresenceMenusTest, AChoiceAnywhereIsSentOnceAndMirroredInTheOthers)
{
    dock(PresenceSender::Busy)->trigger();
    expectAllAt(PresenceSender::Busy);
    EXPECT_EQ(sent, QList<int>{PresenceSender::Busy});

    sent.clear();
    status(PresenceSender::Away)->trigger();
    expectAllAt(PresenceSender::Away);
    EXPECT_EQ(sent, QList<int>{PresenceSender::Away});

    sent.clear();
    button()->itemWithTag(PresenceSender::Online)->trigger();
    expectAllAt(PresenceSender::Online);
    EXPECT_EQ(sent, QList<int>{PresenceSender::Online});
}

TEST_F(PresenceMenusTest, TheMarkedItemSendsAgainOnlyFromTheStateButton)
{
    dock(PresenceSender::Online)->trigger();
    status(PresenceSender::Online)->trigger();
    expectAllAt(PresenceSender::Online);
    EXPECT_TRUE(sent.isEmpty());
    button()->itemWithTag(PresenceSender::Online)->trigger();
    expectAllAt(PresenceSender::Online);
    EXPECT_EQ(sent, QList<int>{PresenceSender::Online});
}

TEST_F(PresenceMenusTest, IdleUserBecomesAwayAndComesBackToWhatHeHadChosen)
{
    dock(PresenceSender::Busy)->trigger();
    sent.clear();
    ASSERT_TRUE(waitUntil([&] { return delegate->isAutoAway(); }, 3000));
    expectAllAt(PresenceSender::Away);
    EXPECT_EQ(sent, QList<int>{PresenceSender::Away});
    waitUntil([&] { return delegate->notHandleTime() > delegate->leaveTime(); }, 2000);

    sent.clear();
    ViewEvents::moveTo(MainWindiwController::shareInsdtance().contentViewController(),
                       QPoint(200, 200), Qt::NoButton);
    expectAllAt(PresenceSender::Busy);
    EXPECT_EQ(sent, QList<int>{PresenceSender::Busy});
    EXPECT_FALSE(delegate->isAutoAway());
    EXPECT_LT(delegate->notHandleTime(), 5);
}

TEST_F(PresenceMenusTest, MovementNeverOverridesAChoiceTheUserMade)
{
    auto user = AppCenter::sharedInstance().appUser();
    user->leaveTime = 0;
    NotificationCenter::defaultCenter().post(QStringLiteral("leaveTiemChange"));
    delegate->reSetLeaveTime();
    EXPECT_EQ(delegate->leaveTime(), 0);
    button()->itemWithTag(PresenceSender::Busy)->trigger();
    sent.clear();
    waitUntil([&] { return delegate->notHandleTime() > 3; }, 2000);
    ViewEvents::moveTo(MainWindiwController::shareInsdtance().contentViewController(),
                       QPoint(100, 100), Qt::NoButton);
    expectAllAt(PresenceSender::Busy);
    EXPECT_TRUE(sent.isEmpty());
}

TEST_F(PresenceMenusTest, SigningInAgainPutsTheStateButtonBackAtOnline)
{
    button()->itemWithTag(PresenceSender::Busy)->trigger();
    expectAllAt(PresenceSender::Busy);
    sent.clear();
    // The new session sends online on its own; every selector shows it, the button included.
    delegate->initMenuSet();
    expectAllAt(PresenceSender::Online);
    EXPECT_TRUE(sent.isEmpty());
}

TEST_F(PresenceMenusTest, ASecondSignInKeepsOneTrayItem)
{
    StatusItem* first = delegate->statusItem();
    delegate->initMenuSet();
    EXPECT_NE(delegate->statusItem(), first);
    EXPECT_EQ(delegate->findChildren<StatusItem*>().size(), 1);
    expectAllAt(PresenceSender::Online);
}

} // namespace
