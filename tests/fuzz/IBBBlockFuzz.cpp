#include "Base/Tools/NRFileManager/Online/IBBBlocks.h"
#include "FuzzSupport.h"
#include "Platform/XMLElement.h"

namespace {

const QString kSid = QStringLiteral("s1");
const QString kSender = QStringLiteral("200001@q/mac");

} // namespace

// An in-band block's IQ as it arrives: the data is taken only for this stream from its sender,
// never more than the file still lacks, and always exactly the Base64 the block carries.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    // The first two bytes give the room left in the file.
    const qint64 room = qint64(data[0]) * 256 + data[1];
    const XMLElementPtr iq = XMLElement::parse(QString::fromUtf8(fuzzBytes(data + 2, size - 2)));
    const IBBBlocks::Block block = IBBBlocks::readData(iq, kSid, kSender, room);
    if (block.status == IBBBlocks::Block::NotOurs)
        return 0;
    const XMLElementPtr child = iq->children().first();
    if (iq->attribute(QStringLiteral("from")).compare(kSender, Qt::CaseInsensitive) != 0 ||
        child->attribute(QStringLiteral("sid")) != kSid)
        std::abort();
    const auto decoded = QByteArray::fromBase64Encoding(child->stringValue().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (block.status == IBBBlocks::Block::Bad) {
        if (decoded || !block.bytes.isEmpty())
            std::abort();
        return 0;
    }
    if (!decoded || block.bytes.size() > room || block.bytes != decoded.decoded.left(room))
        std::abort();
    // Another stream's or another sender's copy of it is left alone.
    if (IBBBlocks::readData(iq, kSid + QLatin1Char('x'), kSender, room).status !=
            IBBBlocks::Block::NotOurs ||
        IBBBlocks::readData(iq, kSid, QStringLiteral("200003@q/mac"), room).status !=
            IBBBlocks::Block::NotOurs)
        std::abort();
    return 0;
}
