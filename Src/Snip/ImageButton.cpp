/*
 * Draws a picture centred in the widget and calls the action on a left press, not on release.
 */
#include "Snip/ImageButton.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

ImageButton::ImageButton(const QPixmap& image, QWidget* parent) : QWidget(parent), m_image(image) {}

void ImageButton::setImage(const QPixmap& image)
{
    m_image = image;
    update();
}

void ImageButton::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() == Qt::LeftButton && action)
        action(this);
}

void ImageButton::paintEvent(QPaintEvent*)
{
    if (m_image.isNull())
        return;
    QPainter painter(this);
    // Size in layout units: 64 pixels at ratio 2 count as 32, which starts at x 4 in a widget 40
    // wide.
    const QSizeF size = m_image.deviceIndependentSize();
    const QPointF at((width() - size.width()) / 2, (height() - size.height()) / 2);
    painter.drawPixmap(at, m_image);
}
