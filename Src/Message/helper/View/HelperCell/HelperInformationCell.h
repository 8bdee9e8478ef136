#pragma once

#include "Message/Main/View/cell/MsgCell/ChatBaseCell.h"

class NBRichTextMsg;

// An information item of the little helper: title, a large picture, the abstract, a rule, and
// the buttons "转发" (forward through the list) and "查看详情" (open the item's link).
class HelperInformationCell : public ChatBaseCell
{
    Q_OBJECT
public:
    static constexpr int kBubbleWidth = 305;

    HelperInformationCell(const QRect& frame, const QString& identifier, QWidget* parent = nullptr);

    static HelperInformationCell* cellWithFrame(const QRect& frame, TableView* tableView,
                                                const QString& identifier, QObject* owner);

    void configWithModel(const AppMessagePtr& message) override;
    static QSizeF sizeWithContentText(const AppMessagePtr& message);
    // 25 for a text that fits one line of the label, else 50.
    static double getTitleHeightText(const QString& text);
    static double getDetailHeightText(const QString& text);

    void readArticleBtnDown(AppButton* sender);
    void forwardingBtnDown(AppButton* sender);

    AppLabel* titleLabel() const { return m_titleLabel; }
    AppImageView* articelImage() const { return m_articelImage; }
    AppLabel* tipLabel() const { return m_tipLabel; }
    AppView* lineView() const { return m_lineView; }
    AppButton* readButton() const { return m_readButton; }
    AppButton* forwardingButton() const { return m_forwardingButton; }
    std::shared_ptr<NBRichTextMsg> richTextMsg() const { return m_richTextMsg; }

protected:
    void layoutContent() override;

private:
    AppLabel* m_titleLabel = nullptr;
    AppImageView* m_articelImage = nullptr;
    AppLabel* m_tipLabel = nullptr;
    AppView* m_lineView = nullptr;
    AppButton* m_readButton = nullptr;
    AppButton* m_forwardingButton = nullptr;
    std::shared_ptr<NBRichTextMsg> m_richTextMsg;
    int m_titleHeight = 25;
    int m_detailHeight = 25;
};
