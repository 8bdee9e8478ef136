#pragma once

#include "Message/Main/Controller/ChatFrameSplitView.h"

// The split frame "helperChatSplit" of its conversation page.
class HelperSplitViewController : public ChatFrameSplitView
{
    Q_OBJECT
public:
    explicit HelperSplitViewController(QWidget* parent = nullptr);

    // The message list and the input pane; the frame does not own them beyond its items.
    QWidget* msgVC1() const { return RecordViewItem(); }
    QWidget* inputVC1() const { return InputViewItem(); }
};
