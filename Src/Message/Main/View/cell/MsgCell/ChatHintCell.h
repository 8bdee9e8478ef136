#pragma once

#include "ChatBaseCell.h"

class NBChatHintMsg;

// A one-line system remark centred in a small grey rounded label; no avatar, name or bubble.
// Always laid out as an others' cell.
class ChatHintCell : public ChatBaseCell
{
    Q_OBJECT
public:
    static constexpr int kRowHeight = 38;

    ChatHintCell(const QRect& frame, const QString& identifier, QWidget* parent = nullptr);

    static ChatHintCell* cellWithFrame(const QRect& frame, TableView* tableView,
                                       const QString& identifier, QObject* owner);

    void configWithModel(const AppMessagePtr& message) override;
    static QSizeF sizeWithContentText(const AppMessagePtr& message);
    // 38, or 70 below a time bar, whatever the stored size.
    static int rowHeight(const AppMessagePtr& message);

    AppView* hintView() const { return m_hintView; }
    AppLabel* hintLabel() const { return m_hintLabel; }
    std::shared_ptr<NBChatHintMsg> hintMsg() const { return m_hintMsg; }

protected:
    void layoutContent() override;

private:
    AppView* m_hintView = nullptr;
    AppLabel* m_hintLabel = nullptr;
    std::shared_ptr<NBChatHintMsg> m_hintMsg;
    int m_labelWidth = 10;
};
