/*
 * Renders a text with coloured runs into a transparent image sized from the font's metrics. The
 * runs are first flattened into one colour per UTF-16 position, then neighbours of equal colour
 * are drawn together as one piece, each starting where the one before it ended.
 */
#include "Base/Tools/ColorImage.h"

#include "Base/Model/AttributedString.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <algorithm>
#include <cmath>

namespace {

constexpr double kShift = 2;

// The colour of every UTF-16 position; runs later in the list win.
QList<QColor> colours(const AttributedString& text)
{
    QList<QColor> result(text.string.size(), QColor(Qt::black));
    for (const AttributedString::Run& run : text.runs) {
        // Both ends are clamped, so a run reaching past the text is cut: with 5 characters,
        // location 3 and length 10 colour positions 3 and 4 only.
        const qsizetype end = std::min(text.string.size(), run.location + run.length);
        for (qsizetype i = std::max<qsizetype>(0, run.location); i < end; ++i)
            result[i] = QColor::fromRgba(run.rgba);
    }
    return result;
}

} // namespace

QImage ColorImage::imageWithAttributedString(const AttributedString& text,
                                             const QColor& backgroundColor, const QFont& font)
{
    const QFontMetricsF metrics(font);
    const int width = int(std::ceil(metrics.horizontalAdvance(text.string)));
    const int height = int(std::ceil(metrics.height()));
    // At least one pixel each way, since a QImage of zero size is null and cannot be painted on;
    // empty text returns a 1-pixel-wide transparent image.
    QImage image(std::max(1, width), std::max(1, height), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (width <= 0)
        return image;

    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.fillRect(QRectF(-kShift, 0, width, height), backgroundColor);
    // Keep the shifted rectangle's right edge: nothing is drawn into the last 2 pixels.
    painter.setClipRect(QRectF(0, 0, width - kShift, height));
    painter.setFont(font);

    const QList<QColor> colourAt = colours(text);
    double x = -kShift;
    qsizetype start = 0;
    while (start < text.string.size()) {
        qsizetype end = start + 1;
        while (end < text.string.size() && colourAt[end] == colourAt[start])
            ++end;
        const QString piece = text.string.mid(start, end - start);
        painter.setPen(colourAt[start]);
        painter.drawText(QPointF(x, metrics.ascent()), piece);
        x += metrics.horizontalAdvance(piece);
        start = end;
    }
    return image;
}
