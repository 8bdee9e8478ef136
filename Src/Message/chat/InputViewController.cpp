/*
 * Builds the tool buttons of the one-to-one input pane and switches the pane between chat and SMS
 * mode. Loading a peer picks the buttons from his account kind; after that the two SMS buttons
 * swap the modes by hand. Entering and leaving SMS mode mirror each other: both swap the buttons,
 * set the SMS flag and empty the text, so that words typed for one channel do not go out over the
 * other.
 */
#include "InputViewController.h"

#include "MyTextView.h"

#include "Base/Model/AppUser.h"
#include "Base/Views/AppButton.h"
#include "Message/Main/ViewModel/NBChatMsgViewModel.h"

InputViewController::InputViewController(QWidget* parent) : ChatBaseInputViewContrller(parent)
{
    setObjectName(QStringLiteral("InputViewController"));
    const QList<AppButton*> buttons = addButtons(
        {QStringLiteral("btnImg;114;6;34;25;btnSelectFileDown:;1;文件上传（普通状态）;"
                        "文件上传（鼠标移入）;文件上传（点击状态）"),
         QStringLiteral("btnImg;5;6;100;25;btnQuiteSMSDown:;1;退出短信（普通状态）;"
                        "退出短信（鼠标移入）;退出短信（点击状态）"),
         QStringLiteral("btnImg;149;6;34;25;btnSendSMSDown:;1;短信（普通状态）;短信（鼠标移入）;"
                        "短信（点击状态）")},
        m_chatListControls);
    // The order of the specs above fixes these indexes: file, leave SMS, enter SMS.
    m_fileButton = buttons.value(0);
    m_quiteSMSButton = buttons.value(1);
    m_smsButton = buttons.value(2);
    m_quiteSMSButton->hide();
    setAction(QStringLiteral("btnSelectFileDown:"), [this](AppButton*) { btnSelectFileDown(); });
    setAction(QStringLiteral("btnQuiteSMSDown:"), [this](AppButton*) { btnQuiteSMSDown(); });
    setAction(QStringLiteral("btnSendSMSDown:"), [this](AppButton*) { btnSendSMSDown(); });
}

void InputViewController::loadData(const AppUserPtr& user)
{
    ChatBaseInputViewContrller::loadData(user);
    if (user)
        setInputButtonWithType(user->userType);
}

void InputViewController::showChatButtons(bool shown)
{
    // The button that leaves SMS mode is not in this list, because it has to show when these are
    // hidden; the callers switch it themselves.
    for (AppButton* button :
         {emotionButton(), captureButton(), photoButton(), m_fileButton, m_smsButton})
        button->setVisible(shown);
}

void InputViewController::judgementBtnShow()
{
    showChatButtons(true);
    m_quiteSMSButton->hide();
    // Kind 3 disables this button, so a pane reused for another peer has to enable it again.
    m_quiteSMSButton->setEnabled(true);
}

void InputViewController::setInputButtonWithType(int userType)
{
    switch (userType) {
    case 0:
    case 2:
        judgementBtnShow();
        break;
    case 1:
        judgementBtnShow();
        m_fileButton->hide();
        break;
    case 3:
        // Not a registered user: SMS is the only way to reach him.
        btnSendSMSDown();
        // btnSendSMSDown() has just shown this button; disabled, it stays in view but offers no
        // way back to chat mode.
        m_quiteSMSButton->setEnabled(false);
        break;
    default:
        break;
    }
}

void InputViewController::btnSendSMSDown()
{
    showChatButtons(false);
    m_quiteSMSButton->show();
    m_quiteSMSButton->setUpOriginImage();
    setIsSMSMessage(true);
    clearText();
}

void InputViewController::btnQuiteSMSDown()
{
    m_smsButton->setUpOriginImage();
    showChatButtons(true);
    m_quiteSMSButton->hide();
    setIsSMSMessage(false);
    clearText();
}

void InputViewController::sendSMSMessage(const QString& text)
{
    if (chatMsgModel())
        chatMsgModel()->sendSMS(text);
    clearText();
}
