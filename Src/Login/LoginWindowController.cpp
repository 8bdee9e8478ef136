/*
 * Runs the sign-in form from typed credentials to the main window. loginBtn checks the form,
 * slides the portrait and starts Login after a delay; Login connects through XMPPManager, then
 * pulls the account's data, and pullFinished opens the main window or brings the form back.
 * m_attempt tells late answers from those of the current press, and m_loggingIn keeps a second
 * press out meanwhile. Notifications give two other ways on: "LogIn" skips the form, and
 * "goToModifyProfile" hands the sign-in to the profile form. m_formLogin tells showMainWindow
 * whether to copy the form into the account record.
 */
#include "Login/LoginWindowController.h"

#include "Register/CompleteDataViewController.h"

#include "Base/Model/AppUser.h"
#include "Base/Tools/AppBundle.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/NBTimeSyncService.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/VerifyUtitle.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Base/Views/AppImageView.h"
#include "Base/Views/AppView.h"
#include "Base/Views/NRButton.h"
#include "Base/Views/WindowPlacement.h"
#include "Frame/MainWindiwController.h"
#include "Frame/NotificationObservers.h"
#include "Login/LoginWindow.h"
#include "Platform/DispatchQueue.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Reachability.h"
#include "Register/RegisterWindowController.h"
#include "Register/VerifyPhoneByCodeWindowController.h"

#include <QtCore/QPropertyAnimation>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

// Stays outside the unnamed namespace because Q_INIT_RESOURCE declares a function that has to be
// found in the global one.
static void initLoginResources()
{
    Q_INIT_RESOURCE(login);
}

namespace {

const QString DefaultPortrait = QStringLiteral("Mac2.0默认头像");
const QString ButtonInactive = QStringLiteral("登录按钮（未激活）");
const QString ButtonActive = QStringLiteral("登录按钮（激活）");
const QString ButtonPressed = QStringLiteral("登录按钮（点击）");
const QString LoginTitle = QStringLiteral("登录");
constexpr int kAnimationMs = 600;
constexpr int kAutoLoginDelayMs = 1000;
constexpr int kLoginDelayMs = 1000;
constexpr int kShortDelayMs = 10;

bool s_autoLoginDone = false;

QString imageUrl(const QString& name)
{
    return QStringLiteral("url(") + AppBundle::imagePath(name) + QStringLiteral(")");
}

} // namespace

// Created on first use and never deleted, so no widget is torn down after QApplication has gone.
// QApplication must exist before the first call, and nothing the constructor runs may call this
// again, since re-entering a static's initialisation is undefined.
LoginWindowController& LoginWindowController::shareInsdtance()
{
    static LoginWindowController* controller = new LoginWindowController;
    return *controller;
}

// The order counts: awakeFromNib and windowDidLoad dereference the widgets that buildForm creates.
LoginWindowController::LoginWindowController()
{
    initLoginResources();
    buildForm();
    awakeFromNib();
    windowDidLoad();
}

// The window has no parent, so it is deleted here together with its child widgets. m_window is a
// QPointer, so a window already destroyed reads as null and the delete does nothing.
LoginWindowController::~LoginWindowController()
{
    delete m_window.data();
}

QWidget* LoginWindowController::window() const
{
    return m_window;
}

void LoginWindowController::showWindow()
{
    // Centred on the screen the first time, where a second program's window would otherwise be
    // cascaded past the screen's edge; later where the user left it, inside the screen.
    if (!m_window->isVisible()) {
        if (!m_placed)
            WindowPlacement::centerOn(m_window);
        else
            WindowPlacement::keepOnScreen(m_window);
        m_placed = true;
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

// Passing an empty function brings back the shared reachability monitor. The check is called
// afresh for each question: loginBtn asks on the press and Login again before connecting.
void LoginWindowController::setReachabilityCheck(std::function<bool()> check)
{
    m_reachabilityCheck = std::move(check);
}

bool LoginWindowController::reachable() const
{
    if (m_reachabilityCheck)
        return m_reachabilityCheck();
    return Reachability::sharedInstance().isReachable();
}

// Flips the vertical axis, since Qt counts y downwards from the top. kRestingBoxFrame has y 172
// and height 210, so its top edge lies at 480 - 172 - 210 = 98; kLoggingInBoxFrame gives 168, so
// the portrait slides 70 pixels down during a sign-in.
QRect LoginWindowController::toWindowRect(const QRect& frame) const
{
    return QRect(frame.x(), kWindowHeight - frame.y() - frame.height(), frame.width(),
                 frame.height());
}

QRect LoginWindowController::accountImgBoxFrame() const
{
    const QRect g = m_accountImgBox->geometry();
    return QRect(g.x(), kWindowHeight - g.y() - g.height(), g.width(), g.height());
}

void LoginWindowController::buildForm()
{
    auto* window = new LoginWindow;
    m_window = window;
    window->setObjectName(QStringLiteral("login"));
    window->setWindowTitle(QStringLiteral("Tessel"));
    window->setFixedSize(kWindowWidth, kWindowHeight);
    window->setUserCloseHandler([this] { closeLogin(); });

    m_backgroundView = new AppView(window);
    m_backgroundView->setGeometry(0, 0, kWindowWidth, kWindowHeight);
    m_backgroundView->setBackgroundColor(QColor(Qt::white));

    auto* title = new QLabel(QStringLiteral("Tessel"), m_backgroundView);
    title->setObjectName(QStringLiteral("titleLab"));
    title->setAlignment(Qt::AlignCenter);
    title->setGeometry(0, 36, kWindowWidth, 40);
    title->setStyleSheet(
        QStringLiteral("color: rgb(0, 170, 144); font-size: 26px; font-weight: bold;"));

    m_accountImgBox = new QWidget(m_backgroundView);
    m_accountImgBox->setObjectName(QStringLiteral("accountImgBox"));
    m_accountImgBox->setGeometry(toWindowRect(kRestingBoxFrame));
    m_accountImg = new AppImageView(m_accountImgBox);
    m_accountImg->setObjectName(QStringLiteral("accountImg"));
    m_accountImg->setGeometry(51, 4, 100, 100);
    m_accountImg->setCornerRadius(50, 0);

    m_pNoTextField = new QLineEdit(m_backgroundView);
    m_pNoTextField->setObjectName(QStringLiteral("pNoTextField"));
    m_pNoTextField->setPlaceholderText(QStringLiteral("手机号码"));
    m_pNoTextField->setGeometry(40, 222, 220, 32);
    m_pNoTextField->setMaxLength(kPhoneMaxLength);
    m_pNoTextField->setInputMethodHints(Qt::ImhDigitsOnly);

    m_pwdTextField = new QLineEdit(m_backgroundView);
    m_pwdTextField->setObjectName(QStringLiteral("pwdTextField"));
    m_pwdTextField->setPlaceholderText(QStringLiteral("密码"));
    m_pwdTextField->setGeometry(40, 260, 220, 32);
    m_pwdTextField->setMaxLength(kPasswordMaxLength);
    // Never shown, copied or dragged out in the clear.
    m_pwdTextField->setEchoMode(QLineEdit::Password);
    m_pwdTextField->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData |
                                        Qt::ImhNoPredictiveText);

    m_rembPwdBtn = new QCheckBox(QStringLiteral("记住密码"), m_backgroundView);
    m_rembPwdBtn->setObjectName(QStringLiteral("rembPwdBtn"));
    m_rembPwdBtn->setGeometry(40, 300, 110, 20);
    m_autoLoginBtn = new QCheckBox(QStringLiteral("自动登录"), m_backgroundView);
    m_autoLoginBtn->setObjectName(QStringLiteral("autoLoginBtn"));
    m_autoLoginBtn->setGeometry(170, 300, 100, 20);

    m_msgLab = new QLabel(m_backgroundView);
    m_msgLab->setObjectName(QStringLiteral("msgLab"));
    m_msgLab->setTextFormat(Qt::PlainText);
    m_msgLab->setAlignment(Qt::AlignCenter);
    m_msgLab->setWordWrap(true);
    m_msgLab->setGeometry(10, 324, kWindowWidth - 20, 24);

    m_loginButton = new QPushButton(LoginTitle, m_backgroundView);
    m_loginButton->setObjectName(QStringLiteral("loginButton"));
    m_loginButton->setGeometry(30, 352, 240, 40);
    m_loginButton->setCursor(Qt::PointingHandCursor);
    m_loginButton->setFocusPolicy(Qt::NoFocus);

    m_loginingLab = new QLabel(QStringLiteral("正在登录…"), m_backgroundView);
    m_loginingLab->setObjectName(QStringLiteral("loginingLab"));
    m_loginingLab->setAlignment(Qt::AlignCenter);
    m_loginingLab->setGeometry(30, 352, 240, 40);
    // The label lies exactly over the button, so without this it would catch the clicks meant for
    // it.
    m_loginingLab->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_userRegisterBtn = new NRButton(m_backgroundView);
    m_userRegisterBtn->setObjectName(QStringLiteral("userRegisterBtn"));
    m_userRegisterBtn->setText(QStringLiteral("注册账号"));
    m_userRegisterBtn->setGeometry(40, 410, 80, 20);
    m_forgetPWBtn = new NRButton(m_backgroundView);
    m_forgetPWBtn->setObjectName(QStringLiteral("forgetPWBtn"));
    m_forgetPWBtn->setText(QStringLiteral("忘记密码"));
    m_forgetPWBtn->setGeometry(200, 410, 60, 20);

    // textEdited fires for the user's typing but not for setText, so the handler can clear or
    // shorten fields without calling itself, and windowDidLoad has to call checkTextFieldValue on
    // its own after filling them.
    connect(m_pNoTextField, &QLineEdit::textEdited, this,
            [this] { controlTextDidChange(m_pNoTextField); });
    connect(m_pwdTextField, &QLineEdit::textEdited, this,
            [this] { controlTextDidChange(m_pwdTextField); });
    // Return bypasses the button, so its enabled state has to be asked for here.
    connect(m_pNoTextField, &QLineEdit::returnPressed, this, [this] {
        if (m_loginButton->isEnabled())
            loginBtn(m_loginButton);
    });
    connect(m_pwdTextField, &QLineEdit::returnPressed, this, [this] {
        if (m_loginButton->isEnabled())
            loginBtn(m_loginButton);
    });
    // clicked is not emitted by setChecked, so the two boxes can set each other without a loop.
    connect(m_rembPwdBtn, &QCheckBox::clicked, this, [this] { rememberBtn(m_rembPwdBtn); });
    connect(m_autoLoginBtn, &QCheckBox::clicked, this, [this] { autoLoginBtn(m_autoLoginBtn); });
    connect(m_loginButton, &QPushButton::clicked, this, [this] { loginBtn(m_loginButton); });
    connect(m_userRegisterBtn, &NRButton::clicked, this,
            [this] { userRegisterBtn(m_userRegisterBtn); });
    connect(m_forgetPWBtn, &NRButton::clicked, this, [this] { forgetPWBtn(m_forgetPWBtn); });
}

void LoginWindowController::userRegisterBtn(QObject*)
{
    RegisterWindowController::shareInsdtance();
}

void LoginWindowController::forgetPWBtn(QObject*)
{
    VerifyPhoneByCodeWindowController::sharedInstance();
}

void LoginWindowController::awakeFromNib()
{
    m_msgLab->setStyleSheet(QStringLiteral("color: rgb(255, 59, 48);"));
    m_loginingLab->setStyleSheet(QStringLiteral("color: rgb(254, 254, 254);"));
    m_loginingLab->hide();
    m_userRegisterBtn->awakeFromNib();
    m_forgetPWBtn->awakeFromNib();
}

// Has to run before the window is shown, because changing the flags of a visible window hides it.
// CustomizeWindowHint drops the default title bar buttons, leaving just the ones listed.
void LoginWindowController::setWindowUI()
{
    // The window can be closed but neither minimised nor zoomed; its close ends the application.
    m_window->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                             Qt::CustomizeWindowHint);
}

void LoginWindowController::windowDidLoad()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isWindow() && widget != m_window && widget->isVisible())
            widget->hide();
    }
    setWindowUI();
    m_appUser = AppCenter::sharedInstance().loadLastUserAccount();
    showDefaultPortrait();
    if (m_appUser) {
        if (!m_appUser->portrait.isEmpty())
            loadPortrait(m_appUser->portrait);
        if (!m_appUser->accountPhone.isEmpty())
            m_pNoTextField->setText(m_appUser->accountPhone);
    }
    // An account that did not ask to be remembered gives its phone number but an empty password
    // field, which leaves the login button inactive.
    if (m_appUser && m_appUser->isRememberPW) {
        m_pwdTextField->setText(m_appUser->PW);
        m_rembPwdBtn->setChecked(true);
    } else {
        m_pwdTextField->clear();
    }
    if (m_appUser && m_appUser->isAutoLogin) {
        m_autoLoginBtn->setChecked(true);
        if (!s_autoLoginDone) {
            s_autoLoginDone = true;
            // The run goes through loginBtn like a press and takes phone and password from the
            // fields filled above, so it passes the same checks.
            QTimer::singleShot(kAutoLoginDelayMs, this, [this] { loginBtn(nullptr); });
        }
    }
    checkTextFieldValue();

    auto* observers = new NotificationObservers(this);
    connect(this, &QObject::destroyed, [observers] { delete observers; });
    observers->observe(QStringLiteral("goToModifyProfile"),
                       [this](const Notification&) { goToModifyProfile(); });
    observers->observe(QStringLiteral("addGrayView"),
                       [this](const Notification&) { closeWindow(); });
    observers->observe(QStringLiteral("LogIn"), [this](const Notification&) { logIn(); });
    observers->observe(QStringLiteral("Notification_ChangeUserHeadPhoto"),
                       [this](const Notification&) { changeHeadImg(); });
}

// The name is kept for loginButtonImageName. Only the active look gets a pressed picture; the
// inactive one goes with a disabled button, which cannot be pressed.
void LoginWindowController::setButtonImage(const QString& name)
{
    m_loginButtonImage = name;
    QString style = QStringLiteral("QPushButton { border: none; color: white; font-size: 15px; "
                                   "border-image: ") +
                    imageUrl(name) + QStringLiteral("; }");
    if (name == ButtonActive) {
        style += QStringLiteral(" QPushButton:pressed { border-image: ") + imageUrl(ButtonPressed) +
                 QStringLiteral("; }");
    }
    m_loginButton->setStyleSheet(style);
}

void LoginWindowController::setLoginButtonDisabled()
{
    m_loginButton->setEnabled(false);
    setButtonImage(ButtonInactive);
}

void LoginWindowController::checkTextFieldValue()
{
    if (m_pNoTextField->text().isEmpty() || m_pwdTextField->text().isEmpty()) {
        setLoginButtonDisabled();
    } else {
        m_loginButton->setEnabled(true);
        setButtonImage(ButtonActive);
    }
}

void LoginWindowController::showDefaultPortrait()
{
    m_accountImg->setImage(AppBundle::imageNamed(DefaultPortrait));
}

void LoginWindowController::loadPortrait(const QString& portrait)
{
    m_accountImg->loadImage(portrait, AppBundle::imageNamed(DefaultPortrait), 1);
}

// Editing the phone number discards what belonged to the old one. With 11 as the longest number, a
// size above 10 means a complete one; deleting a digit from a full number leaves 10 and so clears
// the password, both boxes, the portrait and the button.
void LoginWindowController::controlTextDidChange(QLineEdit* field)
{
    m_msgLab->clear();
    checkTextFieldValue();
    if (m_pNoTextField->text().isEmpty())
        m_pwdTextField->clear();
    if (field == m_pNoTextField) {
        const QString phone = m_pNoTextField->text();
        if (phone.size() > 10) {
            m_appUser = AppCenter::sharedInstance().loadLastUserAccount();
            // Every string starts with the empty string, so an account stored without a phone
            // number is ruled out before startsWith; otherwise any full number typed would bring
            // up its portrait.
            if (m_appUser && !m_appUser->accountPhone.isEmpty() &&
                phone.startsWith(m_appUser->accountPhone)) {
                loadPortrait(m_appUser->portrait);
            } else {
                showDefaultPortrait();
                m_rembPwdBtn->setChecked(false);
                m_autoLoginBtn->setChecked(false);
            }
        } else {
            m_pwdTextField->clear();
            m_rembPwdBtn->setChecked(false);
            m_autoLoginBtn->setChecked(false);
            // checkTextFieldValue above ran while the password was still there and may have made
            // the button active, so it is disabled again here.
            setLoginButtonDisabled();
            showDefaultPortrait();
        }
    }
    if (m_pNoTextField->text().size() > kPhoneMaxLength)
        m_pNoTextField->setText(m_pNoTextField->text().left(kPhoneMaxLength));
    if (m_pwdTextField->text().size() > kPasswordMaxLength)
        m_pwdTextField->setText(m_pwdTextField->text().left(kPasswordMaxLength));
}

// Keeps the rule that automatic login implies a remembered password: windowDidLoad fills the
// password in only for a remembered account, and an automatic run without one would stop at
// loginBtn's checks. autoLoginBtn keeps the rule from the other side.
void LoginWindowController::rememberBtn(QObject*)
{
    if (!m_rembPwdBtn->isChecked())
        m_autoLoginBtn->setChecked(false);
}

void LoginWindowController::autoLoginBtn(QObject*)
{
    if (m_autoLoginBtn->isChecked())
        m_rembPwdBtn->setChecked(true);
}

// Undoes what loginBtn does to the button before its checks: disabled, text emptied, the progress
// label shown. Each exit from loginBtn after that point that does not start a sign-in has to call
// it.
void LoginWindowController::restoreButton()
{
    m_loginButton->setEnabled(true);
    m_loginButton->setText(LoginTitle);
    setButtonImage(ButtonActive);
    m_loginingLab->hide();
}

void LoginWindowController::loginBtn(QObject*)
{
    // The automatic run comes from a timer and may meet a sign-in already started by hand.
    if (m_loggingIn)
        return;
    if (QWidget* focused = m_window->focusWidget())
        focused->clearFocus();
    m_msgLab->clear();
    if (!reachable()) {
        showText(QStringLiteral("当前网络不可用，请检查网络设置。"));
        restoreButton();
        return;
    }
    if (AppCenter::sharedInstance().forceUpdate()) {
        showText(QStringLiteral("当您更新当前最新版本"));
        return;
    }
    m_loginButton->setEnabled(false);
    m_loginingLab->show();
    m_loginButton->setText(QString());
    const QString phone = m_pNoTextField->text();
    const QString password = m_pwdTextField->text();
    QString failure;
    // An automatic run does not look at the button's state, so it can arrive here with no phone
    // number; it ends without a message.
    if (phone.isEmpty()) {
        restoreButton();
        return;
    }
    if (!VerifyUtitle::validateMobile(phone))
        failure = QStringLiteral("手机号码格式错误");
    else if (password.isEmpty())
        failure = QStringLiteral("请输入密码");
    else if (!VerifyUtitle::validatePassword(password))
        failure = QStringLiteral("密码格式不正确，请重新输入！");
    if (!failure.isEmpty()) {
        showText(failure);
        restoreButton();
        return;
    }
    m_loggingIn = true;
    m_formLogin = true;
    // Callbacks carry this number and compare it with m_attempt, so an answer to an earlier press
    // that arrives late is dropped instead of changing the current sign-in.
    const quint64 attempt = ++m_attempt;
    isHidden(true);
    QTimer::singleShot(kShortDelayMs, this,
                       [this] { animationWithBeginFrame(kRestingBoxFrame, kLoggingInBoxFrame); });
    // The slide starts after 10 ms and takes 600, so it is over at about 610 ms, well before the
    // connection starts at 1000 ms.
    QTimer::singleShot(kLoginDelayMs, this, [this, attempt] {
        if (attempt == m_attempt)
            Login();
    });
}

void LoginWindowController::Login()
{
    // About a second has passed since loginBtn asked, and the network may have gone.
    if (!reachable()) {
        errorAnimationWithErrorText(QStringLiteral("当前网络不可用,请检查网络设置。"));
        return;
    }
    m_userNo = m_pNoTextField->text();
    m_userPassword = m_pwdTextField->text();
    AppCenter& center = AppCenter::sharedInstance();
    if (!center.appUser())
        center.setAppUser(std::make_shared<AppUser>());
    const quint64 attempt = m_attempt;
    QPointer<LoginWindowController> self(this);
    XMPPManager::sharedInstance().connectWithUserName(
        m_userNo, m_userPassword, [self, attempt](bool ok, const Error& error) {
            if (!self || attempt != self->m_attempt)
                return;
            if (XMPPManager::isSuperseded(error)) {
                // Another sign-in took this one's place: nothing was said about the password.
                TLOG_INFO(QStringLiteral("login superseded"));
                self->errorAnimationWithErrorText(QString());
                return;
            }
            if (!ok) {
                TLOG_ERROR(QStringLiteral("login faild ! %1 %2").arg(error.domain).arg(error.code));
                // Only the server's refusal speaks of the password; a connection that never
                // came about is the network's fault.
                const bool refused = error.domain == XMPPManager::ErrorDomain &&
                                     error.code == XMPPManager::LoginRefused;
                self->errorAnimationWithErrorText(
                    refused ? QStringLiteral("对不起,手机号码或密码输入错误，请重新输入!")
                            : QStringLiteral("连接服务器失败,请检查网络设置"));
                self->m_pNoTextField->setFocus();
                return;
            }
            TLOG_INFO(QStringLiteral("login success !"));
            const QString account =
                AppCenter::getAccountFromJID(XMPPManager::sharedInstance().myJID());
            // Cleared before the pull starts, so that a hand-over from an earlier sign-in cannot
            // excuse a "Suspend" from this one.
            self->m_profileHandOver = false;
            // The pull reports on whichever queue it ended; the window hears it on its own.
            XMPPManager::sharedInstance().getAllInfoWithUserAccount(
                account, XMPPManager::PullHandler([self, attempt, account](const QString& outcome) {
                    DispatchQueue::main().async([self, attempt, account, outcome] {
                        if (self && attempt == self->m_attempt)
                            self->pullFinished(outcome, account);
                    });
                }));
        });
}

// Three ways out: "YES" completes the record and opens the main window, "Suspend" with a hand-over
// does nothing further, and any other outcome signs out and restores the form. "Suspend" without a
// hand-over counts as a failure, since no profile form has taken the sign-in on.
void LoginWindowController::pullFinished(const QString& outcome, const QString& account)
{
    if (outcome == QLatin1String("YES")) {
        AppCenter& center = AppCenter::sharedInstance();
        AppUserPtr user = center.appUser();
        if (!user) {
            user = std::make_shared<AppUser>();
            center.setAppUser(user);
        }
        // The pull names the record; until it has, the stream's own account does.
        if (user->account.isEmpty())
            user->account = account;
        if (user->accountPhone.isEmpty())
            user->accountPhone = m_userNo;
        center.logIn();
        NotificationCenter::defaultCenter().post(QStringLiteral("goToResumeForMainMenu"));
        QPointer<LoginWindowController> self(this);
        // The form is reset from the event loop, after showMainWindow below has copied the boxes,
        // phone number and password and stored the account; loginSucessChangeUI then reads the
        // last account back for its portrait.
        QTimer::singleShot(kShortDelayMs, this, [self] {
            if (self)
                self->loginSucessChangeUI();
        });
        showMainWindow(nullptr);
        return;
    }
    // The profile-completion window took over this sign-in.
    if (outcome == QLatin1String("Suspend") && m_profileHandOver)
        return;
    TLOG_INFO(QStringLiteral("get all info fail"));
    // Half a session would stay online behind the form and sign in again by itself on every
    // reconnection; the next press of the button starts a whole one.
    AppCenter::sharedInstance().logOut();
    errorAnimationWithErrorText(QStringLiteral("网络不给力，请重试！"));
}

void LoginWindowController::showText(const QString& text)
{
    m_msgLab->setText(text);
}

// Sets the state rather than asking for it: true hides the fields, boxes, links and message, while
// the portrait and the login button stay visible for the progress display.
void LoginWindowController::isHidden(bool hidden)
{
    for (QWidget* widget : std::initializer_list<QWidget*>{
             m_pNoTextField, m_pwdTextField, m_rembPwdBtn, m_autoLoginBtn, m_userRegisterBtn,
             m_forgetPWBtn, m_msgLab})
        widget->setHidden(hidden);
}

void LoginWindowController::animationWithBeginFrame(const QRect& begin, const QRect& end)
{
    // Stopping early emits no finished signal, so the old animation cannot lift the block set for
    // the new one. It also deletes itself through DeleteWhenStopped, and the QPointer m_animation
    // then reads null.
    if (m_animation)
        m_animation->stop();
    auto* animation = new QPropertyAnimation(m_accountImgBox, "geometry", this);
    animation->setDuration(kAnimationMs);
    animation->setStartValue(toWindowRect(begin));
    animation->setEndValue(toWindowRect(end));
    m_window->setInputBlocked(true);
    QPointer<LoginWindow> window = m_window;
    connect(animation, &QPropertyAnimation::finished, this, [window] {
        if (window)
            window->setInputBlocked(false);
    });
    m_animation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Ends an attempt that failed. The work is queued on the main queue, where widgets may be touched,
// so m_loggingIn stays true until the block runs. Empty text brings the form back without a
// message.
void LoginWindowController::errorAnimationWithErrorText(const QString& text)
{
    QPointer<LoginWindowController> self(this);
    DispatchQueue::main().async([self, text] {
        if (!self)
            return;
        self->m_loggingIn = false;
        self->m_formLogin = false;
        self->animationWithBeginFrame(kLoggingInBoxFrame, kRestingBoxFrame);
        self->restoreButton();
        self->isHidden(false);
        self->showText(text);
        TLOG_INFO(QStringLiteral("login form back: %1").arg(text));
    });
}

void LoginWindowController::loginSucessChangeUI()
{
    m_loggingIn = false;
    isHidden(false);
    if (m_animation)
        m_animation->stop();
    // A stopped animation emits no finished signal and leaves the box where it was, so the block
    // is lifted and the resting frame set by hand.
    m_window->setInputBlocked(false);
    m_accountImgBox->setGeometry(toWindowRect(kRestingBoxFrame));
    restoreButton();
    showDefaultPortrait();
    m_appUser = AppCenter::sharedInstance().loadLastUserAccount();
    if (m_appUser && !m_appUser->portrait.isEmpty())
        loadPortrait(m_appUser->portrait);
}

void LoginWindowController::showMainWindow(QObject*)
{
    AppCenter& center = AppCenter::sharedInstance();
    AppUserPtr user = center.appUser();
    // Copied before addCurrentUser and addLastUserAccount get the record, so they see the choices
    // made at the form. The flag is cleared right after, so a later call without a new form
    // sign-in leaves the record alone.
    if (user && m_formLogin) {
        user->isRememberPW = m_rembPwdBtn->isChecked();
        user->isAutoLogin = m_autoLoginBtn->isChecked();
        user->accountPhone = m_pNoTextField->text();
        user->PW = m_pwdTextField->text();
    }
    m_formLogin = false;
    center.setIsOnlineOnMainWindow(true);
    if (user) {
        center.addCurrentUser(user);
        center.addLastUserAccount(user);
    }
    // Transfers an earlier run left waiting or running failed with the network.
    DBserver::sharedInstance().changeFileStatueStop(7);
    // Hides the login window and everything else first; in the other order the main window would
    // be hidden too.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isWindow() && widget->isVisible())
            widget->hide();
    }
    // Once per run: message and label times follow the server's clock from here on.
    NBTimeSyncService::shareInstance().getServerTimeWithResultBlock(nullptr);
    MainWindiwController::shareInsdtance().showWindow();
}

// Signs in without the form. The main window does not wait for the pull, which goes to a global
// queue, while showMainWindow is queued for a later turn of the main queue.
void LoginWindowController::logIn()
{
    // Has to be false before showMainWindow runs, or the record would be overwritten with the
    // contents of the form.
    m_formLogin = false;
    AppCenter::sharedInstance().logIn();
    QPointer<LoginWindowController> self(this);
    DispatchQueue::main().async([self] {
        XMPPManager::sharedInstance().goOnline();
        NotificationCenter::defaultCenter().post(QStringLiteral("isGettingData"));
        DispatchQueue::global().async([] {
            XMPPManager::sharedInstance().getAllInfoWithUserAccount(QString(), [] {
                DispatchQueue::main().async([] {
                    NotificationCenter::defaultCenter().post(QStringLiteral("finishGetData"));
                });
            });
        });
        NotificationCenter::defaultCenter().post(QStringLiteral("finishGetData"));
        DispatchQueue::main().async([self] {
            if (self)
                self->showMainWindow(nullptr);
        });
    });
}

// Runs when the profile has to be completed. The flag is set at once, not in the queued block, so
// that pullFinished finds it when "Suspend" arrives.
void LoginWindowController::goToModifyProfile()
{
    m_profileHandOver = true;
    m_window->hide();
    QPointer<LoginWindowController> self(this);
    DispatchQueue::main().async([self] {
        if (!self)
            return;
        // showMainWindow hides visible windows, so the profile form has to come after it;
        // loginSucessChangeUI also needs the account that showMainWindow has just stored.
        self->showMainWindow(nullptr);
        NotificationCenter::defaultCenter().post(QStringLiteral("addGrayView"));
        self->loginSucessChangeUI();
        // A fresh form each time; it stays above the cover until the server took the profile.
        delete self->m_completeDataWindowController.data();
        self->m_completeDataWindowController = new CompleteDataWindowController(self);
        self->m_completeDataWindowController->showWindow();
    });
}

// Null until a sign-in has asked for the profile form, and again once that form is destroyed.
CompleteDataWindowController* LoginWindowController::completeDataWindowController() const
{
    return m_completeDataWindowController;
}

void LoginWindowController::closeWindow()
{
    m_window->hide();
}

// Follows the signed-in record, not m_appUser, which holds the last account loaded and may be
// older. Without a signed-in user the picture stays.
void LoginWindowController::changeHeadImg()
{
    if (AppUserPtr user = AppCenter::sharedInstance().appUser())
        loadPortrait(user->portrait);
}

// Reached from LoginWindow::closeEvent, which ignores the event, so the window stays up until the
// application quits. The session is ended before that.
void LoginWindowController::closeLogin()
{
    AppCenter::sharedInstance().logOut();
    QApplication::quit();
}

// Ends the session but keeps the application running; "ReLogIn" is posted after the sign-out call,
// so observers hear of it only then.
void LoginWindowController::logOut()
{
    AppCenter::sharedInstance().logOut();
    NotificationCenter::defaultCenter().post(QStringLiteral("ReLogIn"));
}
