// ctest-label: ui
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Frame/AppDelegate.h"
#include "Frame/CrashDump.h"
#include "Frame/DockTile.h"
#include "Frame/MainWindiwController.h"
#include "Login/LoginWindowController.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Widgets/DockBadge.h"
#include "support/TestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <gtest/gtest.h>

namespace {

// Drives the sign-out paths of the program on its real windows and checks what is left on screen.
// The fixture brings the delegate, the login form, the main window and the dock badge into a
// signed-in state; a test then signs out, by posting "logOutMessage" or by calling signOut(), and
// reads the widgets back. Both window controllers are process-wide, so SetUp() writes the form
// afresh and TearDown() resets the flags that a sign-out leaves in AppCenter. Two tests outside
// the fixture check the text of the quit question and the name, body and writing of a crash dump.
class SignOutTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        delegate = std::make_unique<AppDelegate>();
        delegate->applicationDidFinishLaunching();
        // Puts the delegate into its signed-in state without a server: after this call isLogout()
        // is false, as the reopen test checks.
        delegate->initMenuSet();
        MainWindiwController::shareInsdtance().showWindow();
        login().window()->hide();
        login().pNoTextField()->setText(QStringLiteral("13900000001"));
        login().pwdTextField()->setText(QStringLiteral("demo1234"));
        login().rembPwdBtn()->setChecked(true);
        login().autoLoginBtn()->setChecked(true);
        // setText() does not emit textEdited() as typing does, so the form's own check is called
        // by hand.
        login().checkTextFieldValue();
        // Starts from a badge that is not empty, so that the empty label checked later shows that
        // the sign-out cleared it.
        DockTile::badge().setBadgeLabel(QStringLiteral("5"));
    }
    void TearDown() override
    {
        delegate.reset();
        // These flags outlive the delegate. Left at true, isBeKicked() would satisfy
        // expectOnlyTheLoginWindow() in the next test even if that sign-out never set it.
        AppCenter::sharedInstance().setIsBeKicked(false);
        AppCenter::sharedInstance().setIsBeKickedForContact(false);
    }
    static LoginWindowController& login() { return LoginWindowController::shareInsdtance(); }

    // The end state shared by the forced sign-out, the conflict and the user's own sign-out;
    // isBeKicked() is true after the last one too.
    void expectOnlyTheLoginWindow()
    {
        EXPECT_TRUE(login().window()->isVisible());
        EXPECT_FALSE(MainWindiwController::shareInsdtance().window()->isVisible());
        EXPECT_TRUE(DockTile::badge().badgeLabel().isEmpty());
        EXPECT_TRUE(delegate->isLogout());
        EXPECT_TRUE(AppCenter::sharedInstance().isBeKicked());
    }

    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(SignOutTest, ForcedSignOutWithATextEmptiesTheFormAndDisablesTheButton)
{
    // The text under the "logOut" key is what separates this case from the conflict below: it
    // becomes the message, and the form loses its password and both ticks.
    NotificationCenter::defaultCenter().post(
        QStringLiteral("logOutMessage"), {},
        {{QStringLiteral("logOut"), QStringLiteral("密码修改成功，请重新登录！")}});
    expectOnlyTheLoginWindow();
    EXPECT_EQ(login().msgLab()->text(), QStringLiteral("密码修改成功，请重新登录！"));
    EXPECT_TRUE(login().pwdTextField()->text().isEmpty());
    EXPECT_FALSE(login().rembPwdBtn()->isChecked());
    EXPECT_FALSE(login().autoLoginBtn()->isChecked());
    EXPECT_FALSE(login().loginButton()->isEnabled());
    EXPECT_EQ(login().loginButtonImageName(), QStringLiteral("登录按钮（未激活）"));
}

TEST_F(SignOutTest, ConflictWithoutATextKeepsTheForm)
{
    // Without the "logOut" entry the form shows its own conflict text and keeps what SetUp()
    // filled in.
    NotificationCenter::defaultCenter().post(QStringLiteral("logOutMessage"));
    expectOnlyTheLoginWindow();
    EXPECT_EQ(login().msgLab()->text(), QStringLiteral("您的账号已在其他设备上登录"));
    EXPECT_EQ(login().pwdTextField()->text(), QStringLiteral("demo1234"));
    EXPECT_TRUE(login().rembPwdBtn()->isChecked());
    EXPECT_TRUE(login().autoLoginBtn()->isChecked());
}

TEST_F(SignOutTest, OwnSignOutShowsNoMessageAndKeepsOnlyARememberedPassword)
{
    // SetUp() ticked the remember box, so the password has to survive this first sign-out.
    delegate->signOut();
    expectOnlyTheLoginWindow();
    EXPECT_TRUE(login().msgLab()->text().isEmpty());
    EXPECT_EQ(login().pwdTextField()->text(), QStringLiteral("demo1234"));

    // Second round in the same test: signed in again, but with the box cleared, so now the
    // password goes and the button is disabled with it.
    delegate->initMenuSet();
    login().rembPwdBtn()->setChecked(false);
    MainWindiwController::shareInsdtance().showWindow();
    delegate->signOut();
    EXPECT_TRUE(login().pwdTextField()->text().isEmpty());
    EXPECT_FALSE(login().loginButton()->isEnabled());
}

TEST_F(SignOutTest, ReopenBringsTheWindowOfTheCurrentState)
{
    // Hidden first, so that only reopen() can make it visible.
    MainWindiwController::shareInsdtance().window()->hide();
    delegate->reopen();
    EXPECT_TRUE(MainWindiwController::shareInsdtance().window()->isVisible())
        << "signed in: the main window";
    delegate->signOut();
    login().window()->hide();
    delegate->reopen();
    EXPECT_TRUE(login().window()->isVisible()) << "signed out: the login window";
    EXPECT_FALSE(MainWindiwController::shareInsdtance().window()->isVisible());
    // A new sign-in makes the main window the one again.
    delegate->initMenuSet();
    EXPECT_FALSE(delegate->isLogout());
}

TEST(AppDelegate, QuitQuestionNamesReceivingFirst)
{
    // With both transfers running only the receiving text is given; the sending text needs the
    // first argument to be false.
    EXPECT_EQ(AppDelegate::quitWarningText(true, true),
              QStringLiteral("正在接收文件，退出将导致接收失败"));
    EXPECT_EQ(AppDelegate::quitWarningText(false, true),
              QStringLiteral("正在发送文件，退出将导致发送失败"));
    EXPECT_TRUE(AppDelegate::quitWarningText(false, false).isEmpty());
}

TEST(CrashDump, NameAndBodyFollowTheDumpFormat)
{
    // At most three characters follow the V: "10.13.6" gives "10." with its dot, while "12" is
    // shorter and stays whole.
    EXPECT_EQ(CrashDump::systemVersionPart(QStringLiteral("10.13.6")), QStringLiteral("V10."));
    EXPECT_EQ(CrashDump::systemVersionPart(QStringLiteral("12")), QStringLiteral("V12"));
    EXPECT_EQ(CrashDump::fileName(QStringLiteral("ID"), QStringLiteral("x86_64"),
                                  QStringLiteral("V12"), QStringLiteral("20261217034500")),
              QStringLiteral("vane_dump_Mac_ID_x86_64_V12_20261217034500.log"));
    // Each part is padded to its full width: 3:45:00 becomes 034500, which keeps the stamp at 14
    // digits.
    EXPECT_EQ(CrashDump::timePart(QDateTime(QDate(2026, 12, 17), QTime(3, 45, 0))),
              QStringLiteral("20261217034500"));
    const QString body = CrashDump::body(
        QStringLiteral("bad index"), QStringLiteral("std::out_of_range"), {QStringLiteral("f")});
    // Only the start is compared, so the layout of the stack lines is left open. The colons are
    // the full-width character.
    EXPECT_TRUE(body.startsWith(QStringLiteral(
        "Exception reason：bad index\nException name：std::out_of_range\nException stack：")));

    const QString folder = TestSupport::freshDir(QStringLiteral("dump"));
    EXPECT_TRUE(CrashDump::write(folder, QStringLiteral("d.log"), body));
    QFile file(folder + QStringLiteral("/d.log"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Decoded as UTF-8, the file must give back the whole body, full-width colons included.
    EXPECT_EQ(QString::fromUtf8(file.readAll()), body);
    EXPECT_FALSE(
        CrashDump::write(folder + QStringLiteral("/missing/deeper"), QStringLiteral("d.log"), body))
        << "a missing folder writes nothing and raises nothing";
}

} // namespace
