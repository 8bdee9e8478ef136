#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <memory>

class XMLElement;
using XMLElementPtr = std::shared_ptr<XMLElement>;

// The data blocks of an in-band bytestream (XEP-0047), read from their IQs. No I/O of its own.
namespace IBBBlocks {

struct Block
{
    // NotOurs: another stream's or another sender's IQ, to be left alone.
    enum Status { NotOurs, Bad, Data };
    Status status = NotOurs;
    QByteArray bytes; // with Data
};

// The bytes the block `iq` carries for stream `sid` from `sender`: its child's Base64 text
// decoded, cut to `room` bytes (what the file still lacks). Text that is not Base64 is Bad.
Block readData(const XMLElementPtr& iq, const QString& sid, const QString& sender, qint64 room);

} // namespace IBBBlocks
