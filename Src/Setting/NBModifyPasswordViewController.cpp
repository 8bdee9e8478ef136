/*
 * Three masked fields feed a password change that is checked locally and then sent as an XMPP
 * request. Edits pass through controlTextDidChange, which limits the length and decides whether
 * the submit button is enabled. submitPasswordAction stops at the first failed check and shows its
 * message; if none fails, setPasswordRequest builds and sends the stanza. The reply is moved to
 * the main queue, where success ends the session and posts a logout notification, while a refusal
 * by the server is explained in the pane. Hiding the pane wipes the fields.
 */
#include "Setting/NBModifyPasswordViewController.h"

#include "Base/Model/AppError.h"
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
#include "Register/RegisterForm.h"

#include <QtCore/QPointer>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

namespace {

// Travels with the logOutMessage notification instead of being shown in this pane's label.
const QString PasswordChanged = QStringLiteral("密码修改成功，请重新登录！");
const QString ChangeFailed = QStringLiteral("修改失败...");
const QString OldPasswordWrong = QStringLiteral("原密码输入错误，请确认原密码。");

// The parent owns the returned field, so callers keep a plain pointer and never delete it.
QLineEdit* secureField(const QString& name, const QString& placeholder, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setEchoMode(QLineEdit::Password);
    field->setPlaceholderText(placeholder);
    return field;
}

} // namespace

NBModifyPasswordViewController::NBModifyPasswordViewController(QWidget* parent)
    : AppViewController(parent)
{
    setObjectName(QStringLiteral("NBModifyPasswordVCID"));
    m_oldPasswordTextField =
        secureField(QStringLiteral("oldPasswordTextField"), QStringLiteral("原密码"), this);
    m_nowPasswordTextField =
        secureField(QStringLiteral("nowPasswordTextField"), QStringLiteral("新密码"), this);
    m_confirmPasswordTextField =
        secureField(QStringLiteral("confirmPasswordTextField"), QStringLiteral("确认密码"), this);
    m_msgLab = RegisterForm::messageLabel(this);
    m_submitPasswordButton = new QPushButton(QStringLiteral("确定"), this);
    m_submitPasswordButton->setObjectName(QStringLiteral("submitPasswordButton"));
    m_submitPasswordButton->setStyleSheet(QStringLiteral(
        "QPushButton { background: rgb(32, 116, 213); border: none; border-radius: 3px; }"
        "QPushButton:disabled { background: rgb(160, 190, 230); }"));
    m_oldPasswordTextField->setGeometry(60, 20, 280, 30);
    m_nowPasswordTextField->setGeometry(60, 62, 280, 30);
    m_confirmPasswordTextField->setGeometry(60, 104, 280, 30);
    m_msgLab->setGeometry(20, 140, 360, 22);
    m_submitPasswordButton->setGeometry(60, 168, 280, 34);
    // textEdited fires for the user's typing but not for changes made by code. Clearing the fields
    // in viewWillDisappear therefore does not come through here, and that method has to refresh
    // the button itself.
    for (QLineEdit* field :
         {m_oldPasswordTextField, m_nowPasswordTextField, m_confirmPasswordTextField})
        connect(field, &QLineEdit::textEdited, this, [this] { controlTextDidChange(); });
    connect(m_submitPasswordButton, &QPushButton::clicked, this,
            [this] { submitPasswordAction(); });
    NSButtonExtension::setButtonTitleColor(m_submitPasswordButton, Qt::white);
    // The fields are empty at this point, so the button starts disabled. The call reads the fields
    // and writes the label and the button, so it must follow their creation.
    checkSubmitBtnState();
}

void NBModifyPasswordViewController::showText(const QString& text)
{
    m_msgLab->setText(text);
}

// Also wipes the message, so a complaint about the last attempt disappears with the next edit.
// Only emptiness counts here; format and equality wait for submitPasswordAction, so the button can
// be enabled for input that is still refused.
void NBModifyPasswordViewController::checkSubmitBtnState()
{
    showText(QString());
    m_submitPasswordButton->setEnabled(!m_oldPasswordTextField->text().isEmpty() &&
                                       !m_nowPasswordTextField->text().isEmpty() &&
                                       !m_confirmPasswordTextField->text().isEmpty());
}

void NBModifyPasswordViewController::controlTextDidChange()
{
    checkSubmitBtnState();
    // The signal's connection does not say which field was edited, so all three are held to the
    // limit of 18.
    for (QLineEdit* field :
         {m_oldPasswordTextField, m_nowPasswordTextField, m_confirmPasswordTextField})
        RegisterForm::cut(field, kPasswordMaxLength);
}

void NBModifyPasswordViewController::viewWillDisappear()
{
    m_oldPasswordTextField->clear();
    m_nowPasswordTextField->clear();
    m_confirmPasswordTextField->clear();
    checkSubmitBtnState();
}

// Qt also delivers this when a visible pane disappears because its parent is hidden, so the
// passwords are wiped in that case too.
void NBModifyPasswordViewController::hideEvent(QHideEvent* event)
{
    viewWillDisappear();
    AppViewController::hideEvent(event);
}

// The checks run from cheap to specific and each one returns, so a single message is shown per
// attempt. The empty checks matter although the button is disabled for empty fields, because this
// method is public and can be called without a click.
void NBModifyPasswordViewController::submitPasswordAction()
{
    const QString old = m_oldPasswordTextField->text();
    const QString now = m_nowPasswordTextField->text();
    const QString confirm = m_confirmPasswordTextField->text();
    if (!RegisterForm::reachable())
        return showText(RegisterForm::NetworkUnavailable);
    if (old.isEmpty())
        return showText(QStringLiteral("原密码不能为空，请输入原密码。"));
    if (now.isEmpty())
        return showText(QStringLiteral("新的密码不能为空，请输入新的密码。"));
    if (confirm.isEmpty())
        return showText(QStringLiteral("确认密码不能为空，请输入确认密码。"));
    // The old password gets the same format check as the new one, so a value that cannot be valid
    // is refused without a round trip to the server.
    if (!VerifyUtitle::validatePassword(old))
        return showText(QStringLiteral("对不起,原密码格式不正确,请重新输入！"));
    if (!VerifyUtitle::validatePassword(now))
        return showText(QStringLiteral("对不起,新密码格式不正确,请重新输入！"));
    // The confirmation has no format check of its own: past this test it equals the new password,
    // which has already passed.
    if (now != confirm)
        return showText(QStringLiteral("新的密码与确认密码不一致，请重新输入。"));
    setPasswordRequest();
}

QString NBModifyPasswordViewController::passwordRequest(const QString& requestId,
                                                        const QString& profileId,
                                                        const QString& oldPassword,
                                                        const QString& newPassword)
{
    // The order of the values must match the column names in the heading below: profile id, old
    // password, new password.
    const QString row = TableRow::row({profileId, oldPassword, newPassword}, nullptr);
    if (row.isEmpty())
        return QString();
    // The four values go into one arg() call, which replaces all placeholders in a single pass.
    // With chained calls, a password containing "%1" could be taken for a placeholder. The row
    // goes in unescaped because it is already markup, while the id and the address are escaped
    // here.
    return QStringLiteral("<iq id='%1' type='set' to='%2'><operate xmlns='jabber:iq:group' "
                          "app='profile' oper='modify-profile'><item><table>"
                          "<h>profile-id,old-password,%3</h>%4</table></item></operate></iq>")
        .arg(RequestText::escape(requestId), RequestText::escape(URLCenter::groupService()),
             QStringLiteral("password"), row);
}

void NBModifyPasswordViewController::setPasswordRequest()
{
    AppCenter& center = AppCenter::sharedInstance();
    const AppUserPtr me = center.appUser();
    const QString requestId = center.getRequestID();
    const QString iq =
        passwordRequest(requestId, me ? me->profileId : QString(), m_oldPasswordTextField->text(),
                        m_nowPasswordTextField->text());
    // The request's text is never logged: the stream writes it through the redacting formatter,
    // which masks both password columns.
    QPointer<NBModifyPasswordViewController> self(this);
    XMPPManager::sharedInstance().sendIQRequest(
        iq, requestId, [self](const XmppRequestPtr& request, bool ok) {
            // A null request marks a failure without any server answer, so there is no stanza to
            // read an error code from.
            const bool sent = request != nullptr;
            // Read here while the request is at hand; only the resulting string travels on to the
            // main queue.
            const QString code =
                sent && !ok ? AppCenter::parseErrorCode(request->myIQ).code : QString();
            // The widget is touched on the main queue only, and the pane is tested there because
            // it may be destroyed while the block waits.
            DispatchQueue::main().async([self, ok, sent, code] {
                if (!self)
                    return;
                if (ok) {
                    // The connection and the stored account data are dealt with before the
                    // notification goes out, so observers run after the old session has been
                    // cleared.
                    XMPPManager::sharedInstance().goOfflineWhenLogout();
                    AppCenter::sharedInstance().clearData();
                    NotificationCenter::defaultCenter().post(
                        QStringLiteral("logOutMessage"), QVariant::fromValue<QObject*>(self.data()),
                        {{QStringLiteral("logOut"), PasswordChanged}});
                    return;
                }
                if (!sent)
                    return;
                // Code "0000403" blames the old password; any other code, an empty one included,
                // gives the general failure text.
                self->showText(code == QLatin1String(kOldPasswordWrongCode) ? OldPasswordWrong
                                                                            : ChangeFailed);
            });
        });
}
