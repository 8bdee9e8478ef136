// ctest-label: ui net
// ctest-timeout: 120
#include "Register/RegisterViewController.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/LogCapture.h"
#include "Base/Tools/Requests/URLCenter.h"
#include "Base/Views/NRButton.h"
#include "Frame/MainWindiwController.h"
#include "Login/LoginWindowController.h"
#include "Register/FaliureWindow.h"
#include "Register/RegisterForm.h"
#include "Register/RegisterFormFixture.h"
#include "Register/RegisterWindowController.h"
#include "Register/VerifyButton.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

using TestSupport::waitUntil;

namespace {

// Drives the registration form against the devserver, from the checks made while typing to the new
// account, its first sign-in and the hand-over to the main window. The tests fill the fields with
// key events, call getCode or submitButton, then wait for a message, a notice, a window or a
// server report line. The form, the login window and the main window are shared between tests, so
// SetUp empties the fields and the countdown is stopped before and after each test. Each test that
// obtains a code has a phone number of its own, which keeps its report lines and account apart.
const QString Registered = QStringLiteral("该手机号码已经注册，请直接登录Tessel");

class RegisterViewControllerTest : public RegisterFormFixture
{
protected:
    void SetUp() override
    {
        RegisterFormFixture::SetUp();
        // The program makes the login window first; its hand-over follows a new account.
        LoginWindowController::shareInsdtance();
        windows = &RegisterWindowController::shareInsdtance();
        // Typing an empty string still sends a Backspace over the selected text, so the form sees
        // an edit and updates its buttons, which leftovers from an earlier test would otherwise
        // keep enabled.
        for (QLineEdit* field : {pane().p_NoTextField(), pane().codeNoTextField(),
                                 pane().setPwdTextField(), pane().verifyPwdTextField()})
            type(field, QString());
        // While the button counts, getCode sends nothing, so a leftover countdown would block the
        // next request for a code.
        pane().smsCodeBtn()->stopTimer();
    }
    void TearDown() override
    {
        pane().smsCodeBtn()->stopTimer();
        // Hidden rather than closed: closing this window brings up the login window.
        windows->window()->hide();
        RegisterFormFixture::TearDown();
    }
    static RegisterViewController& pane() { return *windows->contentViewController(); }
    // Asking for the controller shows the window, so the tests keep it.
    static inline RegisterWindowController* windows = nullptr;
    static QString message() { return pane().msgLab()->text(); }

    void fill(const QString& phone, const QString& code, const QString& password,
              const QString& repeat)
    {
        // Every edit empties the message, so after fill a text seen in the label comes from the
        // next submit and not from an earlier one.
        type(pane().p_NoTextField(), phone);
        type(pane().codeNoTextField(), code);
        type(pane().setPwdTextField(), password);
        type(pane().verifyPwdTextField(), repeat);
    }

    // Asks for a code for a free number and returns the one the devserver texted.
    QString requestCode(const QString& phone)
    {
        type(pane().p_NoTextField(), phone);
        pane().getCode();
        QString code;
        // The predicate stores each reply, so the code is kept when the wait ends. It takes the
        // first code it finds, which is right only for a number that had none before; the result
        // is empty if none came.
        waitUntil([&] { return !(code = smsCode(phone)).isEmpty(); });
        return code;
    }
};

TEST_F(RegisterViewControllerTest, FieldsAreCutAndSubmitWaitsForAllFour)
{
    EXPECT_FALSE(pane().submitBtn()->isEnabled());
    // The twelfth digit, 2, is cut. Below, the code loses its fifth digit and each password its
    // nineteenth character.
    type(pane().p_NoTextField(), QStringLiteral("139000000012"));
    EXPECT_EQ(pane().p_NoTextField()->text(), QStringLiteral("13900000001"));
    EXPECT_EQ(pane().smsCodeBtnState(), 1);
    type(pane().codeNoTextField(), QStringLiteral("12345"));
    EXPECT_EQ(pane().codeNoTextField()->text(), QStringLiteral("1234"));
    type(pane().setPwdTextField(), QStringLiteral("abcdefghij123456789"));
    EXPECT_EQ(pane().setPwdTextField()->text(), QStringLiteral("abcdefghij12345678"));
    // Three of the four fields are filled, which is not enough.
    EXPECT_FALSE(pane().submitBtn()->isEnabled());
    // Puts a text in the label so that the next edit has something to clear.
    pane().showText(QStringLiteral("old"));
    type(pane().verifyPwdTextField(), QStringLiteral("abcdefghij123456789"));
    EXPECT_EQ(pane().verifyPwdTextField()->text(), QStringLiteral("abcdefghij12345678"));
    EXPECT_TRUE(pane().submitBtn()->isEnabled());
    EXPECT_EQ(message(), QString()) << "every edit empties the message";
    type(pane().p_NoTextField(), QString());
    EXPECT_EQ(pane().smsCodeBtnState(), 0);
    EXPECT_FALSE(pane().submitBtn()->isEnabled());
}

TEST_F(RegisterViewControllerTest, ChecksBeforeAnyRequestStopAtTheFirstFailure)
{
    struct Case
    {
        const char* name;
        bool submit;
        QString phone;
        QString code;
        QString text;
    };
    // The loop adds a valid, matching password pair to each row, so only the number or the code
    // can fail. 12a4 has the right length but holds a letter, and gets the same text as the short
    // 123. That text is worded differently from the one on the recovery page.
    const Case cases[] = {
        {"code, empty phone", false, QString(), QString(), RegisterForm::PhoneEmpty},
        {"code, bad phone", false, QStringLiteral("12345678901"), QString(),
         RegisterForm::PhoneMalformed},
        {"code, short phone", false, QStringLiteral("1390000"), QString(),
         RegisterForm::PhoneMalformed},
        {"submit, bad phone", true, QStringLiteral("12345678901"), QStringLiteral("1234"),
         RegisterForm::PhoneMalformed},
        {"submit, empty code", true, QStringLiteral("13755550101"), QString(),
         RegisterForm::CodeEmpty},
        {"submit, short code", true, QStringLiteral("13755550101"), QStringLiteral("123"),
         QStringLiteral("对不起,验证码格式不正确,请重新输入!")},
        {"submit, letter in code", true, QStringLiteral("13755550101"), QStringLiteral("12a4"),
         QStringLiteral("对不起,验证码格式不正确,请重新输入!")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fill(c.phone, c.code, QStringLiteral("abc123"), QStringLiteral("abc123"));
        // Called directly, since the submit button is disabled while the code field is empty and a
        // click would not reach the check.
        c.submit ? pane().submitButton() : pane().getCode();
        // No wait here: the text must be set before the call returns, which shows that no server
        // answer was needed.
        EXPECT_EQ(message(), c.text);
        EXPECT_FALSE(pane().smsCodeBtn()->isCounting()) << "no code was asked for";
    }
}

TEST_F(RegisterViewControllerTest, ARegisteredNumberStopsTheCountdownAtOnce)
{
    type(pane().p_NoTextField(), QStringLiteral("13900000001"));
    pane().getCode();
    // The countdown starts with the press, before the server has answered. The streamed values
    // show the state of the form if it did not.
    EXPECT_TRUE(pane().smsCodeBtn()->isCounting())
        << message().toStdString() << "/" << pane().smsCodeBtn()->text().toStdString() << "/"
        << pane().p_NoTextField()->text().toStdString();
    ASSERT_TRUE(waitUntil([] { return message() == Registered; }));
    EXPECT_FALSE(pane().smsCodeBtn()->isCounting());
    EXPECT_EQ(pane().smsCodeBtn()->text(), QStringLiteral("获取验证码"));
    EXPECT_TRUE(pane().smsCodeBtn()->isEnabled());
    // The code request is sent only for a free number, so a registered one leaves no get-vc line.
    EXPECT_TRUE(server->reportLines(QStringLiteral("account get-vc 13900000001")).isEmpty());
}

TEST_F(RegisterViewControllerTest, TheCodeButtonSendsNothingWhileCountingAndAWrongCodeIsRefused)
{
    const QString phone = QStringLiteral("13755550102");
    const QString code = requestCode(phone);
    ASSERT_EQ(code.size(), 4);
    // requestCode left the countdown running, so neither of these presses may send a request.
    pane().getCode();
    pane().getCode();
    fill(phone, wrongCode(code), QStringLiteral("abc123"), QStringLiteral("abc123"));
    pane().submitButton();
    ASSERT_TRUE(waitUntil([] { return message() == RegisterForm::CodeWrong; }));
    // The refusal came after anything the presses could have sent on the same stream.
    EXPECT_EQ(server->reportLines(QStringLiteral("account get-vc ") + phone).size(), 1);
    // A second request would have replaced the code, so the same value is further proof that the
    // presses sent nothing.
    EXPECT_EQ(smsCode(phone), code);
    // A wrong code does not end the countdown, so a refusal is no way to get a new code sooner.
    EXPECT_TRUE(pane().smsCodeBtn()->isCounting());
}

TEST_F(RegisterViewControllerTest, PasswordChecksRunAfterTheCodeIsConfirmed)
{
    const QString phone = QStringLiteral("13755550103");
    // One code serves all the rows: confirming it does not use it up while the password checks
    // still fail.
    const QString code = requestCode(phone);
    struct Case
    {
        QString password;
        QString repeat;
        QString text;
    };
    // An empty password is reported as malformed when the repeat is filled, and as empty only when
    // both are. abc12 is one character short, and abc12! has six but one is a symbol. The first
    // three rows expect the same text, which works because fill clears the label between them.
    const Case cases[] = {
        {QString(), QStringLiteral("abc123"), RegisterForm::PasswordMalformed},
        {QStringLiteral("abc12"), QStringLiteral("abc12"), RegisterForm::PasswordMalformed},
        {QStringLiteral("abc12!"), QStringLiteral("abc12!"), RegisterForm::PasswordMalformed},
        {QStringLiteral("abc123"), QString(), RegisterForm::RepeatEmpty},
        {QString(), QString(), RegisterForm::PasswordEmpty},
        {QStringLiteral("abc123"), QStringLiteral("abc124"), RegisterForm::PasswordsDiffer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password.toStdString() + "/" + c.repeat.toStdString());
        fill(phone, code, c.password, c.repeat);
        pane().submitButton();
        // These texts need a wait, as the password checks run only after the server has confirmed
        // the code.
        ASSERT_TRUE(waitUntil([&] { return message() == c.text; }));
    }
    // No row may get as far as asking for an account.
    EXPECT_TRUE(server->reportLines(QStringLiteral("account add-profile ") + phone).isEmpty());
}

TEST_F(RegisterViewControllerTest, ARefusedAccountShowsTheFailureNoticeAndKeepsTheForm)
{
    const QString phone = QStringLiteral("13755550104");
    // The returned code is not needed here; the call makes the server send one, which is read
    // again below.
    requestCode(phone);
    // Someone else registers the number in between; a new code passes the check but not the
    // account request.
    URLCenter& urls = URLCenter::sharedInstance();
    AppCenter& center = AppCenter::sharedInstance();
    const QString first = smsCode(phone);
    // Sent on the stream directly, so the form takes no part in it and does not learn that the
    // number is now taken.
    XMPPManager::sharedInstance().sendIQRequest(
        urls.registerWithPW(phone, first, QStringLiteral("other1"), center.getRequestID()),
        QStringLiteral("other-registration"), {});
    // The account must exist before the form asks again, or the number would still be found free.
    ASSERT_TRUE(waitUntil([&] {
        return !server->reportLines(QStringLiteral("account add-profile ") + phone).isEmpty();
    }));
    // The countdown from requestCode is still running, and getCode would do nothing until it
    // stops.
    pane().smsCodeBtn()->stopTimer();
    type(pane().p_NoTextField(), phone);
    pane().getCode();
    ASSERT_TRUE(waitUntil([] { return message() == Registered; }));
    // The form asks for no code once a number is registered, so this request goes round it.
    XMPPManager::sharedInstance().sendIQRequest(
        urls.getVerifyCodeWithPhone(phone, center.getRequestID()), QStringLiteral("other-code"),
        {});
    QString code;
    // Until the new code is sent the server may still give the old one, so the wait also needs a
    // value different from the first.
    ASSERT_TRUE(waitUntil([&] { return !(code = smsCode(phone)).isEmpty() && code != first; }));

    fill(phone, code, QStringLiteral("abc123"), QStringLiteral("abc123"));
    pane().submitButton();
    ASSERT_TRUE(waitUntil(
        [] { return pane().faliureWindow() && pane().faliureWindow()->window()->isVisible(); }));
    EXPECT_EQ(pane().faliureWindow()->faliureLabel()->text(),
              QStringLiteral("注册失败，请检查您的网络设置"));
    // Dismissing the notice closes only the notice; the form stays open with its fields, so the
    // user can try again.
    pane().faliureWindow()->button()->click();
    EXPECT_FALSE(pane().faliureWindow()->window()->isVisible());
    EXPECT_TRUE(windows->window()->isVisible());
    EXPECT_EQ(pane().p_NoTextField()->text(), phone);
    EXPECT_EQ(pane().setPwdTextField()->text(), QStringLiteral("abc123"));
}

TEST_F(RegisterViewControllerTest, ANewNumberIsRegisteredAndHandedOverWithoutSecretsInTheLog)
{
    const QString phone = QStringLiteral("13755550105");
    const QString password = QStringLiteral("fresh7788");
    // The login form still shows another remembered account: it must not become the new one's.
    LoginWindowController& login = LoginWindowController::shareInsdtance();
    login.pNoTextField()->setText(QStringLiteral("13900000001"));
    login.pwdTextField()->setText(QStringLiteral("demo1234"));
    login.rembPwdBtn()->setChecked(true);
    // Started before the code is requested, so the search below covers both the code and the
    // password.
    LogCapture log;
    const QString code = requestCode(phone);
    fill(phone, code, password, password);
    pane().submitButton();
    // Both signs are needed: the report line shows that the account was asked for, the hidden
    // window that the form has finished.
    ASSERT_TRUE(waitUntil(
        [&] {
            return !server->reportLines(QStringLiteral("account add-profile ") + phone).isEmpty() &&
                   !windows->window()->isVisible();
        },
        15000));
    // The new account has no profile yet: the login window's hand-over opens the main window.
    ASSERT_TRUE(waitUntil(
        [] { return MainWindiwController::shareInsdtance().window()->isVisible(); }, 15000));
    const AppUserPtr me = AppCenter::sharedInstance().appUser();
    // Stops the test on a null user, which the next lines would dereference.
    ASSERT_TRUE(me);
    EXPECT_EQ(me->accountPhone, phone);
    // The login form held demo1234 with the remember box ticked; that password must not end up on
    // the new account.
    EXPECT_NE(me->PW, QStringLiteral("demo1234"));
    for (const QString& line : log.lines()) {
        EXPECT_FALSE(line.contains(password)) << line.toStdString();
        // Four digits can turn up by chance inside a longer number, so the code is looked for only
        // right after a comma.
        EXPECT_FALSE(line.contains(QLatin1Char(',') + code)) << line.toStdString();
    }
    // The main window is shared, and left visible it would satisfy the next test's wait at once.
    MainWindiwController::shareInsdtance().window()->hide();
}

TEST_F(RegisterViewControllerTest, AFailedSignInAfterTheAccountWasMadeIsShownAndRetried)
{
    const QString phone = QStringLiteral("13755550106");
    const QString password = QStringLiteral("again2468");
    const QString code = requestCode(phone);
    // Given after the code has arrived and before the submit, so the refused login is the one that
    // follows the new account.
    ASSERT_EQ(server->command(QStringLiteral("refuse-next-login")), QStringLiteral("OK"));
    fill(phone, code, password, password);
    pane().submitButton();
    // The account request has succeeded by now and only the sign-in failed, so the form shows a
    // message in place and not the failure notice.
    ASSERT_TRUE(waitUntil([] { return message() == RegisterForm::RetryLater; }, 15000));
    EXPECT_TRUE(windows->window()->isVisible());
    // The account exists; submitting again only signs in.
    pane().submitButton();
    ASSERT_TRUE(waitUntil(
        [] { return MainWindiwController::shareInsdtance().window()->isVisible(); }, 15000));
    // A second account request would make this 2; the count of 1 shows that the form remembered
    // the account was made.
    EXPECT_EQ(server->reportLines(QStringLiteral("account add-profile ") + phone).size(), 1);
    MainWindiwController::shareInsdtance().window()->hide();
}

TEST_F(RegisterViewControllerTest, ClosingTheWindowLeavesTheLoginWindowInFront)
{
    // Hidden first, so that only the close below can bring it back.
    LoginWindowController::shareInsdtance().window()->hide();
    windows->window()->close();
    EXPECT_FALSE(windows->window()->isVisible());
    EXPECT_TRUE(LoginWindowController::shareInsdtance().window()->isVisible());
}

TEST_F(RegisterViewControllerTest, TheLoginWindowsLinkOpensRegistration)
{
    // SetUp has already shown this window, so it is hidden to make the click responsible for what
    // is seen.
    windows->window()->hide();
    LoginWindowController::shareInsdtance().userRegisterBtn()->click();
    EXPECT_TRUE(windows->window()->isVisible());
    EXPECT_EQ(pane().serviceBtn()->titleColor(), RegisterForm::LinkColor);
}

} // namespace
