#include "Base/Category/NSImage+JPEGAlpha.h"
#include "FuzzSupport.h"

#include <QtCore/QBuffer>
#include <QtGui/QImageReader>

namespace {

// Pictures past a few megapixels cost seconds each under the sanitizers and reach no code that
// small ones do not.
bool declaresLargePicture(const QByteArray& bytes)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    const QSize size = QImageReader(&buffer).size();
    return qAbs(qint64(size.width()) * size.height()) > 4 * 1024 * 1024;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = fuzzBytes(data, size);
    if (declaresLargePicture(bytes))
        return 0;
    const bool container = NSImageJPEGAlpha::isContainer(bytes);
    const auto image = NSImageJPEGAlpha::readContainer(bytes);
    // Only a container gives a container picture, and it carries the alpha of its mask.
    if (image && (!container || image->isNull() || !image->hasAlphaChannel()))
        std::abort();
    NSImageJPEGAlpha::imageWithData(bytes);
    return 0;
}
