/*
 * Draws the button's text as a link and keeps its current colour in the palette's ButtonText role,
 * which the mouse events write and paintEvent reads. Hover changes start only after awakeFromNib.
 */
#include "Base/Views/NRButton.h"

#include "Base/Tools/TextMeasure.h"

#include <QtGui/QPainter>

NRButton::NRButton(QWidget* parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
}

QColor NRButton::restingColor()
{
    return QColor(0, 127, 220);
}

QColor NRButton::hoverColor()
{
    return QColor(13, 143, 238);
}

QColor NRButton::pressedColor()
{
    return QColor(0, 111, 193);
}

void NRButton::awakeFromNib()
{
    setAttributedStringColor(restingColor());
    m_tracking = true;
}

void NRButton::setAttributedStringColor(const QColor& color)
{
    QPalette colours = palette();
    colours.setColor(QPalette::ButtonText, color);
    setPalette(colours);
    setFont(TextMeasure::systemFont(12));
}

QColor NRButton::titleColor() const
{
    return palette().color(QPalette::ButtonText);
}

QSize NRButton::sizeHint() const
{
    // Leaves a little room around the text: a title 40 wide and 14 high asks for 44 by 16.
    return QSize(fontMetrics().horizontalAdvance(text()) + 4, fontMetrics().height() + 2);
}

void NRButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(titleColor());
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

void NRButton::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    if (m_tracking)
        setAttributedStringColor(hoverColor());
}

void NRButton::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    if (m_tracking)
        setAttributedStringColor(restingColor());
}

void NRButton::mouseReleaseEvent(QMouseEvent* event)
{
    // Read first, because the base call clears the down state. A release after the pointer has
    // left the button finds it already up and keeps the colour.
    const bool wasDown = isDown();
    QAbstractButton::mouseReleaseEvent(event);
    if (wasDown)
        setAttributedStringColor(pressedColor());
}
