#pragma once

#include "Message/chat/AppBaseTextView.h"

// The read-only text inside a mixed message's bubble (and the text view of the layout items).
// A selection dragged out of it carries only the program's own format; copying carries the
// plain text, the own format and the last picture.
class MessageTextView : public AppBaseTextView
{
    Q_OBJECT
public:
    explicit MessageTextView(QWidget* parent = nullptr);

    // Not editable, no frame, clear background, lines wrapped at the view's width.
    void setUpReadOnly();

protected:
    QMimeData* createMimeDataFromSelection() const override;
};
