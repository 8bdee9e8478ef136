#pragma once

#include "ChatBaseInputViewContrller.h"

// The input pane of a one-to-one conversation: files, and an SMS mode for peers who cannot
// receive chat messages.
class InputViewController : public ChatBaseInputViewContrller
{
    Q_OBJECT
public:
    explicit InputViewController(QWidget* parent = nullptr);

    void loadData(const AppUserPtr& user) override;

    AppButton* fileButton() const { return m_fileButton; }
    AppButton* smsButton() const { return m_smsButton; }
    AppButton* quiteSMSButton() const { return m_quiteSMSButton; }
    const QList<QWidget*>& chatListControls() const { return m_chatListControls; }

    void btnSendSMSDown();
    void btnQuiteSMSDown();
    // By the peer's account kind: 0 and 2 every button, 1 no file button, 3 SMS only.
    void setInputButtonWithType(int userType);
    void judgementBtnShow();

protected:
    void sendSMSMessage(const QString& text) override;

private:
    void showChatButtons(bool shown);

    AppButton* m_fileButton = nullptr;
    AppButton* m_smsButton = nullptr;
    AppButton* m_quiteSMSButton = nullptr;
    QList<QWidget*> m_chatListControls;
};
