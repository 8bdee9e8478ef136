/*
 * Draws a source picture into a new transparent image of another size, cut into nine parts or
 * three strips. Matching rectangles are computed for source and target and painted pair by pair,
 * so parts of equal size keep their shape and the others are stretched by the painter. Rectangles
 * without area are left out, and an empty source yields a blank target.
 */
#include "Base/Category/NSImage+Stretchable.h"

#include <QtGui/QPainter>
#include <array>

namespace NSImageStretchable {

namespace {

// The nine rectangles of a `width` × `height` area, row by row from the top.
std::array<QRectF, 9> nineRects(double width, double height, const QMarginsF& m)
{
    // With a width of 100, left 10 and right 20, the middle column is 70 wide and the right one
    // starts at 80. Insets larger than the area make the middle negative, which the caller filters
    // out. The fixed order lets source and target parts be paired by index.
    const double l = m.left(), t = m.top(), r = m.right(), b = m.bottom();
    const double midW = width - l - r, midH = height - t - b;
    return {QRectF(0, 0, l, t),
            QRectF(l, 0, midW, t),
            QRectF(width - r, 0, r, t),
            QRectF(0, t, l, midH),
            QRectF(l, t, midW, midH),
            QRectF(width - r, t, r, midH),
            QRectF(0, height - b, l, b),
            QRectF(l, height - b, midW, b),
            QRectF(width - r, height - b, r, b)};
}

QImage transparentImage(int width, int height)
{
    // A size of 0 would make a null image that cannot be painted on, so each side is at least 1.
    // The fill is needed because a new QImage holds uninitialised pixels.
    QImage image(std::max(1, width), std::max(1, height), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

} // namespace

std::optional<QImage> stretchableImageWithSize(const QImage& source, const QSizeF& size,
                                               const QMarginsF& edgeInsets)
{
    if (size.width() <= 0)
        return std::nullopt;
    QImage target = transparentImage(qRound(size.width()), qRound(size.height()));
    if (source.isNull() || size.height() <= 0)
        return target;
    const auto from = nineRects(source.width(), source.height(), edgeInsets);
    // Uses the target's rounded pixel size rather than `size`, so the right and bottom parts end
    // exactly at the image edge: a width of 99.6 is laid out as 100.
    const auto to = nineRects(target.width(), target.height(), edgeInsets);
    QPainter painter(&target);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    for (size_t i = 0; i < from.size(); ++i) {
        if (from[i].width() <= 0 || from[i].height() <= 0 || to[i].width() <= 0 ||
            to[i].height() <= 0) {
            continue;
        }
        painter.drawImage(to[i], source, from[i]);
    }
    return target;
}

QImage stretchableImageWithLeftCapWidth(const QImage& source, double leftCapWidth,
                                        double middleWidth, double rightCapWidth)
{
    const double width = leftCapWidth + middleWidth + rightCapWidth;
    QImage target = transparentImage(qRound(width), source.height());
    if (source.isNull() || width <= 0)
        return target;
    const double h = source.height();
    // For a source 30 wide with caps of 10 and a middle width of 50, the source's middle 10
    // stretches to 50, and the right cap moves from x = 20 to x = 60 in a target 70 wide.
    const double sourceMiddle = source.width() - leftCapWidth - rightCapWidth;
    const std::array<std::pair<QRectF, QRectF>, 3> parts = {{
        {QRectF(0, 0, leftCapWidth, h), QRectF(0, 0, leftCapWidth, h)},
        {QRectF(leftCapWidth, 0, sourceMiddle, h), QRectF(leftCapWidth, 0, middleWidth, h)},
        {QRectF(source.width() - rightCapWidth, 0, rightCapWidth, h),
         QRectF(leftCapWidth + middleWidth, 0, rightCapWidth, h)},
    }};
    QPainter painter(&target);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (const auto& [from, to] : parts) {
        // Caps that together cover the source leave no middle to draw; that stretch of the target
        // stays transparent.
        if (from.width() > 0 && to.width() > 0)
            painter.drawImage(to, source, from);
    }
    return target;
}

} // namespace NSImageStretchable
