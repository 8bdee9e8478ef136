/*
 * Paints a line of bold white text on a dark rounded plate and lets the mouse through to what lies
 * beneath.
 */
#include "Snip/SimpleLabelView.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

SimpleLabelView::SimpleLabelView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SimpleLabelView::setText(const QString& text)
{
    // An unchanged text costs no repaint.
    if (m_text == text)
        return;
    m_text = text;
    update();
}

void SimpleLabelView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(rect()), 6, 6);
    painter.setClipPath(rounded);
    // The alpha is 0.8 * 255 = 204; the plate is drawn even when the text is empty.
    painter.fillPath(rounded, QColor(0, 0, 0, int(0.8 * 255)));
    if (m_text.isEmpty())
        return;
    QFont font = painter.font();
    font.setPixelSize(12);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, m_text);
}
