/*
 * Checks two readers against hand-made input: one for SOCKS5 handshake packets, one for in-band
 * bytestream data blocks. The SOCKS5 cases share one table, in which a reader takes a byte view
 * and returns a status, the bytes it consumed and a reason. The in-band cases parse an XML element
 * from text and ask whether it belongs to a given stream and sender, and how much of its data
 * fits.
 */
#include "Base/Tools/NRFileManager/Online/IBBBlocks.h"
#include "Base/Tools/NRFileManager/Online/Socks5Packets.h"
#include "Platform/XMLElement.h"

#include <gtest/gtest.h>

namespace {

using Socks5Packets::Read;

TEST(Socks5PacketsTest, BlocksAreCompleteWrongOrShortOfBytes)
{
    const QByteArray hash(40, 'h');
    // A SOCKS5 connect request of 47 bytes: a five-byte head whose last byte, 0x28, gives the
    // length 40, then the hash as host name and a zero port. The explicit length 5 is needed
    // because the head contains a zero byte.
    const QByteArray connect = QByteArray("\x05\x01\x00\x03\x28", 5) + hash + QByteArray(2, '\0');
    bool noAuth = false;
    int address = 0;
    const struct
    {
        const char* name;
        std::function<Read(QByteArrayView)> read;
        QByteArray bytes;
        Read::Status status;
        qsizetype consumed;
    } cases[] = {
        {"method choice", Socks5Packets::readMethodChoice, QByteArray("\x05\x00", 2), Read::Ok, 2},
        {"method refused", Socks5Packets::readMethodChoice, QByteArray("\x05\xFF", 2), Read::Bad,
         0},
        {"reply head", [&](QByteArrayView b) { return Socks5Packets::readReplyHead(b, &address); },
         QByteArray("\x05\x00\x00\x03\x09", 5), Read::Ok, 5},
        {"reply with an address of another type",
         [&](QByteArrayView b) { return Socks5Packets::readReplyHead(b, &address); },
         QByteArray("\x05\x00\x00\x01\x7F", 5), Read::Bad, 0},
        {"greeting", [&](QByteArrayView b) { return Socks5Packets::readGreeting(b, &noAuth); },
         QByteArray("\x05\x02\x02\x00", 4), Read::Ok, 4},
        {"greeting short of its methods",
         [&](QByteArrayView b) { return Socks5Packets::readGreeting(b, &noAuth); },
         QByteArray("\x05\x03\x02\x00", 4), Read::NeedMore, 0},
        {"connect", [&](QByteArrayView b) { return Socks5Packets::readConnectRequest(b, hash); },
         connect + "file bytes", Read::Ok, connect.size()},
        {"connect to another hash",
         [&](QByteArrayView b) {
             return Socks5Packets::readConnectRequest(b, QByteArray(40, 'x'));
         },
         connect, Read::Bad, 0},
        {"connect cut short",
         [&](QByteArrayView b) { return Socks5Packets::readConnectRequest(b, hash); },
         connect.chopped(1), Read::NeedMore, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Read r = c.read(c.bytes);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.consumed, c.consumed);
        // A reason comes with Bad only, so NeedMore has to leave it empty.
        EXPECT_EQ(r.reason.isEmpty(), c.status != Read::Bad);
    }
    // Nine address bytes and two port bytes follow the reply head. The refused reply runs later in
    // the table and must not change this.
    EXPECT_EQ(address, 9 + 2);
    EXPECT_TRUE(noAuth);
}

TEST(IBBBlocksTest, DataIsTakenForItsStreamAndSenderWithinTheRoomLeft)
{
    const auto iq = [](const char* from, const char* sid, const char* text) {
        return XMLElement::parse(
            QStringLiteral("<iq from='%1' type='set'><data xmlns='http://jabber.org/protocol/ibb' "
                           "sid='%2' seq='0'>%3</data></iq>")
                .arg(QLatin1String(from), QLatin1String(sid), QLatin1String(text)));
    };
    const QString me = QStringLiteral("a@q/mac");
    const auto read = [&](const XMLElementPtr& element, qint64 room) {
        return IBBBlocks::readData(element, QStringLiteral("s1"), me, room);
    };
    // The sender matches although its case differs from the expected one.
    EXPECT_EQ(read(iq("A@q/mac", "s1", "aGVsbG8="), 10).bytes, QByteArray("hello"));
    EXPECT_EQ(read(iq("a@q/mac", "s1", "aGVsbG8="), 3).bytes, QByteArray("hel"));
    // A full receiver still gets Data, not Bad.
    EXPECT_EQ(read(iq("a@q/mac", "s1", "aGVsbG8="), 0).status, IBBBlocks::Block::Data);
    EXPECT_EQ(read(iq("a@q/mac", "s1", "a*b?"), 10).status, IBBBlocks::Block::Bad);
    EXPECT_EQ(read(iq("a@q/mac", "s2", "aGk="), 10).status, IBBBlocks::Block::NotOurs);
    EXPECT_EQ(read(iq("c@q/mac", "s1", "aGk="), 10).status, IBBBlocks::Block::NotOurs);
    EXPECT_EQ(read(nullptr, 10).status, IBBBlocks::Block::NotOurs);
}

} // namespace
