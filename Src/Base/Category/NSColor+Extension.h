#pragma once

#include <QtCore/QString>
#include <QtGui/QColor>

// Colours from 24-bit values.
namespace NSColorExtension {

// 0xRRGGBB, opaque.
QColor colorFromInt(quint32 rgb);
// The first hexadecimal number of the text (an optional "0x" allowed) as 0xRRGGBB with `alpha`;
// black when no number can be read.
QColor colorWithHex(const QString& text, double alpha);

} // namespace NSColorExtension
