#pragma once

#include "Message/helper/SplitConversationPage.h"

class ServiceInputViewController;
class ServiceMessageViewController;
class ServiceSplitViewController;

// The page of a service account's conversation: its messages over the service input pane.
class ServiceChatViewController : public SplitConversationPage
{
    Q_OBJECT
public:
    explicit ServiceChatViewController(QWidget* parent = nullptr);

    ServiceSplitViewController* splitVC() const;
    ServiceMessageViewController* msgVC() const;
    ServiceInputViewController* inputVC() const;

protected:
    QRect nameLabelFrame(int width) const override;
    QString nameItem(int width) const override;
    void shareViewModel() override;
};
