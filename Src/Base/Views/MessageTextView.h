#pragma once

#include <QtWidgets/QTextEdit>

// The chat text view; the layout items use it as plain read-only text.
class MessageTextView : public QTextEdit
{
    Q_OBJECT
public:
    explicit MessageTextView(QWidget* parent = nullptr);

    // Not editable, no frame, clear background, lines wrapped at the view's width.
    void setUpReadOnly();
};
