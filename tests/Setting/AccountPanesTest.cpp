// ctest-label: ui net
// ctest-timeout: 150
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/LogCapture.h"
#include "Base/Tools/Connection/ManualTickSource.h"
#include "Base/Tools/Requests/URLCenter.h"
#include "Platform/NotificationCenter.h"
#include "Register/RegisterForm.h"
#include "Register/RegisterFormFixture.h"
#include "Register/VerifyButton.h"
#include "Setting/NBModifyPasswordViewController.h"
#include "Setting/NBModifyPhoneViewController.h"
#include "Setting/NBSetViewController.h"
#include "Setting/NBSettingWindowController.h"

#include <QtCore/QDir>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabWidget>
#include <optional>

using TestSupport::waitUntil;

namespace {

const QString kPassword = QStringLiteral("demo1234");

// The account window as the menu opens it, signed in to the devserver as a demo account.
class AccountPanesTest : public RegisterFormFixture
{
protected:
    // The two intervals are set before the window is shown, so its countdown and delayed sign-out
    // run at test speed.
    void SetUp() override
    {
        RegisterFormFixture::SetUp();
        VerifyButton::setTickIntervalMsForTesting(20);
        NBModifyPhoneViewController::setSignOutDelayMsForTesting(50);
        NBSettingWindowController::showWindow(NBSettingWindowController::Kind::Account);
        // The window is only hidden between tests, so it may come back on the phone tab. Each test
        // starts from the password tab.
        account()->setTabView()->setCurrentIndex(0);
        // Keeps the text of the sign-out message. Tests read an empty logOutText as "still signed
        // in".
        logOut = NotificationCenter::defaultCenter().addObserver(
            QStringLiteral("logOutMessage"), [this](const Notification& note) {
                logOutText = note.userInfo.value(QStringLiteral("logOut")).toString();
            });
    }
    void TearDown() override
    {
        // The observer holds `this`, so it has to go before the fixture is destroyed.
        NotificationCenter::defaultCenter().removeObserver(logOut);
        // The installed check may refer to a case that was local to the finished test, so it is
        // dropped here.
        RegisterForm::setReachabilityCheck({});
        // The pane outlives the test, and a countdown left running would make the next test's
        // request for a code do nothing.
        phone()->verifyCodeButton()->stopTimer();
        NBSettingWindowController::windowOf(NBSettingWindowController::Kind::Account).hide();
        VerifyButton::setTickIntervalMsForTesting(0);
        NBModifyPhoneViewController::setSignOutDelayMsForTesting(0);
        // Both commands run while the server is still at hand. "iq-clear" ends the iq-error and
        // iq-silent answers, and "reset" undoes what else a test changed on the server.
        server->command(QStringLiteral("iq-clear"));
        server->command(QStringLiteral("reset"));
        RegisterFormFixture::TearDown();
    }

    // Looks the pane up on each call instead of storing it. The cast gives null if the window's
    // pane is of another type, and password() and phone() go through it too.
    static NBSetViewController* account()
    {
        return qobject_cast<NBSetViewController*>(
            NBSettingWindowController::windowOf(NBSettingWindowController::Kind::Account).pane());
    }
    static NBModifyPasswordViewController* password() { return account()->passWordVC(); }
    static NBModifyPhoneViewController* phone() { return account()->phoneVC(); }

    // Signs in over the main stream and makes the account the signed-in user, as a log-in does.
    bool signIn(const QString& number, const QString& secret)
    {
        // Three states: empty while no answer has come, then true or false. The wait can thus tell
        // a refusal from silence.
        std::optional<bool> result;
        XMPPManager::sharedInstance().connectWithUserName(
            number, secret, [&](bool ok, const auto&) { result = ok; });
        waitUntil([&] { return result.has_value(); }, 15000);
        // No answer within 15 seconds counts as a failed sign-in, and the signed-in user is left
        // as it was.
        if (!result.value_or(false))
            return false;
        auto me = std::make_shared<AppUser>();
        me->account = number;
        // JID and profile id come from the stream, not from the number typed. For 13900000001 the
        // server's reports name the profile 100001.
        me->Jid = AppCenter::getBareJid(XMPPManager::sharedInstance().myJID());
        me->profileId = AppCenter::getAccountFromJID(me->Jid);
        AppCenter::sharedInstance().setAppUser(me);
        return true;
    }
    // Tries a sign-in that should be refused. The old stream is closed and waited for first, so
    // the answer belongs to these credentials and not to an earlier session.
    bool signInFails(const QString& number, const QString& secret)
    {
        XMPPManager::sharedInstance().disconnect();
        waitUntil([] { return XMPPManager::sharedInstance().isDisconnected(); });
        std::optional<bool> result;
        XMPPManager::sharedInstance().connectWithUserName(
            number, secret, [&](bool ok, const auto&) { result = ok; });
        waitUntil([&] { return result.has_value(); }, 15000);
        // True only for an answer that says no. A time-out gives false, so a server that is away
        // cannot pass for a refusal.
        return result.has_value() && !*result;
    }

    // Enters text through type(), as the user would, so the pane's own handling of edits (cutting,
    // enabling the button, emptying the message) takes part.
    void fillPasswords(const QString& old, const QString& now, const QString& confirm)
    {
        type(password()->oldPasswordTextField(), old);
        type(password()->nowPasswordTextField(), now);
        type(password()->confirmPasswordTextField(), confirm);
    }
    static QString passwordMessage() { return password()->msgLab()->text(); }
    static QString phoneMessage() { return phone()->msgLab()->text(); }

    quint64 logOut = 0;
    // Stays empty until logOutMessage is posted.
    QString logOutText;
};

TEST_F(AccountPanesTest, PasswordFieldsAreCutAndSubmitWaitsForAllThree)
{
    // Twenty characters are typed and the field keeps the first 18.
    type(password()->oldPasswordTextField(), QStringLiteral("abcdefghij1234567890"));
    EXPECT_EQ(password()->oldPasswordTextField()->text(), QStringLiteral("abcdefghij12345678"));
    EXPECT_EQ(password()->oldPasswordTextField()->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(password()->submitPasswordButton()->isEnabled());
    type(password()->nowPasswordTextField(), QStringLiteral("x"));
    EXPECT_FALSE(password()->submitPasswordButton()->isEnabled());
    type(password()->confirmPasswordTextField(), QStringLiteral("y"));
    // One character in each field is enough for the button; length and format are judged only on
    // submitting.
    EXPECT_TRUE(password()->submitPasswordButton()->isEnabled());
    // Put there by hand so that the next edit has a message to remove.
    password()->showText(QStringLiteral("old message"));
    type(password()->confirmPasswordTextField(), QString());
    EXPECT_FALSE(password()->submitPasswordButton()->isEnabled());
    EXPECT_TRUE(passwordMessage().isEmpty()) << "an edit empties the message line";
}

TEST_F(AccountPanesTest, PasswordChecksStopAtTheFirstFailureAndSendNothing)
{
    struct Case
    {
        const char* name;
        bool reachable;
        QString old, now, confirm, text;
    };
    // The rows follow the order of the checks: network, empty fields, format, then equality. Five
    // characters are refused where the six of "abc123" pass, and the last row has two well-formed
    // passwords that differ only in the case of one letter.
    const Case cases[] = {
        {"unreachable", false, "abc123", "abc123", "abc123", RegisterForm::NetworkUnavailable},
        {"old empty", true, "", "abc123", "abc123", "原密码不能为空，请输入原密码。"},
        {"new empty", true, "abc123", "", "abc123", "新的密码不能为空，请输入新的密码。"},
        {"confirm empty", true, "abc123", "abc123", "", "确认密码不能为空，请输入确认密码。"},
        {"old of five", true, "abc12", "abc123", "abc123", "对不起,原密码格式不正确,请重新输入！"},
        {"new with a sign", true, "abc123", "abc-123", "abc-123",
         "对不起,新密码格式不正确,请重新输入！"},
        {"differ in case", true, "abc123", "Abcdef1", "abcdef1",
         "新的密码与确认密码不一致，请重新输入。"},
    };
    // The report may hold requests from earlier tests, so the count is compared rather than
    // expected to be zero.
    const qsizetype before = server->reportLines(QStringLiteral("change-password")).size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The check refers to `c`, which lives in this test's array; TearDown takes the check away
        // again.
        RegisterForm::setReachabilityCheck([&c] { return c.reachable; });
        fillPasswords(c.old, c.now, c.confirm);
        // Called directly, since the button is disabled while a field is empty and a click would
        // never reach the checks.
        password()->submitPasswordAction();
        EXPECT_EQ(passwordMessage(), c.text);
    }
    // Gives a request sent by mistake time to reach the server's report before the count is read.
    TestSupport::pumpFor(200);
    EXPECT_EQ(server->reportLines(QStringLiteral("change-password")).size(), before);
}

TEST_F(AccountPanesTest, LeavingThePasswordTabEmptiesItAndTheWindowKeepsItsTopEdge)
{
    NBSettingWindowController& window =
        NBSettingWindowController::windowOf(NBSettingWindowController::Kind::Account);
    EXPECT_EQ(window.height(), NBSetViewController::kPasswordHeight);
    // The two tabs differ in height, so the window resizes on a switch. The top edge has to stay
    // put and only the bottom one may move.
    const int top = window.y();
    fillPasswords(QStringLiteral("abc123"), QStringLiteral("abc1234"), QStringLiteral("abc1234"));
    password()->showText(QStringLiteral("x"));
    account()->setTabView()->setCurrentIndex(1);
    EXPECT_EQ(window.height(), NBSetViewController::kPhoneHeight);
    EXPECT_EQ(window.y(), top);
    EXPECT_TRUE(password()->oldPasswordTextField()->text().isEmpty());
    EXPECT_TRUE(password()->confirmPasswordTextField()->text().isEmpty());
    EXPECT_TRUE(passwordMessage().isEmpty());
    // The same in the other direction: the phone tab forgets its number when it is left.
    type(phone()->nowPhoneTextField(), QStringLiteral("13700000001"));
    account()->setTabView()->setCurrentIndex(0);
    EXPECT_EQ(window.height(), NBSetViewController::kPasswordHeight);
    EXPECT_TRUE(phone()->nowPhoneTextField()->text().isEmpty());
    const QString folder = QStringLiteral(TESSEL_BINARY_DIR "/screenshots");
    // save() does not create missing folders.
    QDir().mkpath(folder);
    EXPECT_TRUE(window.grab().save(folder + QStringLiteral("/account-password-tab.png")));
    account()->setTabView()->setCurrentIndex(1);
    EXPECT_TRUE(window.grab().save(folder + QStringLiteral("/account-phone-tab.png")));
}

TEST_F(AccountPanesTest, AWrongOldPasswordIsRefusedAndTheRequestNeverReachesTheLog)
{
    ASSERT_TRUE(signIn(QStringLiteral("13900000001"), kPassword));
    // Starts after the sign-in, so the lines it holds come from the password change.
    LogCapture log;
    fillPasswords(QStringLiteral("wrong123"), QStringLiteral("fresh5678"),
                  QStringLiteral("fresh5678"));
    password()->submitPasswordAction();
    ASSERT_TRUE(waitUntil([] { return passwordMessage() == "原密码输入错误，请确认原密码。"; }))
        << passwordMessage().toStdString();
    EXPECT_TRUE(logOutText.isEmpty());
    // Shows that the request reached the server and was refused there, not by a check in the pane.
    EXPECT_FALSE(server->reportLines(QStringLiteral("100001 old-password-wrong")).isEmpty());
    for (const QString& line : log.lines()) {
        // Both passwords are looked for, as the one request carries the old and the new.
        EXPECT_FALSE(line.contains(QStringLiteral("wrong123"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("fresh5678"))) << line.toStdString();
    }
    // The request itself carries the three columns the platform reads.
    const QString iq = NBModifyPasswordViewController::passwordRequest(
        QStringLiteral("r1"), QStringLiteral("100001"), QStringLiteral("a<b"), QStringLiteral("c"));
    EXPECT_TRUE(iq.contains(QStringLiteral("<h>profile-id,old-password,password</h>")));
    // The row follows the order of the header, and "<" in a password is escaped so that it cannot
    // open a tag.
    EXPECT_TRUE(iq.contains(QStringLiteral("<r>100001,a&lt;b,c</r>")));
    // Escaping does not help with a comma, which is the column separator itself, so no request is
    // built at all and the result is empty.
    EXPECT_TRUE(NBModifyPasswordViewController::passwordRequest(
                    QStringLiteral("r1"), QStringLiteral("100001"), QStringLiteral("a,b"),
                    QStringLiteral("c"))
                    .isEmpty())
        << "a comma would shift the columns";
}

TEST_F(AccountPanesTest, AChangedPasswordSignsOutAndOnlyTheNewOneSignsIn)
{
    const QString number = QStringLiteral("13900000003");
    ASSERT_TRUE(signIn(number, kPassword));
    fillPasswords(kPassword, QStringLiteral("newpass99"), QStringLiteral("newpass99"));
    password()->submitPasswordAction();
    // The sign-out text is the sign of success here. On a time-out the failure shows what the pane
    // said instead.
    ASSERT_TRUE(waitUntil([this] { return !logOutText.isEmpty(); }, 15000))
        << passwordMessage().toStdString();
    EXPECT_EQ(logOutText, QStringLiteral("密码修改成功，请重新登录！"));
    EXPECT_TRUE(AppCenter::sharedInstance().appUser()->account.isEmpty())
        << "the signed-in state is forgotten";
    EXPECT_TRUE(signInFails(number, kPassword));
    // The refused attempt may leave the stream open, so it is closed and waited for before the
    // next sign-in begins.
    XMPPManager::sharedInstance().disconnect();
    waitUntil([] { return XMPPManager::sharedInstance().isDisconnected(); });
    EXPECT_TRUE(signIn(number, QStringLiteral("newpass99")));
}

TEST_F(AccountPanesTest, PhoneFieldsAreCutAndTheChecksStopAtTheFirstFailure)
{
    account()->setTabView()->setCurrentIndex(1);
    // Twelve digits are typed and eleven kept.
    type(phone()->nowPhoneTextField(), QStringLiteral("137000000012"));
    EXPECT_EQ(phone()->nowPhoneTextField()->text(), QStringLiteral("13700000001"));
    // A full number is enough to ask for a code, while submitting also needs something in the code
    // field.
    EXPECT_TRUE(phone()->codeButtonOn());
    EXPECT_FALSE(phone()->submitPhoneButton()->isEnabled());
    // The code field keeps four characters of the five.
    type(phone()->validationCodeTextField(), QStringLiteral("12345"));
    EXPECT_EQ(phone()->validationCodeTextField()->text(), QStringLiteral("1234"));
    EXPECT_TRUE(phone()->submitPhoneButton()->isEnabled());

    struct Case
    {
        const char* name;
        // Chooses the action: true submits number and code, false asks for a code.
        bool submit;
        QString number, code, text;
    };
    // 23700000001 has the right length but a wrong first digit, and 1370000 is too short. In the
    // submit rows the number is judged before the code, so the code rows need a good number to get
    // that far.
    const Case cases[] = {
        {"code, empty number", false, "", "", RegisterForm::PhoneEmpty},
        {"code, bad number", false, "23700000001", "", RegisterForm::PhoneMalformed},
        {"submit, empty number", true, "", "12", "手机号码不能为空，请输入手机号码。"},
        {"submit, bad number", true, "1370000", "12", "手机号码格式不正确，请重新输入。"},
        {"submit, empty code", true, "13700000001", "", "验证码不能为空，请输入验证码。"},
        {"submit, one-letter code", true, "13700000001", "1", "验证码格式不正确，请重新输入。"},
        {"submit, code with a sign", true, "13700000001", "1-2", "验证码格式不正确，请重新输入。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        type(phone()->nowPhoneTextField(), c.number);
        type(phone()->validationCodeTextField(), c.code);
        // Calls the actions themselves, because the buttons may be disabled for just the input
        // under test.
        c.submit ? phone()->submitBtn() : phone()->getCodeStr();
        EXPECT_EQ(phoneMessage(), c.text);
    }
    // A number refused by the pane's own checks must not start the waiting time.
    EXPECT_FALSE(phone()->verifyCodeButton()->isCounting());
}

TEST_F(AccountPanesTest, ATakenNumberStopsTheCountdownAndAWrongCodeIsRefused)
{
    ASSERT_TRUE(signIn(QStringLiteral("13900000001"), kPassword));
    account()->setTabView()->setCurrentIndex(1);
    const qsizetype before = codesSent(QStringLiteral("13900000002"));
    type(phone()->nowPhoneTextField(), QStringLiteral("13900000002"));
    phone()->getCodeStr();
    // The countdown starts with the press, before the server has said whether the number is free.
    // The refusal therefore has to stop it again.
    EXPECT_TRUE(phone()->verifyCodeButton()->isCounting());
    ASSERT_TRUE(waitUntil([] {
        return phoneMessage() == "该手机号码已经注册，不能绑定此手机号码。";
    })) << phoneMessage().toStdString();
    EXPECT_FALSE(phone()->verifyCodeButton()->isCounting());
    // The number is checked first and the code asked for afterwards, so a taken number gets no
    // message.
    EXPECT_EQ(codesSent(QStringLiteral("13900000002")), before) << "no code for a taken number";

    // A free number with a code that was never sent to it.
    type(phone()->nowPhoneTextField(), QStringLiteral("13700000077"));
    type(phone()->validationCodeTextField(), QStringLiteral("1234"));
    phone()->submitBtn();
    // The number itself is free, so the refusal can only be about the code.
    ASSERT_TRUE(waitUntil([] { return phoneMessage() == "请输入正确的验证码。"; }))
        << phoneMessage().toStdString();
    EXPECT_TRUE(logOutText.isEmpty());
}

TEST_F(AccountPanesTest, ANumberTakenAfterItsCodeIsTurnedDownByTheBind)
{
    ASSERT_TRUE(signIn(QStringLiteral("13900000001"), kPassword));
    account()->setTabView()->setCurrentIndex(1);
    // The code reaches a number that has an account (as when it was registered after the check).
    const QString taken = QStringLiteral("13900000002");
    // Codes already sent to this number are counted, so that nextCode() returns the new one and
    // not an older one.
    const qsizetype before = codesSent(taken);
    const QString id = AppCenter::sharedInstance().getRequestID();
    // Asks for the code past the pane, whose own number check would stop at a taken number. The
    // same id goes into the request text and to the sender, and the reply is ignored because
    // nextCode() waits for the code itself.
    XMPPManager::sharedInstance().sendIQRequest(
        URLCenter::sharedInstance().getVerifyCodeWithPhone(taken, id), id,
        [](const XmppRequestPtr&, bool) {});
    const QString code = nextCode(taken, before);
    ASSERT_FALSE(code.isEmpty());
    type(phone()->nowPhoneTextField(), taken);
    type(phone()->validationCodeTextField(), code);
    phone()->submitBtn();
    // The code is genuine, so it is the later bind that fails.
    ASSERT_TRUE(waitUntil([] { return phoneMessage() == "绑定失败，请尝试注册Tessel账号"; }))
        << phoneMessage().toStdString();
    EXPECT_FALSE(server->reportLines(QStringLiteral("bind-mobile 100001 refused taken")).isEmpty());
    EXPECT_TRUE(logOutText.isEmpty());
}

TEST_F(AccountPanesTest, ABoundNumberSignsOutAndTheAccountSignsInWithIt)
{
    const QString old = QStringLiteral("13900000009");
    const QString fresh = QStringLiteral("13700000009");
    ASSERT_TRUE(signIn(old, kPassword));
    account()->setTabView()->setCurrentIndex(1);
    const qsizetype before = codesSent(fresh);
    type(phone()->nowPhoneTextField(), fresh);
    phone()->getCodeStr();
    const QString code = nextCode(fresh, before);
    ASSERT_FALSE(code.isEmpty());
    // A second press while the countdown runs sends nothing.
    phone()->getCodeStr();
    // Time for a second request to show up at the server, had the press sent one.
    TestSupport::pumpFor(100);
    EXPECT_EQ(codesSent(fresh), before + 1);
    type(phone()->validationCodeTextField(), code);
    phone()->submitBtn();
    ASSERT_TRUE(waitUntil([] { return phoneMessage() == "修改成功,跳转登陆界面"; }))
        << phoneMessage().toStdString();
    // The pane shows its message first and signs out after the delay, which SetUp cut to 50 ms.
    ASSERT_TRUE(waitUntil([this] { return !logOutText.isEmpty(); }));
    EXPECT_EQ(logOutText, QStringLiteral("更改绑定手机号码成功,请重新登录！"));
    EXPECT_FALSE(phone()->submitPhoneButton()->isEnabled());
    // The server's line names the profile and then the number it had before.
    EXPECT_FALSE(server->reportLines(QStringLiteral("bind-mobile 100009 ") + old).isEmpty());
    // Only the number has changed: the old one is refused, and the new one signs in with the same
    // password.
    EXPECT_TRUE(signInFails(old, kPassword));
    XMPPManager::sharedInstance().disconnect();
    waitUntil([] { return XMPPManager::sharedInstance().isDisconnected(); });
    EXPECT_TRUE(signIn(fresh, kPassword));
}

TEST_F(AccountPanesTest, APasswordChangeRefusedOrUnansweredFailsAndKeepsTheSession)
{
    ASSERT_TRUE(signIn(QStringLiteral("13900000001"), kPassword));
    struct Case
    {
        const char* name;
        // Tells the server how to treat the next group request: answer with this error, or take it
        // and stay silent.
        QString command;
        bool timesOut;
    };
    const Case cases[] = {
        {"refused as not allowed", "iq-error group.q jabber:iq:group 0020103 403 not\\x20allowed",
         false},
        {"refused for the new password", "iq-error group.q jabber:iq:group 0000405 403", false},
        {"never answered", "iq-silent group.q jabber:iq:group", true},
    };
    const QString old = QStringLiteral("Secret4711");
    const QString now = QStringLiteral("Fresh0815");
    // The unanswered request ages only as the test moves its clock.
    ManualTicks ticks;
    LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the rule of the case before, so that each case meets only its own.
        ASSERT_EQ(server->command(QStringLiteral("iq-clear")), QStringLiteral("OK"));
        ASSERT_EQ(server->command(c.command), QStringLiteral("OK"));
        // Taken before submitting, so that growth means this very request has arrived.
        const qsizetype silent = server->reportLines(QStringLiteral("iq-silent ")).size();
        fillPasswords(old, now, now);
        password()->submitPasswordAction();
        EXPECT_TRUE(passwordMessage().isEmpty()) << "the text comes with the reply";
        if (c.timesOut) {
            // The clock may move only once the server has the request. Otherwise the time-out
            // could be counted against something not yet sent.
            ASSERT_TRUE(waitUntil(
                [&] { return server->reportLines(QStringLiteral("iq-silent ")).size() > silent; }));
            TestSupport::pumpFor(100);
            EXPECT_TRUE(passwordMessage().isEmpty()) << "nothing before the time-out";
            // Moves up to 40 seconds of test time, one second a step, and lets events run in
            // between so that the time-out can be handled. It ends as soon as a message appears;
            // if none does, the check below fails.
            for (int i = 0; i < 40 && passwordMessage().isEmpty(); ++i) {
                ticks.advance(1000);
                TestSupport::pumpFor(20);
            }
        }
        // All three cases end in the same general text, including the one without an answer.
        EXPECT_TRUE(waitUntil([] { return passwordMessage() == "修改失败..."; }))
            << passwordMessage().toStdString();
    }
    EXPECT_TRUE(logOutText.isEmpty());
    // The signed-in user is untouched, unlike after a successful change.
    EXPECT_EQ(AppCenter::sharedInstance().appUser()->account, QStringLiteral("13900000001"));
    for (const QString& line : log.lines()) {
        EXPECT_FALSE(line.contains(old)) << line.toStdString();
        EXPECT_FALSE(line.contains(now)) << line.toStdString();
    }
}

TEST_F(AccountPanesTest, PhoneRequestsThatFailShowTheirTextAndBindNothing)
{
    struct Case
    {
        const char* name;
        // Signed out, with the server taking no connection: nothing can be sent.
        bool serverAway;
        QString command;
        // The code is asked for and texted before the case's own step.
        bool withCode;
        bool submit;
        // `report` is the start of the server line the case should add; when empty, the report is
        // not looked at.
        QString number, text, report;
    };
    // The two cases with the server away come first, as they need no sign-in. The later three
    // share one session, opened when the first of them is reached.
    const Case cases[] = {
        {"number check not sent", true, "", false, false, "13700000031",
         "服务器未连接，请检查网络设置。", ""},
        {"code confirmation not sent", true, "", false, true, "13700000031",
         "当前网络不可用,请检查网络设置。", ""},
        {"code refused", false, "account-refuse-next get-vc 0020104", false, false, "13700000032",
         "此号码没有权限获取短信，请重新输入。", "account-error"},
        {"bind of an unconfirmed number", false, "confirm-lifetime 0", true, true, "13700000033",
         "更改绑定手机号码失败，请重新更改绑定。",
         "account bind-mobile 100001 refused not-confirmed"},
        {"bind answered with an error", false, "account-refuse-next bind-mobile 0020103", true,
         true, "13700000034", "对不起，验证码错误,请获取验证码!", "account-error"},
    };
    account()->setTabView()->setCurrentIndex(1);
    LogCapture log;
    QStringList codes;
    bool signedIn = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A running countdown makes getCodeStr() send nothing, so the one left by the case before
        // is stopped.
        phone()->verifyCodeButton()->stopTimer();
        // Lifts the refused ports and pending refusals of the case before, which the sign-in below
        // depends on.
        ASSERT_EQ(server->command(QStringLiteral("reset")), QStringLiteral("OK"));
        if (c.serverAway) {
            // The ports are refused before the streams are closed. In the other order the client
            // could connect again in between.
            for (quint16 port : server->tcpPorts()) {
                ASSERT_EQ(server->command(QStringLiteral("refuse-connect %1").arg(port)),
                          QStringLiteral("OK"));
            }
            server->command(QStringLiteral("close-streams"));
            ASSERT_TRUE(waitUntil(
                [] { return XMPPManager::sharedInstance().XmppShortStream()->isDisconnected(); }));
        } else if (!signedIn) {
            // Once is enough, for no later case takes the server away.
            ASSERT_TRUE(signIn(QStringLiteral("13900000001"), kPassword));
            signedIn = true;
        }
        // Set before a code is asked for, yet "account-refuse-next bind-mobile" leaves that step
        // alone and waits for the bind.
        if (!c.command.isEmpty()) {
            ASSERT_EQ(server->command(c.command), QStringLiteral("OK"));
        }
        // Two cases share the report "account-error", so the later one must see the count rise,
        // not just find a line.
        const qsizetype reported = c.report.isEmpty() ? 0 : server->reportLines(c.report).size();
        type(phone()->nowPhoneTextField(), c.number);
        // Stands in where no code was texted; it is submitted only in the case where the
        // confirmation cannot be sent.
        QString code = QStringLiteral("4711");
        if (c.withCode) {
            const qsizetype before = codesSent(c.number);
            // A real code is needed to get past the confirmation, so that the failure comes from
            // the bind. With "confirm-lifetime 0" the confirmation no longer holds when the bind
            // follows.
            phone()->getCodeStr();
            code = nextCode(c.number, before);
            ASSERT_FALSE(code.isEmpty());
        }
        if (c.submit) {
            // Kept for the search through the log at the end.
            codes << code;
            type(phone()->validationCodeTextField(), code);
            phone()->submitBtn();
        } else {
            phone()->getCodeStr();
        }
        EXPECT_TRUE(phoneMessage().isEmpty()) << "the text comes with the answer";
        EXPECT_TRUE(waitUntil([&] { return phoneMessage() == c.text; }, 15000))
            << phoneMessage().toStdString();
        if (!c.report.isEmpty()) {
            EXPECT_GT(server->reportLines(c.report).size(), reported);
        }
    }
    EXPECT_TRUE(logOutText.isEmpty());
    // A completed bind is reported with the profile and its former number, so no such line means
    // the account kept its number.
    EXPECT_TRUE(
        server->reportLines(QStringLiteral("account bind-mobile 100001 13900000001 ")).isEmpty());
    for (const QString& line : log.lines()) {
        // Looked for with the comma in front, as a column of a request row, because four digits
        // alone could also turn up inside a time or an id.
        for (const QString& code : std::as_const(codes))
            EXPECT_FALSE(line.contains(QLatin1Char(',') + code)) << line.toStdString();
    }
}

} // namespace
