#pragma once

#include <QtCore/QBuffer>
#include <QtCore/QByteArray>
#include <QtCore/QtEndian>
#include <QtGui/QImage>

// A picture in the JPEG-with-alpha-mask container, put together by hand from Qt's own JPEG and
// PNG writers: red, its left half fully transparent.
namespace AlphaPicture {

inline constexpr int kSide = 16;

inline QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 90);
    return bytes;
}

inline QByteArray container()
{
    QImage colour(kSide, kSide, QImage::Format_RGB32);
    colour.fill(Qt::red);
    QImage mask(kSide, kSide, QImage::Format_Grayscale8);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x)
            mask.scanLine(y)[x] = x < kSide / 2 ? 0 : 255;
    }
    const QByteArray jpeg = encoded(colour, "JPEG");
    const QByteArray png = encoded(mask, "PNG");
    uchar footer[16];
    qToLittleEndian<quint32>(quint32(jpeg.size()), footer);
    qToLittleEndian<quint32>(quint32(png.size()), footer + 4);
    qToLittleEndian<quint16>(16, footer + 8);
    qToLittleEndian<quint16>(1, footer + 10);
    footer[12] = 0x47;
    footer[13] = 0x4E;
    footer[14] = 0x50;
    footer[15] = 0x4A;
    return jpeg + png + QByteArray(reinterpret_cast<const char*>(footer), 16);
}

// True when `image` shows the container's picture: transparent on the left, opaque on the right.
inline bool showsMask(const QImage& image)
{
    if (image.isNull())
        return false;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    const int y = argb.height() / 2;
    return qAlpha(argb.pixel(argb.width() / 16, y)) == 0 &&
           qAlpha(argb.pixel(argb.width() * 15 / 16, y)) == 255;
}

} // namespace AlphaPicture
