// ctest-label: ui net
// ctest-timeout: 120
#include "Login/LoginWindowController.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Views/AppImageView.h"
#include "Frame/MainWindiwController.h"
#include "Login/ShellServerFixture.h"
#include "Platform/DispatchQueue.h"
#include "Platform/Keychain.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "Register/CompleteDataViewController.h"
#include "Register/RegisterForm.h"
#include "support/TestSupport.h"

#include "Base/Views/ViewEvents.h"
#include <QtCore/QFile>

#include <QtGui/QKeyEvent>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

// Tests the login form from single key presses up to complete sign-ins against the test server.
// The fixture empties the one login window of the process, shows it and hides the main window,
// whose appearance then marks a successful sign-in. Tests fill the fields, call loginBtn() and
// either check at once, for attempts refused locally, or wait until isLoggingIn() ends or the main
// window shows. State in the server, the Keychain, AppCenter and the notification center outlives
// a test, so the tests that change it put it back.
void key(QWidget* widget, int key, const QString& text = QString())
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    // sendEvent() delivers before it returns, so the caller can check the widget at once, and the
    // widget needs no keyboard focus.
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &release);
}

// A line edit inserts the text of the event, not its key code, so one code serves for whatever is
// not a digit: '7' is sent as Key_7, 'c' as Key_A with the text "c".
void typeText(QWidget* widget, const QString& text)
{
    for (QChar c : text)
        key(widget, c.isDigit() ? Qt::Key_0 + c.digitValue() : Qt::Key_A, QString(c));
}

const QString Phone = QStringLiteral("13900000001");
const QString Password = QStringLiteral("demo1234");

// Keeps the login window in a known state around each test and lets a test switch the network off
// through `reachable`.
class LoginWindowControllerTest : public ShellServerFixture
{
protected:
    void SetUp() override
    {
        ShellServerFixture::SetUp();
        // While this flag is set, the button only shows the upgrade text and no sign-in starts.
        AppCenter::sharedInstance().setForceUpdate(false);
        // Reads `reachable` at the time of the check, so a test can change it between two presses.
        // The lambda holds a pointer to this fixture, which is why TearDown() has to take it out
        // again.
        login().setReachabilityCheck([this] { return reachable; });
        login().loginSucessChangeUI();
        // The window is the same object in all these tests, so the message and fields of the test
        // before are still in it.
        login().msgLab()->clear();
        setFields(QString(), QString());
        login().showWindow();
        // Tests take the visible main window as the sign of a finished sign-in; one left open
        // would end their wait at once.
        MainWindiwController::shareInsdtance().window()->hide();
    }
    void TearDown() override
    {
        // A log-in still running must not reach into the next test.
        waitUntil([] { return !LoginWindowController::shareInsdtance().isLoggingIn(); }, 8000);
        // gtest destroys the fixture after each test while the window lives on, so the lambda must
        // not stay behind with its pointer.
        login().setReachabilityCheck({});
        ShellServerFixture::TearDown();
    }

    static LoginWindowController& login() { return LoginWindowController::shareInsdtance(); }

    // Follows the two setText() calls with the form's own check, since text set by code emits no
    // textEdited().
    static void setFields(const QString& phone, const QString& password)
    {
        login().pNoTextField()->setText(phone);
        login().pwdTextField()->setText(password);
        login().checkTextFieldValue();
    }

    // The form as it looks with no sign-in running. It uses isHidden() for the parts because that
    // reports the widget's own flag: isVisible() would also be false whenever the login window
    // itself is hidden, as it is after a hand-over.
    static void expectAtRest()
    {
        EXPECT_FALSE(login().isLoggingIn());
        EXPECT_TRUE(login().loginButton()->isEnabled());
        EXPECT_EQ(login().loginButton()->text(), QStringLiteral("登录"));
        EXPECT_TRUE(login().loginingLab()->isHidden());
        EXPECT_FALSE(login().pNoTextField()->isHidden());
        EXPECT_EQ(login().accountImgBoxFrame(), LoginWindowController::kRestingBoxFrame);
    }

    // The answer given to the form's network check; true unless a test changes it.
    bool reachable = true;
};

// One refused press: the input, the state of the network and the text that must stand in the form
// afterwards. An empty message means that the old one has to be gone.
struct CheckCase
{
    const char* name;
    QString phone;
    QString password;
    bool reachable;
    QString message;
};

TEST_F(LoginWindowControllerTest, ButtonChecksStopAtTheFirstFailureWithItsText)
{
    // Rows are built so that one check alone can refuse them. The offline row has a valid phone
    // and password; "12345678901" has the full 11 digits, so its form is what fails; "secret one"
    // has 10 characters, so the blank is what fails and not the length.
    const CheckCase cases[] = {
        {"offline", Phone, Password, false, QStringLiteral("当前网络不可用，请检查网络设置。")},
        {"empty phone", QString(), QString(), true, QString()},
        {"bad phone", QStringLiteral("12345678901"), Password, true,
         QStringLiteral("手机号码格式错误")},
        {"short phone", QStringLiteral("1390000"), Password, true,
         QStringLiteral("手机号码格式错误")},
        {"empty password", Phone, QString(), true, QStringLiteral("请输入密码")},
        {"short password", Phone, QStringLiteral("abc"), true,
         QStringLiteral("密码格式不正确，请重新输入！")},
        {"password with a blank", Phone, QStringLiteral("secret one"), true,
         QStringLiteral("密码格式不正确，请重新输入！")},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        reachable = c.reachable;
        setFields(c.phone, c.password);
        // Written after setFields(), so the press itself has to replace it, or clear it in the row
        // with the empty phone.
        login().msgLab()->setText(QStringLiteral("old text"));
        // Called directly because click() does nothing on a disabled button, and the rows with an
        // empty field must reach the checks too.
        login().loginBtn(login().loginButton());
        EXPECT_EQ(login().msgLab()->text(), c.message);
        expectAtRest();
        EXPECT_EQ(server->streams().size(), 0)
            << "no connection for a refused attempt: "
            << server->streams().join(QLatin1Char(';')).toStdString();
    }
}

TEST_F(LoginWindowControllerTest, PendingCompulsoryUpgradeOnlyShowsItsText)
{
    AppCenter::sharedInstance().setForceUpdate(true);
    // Valid input on a reachable network, so the pending upgrade is the only thing left to stop
    // the attempt.
    setFields(Phone, Password);
    login().loginBtn(login().loginButton());
    EXPECT_EQ(login().msgLab()->text(), QStringLiteral("当您更新当前最新版本"));
    EXPECT_FALSE(login().isLoggingIn());
    EXPECT_TRUE(login().loginingLab()->isHidden());
    AppCenter::sharedInstance().setForceUpdate(false);
}

TEST_F(LoginWindowControllerTest, FieldsAreCutAndEditsClearTheMessageAndTheBoxes)
{
    QLineEdit* phone = login().pNoTextField();
    QLineEdit* password = login().pwdTextField();
    EXPECT_EQ(password->echoMode(), QLineEdit::Password) << "the password is never shown";
    phone->setFocus();
    // Twelve digits are typed and eleven stay; the final 2 is dropped.
    typeText(phone, QStringLiteral("139000000012"));
    EXPECT_EQ(phone->text(), QStringLiteral("13900000001"));
    // Twenty characters are typed and eighteen stay, so the 8 and the 9 are missing at the end.
    typeText(password, QStringLiteral("abcdefghij0123456789"));
    EXPECT_EQ(password->text(), QStringLiteral("abcdefghij01234567"));
    EXPECT_TRUE(login().loginButton()->isEnabled());
    EXPECT_EQ(login().loginButtonImageName(), QStringLiteral("登录按钮（激活）"));

    // Ticked only after the typing, because an edit of the phone clears both boxes.
    login().rembPwdBtn()->setChecked(true);
    login().autoLoginBtn()->setChecked(true);
    login().showText(QStringLiteral("a message"));
    // Removing one digit of the phone is enough: the message, the password and both ticks go, and
    // without a password the button is disabled.
    key(phone, Qt::Key_Backspace);
    EXPECT_TRUE(login().msgLab()->text().isEmpty());
    EXPECT_TRUE(password->text().isEmpty());
    EXPECT_FALSE(login().rembPwdBtn()->isChecked());
    EXPECT_FALSE(login().autoLoginBtn()->isChecked());
    EXPECT_FALSE(login().loginButton()->isEnabled());
    EXPECT_EQ(login().loginButtonImageName(), QStringLiteral("登录按钮（未激活）"));
}

TEST_F(LoginWindowControllerTest, RememberAndAutomaticBoxesAreCoupled)
{
    QCheckBox* remember = login().rembPwdBtn();
    QCheckBox* automatic = login().autoLoginBtn();
    // setChecked() emits no clicked(), so the starting state is set without acting as a user's
    // click.
    remember->setChecked(false);
    automatic->setChecked(false);
    // Automatic sign-in needs the stored password, so ticking it ticks remember as well.
    ViewEvents::click(automatic);
    EXPECT_TRUE(automatic->isChecked());
    EXPECT_TRUE(remember->isChecked());
    // The other direction: without a remembered password there can be no automatic sign-in, so its
    // tick goes too.
    ViewEvents::click(remember);
    EXPECT_FALSE(remember->isChecked());
    EXPECT_FALSE(automatic->isChecked());
    // Ticking remember again does not bring the automatic tick back; that stays the user's choice.
    ViewEvents::click(remember);
    EXPECT_TRUE(remember->isChecked());
    EXPECT_FALSE(automatic->isChecked());
}

TEST_F(LoginWindowControllerTest, RefusedPasswordBringsTheFormBackWithThePartsMessage)
{
    setFields(Phone, QStringLiteral("wrongpass1"));
    login().loginBtn(login().loginButton());
    // Checked before the first wait, while the attempt is still running: the button is disabled
    // and has no text, the progress label shows and the phone field is hidden.
    EXPECT_TRUE(login().isLoggingIn());
    EXPECT_FALSE(login().loginButton()->isEnabled());
    EXPECT_TRUE(login().loginButton()->text().isEmpty());
    EXPECT_FALSE(login().loginingLab()->isHidden());
    EXPECT_TRUE(login().pNoTextField()->isHidden());
    ASSERT_TRUE(waitUntil([] { return !login().isLoggingIn(); }, 15000));
    // The sign-in can be over before the image box is back in its resting frame. The result of
    // this wait is ignored because expectAtRest() compares the frame itself.
    waitUntil(
        [] { return login().accountImgBoxFrame() == LoginWindowController::kRestingBoxFrame; },
        2000);
    EXPECT_EQ(login().msgLab()->text(),
              QStringLiteral("对不起,手机号码或密码输入错误，请重新输入!"));
    expectAtRest();
    EXPECT_TRUE(login().window()->isVisible());
    EXPECT_FALSE(MainWindiwController::shareInsdtance().window()->isVisible());
}

TEST_F(LoginWindowControllerTest, SignInHandsOverToTheMainWindowAndKeepsThePasswordOutOfTheSettings)
{
    // Counted rather than flagged, so that a hand-over made twice would show as 2.
    int resumed = 0;
    const quint64 token = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("goToResumeForMainMenu"), [&](const Notification&) { ++resumed; });
    setFields(Phone, Password);
    login().rembPwdBtn()->setChecked(true);
    login().loginBtn(login().loginButton());
    ASSERT_TRUE(waitUntil(
        [] { return MainWindiwController::shareInsdtance().window()->isVisible(); }, 15000));
    NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(resumed, 1);
    EXPECT_FALSE(login().window()->isVisible());
    const AppUserPtr user = AppCenter::sharedInstance().appUser();
    ASSERT_TRUE(user);
    // The pull after sign-in brings the profile, so the title names the user once it is stored.
    EXPECT_EQ(MainWindiwController::shareInsdtance().window()->windowTitle(),
              MainWindiwController::titleForUser(user->nickName, user->accountPhone));
    EXPECT_TRUE(user->isRememberPW);
    EXPECT_EQ(user->accountPhone, Phone);
    EXPECT_FALSE(user->account.isEmpty());
    // The settings hold the account id, not the phone number that was typed; the Keychain entry
    // below is found by the same id.
    EXPECT_EQ(UserDefaults::standard().stringForKey(QStringLiteral("lastAccounts")), user->account);
    EXPECT_EQ(Keychain::password(AppCenter::accountPasswordService(), user->account),
              std::optional<QString>(Password));
    // Brings the file up to date before it is read; a write still pending could hide a password in
    // it.
    UserDefaults::standard().synchronize();
    QFile settings(UserDefaults::standard().filePath());
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    // Searches the raw bytes of the file, so the plain password would be found under whatever key
    // it was stored.
    EXPECT_FALSE(settings.readAll().contains(Password.toUtf8()));

    // The next time it shows, the form is at rest again.
    ASSERT_TRUE(waitUntil([] { return !login().isLoggingIn(); }));
    expectAtRest();
    // The Keychain entry outlives the test, and the next one expects none after signing in with
    // the same phone.
    Keychain::deletePassword(AppCenter::accountPasswordService(), user->account);
}

TEST_F(LoginWindowControllerTest, PasswordNotRememberedLeavesNoKeychainEntry)
{
    setFields(Phone, Password);
    // The boxes keep their state from one test to the next, so both are cleared explicitly.
    login().rembPwdBtn()->setChecked(false);
    login().autoLoginBtn()->setChecked(false);
    login().loginBtn(login().loginButton());
    ASSERT_TRUE(waitUntil(
        [] { return MainWindiwController::shareInsdtance().window()->isVisible(); }, 15000));
    const AppUserPtr user = AppCenter::sharedInstance().appUser();
    ASSERT_TRUE(user);
    EXPECT_FALSE(user->isRememberPW);
    // Tests whether the optional holds a value at all, so an entry with an empty password would
    // fail here too.
    EXPECT_FALSE(Keychain::password(AppCenter::accountPasswordService(), user->account));
    // The signed-in record is saved again whenever it changes (the pull's late answers, a
    // setting): the password does not come back with it.
    AppCenter::sharedInstance().addCurrentUser(user);
    EXPECT_FALSE(Keychain::password(AppCenter::accountPasswordService(), user->account));
    EXPECT_FALSE(user->PW.isEmpty()) << "the session keeps it for reconnecting";
}

// Each case makes the pull after the sign-in fail its own way; `undo` puts the server back.
struct PullFailureCase
{
    const char* what;
    // A command for the test server, sent before the sign-in; its answer has to start with OK.
    QString fault;
    QString undo;
};

TEST_F(LoginWindowControllerTest, FailedPullReturnsToTheFormSignedOutAndARetrySignsIn)
{
    // The first row makes the status request itself fail; the second lets it succeed with 5, a
    // status the client does not know. Status 3 is the one that lets a sign-in finish.
    const PullFailureCase cases[] = {
        {"status request refused",
         QStringLiteral("iq-error group.q jabber:iq:group 0000001 500 down"),
         QStringLiteral("iq-clear")},
        {"unknown login status", QStringLiteral("org-login-status 100001 5"),
         QStringLiteral("org-login-status 100001 3")},
    };
    int resumed = 0;
    const quint64 token = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("goToResumeForMainMenu"), [&](const Notification&) { ++resumed; });
    for (const PullFailureCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Set back for each row, so that the count of 1 at the end covers the failed attempt and
        // its retry together.
        resumed = 0;
        ASSERT_TRUE(server->command(c.fault).startsWith(QStringLiteral("OK")));
        setFields(Phone, Password);
        login().loginBtn(login().loginButton());
        // The outcome is kept and asserted only after the undo command, so a timeout does not
        // leave the fault in the server for later tests.
        const bool ended = waitUntil([] { return !login().isLoggingIn(); }, 15000);
        server->command(c.undo);
        ASSERT_TRUE(ended);
        waitUntil(
            [] { return login().accountImgBoxFrame() == LoginWindowController::kRestingBoxFrame; },
            2000);
        EXPECT_EQ(login().msgLab()->text(), QStringLiteral("网络不给力，请重试！"));
        expectAtRest();
        EXPECT_TRUE(login().window()->isVisible());
        EXPECT_FALSE(MainWindiwController::shareInsdtance().window()->isVisible());
        EXPECT_EQ(resumed, 0);
        // Nothing of the failed sign-in stays online behind the form.
        EXPECT_TRUE(AppCenter::sharedInstance().appUser()->profileId.isEmpty());
        // The server may notice the end of the stream a little later than the client, so this is
        // waited for.
        EXPECT_TRUE(waitUntil(
            [] { return server->streams().filter(QStringLiteral("state=signed-in")).isEmpty(); }));

        // The form is where the user can try again, and the next press signs in.
        login().loginBtn(login().loginButton());
        // Nothing was typed again, so the retry works with the phone and password that the form
        // kept.
        ASSERT_TRUE(waitUntil(
            [] { return MainWindiwController::shareInsdtance().window()->isVisible(); }, 15000));
        EXPECT_EQ(resumed, 1);
        ASSERT_TRUE(waitUntil([] { return !login().isLoggingIn(); }));
        // Back to the start for the next row: without this the visible main window would end its
        // wait early, and the stream and user of this sign-in would still be there.
        MainWindiwController::shareInsdtance().window()->hide();
        login().showWindow();
        XMPPManager::sharedInstance().disconnect();
        AppCenter::sharedInstance().setAppUser(std::make_shared<AppUser>());
    }
    NotificationCenter::defaultCenter().removeObserver(token);
}

// A profile never completed: the profile-completion hand-over carries the sign-in on, and the
// form's own hand-over (the log-in presence, the menus) does not run beside it.
TEST_F(LoginWindowControllerTest, ProfileToCompleteLeavesTheHandOverToItsWindow)
{
    // Status 0 marks a profile that was never completed; the server answers with it until it is
    // set back to 3 below.
    ASSERT_TRUE(server->command(QStringLiteral("org-login-status 100001 0"))
                    .startsWith(QStringLiteral("OK")));
    int resumed = 0;
    int handOvers = 0;
    NotificationCenter& center = NotificationCenter::defaultCenter();
    const quint64 a = center.addObserver(QStringLiteral("goToResumeForMainMenu"),
                                         [&](const Notification&) { ++resumed; });
    const quint64 b = center.addObserver(QStringLiteral("goToModifyProfile"),
                                         [&](const Notification&) { ++handOvers; });
    // Empties the report, so that the presence looked for at the end can only come from this
    // sign-in.
    server->command(QStringLiteral("clear-report"));
    setFields(Phone, Password);
    login().loginBtn(login().loginButton());
    const bool shown = waitUntil(
        [] { return MainWindiwController::shareInsdtance().window()->isVisible(); }, 15000);
    // Set back before the assertion, which would leave the test on a timeout with the account
    // still at 0.
    server->command(QStringLiteral("org-login-status 100001 3"));
    ASSERT_TRUE(shown);
    // The pull's own end was queued behind the hand-over: a marker queued now runs after it.
    bool drained = false;
    DispatchQueue::main().async([&] { drained = true; });
    // Without this wait, a count of 0 for `resumed` could just mean that the notification had not
    // been posted yet.
    ASSERT_TRUE(waitUntil([&] { return drained; }));
    center.removeObserver(a);
    center.removeObserver(b);
    EXPECT_EQ(handOvers, 1);
    EXPECT_EQ(resumed, 0);
    EXPECT_FALSE(login().window()->isVisible());
    EXPECT_TRUE(server->reportLines(QStringLiteral("<notice>1</notice></presence>")).isEmpty());
    // The completion form took over above the cover.
    CompleteDataWindowController* form = login().completeDataWindowController();
    ASSERT_TRUE(form);
    EXPECT_TRUE(form->window()->isVisible());
    // The form and the cover belong to windows that outlive the test, so both are taken away here.
    form->window()->hide();
    NotificationCenter::defaultCenter().post(QStringLiteral("cancelGrayView"));
}

} // namespace
