/*
 * Paints a translucent welcome panel with one button that dismisses it. Panel and button are fixed
 * rectangles measured from the lower left; the button is placed on each resize and the panel
 * worked out on each paint, both through fromBottomLeft(), so they keep their distance from the
 * bottom edge together.
 */
#include "Frame/GuidePageView.h"

#include <QtGui/QPainter>
#include <QtWidgets/QPushButton>

namespace {

// Both have y counted upwards from the bottom edge: the panel spans 5 to 208 and the button 55 to
// 107, so the button lies within the panel.
const QRect GuideFrame(50, 5, 599, 203);
const QRect ButtonFrame(480, 55, 111, 52);

} // namespace

GuidePageView::GuidePageView(QWidget* parent) : AppView(parent)
{
    setObjectName(QStringLiteral("GuidePageView"));
    setCanDrag(true);
    m_closeButton = new QPushButton(QStringLiteral("知道了"), this);
    m_closeButton->setObjectName(QStringLiteral("guideCloseButton"));
    m_closeButton->setCursor(Qt::PointingHandCursor);
    m_closeButton->setStyleSheet(QStringLiteral(
        "QPushButton { border: none; border-radius: 6px; color: white; font-size: 16px; "
        "background: rgb(0, 127, 220); } QPushButton:pressed { background: rgb(0, 100, 180); }"));
    connect(m_closeButton, &QPushButton::clicked, this, &GuidePageView::remove);
}

void GuidePageView::remove()
{
    // Hiding takes effect at once, but deletion waits for the event loop, because this runs inside
    // the clicked signal of a button that the view owns.
    hide();
    deleteLater();
}

QRect GuidePageView::fromBottomLeft(int x, int y, int width, int height) const
{
    // Qt counts y downwards from the top. In a view 600 high, the panel (y 5, height 203) gets its
    // top at 600 - 5 - 203 = 392.
    return QRect(x, this->height() - y - height, width, height);
}

void GuidePageView::resizeEvent(QResizeEvent* event)
{
    AppView::resizeEvent(event);
    m_closeButton->setGeometry(fromBottomLeft(ButtonFrame.x(), ButtonFrame.y(), ButtonFrame.width(),
                                              ButtonFrame.height()));
}

void GuidePageView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect panel =
        fromBottomLeft(GuideFrame.x(), GuideFrame.y(), GuideFrame.width(), GuideFrame.height());
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 190));
    painter.drawRoundedRect(panel, 10, 10);
    painter.setPen(Qt::white);
    QFont title = font();
    title.setPointSize(15);
    title.setBold(true);
    painter.setFont(title);
    painter.drawText(panel.adjusted(24, 18, -24, 0), Qt::AlignLeft | Qt::AlignTop,
                     QStringLiteral("欢迎使用！"));
    QFont body = font();
    body.setPointSize(11);
    painter.setFont(body);
    painter.drawText(
        panel.adjusted(24, 56, -150, -16), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
        QStringLiteral("左侧的按钮切换消息、联系人和群组；点击头像可以修改个人资料和在线状态；"
                       "在搜索框里输入名字即可找到同事。"));
}
