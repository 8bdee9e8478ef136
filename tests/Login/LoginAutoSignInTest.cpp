// ctest-label: ui net
// ctest-timeout: 60
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Frame/MainWindiwController.h"
#include "Login/LoginWindowController.h"
#include "Login/ShellServerFixture.h"
#include "Platform/Keychain.h"
#include "support/TestSupport.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

using LoginAutoSignInTest = ShellServerFixture;

// The window is made once per process, so this program holds the one test that finds a
// remembered account when the window first loads.
TEST_F(LoginAutoSignInTest, RememberedAccountSignsInByItselfOnce)
{
    auto record = std::make_shared<AppUser>();
    // As an earlier sign-in's pull stored it.
    record->account = QStringLiteral("100001");
    record->profileId = QStringLiteral("100001");
    record->accountPhone = QStringLiteral("13900000001");
    record->PW = QStringLiteral("demo1234");
    record->isRememberPW = true;
    record->isAutoLogin = true;
    AppCenter::sharedInstance().addUserAccount(record);
    AppCenter::sharedInstance().addLastUserAccount(record);

    LoginWindowController& login = LoginWindowController::shareInsdtance();
    login.showWindow();
    EXPECT_EQ(login.pNoTextField()->text(), record->accountPhone);
    EXPECT_EQ(login.pwdTextField()->text(), record->PW);
    EXPECT_EQ(login.pwdTextField()->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(login.rembPwdBtn()->isChecked());
    EXPECT_TRUE(login.autoLoginBtn()->isChecked());

    ASSERT_TRUE(waitUntil(
        [] { return MainWindiwController::shareInsdtance().window()->isVisible(); }, 15000));
    EXPECT_FALSE(login.window()->isVisible());
    EXPECT_EQ(server->streams().size(), 1);
    Keychain::deletePassword(AppCenter::accountPasswordService(), record->account);
}

} // namespace
