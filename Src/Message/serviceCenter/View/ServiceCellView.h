#pragma once

#include <QtWidgets/QWidget>

#include <memory>

class AppButton;
class AppImageView;
class AppLabel;
class NBRichTextMsg;

// One rich-text item of the service centre: its time, title, picture and abstract on a white
// bubble; a click on the bubble opens the item's link.
class ServiceCellView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kRowWidth = 620;
    static constexpr int kRowHeight = 290;

    explicit ServiceCellView(QWidget* parent = nullptr);

    std::shared_ptr<NBRichTextMsg> richTextMsg() const { return m_richTextMsg; }
    void setRichTextMsg(const std::shared_ptr<NBRichTextMsg>& message);

    void goToBetailClick(AppButton* sender);

    // The row the table shows this view at; the picture's download carries it.
    qint64 tag() const { return m_tag; }
    void setTag(qint64 row) { m_tag = row; }

    AppLabel* timeLabel() const { return m_timeLabel; }
    AppLabel* titleLabel() const { return m_titleLabel; }
    AppImageView* contentimageView() const { return m_contentimageView; }
    AppLabel* detailLabel() const { return m_detailLabel; }
    AppImageView* bubbleImageView() const { return m_bubbleImageView; }
    AppButton* linkButton() const { return m_linkButton; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    AppLabel* m_timeLabel = nullptr;
    AppLabel* m_titleLabel = nullptr;
    AppImageView* m_contentimageView = nullptr;
    AppLabel* m_detailLabel = nullptr;
    AppImageView* m_bubbleImageView = nullptr;
    AppButton* m_linkButton = nullptr;
    std::shared_ptr<NBRichTextMsg> m_richTextMsg;
    qint64 m_tag = 0;
};
