#pragma once

#include "Message/chat/ChatBaseInputViewContrller.h"

// The input pane of a service account's conversation.
class ServiceInputViewController : public ChatBaseInputViewContrller
{
    Q_OBJECT
public:
    explicit ServiceInputViewController(QWidget* parent = nullptr);

    void loadData(const AppUserPtr& user) override;
    AppUserPtr chatUsr() const { return m_chatUsr; }

private:
    AppUserPtr m_chatUsr;
};
