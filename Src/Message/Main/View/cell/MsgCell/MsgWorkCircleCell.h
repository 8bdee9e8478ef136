#pragma once

#include "ChatBaseCell.h"

class NBWorkCircleMsg;

// A work-circle notice. The client does not read its body, so the bubble holds a fixed frame:
// an empty picture and title, a rule, the caption "工作圈" and "查看详情".
class MsgWorkCircleCell : public ChatBaseCell
{
    Q_OBJECT
public:
    static constexpr int kBubbleWidth = 260;

    MsgWorkCircleCell(const QRect& frame, const QString& identifier, QWidget* parent = nullptr);

    static MsgWorkCircleCell* cellWithFrame(const QRect& frame, TableView* tableView,
                                            const QString& identifier, QObject* owner);

    void configWithModel(const AppMessagePtr& message) override;
    static QSizeF sizeWithContentText(const AppMessagePtr& message);

    // Does nothing: there is no detail to open.
    void readArticleBtnDown(AppButton* sender);

    AppImageView* contentImage() const { return m_contentImage; }
    AppLabel* contentTitle() const { return m_contentTitle; }
    AppImageView* attachmentImage() const { return m_attachmentImage; }
    AppView* lineView() const { return m_lineView; }
    AppImageView* workCircleImage() const { return m_workCircleImage; }
    AppLabel* workCircleTitle() const { return m_workCircleTitle; }
    AppLabel* readLabel() const { return m_readLabel; }
    AppButton* readButton() const { return m_readButton; }
    std::shared_ptr<NBWorkCircleMsg> workCircleMsg() const { return m_workCircleMsg; }

protected:
    void layoutContent() override;

private:
    AppImageView* m_contentImage = nullptr;
    AppLabel* m_contentTitle = nullptr;
    AppImageView* m_attachmentImage = nullptr;
    AppView* m_lineView = nullptr;
    AppImageView* m_workCircleImage = nullptr;
    AppLabel* m_workCircleTitle = nullptr;
    AppLabel* m_readLabel = nullptr;
    AppButton* m_readButton = nullptr;
    std::shared_ptr<NBWorkCircleMsg> m_workCircleMsg;
};
