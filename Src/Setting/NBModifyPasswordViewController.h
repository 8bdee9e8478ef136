#pragma once

#include "Base/Views/AppViewController.h"

class QLabel;
class QLineEdit;
class QPushButton;

// The account window's password tab: the present password, the new one twice. A change the
// server accepts signs the user out; the login window then asks for the new password.
class NBModifyPasswordViewController : public AppViewController
{
    Q_OBJECT
public:
    explicit NBModifyPasswordViewController(QWidget* parent = nullptr);

    static constexpr int kPasswordMaxLength = 18;
    // The platform's code for a wrong old password.
    static constexpr char kOldPasswordWrongCode[] = "0000403";

    QLineEdit* oldPasswordTextField() const { return m_oldPasswordTextField; }
    QLineEdit* nowPasswordTextField() const { return m_nowPasswordTextField; }
    QLineEdit* confirmPasswordTextField() const { return m_confirmPasswordTextField; }
    QPushButton* submitPasswordButton() const { return m_submitPasswordButton; }
    QLabel* msgLab() const { return m_msgLab; }

    void checkSubmitBtnState();
    void controlTextDidChange();
    void submitPasswordAction();
    void showText(const QString& text);
    // The pane leaves the screen: nothing typed stays in it.
    void viewWillDisappear();

    // The request as the pane sends it; empty when a value cannot be carried in the table.
    static QString passwordRequest(const QString& requestId, const QString& profileId,
                                   const QString& oldPassword, const QString& newPassword);

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void setPasswordRequest();

    QLineEdit* m_oldPasswordTextField = nullptr;
    QLineEdit* m_nowPasswordTextField = nullptr;
    QLineEdit* m_confirmPasswordTextField = nullptr;
    QPushButton* m_submitPasswordButton = nullptr;
    QLabel* m_msgLab = nullptr;
};
