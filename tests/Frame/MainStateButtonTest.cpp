// ctest-label: ui net
// ctest-timeout: 120
#include "Frame/MainStateButton.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/DevServerClientGuard.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Frame/AppDelegate.h"
#include "Frame/MainWindiwController.h"
#include "Frame/ViewController.h"
#include "Platform/NotificationCenter.h"
#include "support/DevServer.h"
#include "support/TestSupport.h"

#include <functional>
#include <gtest/gtest.h>
#include <optional>

using TestSupport::waitUntil;

namespace {

const QString Phone = QStringLiteral("13800000001");
const QString Password = QStringLiteral("secret-one");
const QString Offline = QStringLiteral("离线");

// The shell of a session on a local server: the main window's own-state button against the
// connection it shows.
class MainStateButtonTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server = std::make_unique<DevServer>();
        ASSERT_TRUE(server->start()) << server->lastError().toStdString();
        guard = std::make_unique<DevServerClientGuard>(*server);
        delegate = std::make_unique<AppDelegate>();
        delegate->applicationDidFinishLaunching();
    }
    void TearDown() override
    {
        delegate.reset();
        guard.reset();
        AppCenter::sharedInstance().setAppUser(std::make_shared<AppUser>());
        AppCenter::sharedInstance().setIsBeKicked(false);
        AppCenter::sharedInstance().setIsBeKickedForContact(false);
        server.reset();
    }
    static MainStateButton* mainButton()
    {
        return MainWindiwController::shareInsdtance().contentViewController()->stateButton();
    }
    // Signed in as the login window leaves a session: the account record and the shell's menus.
    bool signIn()
    {
        auto user = std::make_shared<AppUser>();
        user->account = QStringLiteral("200001");
        user->profileId = QStringLiteral("200001");
        user->accountPhone = Phone;
        user->PW = Password;
        AppCenter::sharedInstance().setAppUser(user);
        std::optional<bool> ok;
        XMPPManager::sharedInstance().connectWithUserName(
            Phone, Password, [&](bool result, const Error&) { ok = result; });
        if (!waitUntil([&] { return ok.has_value(); }, 15000) || !*ok)
            return false;
        AppCenter::sharedInstance().logIn();
        delegate->initMenuSet();
        MainWindiwController::shareInsdtance().showWindow();
        return true;
    }

    std::unique_ptr<DevServer> server;
    std::unique_ptr<DevServerClientGuard> guard;
    std::unique_ptr<AppDelegate> delegate;
};

// A button made before the session is signed in shows it offline, and one made after shows it
// signed in: it starts from the connection, not from "connected".
TEST_F(MainStateButtonTest, StartsFromTheStateOfTheConnection)
{
    {
        MainStateButton button;
        EXPECT_FALSE(button.isConnected());
        EXPECT_EQ(button.toolTip(), Offline);
    }
    ASSERT_TRUE(signIn());
    MainStateButton button;
    EXPECT_TRUE(button.isConnected());
    EXPECT_NE(button.toolTip(), Offline);
}

// However the session ends, the button turns grey with it.
TEST_F(MainStateButtonTest, TurnsGreyAtEverySignOut)
{
    struct Case
    {
        const char* name;
        std::function<void()> signOut;
    };
    const Case cases[] = {
        {"the user's own sign-out", [&] { delegate->signOut(); }},
        {"the password changed on another terminal",
         [&] {
             ASSERT_TRUE(server->command(QStringLiteral("push %1 action code=1000022").arg(Phone))
                             .startsWith(QStringLiteral("OK")));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(signIn());
        ASSERT_TRUE(waitUntil([] { return mainButton()->isConnected(); }, 10000));
        c.signOut();
        EXPECT_TRUE(waitUntil([] { return !mainButton()->isConnected(); }, 10000));
        EXPECT_EQ(mainButton()->toolTip(), Offline);
        EXPECT_TRUE(waitUntil([] { return XMPPManager::sharedInstance().isDisconnected(); }));
    }
}

} // namespace
