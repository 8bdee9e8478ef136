#pragma once

#include "Message/chat/ChatBaseInputViewContrller.h"

class NBHelperViewModel;

// The input pane of the little-helper conversation: the feedback button.
class HelperInputViewController : public ChatBaseInputViewContrller
{
    Q_OBJECT
public:
    explicit HelperInputViewController(QWidget* parent = nullptr);

    void loadData(const AppUserPtr& user) override;

    AppUserPtr chatUsr() const { return m_chatUsr; }
    const QList<QWidget*>& helpListControls() const { return m_helpListControls; }
    AppButton* feedBackButton() const;
    // Set by the helper page: what the user writes goes to the helper through it.
    std::shared_ptr<NBHelperViewModel> helperMsgModel() const { return m_helperMsgModel; }
    void setHelperMsgModel(const std::shared_ptr<NBHelperViewModel>& model)
    {
        m_helperMsgModel = model;
    }

    void feedBackBtnDown();
    void myTextViewSendMessage() override;

private:
    AppUserPtr m_chatUsr;
    QList<QWidget*> m_helpListControls;
    std::shared_ptr<NBHelperViewModel> m_helperMsgModel;
};
