#pragma once

#include "Register/RegisterForm.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class SetForgetPwdWindowController;
class VerifyButton;

// The first page of password recovery: the number, its SMS code and the account it belongs to.
class VerifyPhoneByCodeViewController : public QWidget
{
    Q_OBJECT
public:
    explicit VerifyPhoneByCodeViewController(QWidget* parent = nullptr);

    QLineEdit* p_NoTextField() const { return m_p_NoTextField; }
    QLineEdit* codeNoTextField() const { return m_codeNoTextField; }
    VerifyButton* smsCodeBtn() const { return m_smsCodeBtn; }
    QPushButton* submitBtn() const { return m_submitBtn; }
    QLabel* msgLab() const { return m_msgLab; }
    int smsCodeBtnState() const { return m_smsCodeBtnState; }
    QString accountStr() const { return m_accountStr; }

    void controlTextDidChange(QLineEdit* field);
    void getCode();
    void submitBtnClicked();
    void viewWillAppear();
    void showText(const QString& text);

private:
    void sendRegistrationCheck();
    void sendCodeRequest();
    void sendAccountLookup();
    void sendCodeConfirmation();
    void dropFocus();

    QLineEdit* m_p_NoTextField = nullptr;
    QLineEdit* m_codeNoTextField = nullptr;
    VerifyButton* m_smsCodeBtn = nullptr;
    QPushButton* m_submitBtn = nullptr;
    QLabel* m_msgLab = nullptr;
    int m_smsCodeBtnState = 0;
    QString m_accountStr;
    // The number whose account `m_accountStr` names: the code is confirmed for it alone.
    QString m_lookedUpPhone;
};

// The verification window, one for the process; its close button leaves the login window as it was.
class VerifyPhoneByCodeWindowController : public QObject
{
    Q_OBJECT
public:
    static VerifyPhoneByCodeWindowController& sharedInstance();

    FormWindow* window() const { return m_window; }
    VerifyPhoneByCodeViewController* contentViewController() const { return m_pane; }
    void showWindow();

    ~VerifyPhoneByCodeWindowController() override;

private:
    VerifyPhoneByCodeWindowController();

    QPointer<FormWindow> m_window;
    VerifyPhoneByCodeViewController* m_pane = nullptr;
};
