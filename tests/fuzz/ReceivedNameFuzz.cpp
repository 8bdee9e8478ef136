#include "Base/Tools/SafePath.h"
#include "FuzzSupport.h"

#include <QtCore/QString>
#include <algorithm>

namespace {

// Well-formed UTF-8: no stray or missing continuation bytes, no overlong forms, no surrogates,
// nothing past U+10FFFF.
bool isWellFormedUtf8(const QByteArray& bytes)
{
    qsizetype i = 0;
    while (i < bytes.size()) {
        const uchar b = uchar(bytes[i]);
        const int extra = b < 0x80                ? 0
                          : b >= 0xC2 && b < 0xE0 ? 1
                          : b >= 0xE0 && b < 0xF0 ? 2
                          : b >= 0xF0 && b < 0xF5 ? 3
                                                  : -1;
        if (extra < 0 || i + extra > bytes.size() - 1)
            return false;
        char32_t u = extra == 0 ? b : b & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            const uchar c = uchar(bytes[i + k]);
            if ((c & 0xC0) != 0x80)
                return false;
            u = (u << 6) | (c & 0x3F);
        }
        const char32_t least = extra == 2 ? 0x800 : extra == 3 ? 0x10000 : 0;
        if (u < least || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF))
            return false;
        i += 1 + extra;
    }
    return true;
}

} // namespace

// A name from a peer's file offer becomes one component the file system takes: no "/" or "\",
// not "." or "..", at most 255 bytes of well-formed UTF-8, the same when cleaned again, and with
// its extension when that is short enough to keep.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte picks how the rest is read: UTF-8 as the wire carries it, or UTF-16 units,
    // which can hold halves of pairs.
    const QByteArray bytes = fuzzBytes(data + 1, size - 1);
    const QString name =
        data[0] % 2 ? QString::fromUtf8(bytes)
                    : QString(reinterpret_cast<const QChar*>(bytes.constData()), bytes.size() / 2);
    bool cut = false;
    const QString result = SafePath::safeComponent(name, QStringLiteral("file"), &cut);
    const QByteArray utf8 = result.toUtf8();
    if (result.isEmpty() || result == QLatin1String(".") || result == QLatin1String("..") ||
        result.contains(QLatin1Char('/')) || result.contains(QLatin1Char('\\')) ||
        result.contains(QChar(0)) || utf8.size() > SafePath::kMaxComponentBytes ||
        !isWellFormedUtf8(utf8) || SafePath::safeComponent(result) != result)
        std::abort();
    for (const QChar c : result) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            std::abort();
    }
    // A short extension of the last component survives any cut.
    const qsizetype slash =
        std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    const QString last = name.mid(slash + 1);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    if (cut && dot > 0) {
        const QString extension = last.mid(dot);
        const bool plain = std::all_of(extension.begin(), extension.end(), [](QChar c) {
            return c.unicode() >= 0x20 && c.unicode() < 0x7F && c != QLatin1Char('\\');
        });
        if (plain && extension.size() <= 16 && !result.endsWith(extension))
            std::abort();
    }
    return 0;
}
