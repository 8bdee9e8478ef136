#pragma once

#include "ChatBaseCell.h"
#include "ChatHintCell.h"

// The row of a message no cell of this client draws: one grey line saying what it is, so that
// no stored message is ever invisible. Laid out as a hint.
class ChatUnsupportedCell : public ChatBaseCell
{
    Q_OBJECT
public:
    static constexpr int kRowHeight = ChatHintCell::kRowHeight;

    ChatUnsupportedCell(const QRect& frame, const QString& identifier, QWidget* parent = nullptr);

    static ChatUnsupportedCell* cellWithFrame(const QRect& frame, TableView* tableView,
                                              const QString& identifier, QObject* owner);

    void configWithModel(const AppMessagePtr& message) override;
    // A hint row's: 38, or 70 below a time bar.
    static int rowHeight(const AppMessagePtr& message);
    // The line shown: the message's preview, else a plain note.
    static QString textFor(const AppMessagePtr& message);

    AppLabel* hintLabel() const { return m_hintLabel; }

protected:
    void layoutContent() override;

private:
    AppLabel* m_hintLabel = nullptr;
    int m_labelWidth = 10;
};
