#pragma once

#include "Register/VerifyButtonDelegate.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <memory>

class CompleteDataWindowController;
class FaliureWindow;
class NotificationObservers;
class NRButton;
class QLabel;
class QLineEdit;
class QPushButton;
class VerifyButton;

// The registration form: the number, its SMS code and the password twice. Every check and
// refusal is written into the one message line; the first failing check ends the action.
class RegisterViewController : public QWidget, public VerifyButtonDelegate
{
    Q_OBJECT
public:
    explicit RegisterViewController(QWidget* parent = nullptr);
    ~RegisterViewController() override;

    QLineEdit* p_NoTextField() const { return m_p_NoTextField; }
    QLineEdit* codeNoTextField() const { return m_codeNoTextField; }
    VerifyButton* smsCodeBtn() const { return m_smsCodeBtn; }
    QLineEdit* setPwdTextField() const { return m_setPwdTextField; }
    QLineEdit* verifyPwdTextField() const { return m_verifyPwdTextField; }
    QPushButton* submitBtn() const { return m_submitBtn; }
    QLabel* msgLab() const { return m_msgLab; }
    NRButton* serviceBtn() const { return m_serviceBtn; }
    NRButton* privacyBtn() const { return m_privacyBtn; }
    FaliureWindow* faliureWindow() const { return m_faliureWindow; }
    // The profile-completion form of the last hand-over, while it lives.
    CompleteDataWindowController* completeDataWindowController() const;
    // The code button's state: 1 while a number is typed, 0 otherwise.
    int smsCodeBtnState() const { return m_smsCodeBtnState; }

    void controlTextDidChange(QLineEdit* field);
    void getCode();
    void submitButton();
    void showText(const QString& text);
    void clickBtn(int tag);

private:
    void awakeFromNib();
    void viewDidLoad();
    void sendValidateIsRegisterRequest();
    void validatePhoneNum();
    void sendValidateRequest();
    void validateIdentifyCode();
    void sendValidateIdentifyCodeRequest();
    void modifyPassword();
    void login();
    void showMainWindow();
    FaliureWindow& failureNotice();

    QLineEdit* m_p_NoTextField = nullptr;
    QLineEdit* m_codeNoTextField = nullptr;
    VerifyButton* m_smsCodeBtn = nullptr;
    QLineEdit* m_setPwdTextField = nullptr;
    QLineEdit* m_verifyPwdTextField = nullptr;
    QPushButton* m_submitBtn = nullptr;
    QLabel* m_msgLab = nullptr;
    NRButton* m_serviceBtn = nullptr;
    NRButton* m_privacyBtn = nullptr;
    FaliureWindow* m_faliureWindow = nullptr;
    QPointer<CompleteDataWindowController> m_completeDataWindowController;
    int m_smsCodeBtnState = 0;

    // Kept from the moment the account request is sent, in memory only.
    QString m_pno;
    QString m_code;
    QString m_xinPwd;
    // The account exists: a new submit of the same number only signs in again.
    bool m_created = false;
    // The server asked for the new profile: the login window's hand-over carries on from here.
    bool m_handedOver = false;
    std::unique_ptr<NotificationObservers> m_observers;
};
