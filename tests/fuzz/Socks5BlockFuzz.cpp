#include "Base/Tools/NRFileManager/Online/Socks5Packets.h"
#include "FuzzSupport.h"

namespace {

using Socks5Packets::Read;

QByteArray padded(QByteArrayView bytes)
{
    QByteArray out = bytes.toByteArray();
    out.append(QByteArray(300, '\0'));
    return out;
}

// A block is decided by its own bytes: a complete one reads the same with anything after it, a
// shorter start of it only ever asks for more, and it never takes more than it was given.
template <typename Reader> void check(QByteArrayView bytes, Reader read)
{
    const Read whole = read(bytes);
    if (whole.status == Read::Ok) {
        if (whole.consumed <= 0 || whole.consumed > bytes.size())
            std::abort();
        const Read exact = read(bytes.first(whole.consumed));
        if (exact.status != Read::Ok || exact.consumed != whole.consumed)
            std::abort();
        for (qsizetype n = 0; n < whole.consumed; ++n) {
            if (read(bytes.first(n)).status != Read::NeedMore)
                std::abort();
        }
    } else if (whole.status == Read::Bad) {
        if (whole.reason.isEmpty())
            std::abort();
        if (read(padded(bytes)).status != Read::Bad)
            std::abort();
    } else if (read(padded(bytes)).status == Read::NeedMore) {
        // More bytes always settle a block: no length in these blocks reaches past 262.
        std::abort();
    }
}

} // namespace

// The first byte picks the block and, for a CONNECT, the hash it must name.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArrayView bytes = fuzzBytes(data + 1, size - 1);
    const QByteArray hash = QByteArray(40, 'a' + data[0] / 4 % 3);
    switch (data[0] % 4) {
    case 0:
        check(bytes, [](QByteArrayView b) { return Socks5Packets::readMethodChoice(b); });
        break;
    case 1:
        check(bytes, [](QByteArrayView b) {
            int length = -1;
            const Read r = Socks5Packets::readReplyHead(b, &length);
            if (r.status == Read::Ok && (length < 2 || length > 257))
                std::abort();
            return r;
        });
        break;
    case 2:
        check(bytes, [](QByteArrayView b) {
            bool noAuth = false;
            const Read r = Socks5Packets::readGreeting(b, &noAuth);
            if (r.status == Read::Ok && noAuth != b.sliced(2, r.consumed - 2).contains('\0'))
                std::abort();
            return r;
        });
        break;
    default:
        check(bytes, [&hash](QByteArrayView b) {
            const Read r = Socks5Packets::readConnectRequest(b, hash);
            // Only the transfer's own hash with port 0 is let through.
            if (r.status == Read::Ok) {
                QByteArray expected("\x05\x01", 2);
                expected.append(b.at(2));
                expected.append("\x03\x28", 2);
                expected.append(hash);
                expected.append("\x00\x00", 2);
                if (b.first(r.consumed) != QByteArrayView(expected))
                    std::abort();
            }
            return r;
        });
        break;
    }
    return 0;
}
