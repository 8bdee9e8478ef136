#pragma once

#include <QtWidgets/QSplitter>

// The split frame of a conversation page: the message list above the input pane. The list
// starts 320 points tall and keeps at least 280; the input pane stays between 100 and 150.
class ChatFrameSplitView : public QSplitter
{
    Q_OBJECT
public:
    // Without a view for an item, a plain one named `recordName` or `inputName` holds its place
    // until the page puts its own there.
    ChatFrameSplitView(const QString& identifier, const QString& recordName,
                       const QString& inputName, QWidget* parent = nullptr);

    QWidget* RecordViewItem() const { return widget(0); }
    QWidget* InputViewItem() const { return widget(1); }
    // Puts a page's own message list or input pane in place of the current one.
    void setRecordView(QWidget* view);
    void setInputView(QWidget* view);

    static constexpr int kDividerPosition = 320;
    static constexpr int kRecordMinimum = 280;
    static constexpr int kInputMinimum = 100;
    static constexpr int kInputMaximum = 150;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void replace(int index, QWidget* view);

    bool m_dividerPlaced = false;
};
