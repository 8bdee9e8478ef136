#pragma once

#include <QtWidgets/QWidget>
#include <memory>

class AppImageView;
class AppLabel;
class AppMessage;
class BubbleImageView;
class QAbstractButton;
using AppMessagePtr = std::shared_ptr<AppMessage>;

// Told of a click on a notice row's avatar, with the row.
class RNotificationCellDelegate
{
public:
    virtual ~RNotificationCellDelegate() = default;
    virtual void rNotificationCellClickUserHead(long long row) { (void)row; }
};

// One reliable notice in the notice page: its time, the sender's avatar and nickname, and a
// bubble with the caption "通知中心", a dashed rule, the title and the text. Not a message cell:
// no send state, no menu.
class RNotificationCell : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kTextWidth = 495;
    // Below the text: time, name, bubble frame and the space under the bubble.
    static constexpr int kRowAllowance = 160;

    explicit RNotificationCell(const QRect& frame, QWidget* parent = nullptr);

    void setRNotice(const AppMessagePtr& notice);
    // The text's size in the 12-point system font wrapped at 495; none for an empty text.
    static QSizeF sizeForTxt(const QString& text);
    // The page's row height for a notice.
    static int rowHeight(const AppMessagePtr& notice);

    void clickUserHead();

    AppMessagePtr message() const { return m_message; }
    // Not owned; the page clears it before it goes away.
    void setDelegate(RNotificationCellDelegate* delegate) { m_delegate = delegate; }
    RNotificationCellDelegate* delegate() const { return m_delegate; }
    long long cellTag() const { return m_cellTag; }
    void setCellTag(long long row) { m_cellTag = row; }

    AppLabel* dateLabel() const { return m_dateLabel; }
    AppImageView* headImg() const { return m_headImg; }
    QAbstractButton* headButton() const { return m_headButton; }
    AppLabel* nameLabel() const { return m_nameLabel; }
    BubbleImageView* bubbleBg() const { return m_bubbleBg; }
    AppLabel* noticeLab() const { return m_noticeLab; }
    AppLabel* separateLab() const { return m_separateLab; }
    AppLabel* titleLabel() const { return m_titleLabel; }
    AppLabel* contentLabel() const { return m_contentLabel; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    AppLabel* m_dateLabel = nullptr;
    AppImageView* m_headImg = nullptr;
    QAbstractButton* m_headButton = nullptr;
    AppLabel* m_nameLabel = nullptr;
    BubbleImageView* m_bubbleBg = nullptr;
    AppImageView* m_noticeImg = nullptr;
    AppLabel* m_noticeLab = nullptr;
    AppLabel* m_separateLab = nullptr;
    AppLabel* m_titleLabel = nullptr;
    AppLabel* m_contentLabel = nullptr;
    AppMessagePtr m_message;
    RNotificationCellDelegate* m_delegate = nullptr;
    long long m_cellTag = 0;
};
