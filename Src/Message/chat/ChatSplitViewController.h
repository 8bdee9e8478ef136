#pragma once

#include "Message/Main/Controller/ChatFrameSplitView.h"

// The split frame "ChatSplitVC" of its conversation page.
class ChatSplitViewController : public ChatFrameSplitView
{
    Q_OBJECT
public:
    explicit ChatSplitViewController(QWidget* parent = nullptr);

    // The message list and the input pane; the frame does not own them beyond its items.
    QWidget* msgVC() const { return RecordViewItem(); }
    QWidget* inputVC() const { return InputViewItem(); }
};
