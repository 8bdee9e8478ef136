#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtGui/QImage>
#include <optional>

// The JPEG-with-alpha-mask container: a JPEG colour part, a grayscale PNG mask holding the
// alpha of each pixel, and a 16-byte little-endian footer (J, M, footer length, version, id).
// Every image path loads pictures through imageWithData / imageWithContentsOfFile, so the
// container is recognised wherever an image is read.
namespace NSImageJPEGAlpha {

inline constexpr qsizetype kCompressThreshold = 512000;
inline constexpr qsizetype kFooterLength = 16;
inline constexpr quint32 kIdentifier = 0x4A504E47;
inline constexpr quint32 kIdentifierAlt = 0x4A504547;
// Per decode, in megabytes (QImageReader's allocation limit).
inline constexpr int kAllocationLimitMB = 256;

// True when the last 16 bytes read as a footer and the two lengths fit inside the data.
bool isContainer(const QByteArray& data);

// The container of `image` (JPEG at `quality` 0..1 plus its alpha mask); empty on failure.
QByteArray writeContainer(const QImage& image, double quality);

// The picture of a well-formed container with its mask applied as alpha; nothing when the data is
// no container, a part does not decode, or the mask's size differs from the picture's.
std::optional<QImage> readContainer(const QByteArray& data);

// The one loader of image data: the container first, then any format Qt reads. Null on failure.
QImage imageWithData(const QByteArray& data);
QImage imageWithContentsOfFile(const QString& path);

// Image data of 512000 bytes or more scaled (longer side 1280, or 800 when it was 800 to 1279)
// and written as a container at quality 0.75; smaller data unchanged; empty on failure.
QByteArray imageCompressImageData(const QByteArray& data);

// The picture scaled by `scale` and passed through a JPEG of quality 1.0. Null on failure.
QImage imageWithDataScale(const QByteArray& data, double scale);

// 1 below 512000, else 512000 / length.
double imageQualityData(double length);

// The image re-encoded as a JPEG of quality 0.7; `width` is not used.
QImage imageCompressForWidth(const QImage& image, double width);

// The scale factor that brings a w x h picture to its compressed size.
double compressionScale(int width, int height);

} // namespace NSImageJPEGAlpha
