#pragma once

#include <QtCore/QList>
#include <QtCore/QPointF>
#include <QtCore/QRect>
#include <QtCore/QRectF>
#include <QtCore/QString>

// One window of the desktop as the capture sees it: its frame in logical screen coordinates and
// its layer (negative: the desktop itself, never taken; 0: an ordinary window; positive: docks,
// panels and windows kept above, taken only when smaller than the screen).
struct SnipWindowInfo
{
    QRectF rect;
    int layer = 0;
};

// One screen: its geometry in logical coordinates and its device pixel ratio. Its native
// rectangle starts at the same corner (Qt scales about each screen's own origin).
struct SnipScreenInfo
{
    QRect geometry;
    qreal devicePixelRatio = 1.0;
    QRect nativeGeometry() const;
};

// The capture's geometry, all in Qt's coordinates (origin top-left, y downwards). Rectangles are
// half-open: the left and top edges are inside, the right and bottom edges outside.
class SnipUtil
{
public:
    static constexpr int kGripTolerance = 8;
    static constexpr int kSmallSelection = 16;
    static constexpr int kMoveGrip = 8;
    static constexpr int kNoGrip = -1;
    static constexpr qreal kToolbarWidth = 188;
    static constexpr qreal kToolbarHeight = 26;
    static constexpr qreal kToolbarGap = 2;
    static constexpr qreal kTipWidth = 100;
    static constexpr qreal kTipHeight = 25;
    static constexpr qreal kHandleSize = 10;

    // A negative width or height moves the origin back by it and becomes positive.
    static QRectF uniformRect(const QRectF& rect);
    static QRectF rectToZero(const QRectF& rect);
    static bool isPointInRect(const QPointF& point, const QRectF& rect);
    // The squared distance.
    static qreal pointDistance(const QPointF& a, const QPointF& b);

    // Handles 0 to 7: top-left, top-middle, top-right, left-middle, right-middle, bottom-left,
    // bottom-middle, bottom-right.
    static QPointF dragPointCenter(int handle, const QRectF& rect);
    // The 10 x 10 square a handle is drawn in.
    static QRectF pointRect(int handle, const QRectF& rect);
    // What a press at `point` takes hold of: a handle (0 to 7), the whole selection (8) or
    // nothing (-1).
    static int dragDirectionFromPoint(const QPointF& point, const QRectF& selection);
    // The selection `dragRect` after the pointer moved by `delta` holding `grip`, inside
    // `frame`. A moved selection stops at the frame's edges; `delta` then becomes what the
    // selection really moved, so that the grabbed place stays under the pointer's reference.
    // Handle drags may leave a negative size; a size whose whole-number part is 0 becomes 1.
    static QRectF dragRect(int grip, const QRectF& dragRect, QPointF& delta, const QRectF& frame);
    // A dragged new selection: the two 1 x 1 squares at the ends, joined, inside the frame.
    static QRectF selectionFromDrag(const QPointF& start, const QPointF& end, const QRectF& frame);
    // The first window (front to back) under the pointer that may be taken; the screen when none.
    static QRectF windowUnderPoint(const QList<SnipWindowInfo>& windows, const QPointF& point,
                                   const QRectF& screen);

    // The toolbar in view coordinates: right-aligned with the selection, just below it, kept
    // inside the view at the left and bottom edges.
    static QRectF toolbarFrame(const QRectF& selection, const QSizeF& view);
    // The size tip in screen coordinates: above and right of the pointer, flipped left or below
    // near the frame's right or top edge, kept inside the frame at the left and bottom.
    static QRectF tipFrame(const QPointF& pointer, const QRectF& frame);
    static QString tipText(const QRectF& selection);

    // A rectangle in the window system's pixels mapped to logical coordinates through the screen
    // that holds its centre (else its corner); unchanged when no screen holds either.
    static QRectF nativeToLogical(const QRect& native, const QList<SnipScreenInfo>& screens);
};
