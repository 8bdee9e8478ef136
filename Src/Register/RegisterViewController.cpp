/*
 * Drives registration from a typed number to a signed-in account through a chain of server
 * requests. Asking for a code first checks that the number is unregistered; submitting confirms
 * the code, creates the account, signs in, pulls the user's data and opens the main window with
 * the profile form. The stored number, password and flags carry state between these steps, so a
 * failed sign-in can be repeated without creating the account again. Completions hold the pane
 * weakly and touch it on the main queue only while it lives.
 */
#include "Register/RegisterViewController.h"

#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Connection/XMPPStream.h"
#include "Base/Tools/Requests/URLCenter.h"
#include "Base/Tools/VerifyUtitle.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Base/Views/DesktopOpener.h"
#include "Base/Views/NRButton.h"
#include "Frame/MainWindiwController.h"
#include "Frame/NotificationObservers.h"
#include "Platform/DispatchQueue.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"
#include "Register/CompleteDataViewController.h"
#include "Register/FaliureWindow.h"
#include "Register/RegisterForm.h"
#include "Register/VerifyButton.h"

#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

using namespace RegisterForm;

namespace {

const QString Registered = QStringLiteral("该手机号码已经注册，请直接登录Tessel");
const QString CodeMalformed = QStringLiteral("对不起,验证码格式不正确,请重新输入!");

// Runs a completion on the main queue while the pane lives.
template <typename Fn> void onMain(QPointer<RegisterViewController> pane, Fn fn)
{
    // The pane is tested when the queued block runs, not when it is posted, because it may be
    // destroyed in between. Widgets belong to the GUI thread, so completions change the form
    // through here.
    DispatchQueue::main().async([pane, fn = std::move(fn)]() mutable {
        if (pane)
            fn(pane.data());
    });
}

QLineEdit* field(QWidget* parent, const char* name, const QString& placeholder, int y, bool secret)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setPlaceholderText(placeholder);
    edit->setGeometry(40, y, secret ? 280 : 280, 32);
    if (secret)
        edit->setEchoMode(QLineEdit::Password);
    return edit;
}

} // namespace

RegisterViewController::RegisterViewController(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("RegisterViewController"));
    resize(360, 400);
    m_p_NoTextField = field(this, "p_NoTextField", QStringLiteral("手机号码"), 40, false);
    // Narrows the 280 wide field that field() made: 40 + 180 ends at 220, which leaves 10 before
    // the code button at 230.
    m_p_NoTextField->setGeometry(40, 40, 180, 32);
    m_smsCodeBtn = new VerifyButton(this);
    m_smsCodeBtn->setObjectName(QStringLiteral("smsCodeBtn"));
    // startCountdown() accepts a start only while the button shows this text or the retry text, so
    // changing it here alone would stop codes from being requested.
    m_smsCodeBtn->setText(QStringLiteral("获取验证码"));
    m_smsCodeBtn->setGeometry(230, 40, 90, 32);
    m_smsCodeBtn->setDelegate(this);
    m_codeNoTextField = field(this, "codeNoTextField", QStringLiteral("验证码"), 90, false);
    m_setPwdTextField =
        field(this, "setPwdTextField", QStringLiteral("设置密码（6-18位字母或数字）"), 140, true);
    m_verifyPwdTextField = field(this, "verifyPwdTextField", QStringLiteral("确认密码"), 190, true);
    m_msgLab = messageLabel(this);
    m_msgLab->setGeometry(20, 232, 320, 24);
    m_submitBtn = new QPushButton(QStringLiteral("注册"), this);
    m_submitBtn->setObjectName(QStringLiteral("submitBtn"));
    m_submitBtn->setGeometry(40, 262, 280, 36);
    m_serviceBtn = new NRButton(this);
    m_serviceBtn->setObjectName(QStringLiteral("serviceBtn"));
    m_serviceBtn->setText(QStringLiteral("服务条款"));
    m_serviceBtn->setGeometry(90, 320, 80, 20);
    m_privacyBtn = new NRButton(this);
    m_privacyBtn->setObjectName(QStringLiteral("privacyBtn"));
    m_privacyBtn->setText(QStringLiteral("隐私政策"));
    m_privacyBtn->setGeometry(190, 320, 80, 20);

    for (QLineEdit* edit :
         {m_p_NoTextField, m_codeNoTextField, m_setPwdTextField, m_verifyPwdTextField})
        connect(edit, &QLineEdit::textEdited, this, [this, edit] { controlTextDidChange(edit); });
    connect(m_smsCodeBtn, &QPushButton::clicked, this, [this] { getCode(); });
    connect(m_submitBtn, &QPushButton::clicked, this, [this] { submitButton(); });
    connect(m_serviceBtn, &NRButton::clicked, this, [this] { clickBtn(0); });
    connect(m_privacyBtn, &NRButton::clicked, this, [this] { clickBtn(1); });
    awakeFromNib();
    viewDidLoad();
    m_observers = std::make_unique<NotificationObservers>(this);
    // Acts only while an account is made but not yet handed over. It silences the later data-pull
    // error in login() and drops the password; with m_created false, the next submit goes through
    // the code check again.
    m_observers->observe(QStringLiteral("goToModifyProfile"), [this](const Notification&) {
        if (!m_created)
            return;
        m_handedOver = true;
        m_created = false;
        m_xinPwd.clear();
    });
}

RegisterViewController::~RegisterViewController()
{
    // The button is a child widget and is destroyed after this body, so it must not keep a
    // delegate pointer to a pane whose own part is already gone.
    m_smsCodeBtn->setDelegate(nullptr);
}

void RegisterViewController::awakeFromNib()
{
    m_serviceBtn->awakeFromNib();
    m_privacyBtn->awakeFromNib();
    m_serviceBtn->setAttributedStringColor(LinkColor);
    m_privacyBtn->setAttributedStringColor(LinkColor);
    m_smsCodeBtn->awakeFromNib();
}

// The code button starts enabled with no number typed, because getCode() refuses an empty one
// itself. Submit waits until controlTextDidChange() finds all four fields filled.
void RegisterViewController::viewDidLoad()
{
    m_smsCodeBtn->setBackgroundColor(Qt::transparent);
    m_smsCodeBtn->setEnabled(true);
    m_submitBtn->setEnabled(false);
}

void RegisterViewController::showText(const QString& text)
{
    m_msgLab->setText(text);
}

void RegisterViewController::controlTextDidChange(QLineEdit*)
{
    showText(QString());
    m_smsCodeBtnState = m_p_NoTextField->text().isEmpty() ? 0 : 1;
    // Cutting comes before the submit check and covers pasted text too: 13 digits pasted as the
    // number leave the first 11, a 6 character code leaves 4.
    cut(m_p_NoTextField, kPhoneMaxLength);
    cut(m_codeNoTextField, kCodeMaxLength);
    cut(m_setPwdTextField, kPasswordMaxLength);
    cut(m_verifyPwdTextField, kPasswordMaxLength);
    m_submitBtn->setEnabled(
        !m_p_NoTextField->text().isEmpty() && !m_codeNoTextField->text().isEmpty() &&
        !m_setPwdTextField->text().isEmpty() && !m_verifyPwdTextField->text().isEmpty());
    TLOG_DEBUG(QStringLiteral("self.smsCodeBtn.state %1").arg(m_smsCodeBtnState));
}

void RegisterViewController::getCode()
{
    TLOG_INFO(QStringLiteral("getCode"));
    m_p_NoTextField->clearFocus();
    m_codeNoTextField->clearFocus();
    const QString phone = m_p_NoTextField->text();
    if (!reachable())
        return showText(NetworkUnavailable);
    if (phone.isEmpty())
        return showText(PhoneEmpty);
    if (!VerifyUtitle::validateMobile(phone))
        return showText(PhoneMalformed);
    // Comes last so that a refused number never starts the countdown. It returns false while the
    // button is already counting, which keeps a second click from sending another request.
    if (!m_smsCodeBtn->startCountdown())
        return;
    sendValidateIsRegisterRequest();
}

void RegisterViewController::sendValidateIsRegisterRequest()
{
    const QString requestId = AppCenter::sharedInstance().getRequestID();
    const QString iq = numberCheckIq(m_p_NoTextField->text(), requestId);
    QPointer<RegisterViewController> self(this);
    XMPPManager::sharedInstance().sendIQRequest(
        iq, requestId, [self](const XmppRequestPtr& request, bool ok) {
            // Without a successful request the status stays empty and matches neither branch
            // below. Only plain values go to the queued step, not the request.
            const QString status =
                ok && request ? AppCenter::parserRegisterStatus(request->myIQ) : QString();
            const bool sent = request != nullptr;
            onMain(self, [ok, sent, status](RegisterViewController* pane) {
                if (ok) {
                    // "200" means the number already has an account, so registration stops here;
                    // "404" means it is free and is the one answer that leads to a code being
                    // requested.
                    if (status == QLatin1String("200")) {
                        pane->m_smsCodeBtn->stopTimer();
                        pane->showText(Registered);
                    } else if (status == QLatin1String("404")) {
                        pane->validatePhoneNum();
                    }
                    return;
                }
                TLOG_INFO(QStringLiteral("validateIdentifyCode request faild !"));
                if (!sent) {
                    pane->m_smsCodeBtn->stopTimer();
                    pane->showText(NetworkUnavailableShort);
                }
            });
        });
}

void RegisterViewController::validatePhoneNum()
{
    sendValidateRequest();
}

// On success the countdown is left running and limits how soon another code can be asked for; a
// request that was sent but refused resets the button at once.
void RegisterViewController::sendValidateRequest()
{
    const QString requestId = AppCenter::sharedInstance().getRequestID();
    const QString iq =
        URLCenter::sharedInstance().getVerifyCodeWithPhone(m_p_NoTextField->text(), requestId);
    QPointer<RegisterViewController> self(this);
    XMPPManager::sharedInstance().sendIQRequest(
        iq, requestId, [self](const XmppRequestPtr& request, bool ok) {
            const bool sent = request != nullptr;
            onMain(self, [ok, sent](RegisterViewController* pane) {
                if (ok) {
                    TLOG_INFO(QStringLiteral("validatePhoneNum request success !"));
                } else if (sent) {
                    TLOG_INFO(QStringLiteral("您没有权限"));
                    pane->m_smsCodeBtn->stopTimer();
                } else {
                    TLOG_INFO(QStringLiteral("========网络不给力====="));
                }
            });
        });
}

// The sign-in retry is tied to the number the account was made with: if the field now holds a
// different one, the whole code check runs instead.
void RegisterViewController::submitButton()
{
    TLOG_INFO(QStringLiteral("提交"));
    if (QWidget* focus = QApplication::focusWidget(); focus && window()->isAncestorOf(focus))
        focus->clearFocus();
    // The account was made and only the sign-in after it failed: sign in again.
    if (m_created && m_pno == m_p_NoTextField->text()) {
        login();
        return;
    }
    validateIdentifyCode();
}

// Presence is checked before shape for each field, so the message names the first thing to
// correct. The passwords are not looked at here; modifyPassword() checks them once the server has
// accepted the code.
void RegisterViewController::validateIdentifyCode()
{
    const QString phone = m_p_NoTextField->text();
    const QString code = m_codeNoTextField->text();
    if (!reachable())
        return showText(NetworkUnavailable);
    if (phone.isEmpty())
        return showText(PhoneEmpty);
    if (!VerifyUtitle::validateMobile(phone))
        return showText(PhoneMalformed);
    if (code.isEmpty())
        return showText(CodeEmpty);
    if (!VerifyUtitle::validateCode(code))
        return showText(CodeMalformed);
    TLOG_INFO(QStringLiteral("验证码正确，发送验证码给服务器!"));
    sendValidateIdentifyCodeRequest();
}

void RegisterViewController::sendValidateIdentifyCodeRequest()
{
    const QString requestId = AppCenter::sharedInstance().getRequestID();
    const QString iq = URLCenter::sharedInstance().confirmVerifyCodeWithPhone(
        m_p_NoTextField->text(), m_codeNoTextField->text(), requestId);
    QPointer<RegisterViewController> self(this);
    XMPPManager::sharedInstance().sendIQRequest(
        iq, requestId, [self](const XmppRequestPtr& request, bool ok) {
            const bool sent = request != nullptr;
            onMain(self, [ok, sent](RegisterViewController* pane) {
                if (ok) {
                    TLOG_INFO(QStringLiteral("validateIdentifyCode request success !"));
                    TLOG_INFO(QStringLiteral("验证码正确"));
                    pane->modifyPassword();
                    return;
                }
                TLOG_INFO(QStringLiteral("validateIdentifyCode request faild !"));
                // Both failures arrive with ok false and the request object tells them apart: an
                // existing one counts as a refused code, a null one as a network problem.
                pane->showText(sent ? CodeWrong : NetworkUnavailableShort);
            });
        });
}

void RegisterViewController::modifyPassword()
{
    const QString password = m_setPwdTextField->text();
    const QString repeat = m_verifyPwdTextField->text();
    if (password.isEmpty() && repeat.isEmpty())
        return showText(PasswordEmpty);
    if (repeat.isEmpty())
        return showText(RepeatEmpty);
    if (!VerifyUtitle::validatePassword(password))
        return showText(PasswordMalformed);
    if (password != repeat)
        return showText(PasswordsDiffer);
    TLOG_INFO(QStringLiteral("请稍等"));
    // Copies are kept because the fields stay editable while the request is out: login() takes the
    // password from here and submitButton() compares the field with m_pno.
    m_xinPwd = password;
    m_pno = m_p_NoTextField->text();
    m_code = m_codeNoTextField->text();
    const QString requestId = AppCenter::sharedInstance().getRequestID();
    const QString iq =
        URLCenter::sharedInstance().registerWithPW(m_pno, m_code, m_xinPwd, requestId);
    QPointer<RegisterViewController> self(this);
    XMPPManager::sharedInstance().sendIQRequest(
        iq, requestId, [self](const XmppRequestPtr& request, bool ok) {
            // An answer with a status other than "200" did not make the account.
            const QString status =
                ok && request ? AppCenter::parserRegisterStatus(request->myIQ) : QString();
            // ok alone is not enough: ok with no status or with "200" gives true, ok with "409"
            // gives false, and a failed request gives false although its status is empty too.
            const bool created = ok && (status.isEmpty() || status == QLatin1String("200"));
            onMain(self, [created](RegisterViewController* pane) {
                if (created) {
                    // Set before login(), so that after a failed sign-in the next submit retries
                    // it instead of creating the account twice. m_handedOver is cleared so that an
                    // earlier account's hand-over does not silence this one's errors.
                    pane->m_created = true;
                    pane->m_handedOver = false;
                    pane->m_code.clear();
                    pane->login();
                    return;
                }
                pane->failureNotice().registerFaliure();
                TLOG_INFO(QStringLiteral("注册失败"));
                TLOG_INFO(QStringLiteral("modifyPassword request faild !"));
            });
        });
}

// Made at the first failure and reused afterwards, so faliureWindow() returns null until a
// registration has failed.
FaliureWindow& RegisterViewController::failureNotice()
{
    if (!m_faliureWindow)
        m_faliureWindow = new FaliureWindow(this);
    return *m_faliureWindow;
}

// Runs two asynchronous steps in a row, connecting and then pulling the user's data. A failure in
// either leaves m_created as it was, so submitting again can repeat the sign-in.
void RegisterViewController::login()
{
    QPointer<RegisterViewController> self(this);
    XMPPManager::sharedInstance().connectWithUserName(
        m_p_NoTextField->text(), m_xinPwd, [self](bool ok, const Error&) {
            onMain(self, [ok](RegisterViewController* pane) {
                if (!ok) {
                    TLOG_INFO(QStringLiteral("login faild !"));
                    pane->showText(RetryLater);
                    return;
                }
                TLOG_INFO(QStringLiteral("login success !"));
                AppCenter::sharedInstance().createFolderWhenFirstLogin(pane->m_pno);
                // Takes the part of the JID before the first '@': "user@host" gives "user", and a
                // JID without '@' is used whole.
                const QString own = XMPPManager::sharedInstance().myJID().section(u'@', 0, 0);
                QPointer<RegisterViewController> again(pane);
                XMPPManager::sharedInstance().getMyAllInfo(own, [again](bool pulled) {
                    onMain(again, [pulled](RegisterViewController* pane) {
                        if (!pulled) {
                            TLOG_INFO(QStringLiteral("get all info fail"));
                            // Once goToModifyProfile has arrived, the hand-over carries on without
                            // this chain, so a failed pull is logged but not shown.
                            if (pane->m_handedOver)
                                return;
                            pane->showText(RetryLater);
                            return;
                        }
                        AppCenter& center = AppCenter::sharedInstance();
                        const AppUserPtr current = center.appUser();
                        // Builds a minimal user only when the pull left none, or one without a
                        // phone number; a complete one is not overwritten. The registered number
                        // serves as account, profile id and JID name, so number "123" on domain
                        // "host" gives "123@host".
                        if (!current || current->accountPhone.isEmpty()) {
                            auto user = std::make_shared<AppUser>();
                            user->account = pane->m_pno;
                            user->profileId = pane->m_pno;
                            user->Jid = pane->m_pno + QLatin1Char('@') + center.domain();
                            user->PW = pane->m_xinPwd;
                            user->accountPhone = pane->m_pno;
                            center.setAppUser(user);
                            center.addCurrentUser(user);
                            DBserver::sharedInstance().selectDB(pane->m_pno);
                        }
                        pane->showMainWindow();
                    });
                });
            });
        });
}

void RegisterViewController::showMainWindow()
{
    AppCenter::sharedInstance().logIn();
    MainWindiwController::shareInsdtance().showWindow();
    window()->hide();
    NotificationCenter::defaultCenter().post(QStringLiteral("addGrayView"),
                                             QVariant::fromValue<QObject*>(this));
    // Each new account gets a fresh form above the cover; submitting it lifts the cover.
    delete m_completeDataWindowController.data();
    m_completeDataWindowController = new CompleteDataWindowController(this);
    m_completeDataWindowController->showWindow();
    // Cleared last because login() needs the password up to here for the user it may build. With
    // m_created false, a later submit starts a full registration, even for the same number.
    m_xinPwd.clear();
    m_created = false;
}

CompleteDataWindowController* RegisterViewController::completeDataWindowController() const
{
    return m_completeDataWindowController;
}

// Tag 1 opens the privacy page and any other value the service terms; the constructor's
// connections pass 1 and 0.
void RegisterViewController::clickBtn(int tag)
{
    const QString page = tag == 1 ? QStringLiteral("/servicePrivacyItem.jsp")
                                  : QStringLiteral("/serviceUseItem.jsp");
    DesktopOpener::open(QUrl(AppCenter::getHtmlHttp() + page), this);
}
