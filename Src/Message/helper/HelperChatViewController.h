#pragma once

#include "Message/helper/SplitConversationPage.h"

class HelperInputViewController;
class HelperMessageViewController;
class HelperSplitViewController;

// The page of the little-helper conversation: friend and group applications, the helper's
// information items and the replies to the user's feedback, with the feedback input pane.
class HelperChatViewController : public SplitConversationPage
{
    Q_OBJECT
public:
    explicit HelperChatViewController(QWidget* parent = nullptr);

    HelperSplitViewController* splitVC() const;
    HelperMessageViewController* msgVC1() const;
    HelperInputViewController* inputVC1() const;

protected:
    QRect nameLabelFrame(int width) const override;
    QString nameItem(int width) const override;
    void shareViewModel() override;
};
