#pragma once

#include <QtCore/QMarginsF>
#include <QtCore/QSizeF>
#include <QtGui/QImage>
#include <optional>

// Backgrounds of bubbles and panels scaled without distorting their corners.
namespace NSImageStretchable {

// Nine parts cut by the insets (left, top, right, bottom): corners keep their size, the edges and
// the centre stretch. Nothing when the target width is 0 or less.
std::optional<QImage> stretchableImageWithSize(const QImage& source, const QSizeF& size,
                                               const QMarginsF& edgeInsets);
// Three parts across: the left strip, the centre stretched to `middleWidth`, the right strip.
QImage stretchableImageWithLeftCapWidth(const QImage& source, double leftCapWidth,
                                        double middleWidth, double rightCapWidth);

} // namespace NSImageStretchable
