#pragma once

#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>
#include <functional>

class QLabel;
class QLineEdit;

// What the registration and recovery forms share: the message colour, the texts they all show,
// the number check they build themselves and a window whose close button runs a handler.
namespace RegisterForm {

inline const QColor MessageColor{255, 59, 48};
inline const QColor LinkColor{0, 127, 220};

inline const QString NetworkUnavailable = QStringLiteral("当前网络不可用，请检查网络设置。");
inline const QString NetworkUnavailableShort = QStringLiteral("当前网络不可用,请检查网络设置。");
inline const QString PhoneEmpty = QStringLiteral("对不起,手机号码不能为空,请输入手机号码!");
inline const QString PhoneMalformed = QStringLiteral("对不起,手机号码格式不正确,请重新输入!");
inline const QString CodeEmpty = QStringLiteral("验证码不能为空,请获取验证码!");
inline const QString CodeWrong = QStringLiteral("对不起，验证码错误,请获取验证码!");
inline const QString PasswordEmpty = QStringLiteral("对不起，新密码不能为空！");
inline const QString RepeatEmpty = QStringLiteral("对不起,再次输入新密码不能为空!");
inline const QString PasswordMalformed = QStringLiteral("对不起,密码格式不正确,请重新输入！");
inline const QString PasswordsDiffer = QStringLiteral("两次密码不一致,请重新输入！");
inline const QString RetryLater = QStringLiteral("网络不给力，请重试！");

constexpr int kPhoneMaxLength = 11;
constexpr int kCodeMaxLength = 4;
constexpr int kPasswordMaxLength = 18;

// The check whether a number is registered, as the forms write it; empty when the number cannot
// be carried in a table row (it is refused then, never sent with shifted columns).
QString numberCheckIq(const QString& phone, const QString& requestId);

// The shared reachability monitor, unless a test replaced it.
bool reachable();
void setReachabilityCheck(std::function<bool()> check);

// Cuts a field to its first `max` characters, keeping the cursor at the end.
void cut(QLineEdit* field, int max);

QLabel* messageLabel(QWidget* parent);

} // namespace RegisterForm

// A fixed-size window without minimise and zoom buttons whose close button runs a handler.
class FormWindow : public QWidget
{
    Q_OBJECT
public:
    explicit FormWindow(QWidget* parent = nullptr);
    void setUserCloseHandler(std::function<void()> handler) { m_onClose = std::move(handler); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::function<void()> m_onClose;
};
