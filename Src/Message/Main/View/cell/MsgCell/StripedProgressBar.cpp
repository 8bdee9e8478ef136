/*
 * Paints a rounded track, then a fill whose width is the value's share of it, with slanted
 * translucent stripes clipped to the fill.
 */
#include "StripedProgressBar.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <cmath>

StripedProgressBar::StripedProgressBar(QWidget* parent) : QWidget(parent) {}

void StripedProgressBar::setDoubleValue(double value)
{
    // std::clamp would hand a NaN back, and since NaN equals nothing the check below would never
    // stop the repaint.
    const double clamped = std::isnan(value) ? 0 : std::clamp(value, 0.0, 1.0);
    if (clamped == m_value)
        return;
    m_value = clamped;
    update();
}

void StripedProgressBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 1.5, -0.5, -1.5);
    const double radius = bounds.height() / 2;
    QPainterPath track;
    track.addRoundedRect(bounds, radius, radius);
    painter.fillPath(track, QColor(225, 228, 232));
    if (m_value <= 0)
        return;
    QRectF filled = bounds;
    filled.setWidth(bounds.width() * m_value);
    QPainterPath fill;
    fill.addRoundedRect(filled, radius, radius);
    painter.fillPath(fill, QColor(40, 110, 235));
    painter.setClipPath(fill);
    painter.setPen(QPen(QColor(255, 255, 255, 70), bounds.height() / 2));
    // Starts one bar height left of the fill so its left end is striped too. With a height of 9,
    // stripes are 4.5 wide and start every 9 pixels.
    for (double x = filled.left() - bounds.height(); x < filled.right(); x += bounds.height())
        painter.drawLine(QPointF(x, filled.bottom()), QPointF(x + bounds.height(), filled.top()));
}
