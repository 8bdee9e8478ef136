/*
 * Drives the first step of password recovery as a chain of asynchronous requests. The code button
 * checks that the number is registered and then asks for an SMS code; the submit button looks up
 * the account of the number, confirms the code for that same number and opens the page for the new
 * password. Replies are reduced to plain values where they arrive and carried to the main queue,
 * where widgets and members are changed. The lookup has to come before the confirmation, which
 * reads the number the lookup stored. The window controller resets the page whenever it shows the
 * window.
 */
#include "Register/VerifyPhoneByCodeWindowController.h"

#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Requests/URLCenter.h"
#include "Base/Tools/VerifyUtitle.h"
#include "Platform/DispatchQueue.h"
#include "Platform/Log.h"
#include "Register/RegisterForm.h"
#include "Register/SetForgetPwdWindowController.h"
#include "Register/VerifyButton.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

using namespace RegisterForm;

namespace {

const QString NotRegistered = QStringLiteral("该手机未注册，请重新输入");
const QString CodeRefused = QStringLiteral("该手机未注册，请重新输入！");
const QString RecoveryCodeMalformed = QStringLiteral("对不起，验证码格式错误");

using Pane = VerifyPhoneByCodeViewController;

// Runs fn on the main queue with the pane, or drops it when the pane has been destroyed by then.
// The pointer is tested inside the queued block, because the pane can go away while the block
// waits.
template <typename Fn> void onMain(QPointer<Pane> pane, Fn fn)
{
    DispatchQueue::main().async([pane, fn = std::move(fn)]() mutable {
        if (pane)
            fn(pane.data());
    });
}

} // namespace

VerifyPhoneByCodeViewController::VerifyPhoneByCodeViewController(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("VerifyPhoneByCodeViewController"));
    // The window is later fixed to this size, so it has to be set before the constructor returns.
    resize(360, 260);
    m_p_NoTextField = new QLineEdit(this);
    m_p_NoTextField->setObjectName(QStringLiteral("p_NoTextField"));
    m_p_NoTextField->setPlaceholderText(QStringLiteral("手机号码"));
    m_p_NoTextField->setGeometry(40, 40, 180, 32);
    m_smsCodeBtn = new VerifyButton(this);
    m_smsCodeBtn->setObjectName(QStringLiteral("smsCodeBtn"));
    m_smsCodeBtn->setText(QStringLiteral("获取验证码"));
    m_smsCodeBtn->setGeometry(230, 40, 90, 32);
    m_smsCodeBtn->awakeFromNib();
    m_codeNoTextField = new QLineEdit(this);
    m_codeNoTextField->setObjectName(QStringLiteral("codeNoTextField"));
    m_codeNoTextField->setPlaceholderText(QStringLiteral("验证码"));
    m_codeNoTextField->setGeometry(40, 90, 280, 32);
    m_msgLab = messageLabel(this);
    m_msgLab->setGeometry(20, 132, 320, 24);
    m_submitBtn = new QPushButton(QStringLiteral("下一步"), this);
    m_submitBtn->setObjectName(QStringLiteral("submitBtn"));
    m_submitBtn->setGeometry(40, 166, 280, 36);
    // textEdited comes from user edits only. clear() and setText() do not run the handler, which
    // is why viewWillAppear() resets the button state itself.
    for (QLineEdit* edit : {m_p_NoTextField, m_codeNoTextField})
        connect(edit, &QLineEdit::textEdited, this, [this, edit] { controlTextDidChange(edit); });
    connect(m_smsCodeBtn, &QPushButton::clicked, this, [this] { getCode(); });
    connect(m_submitBtn, &QPushButton::clicked, this, [this] { submitBtnClicked(); });
    // When the view is loaded.
    m_smsCodeBtn->setBackgroundColor(Qt::transparent);
    m_smsCodeBtn->setEnabled(true);
    m_submitBtn->setEnabled(false);
}

void VerifyPhoneByCodeViewController::showText(const QString& text)
{
    m_msgLab->setText(text);
}

// Puts the page back to its first state. Emptying m_lookedUpPhone also stops a confirmation still
// on its way: its successful reply goes on only if this member still equals the number it was sent
// for.
void VerifyPhoneByCodeViewController::viewWillAppear()
{
    m_p_NoTextField->clear();
    m_codeNoTextField->clear();
    m_submitBtn->setEnabled(false);
    m_smsCodeBtnState = 0;
    m_smsCodeBtn->stopTimer();
    m_accountStr.clear();
    m_lookedUpPhone.clear();
}

void VerifyPhoneByCodeViewController::dropFocus()
{
    m_p_NoTextField->clearFocus();
    m_codeNoTextField->clearFocus();
}

// Serves both fields, so the argument is not needed. The texts are cut to their limits before the
// submit button is decided. m_smsCodeBtnState is 0 while the number is empty and 1 otherwise.
void VerifyPhoneByCodeViewController::controlTextDidChange(QLineEdit*)
{
    showText(QString());
    cut(m_p_NoTextField, kPhoneMaxLength);
    cut(m_codeNoTextField, kCodeMaxLength);
    if (m_p_NoTextField->text().isEmpty()) {
        m_smsCodeBtnState = 0;
        m_submitBtn->setEnabled(false);
    } else {
        m_smsCodeBtnState = 1;
        m_submitBtn->setEnabled(!m_codeNoTextField->text().isEmpty());
    }
}

void VerifyPhoneByCodeViewController::getCode()
{
    const QString phone = m_p_NoTextField->text();
    if (phone.isEmpty())
        return showText(PhoneEmpty);
    if (!VerifyUtitle::validateMobile(phone))
        return showText(PhoneMalformed);
    // Comes after the checks, so a rejected number does not start the 60 seconds, and before the
    // sending, so a press during the countdown sends no second request.
    if (!m_smsCodeBtn->startCountdown())
        return;
    sendRegistrationCheck();
}

// Asks whether the number is registered and on status 200 goes on to sendCodeRequest(), with the
// countdown still running. Status 404 and a request that was not sent end the countdown early.
void VerifyPhoneByCodeViewController::sendRegistrationCheck()
{
    const QString requestId = AppCenter::sharedInstance().getRequestID();
    QPointer<Pane> self(this);
    XMPPManager::sharedInstance().sendIQRequest(
        numberCheckIq(m_p_NoTextField->text(), requestId), requestId,
        [self](const XmppRequestPtr& request, bool ok) {
            // Parsed here so that only a string crosses to the main queue. Without success or
            // without a request it is empty and matches neither status below.
            const QString status =
                ok && request ? AppCenter::parserRegisterStatus(request->myIQ) : QString();
            const bool sent = request != nullptr;
            onMain(self, [ok, sent, status](Pane* pane) {
                if (ok) {
                    if (status == QLatin1String("200")) {
                        pane->sendCodeRequest();
                    } else if (status == QLatin1String("404")) {
                        pane->m_smsCodeBtn->stopTimer();
                        pane->showText(NotRegistered);
                    }
                } else if (!sent) {
                    pane->m_smsCodeBtn->stopTimer();
                    pane->showText(NetworkUnavailableShort);
                }
            });
        });
}

// Second half of the chain begun in getCode(). A failure ends the countdown, and the message tells
// a refused request from one that was not sent, which arrives here as a null request.
void VerifyPhoneByCodeViewController::sendCodeRequest()
{
    dropFocus();
    const QString phone = m_p_NoTextField->text();
    const QString requestId = AppCenter::sharedInstance().getRequestID();
    QPointer<Pane> self(this);
    XMPPManager::sharedInstance().sendIQRequest(
        URLCenter::sharedInstance().getVerifyCodeWithPhone(phone, requestId), requestId,
        [self, phone](const XmppRequestPtr& request, bool ok) {
            const bool sent = request != nullptr;
            onMain(self, [ok, sent, phone](Pane* pane) {
                if (ok) {
                    // Holds the number for now; the reply of sendAccountLookup() puts the account
                    // in its place.
                    pane->m_accountStr = phone;
                    return;
                }
                pane->m_smsCodeBtn->stopTimer();
                pane->showText(sent ? CodeRefused : NetworkUnavailableShort);
            });
        });
}

// Shows only the first problem found, number before code. The enabled button says no more than
// that both fields had text, so the formats are tested here.
void VerifyPhoneByCodeViewController::submitBtnClicked()
{
    dropFocus();
    const QString phone = m_p_NoTextField->text();
    const QString code = m_codeNoTextField->text();
    if (phone.isEmpty())
        return showText(PhoneEmpty);
    if (!VerifyUtitle::validateMobile(phone))
        return showText(PhoneMalformed);
    if (code.isEmpty())
        return showText(CodeEmpty);
    if (!VerifyUtitle::validateCode(code))
        return showText(RecoveryCodeMalformed);
    sendAccountLookup();
}

// Captures the number at sending, so the account is stored with the number it was asked for even
// if the field is edited before the reply.
void VerifyPhoneByCodeViewController::sendAccountLookup()
{
    const QString phone = m_p_NoTextField->text();
    const QString requestId = AppCenter::sharedInstance().getRequestID();
    QPointer<Pane> self(this);
    XMPPManager::sharedInstance().sendIQRequest(
        URLCenter::sharedInstance().getMyProfileIDbyAccountPhone(phone, requestId), requestId,
        [self, phone](const XmppRequestPtr& request, bool ok) {
            const QString status =
                ok && request ? AppCenter::parserRegisterStatus(request->myIQ) : QString();
            // Status 200 implies a request that is not null, since the status is empty without
            // one. With another status the account stays empty and the chain ends below.
            const QString account = status == QLatin1String("200")
                                        ? AppCenter::parserRegisterPerfileID(request->myIQ)
                                        : QString();
            onMain(self, [ok, status, account, phone](Pane* pane) {
                if (!ok) {
                    pane->showText(NetworkUnavailableShort);
                    return;
                }
                if (status != QLatin1String("200") || account.isEmpty())
                    return;
                // The account and its number are set together, before the confirmation reads the
                // number.
                pane->m_accountStr = account;
                pane->m_lookedUpPhone = phone;
                pane->sendCodeConfirmation();
            });
        });
}

// Confirms the code for the number of the last lookup, not for the text now in the phone field, so
// it may be called only after a lookup has succeeded.
void VerifyPhoneByCodeViewController::sendCodeConfirmation()
{
    dropFocus();
    const QString phone = m_lookedUpPhone;
    const QString requestId = AppCenter::sharedInstance().getRequestID();
    QPointer<Pane> self(this);
    XMPPManager::sharedInstance().sendIQRequest(
        URLCenter::sharedInstance().confirmVerifyCodeWithPhone(phone, m_codeNoTextField->text(),
                                                               requestId),
        requestId, [self, phone](const XmppRequestPtr& request, bool ok) {
            const bool sent = request != nullptr;
            onMain(self, [ok, sent, phone](Pane* pane) {
                if (!ok) {
                    pane->showText(sent ? CodeWrong : NetworkUnavailableShort);
                    return;
                }
                // Only the account found for the number whose code was confirmed goes on.
                if (pane->m_lookedUpPhone != phone)
                    return;
                SetForgetPwdWindowController& next = SetForgetPwdWindowController::sharedInstance();
                next.contentViewController()->setUtvcAccountStr(pane->m_accountStr);
                next.showWindow();
                // Hiding the window does not run its close handler, so the countdown is stopped
                // here as well.
                pane->m_smsCodeBtn->stopTimer();
                pane->window()->hide();
            });
        });
}

// Builds the controller on the first call and keeps it. Each call also shows the window, which
// clears both fields and stops the countdown, so this is no plain getter.
VerifyPhoneByCodeWindowController& VerifyPhoneByCodeWindowController::sharedInstance()
{
    static VerifyPhoneByCodeWindowController* controller = new VerifyPhoneByCodeWindowController;
    controller->showWindow();
    return *controller;
}

VerifyPhoneByCodeWindowController::VerifyPhoneByCodeWindowController()
{
    auto* window = new FormWindow;
    m_window = window;
    window->setObjectName(QStringLiteral("VerifyPhoneByCodeWindow"));
    window->setWindowTitle(QStringLiteral("忘记密码"));
    m_pane = new VerifyPhoneByCodeViewController(window);
    window->setFixedSize(m_pane->size());
    // The handler hides the window and does not delete it, because the next showing uses the same
    // one.
    window->setUserCloseHandler([this] {
        m_pane->smsCodeBtn()->stopTimer();
        m_window->hide();
    });
}

// The window has no parent and is deleted here, and the page goes with it as its child. If the
// window is already gone the QPointer is null, and deleting null does nothing.
VerifyPhoneByCodeWindowController::~VerifyPhoneByCodeWindowController()
{
    delete m_window.data();
}

void VerifyPhoneByCodeWindowController::showWindow()
{
    m_pane->viewWillAppear();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}
