/*
 * Tests a picture container made of a JPEG, a PNG mask holding the alpha and a 16-byte footer with
 * both lengths. The helpers build ordinary pictures, take a footer apart and write false ones, so
 * that the reader meets wrong lengths, identifiers and mask sizes as well as good data.
 * readContainer refuses what does not fit together, while imageWithData falls back to ordinary
 * image loading. The later tests cover file loading, recompression of large data and scaling,
 * where passing through a JPEG drops the alpha.
 */
#include "Base/Category/NSImage+JPEGAlpha.h"

#include "support/TestSupport.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QRandomGenerator>
#include <QtCore/QtEndian>
#include <QtGui/QImageWriter>
#include <gtest/gtest.h>
#include <zlib.h>

using namespace NSImageJPEGAlpha;

namespace {

QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.write(image);
    return out;
}

QImage solid(int w, int h, QRgb colour, QImage::Format format = QImage::Format_ARGB32)
{
    QImage image(w, h, format);
    image.fill(colour);
    return image;
}

// A small picture whose top-left 8 x 8 corner is fully transparent and whose alpha ramps elsewhere.
QImage withTransparentCorner()
{
    QImage image(40, 30, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // Outside the corner alpha runs from 55 at x = 0 to 55 + 195 = 250 at x = 39, so no
            // pixel there is fully transparent or fully opaque.
            const int a = (x < 8 && y < 8) ? 0 : 55 + (x * 5) % 200;
            image.setPixel(x, y, qRgba(200, 40, 90, a));
        }
    return image;
}

// Zero bytes after the end of an image change its size but not its picture, which lets tests hit a
// size limit exactly. The size must be at least that of the data.
QByteArray padded(QByteArray data, qsizetype size)
{
    data.append(QByteArray(size - data.size(), '\0'));
    return data;
}

struct FooterFields
{
    quint32 j, m;
    quint16 length, version;
    quint32 id;
};

// Needs at least 16 bytes of data. Fields are read byte-wise as little-endian, so neither
// alignment nor the host's byte order matters.
FooterFields footerOf(const QByteArray& data)
{
    const auto* f = reinterpret_cast<const uchar*>(data.constData()) + data.size() - 16;
    return {qFromLittleEndian<quint32>(f), qFromLittleEndian<quint32>(f + 4),
            qFromLittleEndian<quint16>(f + 8), qFromLittleEndian<quint16>(f + 10),
            qFromLittleEndian<quint32>(f + 12)};
}

// Writes the lengths as given without comparing them with the body, so a test can state false
// ones; the footer's own length field is fixed at 16.
QByteArray withFooter(const QByteArray& body, quint32 j, quint32 m, quint16 version = 1,
                      quint32 id = kIdentifier)
{
    uchar f[16];
    qToLittleEndian<quint32>(j, f);
    qToLittleEndian<quint32>(m, f + 4);
    qToLittleEndian<quint16>(16, f + 8);
    qToLittleEndian<quint16>(version, f + 10);
    qToLittleEndian<quint32>(id, f + 12);
    return body + QByteArray(reinterpret_cast<const char*>(f), 16);
}

void appendChunk(QByteArray& png, const char* type, const QByteArray& payload)
{
    uchar len[4];
    qToBigEndian<quint32>(quint32(payload.size()), len);
    png.append(reinterpret_cast<const char*>(len), 4);
    // The checksum of a PNG chunk covers type and payload but not the length, hence the joined
    // buffer.
    const QByteArray body = QByteArray(type, 4) + payload;
    png.append(body);
    uchar crc[4];
    qToBigEndian<quint32>(
        quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))),
        crc);
    png.append(reinterpret_cast<const char*>(crc), 4);
}

// A PNG whose header claims 60000 x 60000 RGBA pixels: decoding must refuse it, not allocate it.
QByteArray hugePngHeader()
{
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    uchar ihdr[13] = {};
    qToBigEndian<quint32>(60000, ihdr);
    qToBigEndian<quint32>(60000, ihdr + 4);
    // Bit depth 8 and colour type 6, which is RGBA: 60000 * 60000 * 4 bytes would need 14.4 GB.
    ihdr[8] = 8;
    ihdr[9] = 6;
    appendChunk(png, "IHDR", QByteArray(reinterpret_cast<const char*>(ihdr), 13));
    appendChunk(png, "IDAT", QByteArray("\x78\x9c\x03\x00\x00\x00\x00\x01", 8));
    appendChunk(png, "IEND", {});
    return png;
}

} // namespace

TEST(NSImageJPEGAlpha, RoundTripKeepsAlphaAndWritesFooter)
{
    const QImage source = withTransparentCorner();
    const QByteArray container = writeContainer(source, 0.75);
    ASSERT_FALSE(container.isEmpty());
    ASSERT_TRUE(isContainer(container));

    const FooterFields f = footerOf(container);
    EXPECT_EQ(qsizetype(f.j) + f.m + 16, container.size());
    EXPECT_EQ(f.length, 16);
    EXPECT_EQ(f.version, 1);
    EXPECT_EQ(f.id, 0x4A504E47u);
    // The identifier is stored little-endian, so its lowest byte 0x47 comes first.
    EXPECT_EQ(container.right(4), QByteArray("\x47\x4E\x50\x4A"));
    EXPECT_TRUE(container.startsWith("\xFF\xD8"));
    EXPECT_EQ(container.mid(f.j, 8), QByteArray("\x89PNG\r\n\x1a\n", 8));

    const auto image = readContainer(container);
    ASSERT_TRUE(image.has_value());
    ASSERT_EQ(image->size(), source.size());
    // PNG is lossless, so the alpha must match exactly; the JPEG colours below get a tolerance of
    // 12.
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x)
            ASSERT_EQ(qAlpha(image->pixel(x, y)), qAlpha(source.pixel(x, y))) << x << "," << y;
    const QRgb opaque = image->pixel(30, 20);
    EXPECT_NEAR(qRed(opaque), 200, 12);
    EXPECT_NEAR(qGreen(opaque), 40, 12);
    EXPECT_NEAR(qBlue(opaque), 90, 12);

    EXPECT_EQ(qAlpha(imageWithData(container).pixel(0, 0)), 0);
}

TEST(NSImageJPEGAlpha, OpaquePictureGivesFullMask)
{
    const QByteArray container =
        writeContainer(solid(17, 9, qRgb(10, 120, 250), QImage::Format_RGB32), 0.9);
    ASSERT_TRUE(isContainer(container));
    const FooterFields f = footerOf(container);
    // The mask starts right after the JPEG's f.j bytes; a source without alpha must give 255
    // throughout.
    const QImage mask = QImage::fromData(container.mid(f.j, f.m), "png");
    ASSERT_EQ(mask.size(), QSize(17, 9));
    EXPECT_FALSE(mask.hasAlphaChannel());
    EXPECT_TRUE(mask.isGrayscale());
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 17; ++x)
            ASSERT_EQ(qGray(mask.pixel(x, y)), 255);
}

TEST(NSImageJPEGAlpha, AcceptsAlternativeIdentifierAndVersionZero)
{
    const QByteArray container = writeContainer(withTransparentCorner(), 0.75);
    const FooterFields f = footerOf(container);
    const QByteArray body = container.left(container.size() - 16);
    EXPECT_TRUE(readContainer(withFooter(body, f.j, f.m, 0, kIdentifierAlt)).has_value());
    EXPECT_FALSE(isContainer(withFooter(body, f.j, f.m, 2)));
    EXPECT_FALSE(isContainer(withFooter(body, f.j, f.m, 1, 0x12345678)));
}

TEST(NSImageJPEGAlpha, HostileFootersNeverReadOutOfBounds)
{
    const QByteArray good = writeContainer(withTransparentCorner(), 0.75);
    const FooterFields f = footerOf(good);
    const QByteArray body = good.left(good.size() - 16);
    const QByteArray jpeg = good.left(f.j);

    struct Case
    {
        const char* name;
        QByteArray data;
    };
    // In the wrapping case 0xFFFFFFF0 + 0x20 comes to 16 in 32 bits, which would look as if it
    // fits unless the sum is taken in a wider type.
    const Case cases[] = {
        {"empty", {}},
        {"footer only", withFooter({}, 0, 0)},
        {"one byte and footer", withFooter("x", 1, 0)},
        {"jpeg length past end", withFooter(body, f.j + 1000, f.m)},
        {"mask length past end", withFooter(body, f.j, f.m + 1)},
        {"lengths overflow 32 bits", withFooter(body, 0xFFFFFFFFu, 0xFFFFFFFFu)},
        {"sum wraps to small", withFooter(body, 0xFFFFFFF0u, 0x20u)},
        {"zero jpeg length", withFooter(body, 0, f.m)},
        {"zero mask length", withFooter(body, f.j, 0)},
        {"swapped lengths", withFooter(body, f.m, f.j)},
        {"mask is huge png",
         withFooter(jpeg + hugePngHeader(), f.j, quint32(hugePngHeader().size()))},
        {"random bytes", withFooter(QByteArray(300, '\x5a'), 100, 100)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(readContainer(c.data).has_value());
        const QImage loaded = imageWithData(c.data);
        // A refused container may still load as the plain JPEG at its front; it must then be
        // opaque, which shows that no mask was applied.
        if (!loaded.isNull()) {
            EXPECT_EQ(qAlpha(loaded.pixel(0, 0)), 255);
        }
    }
    EXPECT_FALSE(isContainer(withFooter(body, 0xFFFFFFFFu, 0xFFFFFFFFu)));

    // Cuts the container at every seventh length; the results are ignored, since the point is that
    // truncated input does not crash the loader.
    for (qsizetype n = 0; n < good.size(); n += 7)
        imageWithData(good.left(n));
}

TEST(NSImageJPEGAlpha, MaskOfAnotherSizeLoadsAsOrdinaryImage)
{
    const QByteArray jpeg = encoded(solid(20, 10, qRgb(0, 200, 0), QImage::Format_RGB32), "jpeg");
    QImage mask(10, 10, QImage::Format_Grayscale8);
    // A mask of zeros would make the picture transparent if it were applied, so alpha 255 below
    // shows that it was left out.
    mask.fill(0);
    const QByteArray png = encoded(mask, "png");
    const QByteArray data = withFooter(jpeg + png, quint32(jpeg.size()), quint32(png.size()));
    // isContainer accepts this data because the footer is consistent; the 10 x 10 mask against the
    // 20 x 10 JPEG is caught in readContainer.
    ASSERT_TRUE(isContainer(data));
    EXPECT_FALSE(readContainer(data).has_value());
    const QImage image = imageWithData(data);
    ASSERT_EQ(image.size(), QSize(20, 10));
    EXPECT_EQ(qAlpha(image.pixel(5, 5)), 255);
}

TEST(NSImageJPEGAlpha, OrdinaryFilesLoadAsUsual)
{
    QByteArray png = encoded(withTransparentCorner(), "png");
    // The last 16 bytes form no valid footer, so the PNG loads through the ordinary path with its
    // alpha intact.
    png.append("trailing bytes that are not a footer");
    const QImage image = imageWithData(png);
    ASSERT_EQ(image.size(), QSize(40, 30));
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);

    EXPECT_TRUE(imageWithData(hugePngHeader()).isNull());
    EXPECT_TRUE(imageWithData(QByteArray("not an image")).isNull());
}

TEST(NSImageJPEGAlpha, BitmapsClaimingMoreRowsThanTheyHoldGiveNoPicture)
{
    // A 24-bit bitmap header (54 bytes) for width x height, followed by `pixels`.
    const auto bitmap = [](qint32 width, qint32 height, const QByteArray& pixels) -> QByteArray {
        // 14 bytes of file header and 40 of picture header make 54. A negative height means the
        // rows run from top to bottom.
        QByteArray bytes(54, '\0');
        auto* d = reinterpret_cast<uchar*>(bytes.data());
        d[0] = 'B';
        d[1] = 'M';
        qToLittleEndian<quint32>(quint32(54 + pixels.size()), d + 2);
        qToLittleEndian<quint32>(54, d + 10);
        qToLittleEndian<quint32>(40, d + 14);
        qToLittleEndian<qint32>(width, d + 18);
        qToLittleEndian<qint32>(height, d + 22);
        qToLittleEndian<quint16>(1, d + 26);
        qToLittleEndian<quint16>(24, d + 28);
        return bytes + pixels;
    };
    struct Case
    {
        const char* what;
        QByteArray bytes;
        QSize size;
    };
    // Three pixels of 3 bytes take 9, padded to a multiple of four: 12 bytes a row.
    const QByteArray twoRows(2 * 12, '\x40');
    // A size of 0 x 0 is that of a null image. The replaced bytes at offset 10 move the pixel
    // start to 65535, far past the 78-byte file.
    const Case cases[] = {
        {"whole bitmap", bitmap(3, 2, twoRows), QSize(3, 2)},
        {"whole top-down bitmap", bitmap(3, -2, twoRows), QSize(3, 2)},
        {"16777214 rows claimed, one held", bitmap(3, -16777214, QByteArray(12, '\x40')),
         QSize(0, 0)},
        {"1000 rows claimed, two held", bitmap(3, 1000, twoRows), QSize(0, 0)},
        {"pixels past the end", bitmap(3, 2, twoRows).replace(10, 4, QByteArray("\xff\xff\0\0", 4)),
         QSize(0, 0)},
        {"found by fuzzing",
         QByteArray::fromBase64(
             "Qk1OQAAAAEJNTkAAAAAoAAAAAwAAAAIAAP8BABgAAAAAAAAAAwICAQAAAAQAAwIBAwMCAQEAAA=="),
         QSize(0, 0)},
        {"found by fuzzing, unknown compression",
         QByteArray::fromBase64(
             "Qk1OQAAAAEJNTv8BABgALyogWFBN/wEAGAAAAAAAAAABABgALyog//9gcAAHejpYUE3/"
             "AQAYAAAAAAAAAAEDAwEDAwIBuwEAAA=="),
         QSize(0, 0)},
    };
    for (const Case& c : cases) {
        const QImage image = imageWithData(c.bytes);
        EXPECT_EQ(image.size(), c.size) << c.what;
    }
}

TEST(NSImageJPEGAlpha, FilesGoThroughTheContainerReader)
{
    const QString path =
        TestSupport::freshDir(QStringLiteral("container")) + QStringLiteral("/a.jpg");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(writeContainer(withTransparentCorner(), 0.75));
    file.close();
    const QImage image = imageWithContentsOfFile(path);
    ASSERT_EQ(image.size(), QSize(40, 30));
    // A plain JPEG load would give 255 here, so 0 shows that the mask was read.
    EXPECT_EQ(qAlpha(image.pixel(1, 1)), 0);
    EXPECT_TRUE(imageWithContentsOfFile(path + QStringLiteral(".missing")).isNull());
}

TEST(NSImageJPEGAlpha, CompressionKeepsSmallDataAndContainsLargeData)
{
    const QByteArray png = encoded(withTransparentCorner(), "png");
    // One byte below the threshold comes back unchanged; data of exactly the threshold size is
    // already compressed.
    const QByteArray small = padded(png, kCompressThreshold - 1);
    EXPECT_EQ(imageCompressImageData(small), small);

    const QByteArray large = padded(png, kCompressThreshold);
    const QByteArray compressed = imageCompressImageData(large);
    ASSERT_TRUE(isContainer(compressed));
    const QImage image = imageWithData(compressed);
    EXPECT_EQ(image.size(), QSize(40, 30));
    // The picture passes through a JPEG before the container is written, so its alpha is gone.
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 255);

    // Data at the threshold that cannot be decoded gives an empty result, not the input.
    EXPECT_TRUE(imageCompressImageData(QByteArray(kCompressThreshold, 'x')).isEmpty());
    // Both values fit 512000 / size, capped at 1.
    EXPECT_DOUBLE_EQ(imageQualityData(511999), 1.0);
    EXPECT_DOUBLE_EQ(imageQualityData(1024000), 0.5);
}

TEST(NSImageJPEGAlpha, CompressionBringsTheLongerSideTo1280Or800)
{
    struct Case
    {
        QSize in, out;
    };
    // A longer side of 1280 or more goes to 1280, one from 800 up to 1279 goes to 800, and smaller
    // pictures keep their size. For 1279 x 20 the height is 20 * 800 / 1279 = 12.5, rounded to 13.
    const Case cases[] = {
        {{2000, 1000}, {1280, 640}}, {{1000, 2000}, {640, 1280}}, {{1000, 900}, {800, 720}},
        {{700, 600}, {700, 600}},    {{1280, 10}, {1280, 10}},    {{800, 799}, {800, 799}},
        {{1279, 20}, {800, 13}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(c.in.width()).arg(c.in.height()).toStdString());
        // A PNG of one colour is small, so it is padded over the threshold; otherwise it would
        // come back unscaled.
        const QByteArray data =
            padded(encoded(solid(c.in.width(), c.in.height(), qRgb(90, 90, 200)), "png"),
                   kCompressThreshold + 10);
        const QByteArray compressed = imageCompressImageData(data);
        ASSERT_TRUE(isContainer(compressed));
        EXPECT_EQ(imageWithData(compressed).size(), c.out);
    }
}

TEST(NSImageJPEGAlpha, ScaledImagePassesThroughJpeg)
{
    const QByteArray png = encoded(withTransparentCorner(), "png");
    const QImage half = imageWithDataScale(png, 0.5);
    EXPECT_EQ(half.size(), QSize(20, 15));
    EXPECT_FALSE(half.hasAlphaChannel());
    EXPECT_TRUE(imageWithDataScale(QByteArray("junk"), 1.0).isNull());
    // A width of 0 leaves the picture at its own size.
    EXPECT_EQ(imageCompressForWidth(withTransparentCorner(), 0).size(), QSize(40, 30));
}
