/*
 * Shows the hover state of a tile by switching the frame of AppImageView on and off, and turns a
 * left press into a signal with the tile's number; the grid's view paints a plain colour.
 */
#include "UserInfo/View/GroupPhotoImg.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

GroupPhotoImg::GroupPhotoImg(QWidget* parent) : AppImageView(parent)
{
    setCornerRadius(5, 0);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

void GroupPhotoImg::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    setCornerRadius(5, 1.5, QColor(53, 83, 199));
    AppImageView::enterEvent(event);
}

void GroupPhotoImg::leaveEvent(QEvent* event)
{
    m_hovered = false;
    setCornerRadius(5, 0);
    AppImageView::leaveEvent(event);
}

void GroupPhotoImg::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        event->accept();
        Q_EMIT GroupPhotoImgClick(m_imgTag);
        return;
    }
    AppImageView::mousePressEvent(event);
}

void SelectPhoneView::setBackgroundColor(const QColor& colour)
{
    m_colour = colour;
    update();
}

void SelectPhoneView::paintEvent(QPaintEvent*)
{
    // A default QColor is invalid, so nothing is painted until a colour is set.
    if (m_colour.isValid())
        QPainter(this).fillRect(rect(), m_colour);
}
