/*
 * Stateless geometry for the capture: mapping native window rectangles to logical ones, finding
 * the window or grip under the pointer, reshaping the selection and placing the toolbar and size
 * tip. Each function works on its arguments alone; dragRect also writes back through its delta.
 */
#include "Snip/SnipUtil.h"

#include <QtCore/QSizeF>
#include <algorithm>
#include <cmath>

QRect SnipScreenInfo::nativeGeometry() const
{
    // Only the size is scaled: 1440 x 900 at (1920, 0) with ratio 2 gives 2880 x 1800 at (1920,
    // 0).
    return QRect(geometry.topLeft(), (QSizeF(geometry.size()) * devicePixelRatio).toSize());
}

QRectF SnipUtil::uniformRect(const QRectF& rect)
{
    QRectF r = rect;
    if (r.width() < 0) {
        // setX keeps the right edge and so changes the width, which is why the width is then set
        // from the untouched input: x 10, width -4 becomes x 6, width 4.
        r.setX(r.x() + r.width());
        r.setWidth(-rect.width());
    }
    if (r.height() < 0) {
        r.setY(r.y() + r.height());
        r.setHeight(-rect.height());
    }
    return r;
}

QRectF SnipUtil::rectToZero(const QRectF& rect)
{
    return QRectF(QPointF(0, 0), rect.size());
}

bool SnipUtil::isPointInRect(const QPointF& point, const QRectF& rect)
{
    // QRectF::contains would count the right and bottom edges as inside. An empty or negative
    // rectangle holds no point here.
    return point.x() >= rect.left() && point.x() < rect.left() + rect.width() &&
           point.y() >= rect.top() && point.y() < rect.top() + rect.height();
}

qreal SnipUtil::pointDistance(const QPointF& a, const QPointF& b)
{
    const qreal dx = a.x() - b.x();
    const qreal dy = a.y() - b.y();
    // Limits compared with this must be squared too, as in dragDirectionFromPoint.
    return dx * dx + dy * dy;
}

QPointF SnipUtil::dragPointCenter(int handle, const QRectF& r)
{
    const qreal x = r.x(), y = r.y(), w = r.width(), h = r.height();
    switch (handle) {
    case 0:
        return {x, y};
    case 1:
        return {x + w / 2, y};
    case 2:
        return {x + w, y};
    case 3:
        return {x, y + h / 2};
    case 4:
        return {x + w, y + h / 2};
    case 5:
        return {x, y + h};
    case 6:
        return {x + w / 2, y + h};
    case 7:
        return {x + w, y + h};
    default:
        return {};
    }
}

QRectF SnipUtil::pointRect(int handle, const QRectF& rect)
{
    const QPointF c = dragPointCenter(handle, rect);
    return QRectF(c.x() - kHandleSize / 2, c.y() - kHandleSize / 2, kHandleSize, kHandleSize);
}

int SnipUtil::dragDirectionFromPoint(const QPointF& p, const QRectF& r)
{
    // Must come first: taking 8 off both sides of a selection 16 wide leaves no interior, so it
    // could not be moved.
    if ((r.width() <= kSmallSelection || r.height() <= kSmallSelection) && isPointInRect(p, r))
        return kMoveGrip;
    const qreal t = kGripTolerance;
    if (isPointInRect(p, r.adjusted(t, t, -t, -t)))
        return kMoveGrip;
    if (!isPointInRect(p, r.adjusted(-t, -t, t, t)))
        return kNoGrip;
    int best = kNoGrip;
    // Strictly nearer than 8 counts, and a tie keeps the lower handle. On a 200 x 100 selection at
    // the origin, (3, 4) takes handle 0, while (50, 0) on the edge takes nothing.
    qreal bestDistance = t * t;
    for (int handle = 0; handle < 8; ++handle) {
        const qreal d = pointDistance(p, dragPointCenter(handle, r));
        if (d < bestDistance) {
            bestDistance = d;
            best = handle;
        }
    }
    return best;
}

QRectF SnipUtil::dragRect(int grip, const QRectF& rect, QPointF& delta, const QRectF& frame)
{
    qreal x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
    const qreal dx = delta.x(), dy = delta.y();
    // Which edges a handle carries: its left or right, its top or bottom.
    const bool left = grip == 0 || grip == 3 || grip == 5;
    const bool right = grip == 2 || grip == 4 || grip == 7;
    const bool top = grip == 0 || grip == 1 || grip == 2;
    const bool bottom = grip == 5 || grip == 6 || grip == 7;
    if (grip == kMoveGrip) {
        x += dx;
        y += dy;
        if (!frame.contains(QRectF(x, y, w, h))) {
            // With a frame 0 to 1000 wide, a selection at 700, 200 wide, moved by 150 stops at 800
            // and delta becomes 100. If it is larger than the frame, the right and bottom limits
            // win.
            x = std::max(x, frame.x());
            y = std::max(y, frame.y());
            x = std::min(x, frame.x() + frame.width() - w);
            y = std::min(y, frame.y() + frame.height() - h);
        }
        delta = QPointF(x - rect.x(), y - rect.y());
    } else if (grip >= 0 && grip < 8) {
        // The opposite edge stays put: x 100, width 50 dragged by 60 gives x 160, width -10, which
        // uniformRect can turn round.
        if (left) {
            x += dx;
            w -= dx;
        }
        if (right)
            w += dx;
        if (top) {
            y += dy;
            h -= dy;
        }
        if (bottom)
            h += dy;
    }
    // Truncation treats 0.7 and -0.7 alike, so both become 1, while -1.5 stays negative.
    if (std::trunc(w) == 0)
        w = 1;
    if (std::trunc(h) == 0)
        h = 1;
    return QRectF(x, y, w, h);
}

QRectF SnipUtil::selectionFromDrag(const QPointF& start, const QPointF& end, const QRectF& frame)
{
    // The unit squares keep a click without movement from being empty. From (10, 10) to (5, 20)
    // gives 6 x 11 at (5, 10).
    const QRectF a(start, QSizeF(1, 1));
    const QRectF b(end, QSizeF(1, 1));
    return a.united(b).intersected(frame);
}

QRectF SnipUtil::windowUnderPoint(const QList<SnipWindowInfo>& windows, const QPointF& point,
                                  const QRectF& screen)
{
    const qreal screenArea = screen.width() * screen.height();
    for (const SnipWindowInfo& window : windows) {
        if (window.layer < 0 || !isPointInRect(point, window.rect))
            continue;
        // Returned whole, so it may reach beyond the screen.
        if (window.layer == 0 || window.rect.width() * window.rect.height() < screenArea)
            return window.rect;
    }
    return screen;
}

QRectF SnipUtil::toolbarFrame(const QRectF& r, const QSizeF& view)
{
    // A right edge at 500 gives x 312; one at 100 gives 0.
    const qreal x = std::max(r.x() + r.width(), kToolbarWidth) - kToolbarWidth;
    // In a view 1080 high a selection ending at 1070 puts the toolbar at 1054, over the selection.
    // The later limit of 0 matters only for views lower than the toolbar.
    const qreal y = std::min(r.y() + r.height() + kToolbarGap, view.height() - kToolbarHeight);
    return QRectF(x, std::max<qreal>(y, 0), kToolbarWidth, kToolbarHeight);
}

QRectF SnipUtil::tipFrame(const QPointF& p, const QRectF& f)
{
    qreal x = p.x();
    // In a frame 0 to 1920, a pointer at 1850 puts the tip at 1750.
    if (f.x() + f.width() - kTipWidth < p.x())
        x = p.x() - kTipWidth;
    qreal y = p.y() - kTipHeight;
    // Above needs 26 free rows: a pointer at 20 puts the tip at 21, one at 26 puts it at 1.
    if (p.y() - f.y() < kTipHeight + 1)
        y = p.y() + 1;
    x = std::max(x, f.x());
    y = std::min(y, f.y() + f.height() - kTipHeight);
    return QRectF(x, y, kTipWidth, kTipHeight);
}

QString SnipUtil::tipText(const QRectF& r)
{
    // Fractions are cut off, not rounded: 99.9 shows as 99.
    return QStringLiteral("%1X%2").arg(int(r.width())).arg(int(r.height()));
}

QRectF SnipUtil::nativeToLogical(const QRect& native, const QList<SnipScreenInfo>& screens)
{
    const SnipScreenInfo* holder = nullptr;
    for (const SnipScreenInfo& screen : screens) {
        if (screen.nativeGeometry().contains(native.center())) {
            holder = &screen;
            break;
        }
    }
    // The corner is tried only after the centre has failed on every screen.
    if (!holder) {
        for (const SnipScreenInfo& screen : screens) {
            if (screen.nativeGeometry().contains(native.topLeft())) {
                holder = &screen;
                break;
            }
        }
    }
    if (!holder)
        return QRectF(native);
    const QPointF origin = holder->geometry.topLeft();
    const qreal ratio = holder->devicePixelRatio;
    // Only the offset from the screen's corner is divided. For a screen at (1920, 0) with ratio 2,
    // 400 x 300 at (2120, 100) becomes 200 x 150 at (2020, 50).
    return QRectF(origin + (QPointF(native.topLeft()) - origin) / ratio,
                  QSizeF(native.size()) / ratio);
}
