/*
 * Draws a small speaker, a dot with up to two arcs, and lets a timer cycle the number of arcs
 * while it is animating.
 */
#include "VoiceSpeakerView.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

VoiceSpeakerView::VoiceSpeakerView(bool facingRight, QWidget* parent)
    : QWidget(parent), m_facingRight(facingRight)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer.setInterval(300);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Goes 3, 1, 2, 3. Painting draws one arc fewer than m_waves, so a cycle shows none, one
        // and two arcs in 900 ms.
        m_waves = m_waves % 3 + 1;
        update();
    });
}

void VoiceSpeakerView::setAnimating(bool on)
{
    if (on == isAnimating())
        return;
    if (on)
        m_timer.start();
    else
        m_timer.stop();
    m_waves = 3;
    update();
}

void VoiceSpeakerView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_facingRight) {
        // Maps x to width - x: the dot moves to the right edge and the arcs open to the left.
        painter.translate(width(), 0);
        painter.scale(-1, 1);
    }
    const QColor colour(72, 72, 72);
    const qreal side = std::min(width(), height());
    const qreal cy = height() / 2.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QPointF(side * 0.2, cy), side * 0.12, side * 0.12);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(colour, std::max<qreal>(1.5, side / 10), Qt::SolidLine, Qt::RoundCap));
    for (int wave = 1; wave < m_waves; ++wave) {
        // Angles are in sixteenths of a degree. At a side of 20 the radii are 5.6 and 11.2.
        const qreal r = side * 0.28 * wave;
        painter.drawArc(QRectF(side * 0.2 - r, cy - r, 2 * r, 2 * r), -50 * 16, 100 * 16);
    }
}
