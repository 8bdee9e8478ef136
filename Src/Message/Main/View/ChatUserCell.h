#pragma once

#include "Base/Model/AttributedString.h"
#include "Base/Views/LayoutResponse.h"

#include <QtCore/QList>
#include <QtCore/QRectF>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>
#include <memory>

class AppButton;
class AppImageView;
class AppLabel;
class AppLineView;
class ChatUserCellDelegate;
class NBSessionItem;

// One row of the conversation list: avatar with presence mark, name, last message or draft,
// time, unread badge, muted and failed marks, and a close button that shows under the pointer.
// Frames are kept with the origin at the row's lower left, as the layout items give them.
class ChatUserCell : public QWidget, public LayoutResponse
{
    Q_OBJECT
public:
    static constexpr int kHeight = 60;

    explicit ChatUserCell(const QRect& frame, QWidget* parent = nullptr);

    void showUserData(const std::shared_ptr<NBSessionItem>& item);

    void mouseEntered();
    void mouseExited();
    void btnClose();

    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor& color);
    qint64 cellTag() const { return m_cellTag; }
    void setCellTag(qint64 tag) { m_cellTag = tag; }
    // Not owned; the list outlives its rows.
    ChatUserCellDelegate* delegate() const { return m_delegate; }
    void setDelegate(ChatUserCellDelegate* delegate) { m_delegate = delegate; }

    // The avatar's opacity: 0.4 for a person who is offline.
    double headAlpha() const { return m_headAlpha; }
    // The badge's image name, empty while the badge is hidden.
    QString bageImageName() const { return m_bageImageName; }
    // The presence mark's image name, empty while it is hidden.
    QString statusImageName() const { return m_statusImageName; }

    QList<QWidget*> listControls;
    AppImageView* headView = nullptr;
    AppLabel* nameLabel = nullptr;
    AppLabel* msgLabel = nullptr;
    AppImageView* bageView = nullptr;
    AppLabel* bageNum = nullptr;
    AppLabel* timeLable = nullptr;
    AppImageView* unSendView = nullptr;
    AppButton* closeBtn = nullptr;
    AppImageView* noticeImg = nullptr;
    AppImageView* statusImg = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // Every frame that follows the row's width and the shown state.
    void layoutControls();
    void place(QWidget* control, const QRectF& frame);
    void setHeadAlpha(double alpha);
    void showStatus(const QString& imageName);
    // The last-message line, cut with an ellipsis where it meets the label's end.
    void showLine();

    AppLineView* m_line = nullptr;
    QColor m_backgroundColor = Qt::transparent;
    qint64 m_cellTag = 0;
    ChatUserCellDelegate* m_delegate = nullptr;
    double m_headAlpha = 1;
    bool m_failedMark = false;
    // 0 while hidden, else the digits' width class: 1, 2 or 3.
    int m_bageDigits = 0;
    QSize m_bageImageSize;
    QString m_bageImageName;
    QString m_statusImageName;
    AttributedString m_lastLine;
};
