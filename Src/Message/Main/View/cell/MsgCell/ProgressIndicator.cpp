/*
 * Paints a wheel of fading spokes, which a timer moves on by one spoke at each tick. Twelve ticks
 * of 80 ms make a turn in about 0.96 s.
 */
#include "ProgressIndicator.h"

#include <QtCore/QTimer>
#include <QtGui/QPainter>

namespace {
constexpr int kSpokes = 12;
}

ProgressIndicator::ProgressIndicator(QWidget* parent) : QWidget(parent), m_timer(new QTimer(this))
{
    m_timer->setInterval(80);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % kSpokes;
        update();
    });
}

void ProgressIndicator::startAnimation()
{
    if (!m_timer->isActive())
        m_timer->start();
}

// The step is kept, so the wheel stays visible where it stopped and goes on from there.
void ProgressIndicator::stopAnimation()
{
    m_timer->stop();
}

bool ProgressIndicator::isAnimating() const
{
    return m_timer->isActive();
}

void ProgressIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double side = std::min(width(), height());
    painter.translate(width() / 2.0, height() / 2.0);
    QPen pen;
    pen.setWidthF(side / 10);
    pen.setCapStyle(Qt::RoundCap);
    for (int i = 0; i < kSpokes; ++i) {
        // Adding kSpokes keeps the remainder from going negative: at step 0, spoke 11 has age 1.
        // Opacity falls from 255 at age 0 to 57 at age 11, so it stays in range.
        const int age = (m_step - i + kSpokes) % kSpokes;
        pen.setColor(QColor(100, 100, 100, 255 - age * 18));
        painter.setPen(pen);
        painter.save();
        painter.rotate(i * 360.0 / kSpokes);
        painter.drawLine(QPointF(0, side * 0.22), QPointF(0, side * 0.45));
        painter.restore();
    }
}
