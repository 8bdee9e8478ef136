// ctest-label: ui net
// ctest-timeout: 120
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/LogCapture.h"
#include "Base/Tools/Requests/URLCenter.h"
#include "Base/Views/NRButton.h"
#include "Login/LoginWindowController.h"
#include "Register/FaliureWindow.h"
#include "Register/RegisterForm.h"
#include "Register/RegisterFormFixture.h"
#include "Register/SetForgetPwdWindowController.h"
#include "Register/VerifyButton.h"
#include "Register/VerifyPhoneByCodeWindowController.h"
#include "Register/WarnningWindow.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

using TestSupport::waitUntil;

namespace {

// Drives both windows of password recovery against the devserver: the first page takes a phone
// number and a texted code, the second takes the new password twice. The tests type into the real
// fields, call the pages' handlers directly, then wait for a message, a window or a server report
// line to change. Both windows are shared instances that outlive a test, so the fixture shuts them
// and stops the countdown between tests. Tests that submit a new password first go through
// confirmNumber, which leads from the first window to the second.
const QString NotRegistered = QStringLiteral("该手机未注册，请重新输入");

class PasswordRecoveryTest : public RegisterFormFixture
{
protected:
    void SetUp() override
    {
        // The base goes first because it points the reachability monitor at the devserver before
        // either window is used.
        RegisterFormFixture::SetUp();
        LoginWindowController::shareInsdtance();
        verify = &VerifyPhoneByCodeWindowController::sharedInstance();
        setPwd = &SetForgetPwdWindowController::sharedInstance();
        // A test must start with the second window shut: confirmNumber takes its becoming visible
        // as the sign that the code was accepted.
        setPwd->close();
    }
    void TearDown() override
    {
        // The page is shared, so a countdown left running would reach the next test, where several
        // checks expect a button that is not counting.
        verify->contentViewController()->smsCodeBtn()->stopTimer();
        verify->window()->hide();
        setPwd->close();
        // Puts back 0 after the countdown test has set 20. Done here, it also runs when a failed
        // ASSERT leaves that test early.
        WarnningWindow::setTickIntervalMsForTesting(0);
        RegisterFormFixture::TearDown();
    }
    // The accessors are static, like the pointers they read, so the captureless lambdas given to
    // waitUntil can call them. They are valid only once SetUp has filled the pointers.
    static VerifyPhoneByCodeViewController& page() { return *verify->contentViewController(); }
    static SetForgetPwdViewController& newPage() { return *setPwd->contentViewController(); }
    static QString message() { return page().msgLab()->text(); }

    // Runs the first page for a registered number up to the new-password window.
    void confirmNumber(const QString& phone)
    {
        // Counted before the request, so nextCode can tell the new code from older ones: with 2
        // report lines already there, it waits for a third.
        const qsizetype before = codesSent(phone);
        type(page().p_NoTextField(), phone);
        page().getCode();
        const QString code = nextCode(phone, before);
        // A failed ASSERT returns from this helper only; the calling test goes on with its next
        // line.
        ASSERT_FALSE(code.isEmpty());
        type(page().codeNoTextField(), code);
        page().submitBtnClicked();
        ASSERT_TRUE(waitUntil([] { return setPwd->window()->isVisible(); }));
    }

    bool signIn(const QString& phone, const QString& password)
    {
        // Stays empty until the callback runs, so the wait ends on a refusal as well as on a
        // success. No answer in time counts as false.
        std::optional<bool> result;
        XMPPManager::sharedInstance().connectWithUserName(
            phone, password, [&](bool ok, const Error&) { result = ok; });
        waitUntil([&] { return result.has_value(); }, 15000);
        return result.value_or(false);
    }

    static inline VerifyPhoneByCodeWindowController* verify = nullptr;
    static inline SetForgetPwdWindowController* setPwd = nullptr;
};

TEST_F(PasswordRecoveryTest, FieldsAreCutAndSubmitNeedsANumberAndACode)
{
    // Twelve digits are typed and the field keeps the first eleven, so the final 3 is lost.
    type(page().p_NoTextField(), QStringLiteral("139000000023"));
    EXPECT_EQ(page().p_NoTextField()->text(), QStringLiteral("13900000002"));
    EXPECT_EQ(page().smsCodeBtnState(), 1);
    EXPECT_FALSE(page().submitBtn()->isEnabled()) << "a number without a code";
    type(page().codeNoTextField(), QStringLiteral("12345"));
    EXPECT_EQ(page().codeNoTextField()->text(), QStringLiteral("1234"));
    EXPECT_TRUE(page().submitBtn()->isEnabled());
    // The code field still holds 1234 here, so emptying the number alone must disable the submit
    // button.
    type(page().p_NoTextField(), QString());
    EXPECT_FALSE(page().submitBtn()->isEnabled());
    EXPECT_EQ(page().smsCodeBtnState(), 0);

    // Nineteen characters are typed and eighteen stay. The second page's fields react even though
    // no number has been confirmed.
    type(newPage().xinPwdTextField(), QStringLiteral("abcdefghij123456789"));
    EXPECT_EQ(newPage().xinPwdTextField()->text(), QStringLiteral("abcdefghij12345678"));
    EXPECT_FALSE(newPage().submitBtn()->isEnabled());
    // One letter is enough to enable the button: it only needs both fields filled. Format and
    // equality are checked on submit.
    type(newPage().twoPwdtextField(), QStringLiteral("x"));
    EXPECT_TRUE(newPage().submitBtn()->isEnabled());
}

TEST_F(PasswordRecoveryTest, ChecksOfTheFirstPageStopAtTheFirstFailure)
{
    struct Case
    {
        const char* name;
        bool submit;
        QString phone;
        QString code;
        QString text;
    };
    // Each row reaches one check and passes those before it. 12345678901 has eleven digits and is
    // still malformed, so length alone does not make a number valid.
    const Case cases[] = {
        {"code, empty phone", false, QString(), QString(), RegisterForm::PhoneEmpty},
        {"code, bad phone", false, QStringLiteral("12345678901"), QString(),
         RegisterForm::PhoneMalformed},
        {"submit, bad phone", true, QStringLiteral("1390000"), QStringLiteral("1234"),
         RegisterForm::PhoneMalformed},
        {"submit, empty code", true, QStringLiteral("13900000002"), QString(),
         RegisterForm::CodeEmpty},
        {"submit, short code", true, QStringLiteral("13900000002"), QStringLiteral("123"),
         QStringLiteral("对不起，验证码格式错误")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        type(page().p_NoTextField(), c.phone);
        type(page().codeNoTextField(), c.code);
        // The handlers are called directly because a click would do nothing on a disabled button,
        // as with a number and no code.
        c.submit ? page().submitBtnClicked() : page().getCode();
        // Read without waiting: these checks must set their text before the handler returns, not
        // after a server answer.
        EXPECT_EQ(message(), c.text);
        EXPECT_FALSE(page().smsCodeBtn()->isCounting());
    }
}

TEST_F(PasswordRecoveryTest, AnUnregisteredNumberStopsTheCountdownAndCanAskAgain)
{
    type(page().p_NoTextField(), QStringLiteral("13755550201"));
    page().getCode();
    ASSERT_TRUE(waitUntil([] { return message() == NotRegistered; }));
    EXPECT_FALSE(page().smsCodeBtn()->isCounting());
    EXPECT_EQ(page().smsCodeBtn()->text(), QStringLiteral("获取验证码"));
    // The refusal must leave the button ready: if the old countdown were still held, this second
    // press could not start a new one.
    page().getCode();
    EXPECT_TRUE(page().smsCodeBtn()->isCounting()) << "pressed again at once";
    EXPECT_TRUE(server->reportLines(QStringLiteral("account get-vc 13755550201")).isEmpty());
}

TEST_F(PasswordRecoveryTest, AWrongCodeIsRefusedAndTheWindowStays)
{
    const QString phone = QStringLiteral("13900000003");
    const qsizetype before = codesSent(phone);
    type(page().p_NoTextField(), phone);
    page().getCode();
    const QString code = nextCode(phone, before);
    ASSERT_FALSE(code.isEmpty());
    // The wrong code has four digits, so it passes the format check and is refused for its value:
    // 1111, or 2222 when 1111 is the right one.
    type(page().codeNoTextField(), wrongCode(code));
    page().submitBtnClicked();
    ASSERT_TRUE(waitUntil([] { return message() == RegisterForm::CodeWrong; }));
    EXPECT_TRUE(verify->window()->isVisible());
    EXPECT_FALSE(setPwd->window()->isVisible());
}

TEST_F(PasswordRecoveryTest, NewPasswordChecksStopAtTheFirstFailure)
{
    confirmNumber(QStringLiteral("13900000003"));
    EXPECT_FALSE(verify->window()->isVisible());
    // The confirmed account passes from the first page to the second, which has no field for it.
    EXPECT_EQ(newPage().utvcAccountStr(), page().accountStr());
    struct Case
    {
        QString password;
        QString repeat;
        QString text;
    };
    // An empty password counts as empty only when the repeat is empty too; with abc123 in the
    // repeat it is malformed. abc12 is too short at five characters, and abc12# has the length but
    // contains a symbol. Equality is checked last, so both entries in that row are well formed.
    const Case cases[] = {
        {QString(), QString(), RegisterForm::PasswordEmpty},
        {QStringLiteral("abc123"), QString(), RegisterForm::RepeatEmpty},
        {QString(), QStringLiteral("abc123"), RegisterForm::PasswordMalformed},
        {QStringLiteral("abc12"), QStringLiteral("abc12"), RegisterForm::PasswordMalformed},
        {QStringLiteral("abc12#"), QStringLiteral("abc12#"), RegisterForm::PasswordMalformed},
        {QStringLiteral("abc123"), QStringLiteral("abc124"), RegisterForm::PasswordsDiffer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password.toStdString() + "/" + c.repeat.toStdString());
        type(newPage().xinPwdTextField(), c.password);
        type(newPage().twoPwdtextField(), c.repeat);
        newPage().submitBtnClicked();
        EXPECT_EQ(newPage().msgLab()->text(), c.text);
    }
    // Closing goes back to the first page, emptied.
    setPwd->window()->close();
    EXPECT_FALSE(setPwd->window()->isVisible());
    EXPECT_TRUE(verify->window()->isVisible());
    EXPECT_TRUE(page().p_NoTextField()->text().isEmpty());
    EXPECT_TRUE(newPage().utvcAccountStr().isEmpty()) << "the account is forgotten";
}

TEST_F(PasswordRecoveryTest, ARefusedResetIsReportedAsRefused)
{
    const QString phone = QStringLiteral("13900000003");
    confirmNumber(phone);
    // Counted again, as confirmNumber has already used one code for this number.
    const qsizetype before = codesSent(phone);
    // A new code for the number voids the confirmation the reset relies on.
    XMPPManager::sharedInstance().sendIQRequest(
        URLCenter::sharedInstance().getVerifyCodeWithPhone(
            phone, AppCenter::sharedInstance().getRequestID()),
        QStringLiteral("void-confirmation"), {});
    // The reset may go out only after the server has handled the new code; sent sooner, it could
    // still find the old confirmation in force.
    ASSERT_FALSE(nextCode(phone, before).isEmpty());
    type(newPage().xinPwdTextField(), QStringLiteral("never123"));
    type(newPage().twoPwdtextField(), QStringLiteral("never123"));
    newPage().submitBtnClicked();
    ASSERT_TRUE(waitUntil([] {
        // The notice may not exist yet, so the pointer is checked before its window.
        return newPage().faliureWindow() && newPage().faliureWindow()->window()->isVisible();
    }));
    EXPECT_EQ(newPage().faliureWindow()->faliureLabel()->text(),
              QStringLiteral("密码修改失败，请检查您的网络设置"));
    EXPECT_TRUE(setPwd->window()->isVisible()) << "the window stays with its fields";
    EXPECT_EQ(newPage().xinPwdTextField()->text(), QStringLiteral("never123"));
    // A notice that was never made and one that is hidden both pass, since the shared page may
    // keep one from an earlier test.
    EXPECT_TRUE(!newPage().warnningWindow() || !newPage().warnningWindow()->window()->isVisible());
    newPage().faliureWindow()->closeBtn();
    // Ends the current session so that signIn is a login of its own, which must fail with the
    // refused password.
    XMPPManager::sharedInstance().XmppShortStream()->disconnect();
    EXPECT_FALSE(signIn(phone, QStringLiteral("never123")));
}

TEST_F(PasswordRecoveryTest, AResultThatTurnsTheResetDownIsReportedAsRefused)
{
    const QString phone = QStringLiteral("13900000003");
    confirmNumber(phone);
    // Given before the submit and checked for OK, because without it the reset could succeed and
    // change this account's password.
    ASSERT_EQ(server->command(QStringLiteral("reset-answer-status 403")), QStringLiteral("OK"));
    type(newPage().xinPwdTextField(), QStringLiteral("never456"));
    type(newPage().twoPwdtextField(), QStringLiteral("never456"));
    newPage().submitBtnClicked();
    ASSERT_TRUE(waitUntil([] {
        return newPage().faliureWindow() && newPage().faliureWindow()->window()->isVisible();
    }));
    // Ties the failure notice to the 403 answer rather than to another cause, such as a lost
    // connection.
    EXPECT_FALSE(server->reportLines(QStringLiteral("status 403")).isEmpty());
    EXPECT_TRUE(!newPage().warnningWindow() || !newPage().warnningWindow()->window()->isVisible())
        << "no success notice for a reset the server turned down";
    EXPECT_TRUE(setPwd->window()->isVisible());
    // A notice left open would satisfy a later test's wait at once.
    newPage().faliureWindow()->closeBtn();
}

TEST_F(PasswordRecoveryTest, AResetSetsTheNewPasswordAndTheNoticeCountsDown)
{
    // This reset succeeds, so it uses a different number from the refused resets, which rely on
    // 13900000003.
    const QString phone = QStringLiteral("13900000002");
    const QString password = QStringLiteral("reset9876");
    // Set before the submit that opens the notice, so its countdown runs on short ticks.
    WarnningWindow::setTickIntervalMsForTesting(20);
    // Capturing starts before the password is typed, so the search below covers the whole reset.
    LogCapture log;
    confirmNumber(phone);
    type(newPage().xinPwdTextField(), password);
    type(newPage().twoPwdtextField(), password);
    newPage().submitBtnClicked();
    ASSERT_TRUE(waitUntil([] { return newPage().warnningWindow() != nullptr; }));
    WarnningWindow* notice = newPage().warnningWindow();
    EXPECT_TRUE(notice->window()->isVisible());
    EXPECT_FALSE(setPwd->window()->isVisible());
    EXPECT_TRUE(newPage().utvcAccountStr().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !notice->window()->isVisible(); }));
    EXPECT_EQ(notice->warnningLab()->text(), QStringLiteral("密码修改成功，0秒后自动关闭"));
    // The label keeps its last text, with 0 seconds, while the shared counter is already back at 3
    // for the next notice.
    EXPECT_EQ(WarnningWindow::counter(), 3);
    for (const QString& line : log.lines())
        EXPECT_FALSE(line.contains(password)) << line.toStdString();
    XMPPManager::sharedInstance().XmppShortStream()->disconnect();
    // Only a new login shows that the server took the password; the notice alone does not.
    EXPECT_TRUE(signIn(phone, password));
}

TEST_F(PasswordRecoveryTest, TheLoginWindowsLinkOpensRecovery)
{
    // Hidden first, so that only the click can make it visible.
    verify->window()->hide();
    LoginWindowController::shareInsdtance().forgetPWBtn()->click();
    EXPECT_TRUE(verify->window()->isVisible());
}

} // namespace
