/*
 * Turns packed 24-bit numbers and hexadecimal text into colours. Text is first read as a number
 * and then takes the same byte split as a plain integer; the alpha is set last, because that split
 * yields an opaque colour.
 */
#include "Base/Category/NSColor+Extension.h"

#include <QtCore/QRegularExpression>
#include <algorithm>

namespace NSColorExtension {

QColor colorFromInt(quint32 rgb)
{
    // Bits above the low 24 are masked off, so 0xFF336699 gives the same colour as 0x336699.
    return QColor::fromRgbF(float(((rgb >> 16) & 0xFF) / 255.0), float(((rgb >> 8) & 0xFF) / 255.0),
                            float((rgb & 0xFF) / 255.0), 1);
}

QColor colorWithHex(const QString& text, double alpha)
{
    static const QRegularExpression hex(QStringLiteral("^\\s*(?:0[xX])?([0-9a-fA-F]+)"));
    const QRegularExpressionMatch match = hex.match(text);
    quint32 value = 0;
    if (match.hasMatch()) {
        // More than eight digits overflow 32 bits: the scanner then gives its largest value.
        const QString digits = match.captured(1);
        bool ok = false;
        value = digits.size() > 8 ? 0xFFFFFFFFu : digits.toUInt(&ok, 16);
    }
    QColor color = colorFromInt(value);
    color.setAlphaF(float(std::clamp(alpha, 0.0, 1.0)));
    return color;
}

} // namespace NSColorExtension
