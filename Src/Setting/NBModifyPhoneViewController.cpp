/*
 * Binding a new phone number runs as a chain of XMPP requests, each started by the reply to the
 * one before. The code button checks the number, asks whether it is already registered and, if it
 * is not, requests an SMS code. The submit button has that code confirmed, then binds the number
 * and starts a timer that signs the user out. Replies reach the widgets through onPhonePane, which
 * moves the work to the main queue and drops it if the pane has been destroyed. Hiding the pane
 * resets the form.
 */
#include "Setting/NBModifyPhoneViewController.h"

#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Requests/RequestText.h"
#include "Base/Tools/Requests/TableRow.h"
#include "Base/Tools/Requests/URLCenter.h"
#include "Base/Tools/VerifyUtitle.h"
#include "Base/Views/NSButton+Extension.h"
#include "Platform/DispatchQueue.h"
#include "Platform/NotificationCenter.h"
#include "Platform/XMLElement.h"
#include "Register/RegisterForm.h"
#include "Register/VerifyButton.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

namespace {

// Shared by all panes in the process and read when the sign-out timer starts, so a later change
// does not affect a wait already running.
int s_signOutDelayMs = 3000;

const QString ServerUnreachable = QStringLiteral("服务器未连接，请检查网络设置。");
const QString NumberTaken = QStringLiteral("该手机号码已经注册，不能绑定此手机号码。");
const QString BindFailed = QStringLiteral("更改绑定手机号码失败，请重新更改绑定。");
// Goes out with the logOutMessage notification; the pane's own label shows a different text during
// the wait.
const QString PhoneChanged = QStringLiteral("更改绑定手机号码成功,请重新登录！");

using PhonePane = NBModifyPhoneViewController;

// The pane's completions change nothing once the pane is gone.
template <typename Fn> void onPhonePane(QPointer<PhonePane> pane, Fn fn)
{
    // The pane is tested inside the queued block, not before queuing, because it can be destroyed
    // in between. The block owns the moved functor, and mutable allows one whose call operator is
    // not const.
    DispatchQueue::main().async([pane, fn = std::move(fn)]() mutable {
        if (pane)
            fn(pane.data());
    });
}

} // namespace

void NBModifyPhoneViewController::setSignOutDelayMsForTesting(int ms)
{
    // Zero or a negative value restores the default: 50 waits 50 ms, while 0 and -1 both wait 3000
    // ms.
    s_signOutDelayMs = ms > 0 ? ms : 3000;
}

NBModifyPhoneViewController::NBModifyPhoneViewController(QWidget* parent)
    : AppViewController(parent)
{
    setObjectName(QStringLiteral("NBModifyPhoneVCID"));
    m_nowPhoneTextField = new QLineEdit(this);
    m_nowPhoneTextField->setObjectName(QStringLiteral("nowPhoneTextField"));
    m_nowPhoneTextField->setPlaceholderText(QStringLiteral("新手机号码"));
    m_verifyCodeButton = new VerifyButton(this);
    m_verifyCodeButton->setObjectName(QStringLiteral("verifyCodeButton"));
    m_verifyCodeButton->setText(QStringLiteral("获取验证码"));
    m_verifyCodeButton->awakeFromNib();
    m_validationCodeTextField = new QLineEdit(this);
    m_validationCodeTextField->setObjectName(QStringLiteral("validationCodeTextField"));
    m_validationCodeTextField->setPlaceholderText(QStringLiteral("验证码"));
    m_msgLab = RegisterForm::messageLabel(this);
    m_submitPhoneButton = new QPushButton(QStringLiteral("确定"), this);
    m_submitPhoneButton->setObjectName(QStringLiteral("submitPhoneButton"));
    m_submitPhoneButton->setStyleSheet(QStringLiteral(
        "QPushButton { background: rgb(32, 116, 213); border: none; border-radius: 3px; }"
        "QPushButton:disabled { background: rgb(160, 190, 230); }"));
    NSButtonExtension::setButtonTitleColor(m_submitPhoneButton, Qt::white);
    m_nowPhoneTextField->setGeometry(60, 20, 180, 30);
    m_verifyCodeButton->setGeometry(250, 20, 90, 30);
    m_validationCodeTextField->setGeometry(60, 62, 280, 30);
    m_msgLab->setGeometry(20, 98, 360, 22);
    m_submitPhoneButton->setGeometry(60, 124, 280, 34);
    // As a child of the pane the timer dies with it, so it cannot fire into a destroyed object. It
    // is single-shot because a repeating timer would sign out again after each interval.
    m_signOutTimer = new QTimer(this);
    m_signOutTimer->setSingleShot(true);
    connect(m_signOutTimer, &QTimer::timeout, this, [this] { loginOutAndgoLoginPage(); });

    // textEdited reports typing only. Fields cleared by code do not pass through
    // controlTextDidChange, which is why viewWillDisappear resets the button and the flag by hand.
    for (QLineEdit* field : {m_nowPhoneTextField, m_validationCodeTextField})
        connect(field, &QLineEdit::textEdited, this, [this] { controlTextDidChange(); });
    connect(m_verifyCodeButton, &QPushButton::clicked, this, [this] { getCodeStr(); });
    connect(m_submitPhoneButton, &QPushButton::clicked, this, [this] { submitBtn(); });
    m_verifyCodeButton->setBackgroundColor(Qt::transparent);
    // Both fields start empty, so there is nothing to submit. The code button is enabled all the
    // same: getCodeStr answers a click without a number with a message.
    m_submitPhoneButton->setEnabled(false);
    m_verifyCodeButton->setEnabled(true);
}

void NBModifyPhoneViewController::showText(const QString& text)
{
    m_msgLab->setText(text);
}

void NBModifyPhoneViewController::controlTextDidChange()
{
    showText(QString());
    // Both cuts come before the flags are worked out, so the button state reflects the text that
    // remains in the fields.
    RegisterForm::cut(m_nowPhoneTextField, kPhoneMaxLength);
    RegisterForm::cut(m_validationCodeTextField, kCodeMaxLength);
    m_codeButtonOn = !m_nowPhoneTextField->text().isEmpty();
    m_submitPhoneButton->setEnabled(!m_nowPhoneTextField->text().isEmpty() &&
                                    !m_validationCodeTextField->text().isEmpty());
}

// The sign-out timer is deliberately absent from this reset in effect: once a number is bound,
// hiding the pane does not stop the sign-out from following.
void NBModifyPhoneViewController::viewWillDisappear()
{
    m_nowPhoneTextField->clear();
    m_validationCodeTextField->clear();
    showText(QString());
    m_verifyCodeButton->stopTimer();
    m_codeButtonOn = false;
    m_submitPhoneButton->setEnabled(false);
}

// Makes the reset follow from Qt's own visibility handling, so code that hides the pane need not
// call viewWillDisappear first.
void NBModifyPhoneViewController::hideEvent(QHideEvent* event)
{
    viewWillDisappear();
    AppViewController::hideEvent(event);
}

void NBModifyPhoneViewController::getCodeStr()
{
    const QString phone = m_nowPhoneTextField->text();
    if (phone.isEmpty())
        return showText(RegisterForm::PhoneEmpty);
    if (!VerifyUtitle::validateMobile(phone))
        return showText(RegisterForm::PhoneMalformed);
    // Stands after the format checks, so a mistyped number does not start the countdown. A false
    // result means no countdown was started, and then no request is sent either.
    if (!m_verifyCodeButton->startCountdown())
        return;
    sendValidateIsRegisterRequest();
}

void NBModifyPhoneViewController::sendValidateIsRegisterRequest()
{
    const QString requestId = AppCenter::sharedInstance().getRequestID();
    QPointer<PhonePane> self(this);
    XMPPManager::sharedInstance().sendIQRequest(
        URLCenter::sharedInstance().getIsRegiserWithPhone(m_nowPhoneTextField->text(), requestId),
        requestId, [self](const XmppRequestPtr& request, bool ok) {
            // Only a successful reply with a request behind it is parsed; otherwise the status
            // stays empty and matches neither case below.
            const QString status =
                ok && request ? AppCenter::parserRegisterStatus(request->myIQ) : QString();
            const bool sent = request != nullptr;
            onPhonePane(self, [ok, sent, status](PhonePane* pane) {
                if (ok) {
                    // The status describes the number, not the request: "200" means an account
                    // already has it, so the flow ends and the button's timer is stopped. "404"
                    // means no account was found, which is the good case here and moves on to
                    // requesting the SMS code.
                    if (status == QLatin1String("200")) {
                        pane->showText(NumberTaken);
                        pane->m_verifyCodeButton->stopTimer();
                    } else if (status == QLatin1String("404")) {
                        pane->sendValidateRequest();
                    }
                } else if (!sent) {
                    pane->showText(ServerUnreachable);
                }
            });
        });
}

void NBModifyPhoneViewController::sendValidateRequest()
{
    const QString requestId = AppCenter::sharedInstance().getRequestID();
    QPointer<PhonePane> self(this);
    XMPPManager::sharedInstance().sendIQRequest(
        URLCenter::sharedInstance().getVerifyCodeWithPhone(m_nowPhoneTextField->text(), requestId),
        requestId, [self](const XmppRequestPtr& request, bool ok) {
            const bool sent = request != nullptr;
            onPhonePane(self, [ok, sent](PhonePane* pane) {
                // Success shows nothing, as the next step is the user's: typing the code. On
                // failure, a request object means the server refused the number, and a null one
                // means it could not be reached.
                if (!ok)
                    pane->showText(sent ? QStringLiteral("此号码没有权限获取短信，请重新输入。")
                                        : ServerUnreachable);
            });
        });
}

// Connectivity is not tested up front; a failed send shows up as a null request in the reply and
// is reported from there. The number is validated again because it can have been edited since the
// code was requested.
void NBModifyPhoneViewController::submitBtn()
{
    const QString phone = m_nowPhoneTextField->text();
    const QString code = m_validationCodeTextField->text();
    if (phone.isEmpty())
        return showText(QStringLiteral("手机号码不能为空，请输入手机号码。"));
    if (!VerifyUtitle::validateMobile(phone))
        return showText(QStringLiteral("手机号码格式不正确，请重新输入。"));
    if (code.isEmpty())
        return showText(QStringLiteral("验证码不能为空，请输入验证码。"));
    // Despite its name, validateBindPhoneNo is given the SMS code here, not the phone number.
    if (!VerifyUtitle::validateBindPhoneNo(code))
        return showText(QStringLiteral("验证码格式不正确，请重新输入。"));
    sendValidateIdentifyCodeRequest();
}

void NBModifyPhoneViewController::sendValidateIdentifyCodeRequest()
{
    // Captured by value so that the reply can be compared with the number that was really sent,
    // whatever the field holds by then.
    const QString phone = m_nowPhoneTextField->text();
    const QString requestId = AppCenter::sharedInstance().getRequestID();
    QPointer<PhonePane> self(this);
    XMPPManager::sharedInstance().sendIQRequest(
        URLCenter::sharedInstance().confirmVerifyCodeWithPhone(
            phone, m_validationCodeTextField->text(), requestId),
        requestId, [self, phone](const XmppRequestPtr& request, bool ok) {
            const bool sent = request != nullptr;
            onPhonePane(self, [ok, sent, phone](PhonePane* pane) {
                if (!ok) {
                    pane->showText(sent ? QStringLiteral("请输入正确的验证码。")
                                        : RegisterForm::NetworkUnavailableShort);
                    return;
                }
                // The number confirmed is the one bound: an edit meanwhile starts over.
                if (pane->m_nowPhoneTextField->text() == phone)
                    pane->sendSetPhoneNumberRequest();
            });
        });
}

QString NBModifyPhoneViewController::bindRequest(const QString& fullJid, const QString& requestId,
                                                 const QString& profileId, const QString& phone)
{
    // The values follow the heading profile-id,mobile. The profile id appears a second time in the
    // user attribute, so both places must come from the same argument.
    const QString row = TableRow::row({profileId, phone}, nullptr);
    if (row.isEmpty())
        return QString();
    // Shares its app and oper with the password request; the ser attribute is what marks this one
    // as a phone binding.
    const QString e = QStringLiteral("<iq type='set' from='%1' to='%2' id='%3'><operate "
                                     "xmlns='jabber:iq:group' app='profile' oper='modify-profile' "
                                     "ser='bind-mobile' user='%4'><item><table><h>profile-id,"
                                     "mobile</h>%5</table></item></operate></iq>");
    // The service's domain is the fixed "q", as the platform names it.
    return e.arg(RequestText::escape(fullJid), QStringLiteral("group.q"),
                 RequestText::escape(requestId), RequestText::escape(profileId), row);
}

void NBModifyPhoneViewController::sendSetPhoneNumberRequest()
{
    AppCenter& center = AppCenter::sharedInstance();
    const AppUserPtr me = center.appUser();
    const QString requestId = center.getRequestID();
    const QString iq = bindRequest(XMPPManager::sharedInstance().myJID(), requestId,
                                   me ? me->profileId : QString(), m_nowPhoneTextField->text());
    QPointer<PhonePane> self(this);
    XMPPManager::sharedInstance().sendIQRequest(
        iq, requestId, [self](const XmppRequestPtr& request, bool ok) {
            const bool sent = request != nullptr;
            // Both stay empty when the request fails, and the pane then decides by ok and sent
            // alone.
            QString status, code;
            if (ok && request) {
                status = AppCenter::parserBindPhoneStatus(request->myIQ);
                // The refusal code is an attribute of the first child of the reply. The emptiness
                // test has to come first, because constFirst() must not be called on an empty
                // list.
                const XMLElementPtr operate = request->myIQ && !request->myIQ->children().isEmpty()
                                                  ? request->myIQ->children().constFirst()
                                                  : nullptr;
                code = operate ? operate->attribute(QStringLiteral("code")) : QString();
            }
            onPhonePane(self, [ok, sent, status, code](PhonePane* pane) {
                if (!ok) {
                    pane->showText(sent ? RegisterForm::CodeWrong
                                        : RegisterForm::NetworkUnavailableShort);
                    return;
                }
                // The sign-out is left to the timer so that the success message can be read first.
                // A "403" needs the code "0070724" as well to get its own text; a "403" with
                // another code falls through to the general failure.
                if (status == QLatin1String("200")) {
                    pane->showText(QStringLiteral("修改成功,跳转登陆界面"));
                    pane->m_verifyCodeButton->stopTimer();
                    pane->m_submitPhoneButton->setEnabled(false);
                    pane->m_signOutTimer->start(s_signOutDelayMs);
                } else if (status == QLatin1String("403") &&
                           code == QLatin1String(kBindRefusedCode)) {
                    pane->showText(QStringLiteral("绑定失败，请尝试注册Tessel账号"));
                } else {
                    pane->showText(BindFailed);
                }
            });
        });
}

// Runs when the timer fires. The account is logged out before either notification is posted, and
// ReLogIn goes out ahead of logOutMessage, which carries the text for the user.
void NBModifyPhoneViewController::loginOutAndgoLoginPage()
{
    AppCenter::sharedInstance().logOut();
    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.post(QStringLiteral("ReLogIn"));
    center.post(QStringLiteral("logOutMessage"), QVariant::fromValue<QObject*>(this),
                {{QStringLiteral("logOut"), PhoneChanged}});
    // The pane is still used after both posts, so an observer that runs during them must not
    // delete it directly; deleteLater() keeps it alive long enough.
    m_submitPhoneButton->setEnabled(false);
}
