#pragma once

#include <QtCore/QStringList>

// What the message input hears from its text view.
class myTextViewDelegate
{
public:
    virtual ~myTextViewDelegate() = default;
    // The user asked to send the text (Return or Ctrl-Return by the send-key preference).
    virtual void myTextViewSendMessage() {}
    // Files were dropped on the text view; full local paths.
    virtual void myTextViewFileList(const QStringList& paths) { (void)paths; }
};
