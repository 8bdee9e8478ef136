/*
 * Stores a picture with transparency as a JPEG plus a PNG of its alpha, and loads, scales and
 * recompresses image data. Reading goes from readFooter, which checks the tail, through decode for
 * both parts to a pixel loop that joins them; writing splits the pixels, runs encode on each part
 * and appends the footer. The scaling and compression functions build on these two paths. Failures
 * travel as null images, empty bytes or empty optionals, and each caller passes them on.
 */
#include "Base/Category/NSImage+JPEGAlpha.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QtEndian>
#include <QtGui/QImageReader>
#include <QtGui/QImageWriter>
#include <algorithm>
#include <limits>

namespace NSImageJPEGAlpha {

namespace {

// An uncompressed bitmap holds every row of pixels. Qt's reader fills in rows that a short file
// only claims, so a few dozen bytes claiming millions of rows would cost seconds and 200 MB.
bool bitmapShorterThanItsRows(const QByteArray& bytes)
{
    // The last field read below is the four-byte compression at offset 30, so 34 bytes must be
    // present.
    constexpr qsizetype kHeaderEnd = 34;
    if (bytes.size() < kHeaderEnd || !bytes.startsWith("BM"))
        return false;
    const auto* d = reinterpret_cast<const uchar*>(bytes.constData());
    const quint32 offset = qFromLittleEndian<quint32>(d + 10);
    const quint32 headerSize = qFromLittleEndian<quint32>(d + 14);
    const quint32 compression = qFromLittleEndian<quint32>(d + 30);
    // Older headers hold 16-bit sizes; run-length rows may end early by design.
    constexpr quint32 kRle8 = 1;
    constexpr quint32 kRle4 = 2;
    if (headerSize < 40 || compression == kRle8 || compression == kRle4)
        return false;
    // Both sizes are signed in the file, and a negative height marks rows stored from the top.
    // Widening to 64 bits before qAbs matters, since the smallest 32-bit value has no positive
    // counterpart in 32 bits.
    const qint64 width = qAbs(qint64(qFromLittleEndian<qint32>(d + 18)));
    const qint64 height = qAbs(qint64(qFromLittleEndian<qint32>(d + 22)));
    const qint64 bitsPerPixel = qFromLittleEndian<quint16>(d + 28);
    // Rows are padded to four bytes: 3 pixels of 24 bits make 72 bits, and (72 + 31) / 32 * 4
    // gives 12 bytes.
    const qint64 stride = (width * bitsPerPixel + 31) / 32 * 4;
    if (qint64(offset) > bytes.size())
        return true;
    // Dividing the bytes that remain avoids a height * stride product that could overflow. With
    // 100 bytes left and a stride of 12, eight rows fit and a height of 9 is refused. A stride of
    // 0 is left for the reader to judge.
    return stride > 0 && height > (bytes.size() - qint64(offset)) / stride;
}

// Without a format the content decides which reader is used, so the bitmap check applies; with a
// format only that one is tried, and a container part of another kind is refused. The result is
// null on any failure.
QImage decode(const QByteArray& bytes, const char* format = nullptr)
{
    if (bytes.isEmpty() || (!format && bitmapShorterThanItsRows(bytes)))
        return {};
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer, format ? QByteArray(format) : QByteArray());
    reader.setDecideFormatFromContent(format == nullptr);
    reader.setAllocationLimit(kAllocationLimitMB);
    QImage image;
    if (!reader.read(&image))
        return {};
    return image;
}

QByteArray encode(const QImage& image, const char* format, int quality)
{
    QByteArray out;
    QBuffer buffer(&out);
    if (!buffer.open(QIODevice::WriteOnly))
        return {};
    QImageWriter writer(&buffer, format);
    // A negative quality keeps the writer's default, which is what the PNG mask uses.
    if (quality >= 0)
        writer.setQuality(quality);
    if (!writer.write(image))
        return {};
    return out;
}

int jpegQuality(double quality)
{
    // Maps 0..1 to Qt's 0..100, so 0.75 becomes 75; values outside the range are clamped.
    return std::clamp(qRound(quality * 100.0), 0, 100);
}

QImage throughJpeg(const QImage& image, double quality)
{
    // A null image needs no check here: encoding it fails and gives empty bytes, which decode
    // turns back into a null image.
    return decode(encode(image, "jpeg", jpegQuality(quality)), "jpeg");
}

QImage scaledThroughJpeg(const QImage& image, double scale)
{
    if (image.isNull())
        return {};
    QImage drawn = image;
    if (scale != 1.0) {
        // At least one pixel must remain on each side: a 3000 x 1 picture scaled by 1280 / 3000
        // would otherwise round to a height of 0 and become a null image.
        const int w = std::max(1, qRound(image.width() * scale));
        const int h = std::max(1, qRound(image.height() * scale));
        drawn = image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return throughJpeg(drawn, 1.0);
}

// The part lengths also locate the parts: the JPEG starts at byte 0 and the mask follows it
// directly.
struct Footer
{
    quint32 jpegLength = 0;
    quint32 maskLength = 0;
};

std::optional<Footer> readFooter(const QByteArray& data)
{
    // Keeps the pointer below from starting before the data.
    if (data.size() < kFooterLength + 1)
        return std::nullopt;
    const auto* f = reinterpret_cast<const uchar*>(data.constData()) + data.size() - kFooterLength;
    const quint32 id = qFromLittleEndian<quint32>(f + 12);
    if (id != kIdentifier && id != kIdentifierAlt)
        return std::nullopt;
    if (f[10] > 1)
        return std::nullopt;
    Footer footer{qFromLittleEndian<quint32>(f), qFromLittleEndian<quint32>(f + 4)};
    // Lengths come from outside: both parts must be present and lie inside the data.
    const quint64 total = quint64(footer.jpegLength) + footer.maskLength + kFooterLength;
    // The sum is taken in 64 bits, because two lengths near 4 GB would wrap in 32 bits to a small
    // total that passes. The total may be less than the data size, so bytes between mask and
    // footer are tolerated.
    if (footer.jpegLength == 0 || footer.maskLength == 0 || total > quint64(data.size()))
        return std::nullopt;
    return footer;
}

} // namespace

bool isContainer(const QByteArray& data)
{
    return readFooter(data).has_value();
}

// Splits each pixel into its alpha, kept exactly by the lossless PNG, and its colour, kept lossily
// by the JPEG. The parts must be written in the order JPEG, mask, footer, as readContainer finds
// them by that order.
QByteArray writeContainer(const QImage& image, double quality)
{
    if (image.isNull())
        return {};
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    QImage mask(argb.size(), QImage::Format_Grayscale8);
    QImage colour(argb.size(), QImage::Format_RGB32);
    if (mask.isNull() || colour.isNull())
        return {};
    for (int y = 0; y < argb.height(); ++y) {
        const auto* src = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        uchar* m = mask.scanLine(y);
        auto* c = reinterpret_cast<QRgb*>(colour.scanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            m[x] = uchar(qAlpha(src[x]));
            // The colour image is RGB32, whose top byte must be 0xff.
            c[x] = src[x] | 0xff000000u;
        }
    }
    const QByteArray jpeg = encode(colour, "jpeg", jpegQuality(quality));
    const QByteArray png = encode(mask, "png", -1);
    if (jpeg.isEmpty() || png.isEmpty())
        return {};
    // The footer holds each length in 32 bits, so a longer part could not be described.
    if (quint64(jpeg.size()) > std::numeric_limits<quint32>::max() ||
        quint64(png.size()) > std::numeric_limits<quint32>::max())
        return {};

    uchar footer[kFooterLength];
    qToLittleEndian<quint32>(quint32(jpeg.size()), footer);
    qToLittleEndian<quint32>(quint32(png.size()), footer + 4);
    qToLittleEndian<quint16>(quint16(kFooterLength), footer + 8);
    qToLittleEndian<quint16>(1, footer + 10);
    qToLittleEndian<quint32>(kIdentifier, footer + 12);

    QByteArray out;
    out.reserve(jpeg.size() + png.size() + kFooterLength);
    out.append(jpeg);
    out.append(png);
    out.append(reinterpret_cast<const char*>(footer), kFooterLength);
    return out;
}

std::optional<QImage> readContainer(const QByteArray& data)
{
    const auto footer = readFooter(data);
    if (!footer)
        return std::nullopt;
    const QImage colour = decode(data.left(footer->jpegLength), "jpeg");
    if (colour.isNull())
        return std::nullopt;
    // The sizes must match before the loop below, which indexes the mask rows with the picture's
    // width and height.
    QImage mask = decode(data.mid(footer->jpegLength, footer->maskLength), "png");
    if (mask.isNull() || mask.size() != colour.size())
        return std::nullopt;
    // The PNG reader may return another pixel format; the loop relies on one byte per pixel.
    mask = mask.convertToFormat(QImage::Format_Grayscale8);
    QImage out = colour.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        const uchar* m = mask.constScanLine(y);
        auto* p = reinterpret_cast<QRgb*>(out.scanLine(y));
        // Keeps the colour and puts the mask value in the top byte, so a mask of 0x80 turns
        // 0xff102030 into 0x80102030.
        for (int x = 0; x < out.width(); ++x)
            p[x] = (p[x] & 0x00ffffffu) | (quint32(m[x]) << 24);
    }
    return out;
}

QImage imageWithData(const QByteArray& data)
{
    // The container has to be tried first: its data begins with an ordinary JPEG, which the
    // general reader could accept, losing the mask.
    if (auto image = readContainer(data))
        return *image;
    return decode(data);
}

QImage imageWithContentsOfFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return imageWithData(file.readAll());
}

// Never enlarges. 2560 x 1440 gives 0.5 and so 1280 x 720; 1000 x 500 gives 0.8 and so 800 x 400;
// below 800 the size stays.
double compressionScale(int width, int height)
{
    const int longer = std::max(width, height);
    if (longer >= 1280)
        return 1280.0 / longer;
    if (longer >= 800)
        return 800.0 / longer;
    return 1.0;
}

QByteArray imageCompressImageData(const QByteArray& data)
{
    if (data.size() < kCompressThreshold)
        return data;
    const QImage image = imageWithData(data);
    if (image.isNull())
        return {};
    const QImage scaled = scaledThroughJpeg(image, compressionScale(image.width(), image.height()));
    return writeContainer(scaled, 0.75);
}

QImage imageWithDataScale(const QByteArray& data, double scale)
{
    return scaledThroughJpeg(imageWithData(data), scale);
}

double imageQualityData(double length)
{
    // A length of 1024000 gives 0.5; the threshold itself gives exactly 1.
    return length < double(kCompressThreshold) ? 1.0 : double(kCompressThreshold) / length;
}

QImage imageCompressForWidth(const QImage& image, double width)
{
    Q_UNUSED(width);
    if (image.isNull())
        return {};
    return throughJpeg(image, 0.7);
}

} // namespace NSImageJPEGAlpha
