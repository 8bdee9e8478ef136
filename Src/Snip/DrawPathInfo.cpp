/*
 * Turns a drag between two screen points into the outline of a rectangle, ellipse or arrow and
 * paints it. The outline is worked out relative to a given origin. A drag that is too small, or an
 * unknown type, gives an empty path, and draw then paints nothing.
 */
#include "Snip/DrawPathInfo.h"

#include "Snip/SnipUtil.h"

#include <QtGui/QPainter>
#include <QtGui/QTransform>
#include <cmath>

QPainterPath DrawPathInfo::path(const QPointF& origin) const
{
    const QPointF o = startPoint - origin;
    const QPointF size = endPoint - startPoint;
    QPainterPath path;
    switch (drawType) {
    case Rectangle:
    case Ellipse: {
        const QRectF r = SnipUtil::uniformRect(QRectF(o.x(), o.y(), size.x(), size.y()));
        // A drag straight up or down is no shape; one sideways with no height is a line.
        if (r.width() * r.width() < 0.01)
            return path;
        if (drawType == Rectangle)
            path.addRect(r);
        else
            path.addEllipse(r);
        return path;
    }
    case Arrow: {
        // The fraction is dropped first, so 4.9 still counts as too small and 5 does not; being
        // long enough in one direction suffices.
        if (std::abs(std::trunc(size.x())) <= 4 && std::abs(std::trunc(size.y())) <= 4)
            return path;
        const qreal length = std::hypot(size.x(), size.y());
        // Built along the x axis with its tail at zero; the head reaches 8 back and 5 to each
        // side.
        path.moveTo(0, 0);
        path.lineTo(length, 0);
        path.lineTo(length - 8, 5);
        path.lineTo(length - 2, 0);
        path.lineTo(length - 8, -5);
        path.lineTo(length, 0);
        path.closeSubpath();
        QTransform transform;
        // QTransform applies the later call first, so the arrow turns about its tail and then
        // moves: from (10, 20) a drag of (0, 100) puts the tip at (10, 120).
        transform.translate(o.x(), o.y());
        transform.rotateRadians(std::atan2(size.y(), size.x()));
        return transform.map(path);
    }
    default:
        return path;
    }
}

void DrawPathInfo::draw(QPainter& painter, const QPointF& origin) const
{
    const QPainterPath outline = path(origin);
    if (outline.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(Qt::red, kLineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(drawType == Arrow ? QBrush(Qt::red) : QBrush(Qt::NoBrush));
    painter.drawPath(outline);
    painter.restore();
}
