/*
 * Runs the helper conversation's input pane: a button that opens the feedback window, and sending
 * through the helper's view model. That model comes in through setHelperMsgModel, and until then a
 * send does nothing and leaves the text in place.
 */
#include "HelperInputViewController.h"

#include "Base/Views/AppButton.h"
#include "Message/Main/ViewModel/NBHelperViewModel.h"
#include "Message/chat/MyTextView.h"
#include "Setting/NBFeedBackController.h"

HelperInputViewController::HelperInputViewController(QWidget* parent)
    : ChatBaseInputViewContrller(parent)
{
    setObjectName(QStringLiteral("HelperInputViewController"));
    addButtons({QStringLiteral("btnImg;114;6;34;25;feedBackBtnDown:;1;意见反馈（普通状态）;"
                               "意见反馈（鼠标移入）;意见反馈（点击状态）")},
               m_helpListControls);
    setAction(QStringLiteral("feedBackBtnDown:"), [this](AppButton*) { feedBackBtnDown(); });
}

AppButton* HelperInputViewController::feedBackButton() const
{
    // Gives null both for an empty list and for a first control that is not an AppButton.
    return m_helpListControls.isEmpty() ? nullptr
                                        : qobject_cast<AppButton*>(m_helpListControls.first());
}

void HelperInputViewController::loadData(const AppUserPtr& user)
{
    m_chatUsr = user;
}

void HelperInputViewController::feedBackBtnDown()
{
    NBFeedBackController& window = NBFeedBackController::shareInsdtance();
    window.show();
    // Brings the shared window forward when it is already open behind others.
    window.raise();
    window.activateWindow();
}

void HelperInputViewController::myTextViewSendMessage()
{
    // The pane's one-to-one model is never set here: the helper's own model sends.
    if (isSending() || !m_helperMsgModel || myTextView()->toPlainText().trimmed().isEmpty())
        return;
    markSending();
    // The document is converted before clearText empties it.
    m_helperMsgModel->sendMixMsg(mixInputOfDocument(*myTextView()->document()), {});
    clearText();
}
