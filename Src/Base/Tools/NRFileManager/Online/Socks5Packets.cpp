/*
 * Parses the SOCKS5 messages of both ends from a prefix of the buffered bytes, without storing or
 * removing any. Each reader checks lengths before it touches a field and returns a default `Read`
 * (NeedMore) while bytes are missing. The caller then retries with a longer prefix, and takes
 * `consumed` bytes off its buffer after Ok.
 */
#include "Base/Tools/NRFileManager/Online/Socks5Packets.h"

namespace Socks5Packets {

namespace {

Read ok(qsizetype consumed)
{
    return {Read::Ok, consumed, {}};
}

Read bad(const QString& reason)
{
    return {Read::Bad, 0, reason};
}

// Unsigned, so a length byte of 0xC8 reads as 200 and not as -56.
quint8 at(QByteArrayView bytes, qsizetype i)
{
    return quint8(bytes.at(i));
}

} // namespace

Read readMethodChoice(QByteArrayView bytes)
{
    if (bytes.size() < 2)
        return {};
    if (at(bytes, 0) != 0x05 || at(bytes, 1) != 0x00)
        return bad(QStringLiteral("Proxy doesn't allow anonymous authentication."));
    return ok(2);
}

Read readReplyHead(QByteArrayView bytes, int* addressLength)
{
    if (bytes.size() < 5)
        return {};
    if (at(bytes, 0) != 0x05 || at(bytes, 1) != 0x00 || at(bytes, 3) != 0x03)
        return bad(QStringLiteral("Invalid VER, REP, or ATYP."));
    // Address length plus two port bytes: a length byte of 9 gives 11 bytes after these five.
    if (addressLength)
        *addressLength = int(at(bytes, 4)) + 2;
    return ok(5);
}

Read readGreeting(QByteArrayView bytes, bool* noAuth)
{
    if (bytes.size() < 2)
        return {};
    if (at(bytes, 0) != 0x05)
        return bad(QStringLiteral("Incorrect SOCKS version."));
    // The bytes 05 02 00 02 list two methods: `noAuth` becomes true and 4 bytes are consumed.
    const qsizetype methods = at(bytes, 1);
    if (bytes.size() < 2 + methods)
        return {};
    if (noAuth)
        *noAuth = bytes.sliced(2, methods).contains('\0');
    return ok(2 + methods);
}

Read readConnectRequest(QByteArrayView bytes, const QByteArray& hash)
{
    if (bytes.size() < 5)
        return {};
    if (at(bytes, 0) != 0x05 || at(bytes, 1) != 0x01)
        return bad(QStringLiteral("Incorrect SOCKS version or command is not 'CONNECT'."));
    if (at(bytes, 3) != 0x03)
        return bad(QStringLiteral("ATYP value is invalid."));
    // With a 40-character hash the block is 5 + 40 + 2 = 47 bytes; address and port are checked
    // once all are there.
    const qsizetype length = at(bytes, 4);
    if (bytes.size() < 5 + length + 2)
        return {};
    if (bytes.sliced(5, length) != QByteArrayView(hash))
        return bad(QStringLiteral("Addresses don't match."));
    if (at(bytes, 5 + length) != 0 || at(bytes, 6 + length) != 0)
        return bad(QStringLiteral("Port isn't 0x00."));
    return ok(5 + length + 2);
}

} // namespace Socks5Packets
