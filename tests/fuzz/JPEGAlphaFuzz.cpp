#include "Base/Category/NSImage+JPEGAlpha.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzzSetUp(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const bool container = NSImageJPEGAlpha::isContainer(bytes);
    const auto image = NSImageJPEGAlpha::readContainer(bytes);
    // Only a container gives a container picture, and it carries the alpha of its mask.
    if (image && (!container || image->isNull() || !image->hasAlphaChannel()))
        std::abort();
    NSImageJPEGAlpha::imageWithData(bytes);
    return 0;
}
