/*
 * Paints the standard button first and then, if a colour is set, fills the bounds over it. Corners
 * stay square until awakeFromNib sets the radius.
 */
#include "Base/Views/BorderGrBtn.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

BorderGrBtn::BorderGrBtn(QWidget* parent) : QPushButton(parent) {}

void BorderGrBtn::awakeFromNib()
{
    m_cornerRadius = 3.0;
    update();
}

void BorderGrBtn::setBackgroundColor(std::optional<QColor> color)
{
    m_backgroundColor = color;
    update();
}

void BorderGrBtn::paintEvent(QPaintEvent* event)
{
    QPushButton::paintEvent(event);
    // Without a colour the button keeps its plain standard look.
    if (!m_backgroundColor)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, m_cornerRadius > 0);
    QPainterPath bounds;
    bounds.addRoundedRect(QRectF(rect()), m_cornerRadius, m_cornerRadius);
    painter.fillPath(bounds, *m_backgroundColor);
}
