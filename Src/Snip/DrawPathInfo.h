#pragma once

#include <QtCore/QPointF>
#include <QtGui/QPainterPath>

class QPainter;

// One annotation shape, its ends in screen coordinates.
class DrawPathInfo
{
public:
    enum DrawType { Rectangle = 0, Ellipse = 1, Arrow = 2 };
    static constexpr qreal kLineWidth = 4;

    DrawPathInfo() = default;
    DrawPathInfo(const QPointF& startPoint, const QPointF& endPoint, int drawType)
        : startPoint(startPoint), endPoint(endPoint), drawType(drawType)
    {}

    QPointF startPoint;
    QPointF endPoint;
    int drawType = Rectangle;

    // The outline in coordinates whose origin is `origin` (in screen coordinates); empty when
    // the shape is too small to draw. An arrow's path is also filled.
    QPainterPath path(const QPointF& origin) const;
    // Strokes (and for an arrow fills) the path in red, 4 wide with round caps and joins.
    void draw(QPainter& painter, const QPointF& origin) const;
};
