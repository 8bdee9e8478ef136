#pragma once

#include "Register/RegisterForm.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

class FaliureWindow;
class QLabel;
class QLineEdit;
class QPushButton;
class WarnningWindow;

// The second page of password recovery: the new password twice, for the account the first page
// confirmed. The account is held in memory and forgotten when the window closes.
class SetForgetPwdViewController : public QWidget
{
    Q_OBJECT
public:
    explicit SetForgetPwdViewController(QWidget* parent = nullptr);

    QLineEdit* xinPwdTextField() const { return m_xinPwdTextField; }
    QLineEdit* twoPwdtextField() const { return m_twoPwdtextField; }
    QPushButton* submitBtn() const { return m_submitBtn; }
    QLabel* msgLab() const { return m_msgLab; }
    WarnningWindow* warnningWindow() const { return m_warnningWindow; }
    FaliureWindow* faliureWindow() const { return m_faliureWindow; }

    void setUtvcAccountStr(const QString& account) { m_utvcAccountStr = account; }
    QString utvcAccountStr() const { return m_utvcAccountStr; }

    void controlTextDidChange(QLineEdit* field);
    void submitBtnClicked();
    void viewWillAppear();
    void showText(const QString& text);

private:
    QLineEdit* m_xinPwdTextField = nullptr;
    QLineEdit* m_twoPwdtextField = nullptr;
    QPushButton* m_submitBtn = nullptr;
    QLabel* m_msgLab = nullptr;
    QString m_utvcAccountStr;
    WarnningWindow* m_warnningWindow = nullptr;
    FaliureWindow* m_faliureWindow = nullptr;
};

// The new-password window, one for the process; its close button goes back to verification.
class SetForgetPwdWindowController : public QObject
{
    Q_OBJECT
public:
    static SetForgetPwdWindowController& sharedInstance();

    FormWindow* window() const { return m_window; }
    SetForgetPwdViewController* contentViewController() const { return m_pane; }
    void showWindow();
    void close();

    ~SetForgetPwdWindowController() override;

private:
    SetForgetPwdWindowController();

    QPointer<FormWindow> m_window;
    SetForgetPwdViewController* m_pane = nullptr;
};
