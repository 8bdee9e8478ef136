#pragma once

#include "Message/Main/Controller/ChatFrameSplitView.h"

// The split frame "groupChatSplit" of its conversation page.
class GroupChatSplitViewController : public ChatFrameSplitView
{
    Q_OBJECT
public:
    explicit GroupChatSplitViewController(QWidget* parent = nullptr);
    ~GroupChatSplitViewController() override;

    // The message list and the input pane; the frame does not own them beyond its items.
    QWidget* msgVC() const { return RecordViewItem(); }
    QWidget* inputVC() const { return InputViewItem(); }
};
