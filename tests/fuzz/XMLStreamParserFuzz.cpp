#include "FuzzSupport.h"
#include "Platform/XMLStreamParser.h"

#include <QtCore/QList>
#include <algorithm>

namespace {

QList<QByteArray> parsed(const char* data, qsizetype size, qsizetype chunk, bool* failed)
{
    XMLStreamParser::Limits limits;
    limits.maxElementBytes = 64 * 1024;
    XMLStreamParser parser(limits);
    QList<QByteArray> out;
    parser.onElement = [&out](XMLElementPtr element) { out.append(element->compactXMLData()); };
    parser.onError = [failed](const QString&) { *failed = true; };
    for (qsizetype at = 0; at < size && !parser.hasError(); at += chunk)
        parser.feed(data + at, std::min(chunk, size - at));
    return out;
}

} // namespace

// The first byte picks the read size; the rest is the stream.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const qsizetype chunk = 1 + data[0] % 17;
    const char* text = reinterpret_cast<const char*>(data + 1);
    const qsizetype length = qsizetype(size - 1);

    bool wholeFailed = false;
    const QList<QByteArray> whole = parsed(text, length, length > 0 ? length : 1, &wholeFailed);
    bool splitFailed = false;
    const QList<QByteArray> split = parsed(text, length, chunk, &splitFailed);
    // How the bytes are cut into reads changes nothing that is delivered.
    if (!wholeFailed && !splitFailed && whole != split)
        std::abort();

    // Every element delivered serialises to text that parses back to the same element.
    for (const QByteArray& element : whole) {
        bool failed = false;
        const QList<QByteArray> again =
            parsed(element.constData(), element.size(), element.size(), &failed);
        if (failed || again.size() != 1 || again.front() != element)
            std::abort();
    }

    QString error;
    XMLStreamParser::parseDocument(text, length, XMLStreamParser::Limits(), &error);
    return 0;
}
