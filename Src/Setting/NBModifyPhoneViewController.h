#pragma once

#include "Base/Views/AppViewController.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class VerifyButton;

// The account window's phone tab: a number no account has yet, confirmed with an SMS code, becomes
// the account's number. A bound number signs the user out three seconds later.
class NBModifyPhoneViewController : public AppViewController
{
    Q_OBJECT
public:
    explicit NBModifyPhoneViewController(QWidget* parent = nullptr);

    static constexpr int kPhoneMaxLength = 11;
    static constexpr int kCodeMaxLength = 4;
    // The platform's code for a bind it turns down this way.
    static constexpr char kBindRefusedCode[] = "0070724";

    QLineEdit* nowPhoneTextField() const { return m_nowPhoneTextField; }
    QLineEdit* validationCodeTextField() const { return m_validationCodeTextField; }
    VerifyButton* verifyCodeButton() const { return m_verifyCodeButton; }
    QPushButton* submitPhoneButton() const { return m_submitPhoneButton; }
    QLabel* msgLab() const { return m_msgLab; }
    // The code button's state: on while a number is typed.
    bool codeButtonOn() const { return m_codeButtonOn; }

    void controlTextDidChange();
    void getCodeStr();
    void submitBtn();
    void loginOutAndgoLoginPage();
    void showText(const QString& text);
    void viewWillDisappear();

    // The bind request as the pane sends it; empty when a value cannot be carried in the table.
    static QString bindRequest(const QString& fullJid, const QString& requestId,
                               const QString& profileId, const QString& phone);
    // The wait between a bound number and the sign-out; tests make it short.
    static void setSignOutDelayMsForTesting(int ms);

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void sendValidateIsRegisterRequest();
    void sendValidateRequest();
    void sendValidateIdentifyCodeRequest();
    void sendSetPhoneNumberRequest();

    QLineEdit* m_nowPhoneTextField = nullptr;
    QLineEdit* m_validationCodeTextField = nullptr;
    VerifyButton* m_verifyCodeButton = nullptr;
    QPushButton* m_submitPhoneButton = nullptr;
    QLabel* m_msgLab = nullptr;
    QTimer* m_signOutTimer = nullptr;
    bool m_codeButtonOn = false;
};
