/*
 * Takes a new password twice and sends it for an account that must be set on the pane beforehand.
 * The controller owns the single window and wraps the pane: showing it empties the fields but
 * keeps the account, while closing it clears both. A submit checks the fields locally, sends the
 * request and returns to the main queue with the outcome. Success closes the window through the
 * controller, and failure leaves it open.
 */
#include "Register/SetForgetPwdWindowController.h"

#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Requests/URLCenter.h"
#include "Base/Tools/VerifyUtitle.h"
#include "Platform/DispatchQueue.h"
#include "Register/FaliureWindow.h"
#include "Register/RegisterForm.h"
#include "Register/VerifyPhoneByCodeWindowController.h"
#include "Register/WarnningWindow.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

using namespace RegisterForm;

SetForgetPwdViewController::SetForgetPwdViewController(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SetForgetPwdViewController"));
    resize(360, 260);
    m_xinPwdTextField = new QLineEdit(this);
    m_xinPwdTextField->setObjectName(QStringLiteral("xinPwdTextField"));
    m_xinPwdTextField->setPlaceholderText(QStringLiteral("新密码（6-18位字母或数字）"));
    m_xinPwdTextField->setEchoMode(QLineEdit::Password);
    m_xinPwdTextField->setGeometry(40, 40, 280, 32);
    m_twoPwdtextField = new QLineEdit(this);
    m_twoPwdtextField->setObjectName(QStringLiteral("twoPwdtextField"));
    m_twoPwdtextField->setPlaceholderText(QStringLiteral("再次输入新密码"));
    m_twoPwdtextField->setEchoMode(QLineEdit::Password);
    m_twoPwdtextField->setGeometry(40, 90, 280, 32);
    m_msgLab = messageLabel(this);
    m_msgLab->setGeometry(20, 132, 320, 24);
    m_submitBtn = new QPushButton(QStringLiteral("确定"), this);
    m_submitBtn->setObjectName(QStringLiteral("submitBtn"));
    m_submitBtn->setGeometry(40, 166, 280, 36);
    for (QLineEdit* edit : {m_xinPwdTextField, m_twoPwdtextField})
        connect(edit, &QLineEdit::textEdited, this, [this, edit] { controlTextDidChange(edit); });
    connect(m_submitBtn, &QPushButton::clicked, this, [this] { submitBtnClicked(); });
    m_submitBtn->setEnabled(false);
}

void SetForgetPwdViewController::showText(const QString& text)
{
    m_msgLab->setText(text);
}

// Disabling submit by hand is needed because clear() does not emit textEdited, so
// controlTextDidChange() does not run for it.
void SetForgetPwdViewController::viewWillAppear()
{
    m_xinPwdTextField->clear();
    m_twoPwdtextField->clear();
    showText(QString());
    m_submitBtn->setEnabled(false);
}

void SetForgetPwdViewController::controlTextDidChange(QLineEdit*)
{
    showText(QString());
    cut(m_xinPwdTextField, kPasswordMaxLength);
    cut(m_twoPwdtextField, kPasswordMaxLength);
    m_submitBtn->setEnabled(!m_xinPwdTextField->text().isEmpty() &&
                            !m_twoPwdtextField->text().isEmpty());
}

void SetForgetPwdViewController::submitBtnClicked()
{
    m_xinPwdTextField->clearFocus();
    m_twoPwdtextField->clearFocus();
    const QString password = m_xinPwdTextField->text();
    const QString repeat = m_twoPwdtextField->text();
    // Both fields empty asks for the password, an empty repeat alone asks for the repeat. Shape is
    // tested before equality, so two different malformed entries get the format message.
    if (password.isEmpty() && repeat.isEmpty())
        return showText(PasswordEmpty);
    if (repeat.isEmpty())
        return showText(RepeatEmpty);
    if (!VerifyUtitle::validatePassword(password))
        return showText(PasswordMalformed);
    if (password != repeat)
        return showText(PasswordsDiffer);
    const QString requestId = AppCenter::sharedInstance().getRequestID();
    const QString iq = URLCenter::sharedInstance().modifyPassWordWithProfileId(m_utvcAccountStr,
                                                                               password, requestId);
    QPointer<SetForgetPwdViewController> self(this);
    XMPPManager::sharedInstance().sendIQRequest(
        iq, requestId, [self](const XmppRequestPtr& request, bool ok) {
            // A result that carries a status other than "200" was refused all the same.
            const QString status =
                ok && request ? AppCenter::parserRegisterStatus(request->myIQ) : QString();
            // An ok result with no status or with "200" counts as changed; ok with "403" does not,
            // and neither does a failed request, whose status is empty as well.
            const bool changed = ok && (status.isEmpty() || status == QLatin1String("200"));
            DispatchQueue::main().async([self, changed] {
                // The pane can be destroyed while the request is out, so it is tested when the
                // block runs, before any member is used.
                if (!self)
                    return;
                if (changed) {
                    if (!self->m_warnningWindow)
                        self->m_warnningWindow = new WarnningWindow(self);
                    self->m_warnningWindow->setForgetPWSucess();
                    // Going through the controller forgets the account and both passwords as well
                    // as hiding the window.
                    SetForgetPwdWindowController::sharedInstance().close();
                    return;
                }
                if (!self->m_faliureWindow)
                    self->m_faliureWindow = new FaliureWindow(self);
                // Fields and account are left as they are, so the user can submit again without
                // repeating the verification.
                self->m_faliureWindow->setForgetPWFaliure();
            });
        });
}

SetForgetPwdWindowController& SetForgetPwdWindowController::sharedInstance()
{
    static SetForgetPwdWindowController* controller = new SetForgetPwdWindowController;
    return *controller;
}

SetForgetPwdWindowController::SetForgetPwdWindowController()
{
    auto* window = new FormWindow;
    m_window = window;
    window->setObjectName(QStringLiteral("SetForgetPwdWindow"));
    window->setWindowTitle(QStringLiteral("设置新密码"));
    m_pane = new SetForgetPwdViewController(window);
    window->setFixedSize(m_pane->size());
    // close() also forgets the account, so it has to be set on the pane again before this page can
    // be used for another submit.
    window->setUserCloseHandler([this] {
        VerifyPhoneByCodeWindowController::sharedInstance();
        close();
    });
}

SetForgetPwdWindowController::~SetForgetPwdWindowController()
{
    // The window is a top-level widget without a parent, so nothing else deletes it; the pane goes
    // with it as its child.
    delete m_window.data();
}

void SetForgetPwdWindowController::showWindow()
{
    m_pane->viewWillAppear();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

// viewWillAppear() is reused to wipe the passwords now, so they do not stay in the hidden fields
// until the next showWindow().
void SetForgetPwdWindowController::close()
{
    m_pane->setUtvcAccountStr(QString());
    m_pane->viewWillAppear();
    m_window->hide();
}
