/*
 * Checks that an IQ belongs to the given stream and sender, then decodes its Base64 payload into a
 * block.
 */
#include "Base/Tools/NRFileManager/Online/IBBBlocks.h"

#include "Platform/XMLElement.h"

namespace IBBBlocks {

Block readData(const XMLElementPtr& iq, const QString& sid, const QString& sender, qint64 room)
{
    const XMLElementPtr block = iq && !iq->children().isEmpty() ? iq->children().first() : nullptr;
    // The sender is compared without regard to case, the sid exactly.
    if (!block || iq->attribute(QStringLiteral("from")).compare(sender, Qt::CaseInsensitive) != 0 ||
        block->attribute(QStringLiteral("sid")) != sid)
        return {};
    const auto decoded = QByteArray::fromBase64Encoding(block->stringValue().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    // With 100 bytes of room, a 4096-byte block yields its first 100; negative room counts as 0.
    if (!decoded)
        return {Block::Bad, {}};
    // The bytes decoded, not the text length: padding would miscount the last block.
    return {Block::Data, decoded.decoded.left(qMax<qint64>(0, room))};
}

} // namespace IBBBlocks
