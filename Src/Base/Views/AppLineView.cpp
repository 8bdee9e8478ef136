#include "Base/Views/AppLineView.h"

#include <QtGui/QPainter>

AppLineView::AppLineView(QWidget* parent) : QWidget(parent) {}

QColor AppLineView::lineColor()
{
    return QColor(232, 232, 232);
}

void AppLineView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Two pixels wide, centred on the bottom edge: the upper half shows.
    painter.setPen(QPen(lineColor(), 2.0, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(0, height()), QPointF(width(), height()));
}
