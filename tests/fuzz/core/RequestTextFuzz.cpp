#include "Base/Tools/Requests/RequestText.h"
#include "FuzzSupport.h"
#include "Platform/XMLElement.h"

#include <cstdlib>

namespace {

// The text minus the characters XML cannot carry (controls other than tab, line feed and
// carriage return, U+FFFE, U+FFFF, lone surrogates).
QString carried(const QString& text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += text.at(i);
            out += text.at(++i);
        } else if ((c >= 0x20 || c == '\t' || c == '\n' || c == '\r') && c != 0xFFFE &&
                   c != 0xFFFF && !QChar::isSurrogate(c)) {
            out += text.at(i);
        }
    }
    return out;
}

} // namespace

// Any UTF-16 text (lone surrogates included) written into a request, and into an element.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text(reinterpret_cast<const QChar*>(data), qsizetype(size / 2));
    const QString expected = carried(text);

    // The escaped text always parses, in an attribute and as text, and reads back whole.
    const XMLElementPtr request = XMLElement::parse(
        QStringLiteral("<iq id='%1'><subject>%1</subject></iq>").arg(RequestText::escape(text)));
    if (!request || request->attribute(QStringLiteral("id")) != expected ||
        request->stringValue() != expected)
        std::abort();

    // A character-data section always parses and holds the text; only its line ends may be
    // normalised.
    const XMLElementPtr avatar =
        XMLElement::parse(QStringLiteral("<avatar>%1</avatar>").arg(RequestText::cdata(text)));
    if (!avatar || !avatar->children().isEmpty() ||
        avatar->stringValue().remove(u'\r') != QString(expected).remove(u'\r'))
        std::abort();

    // The element tree's own writer keeps the same promise.
    auto element = XMLElement::create(QStringLiteral("message"));
    element->setAttribute(QStringLiteral("to"), text);
    auto body = XMLElement::create(QStringLiteral("body"));
    body->setStringValue(text);
    element->addChild(body);
    const XMLElementPtr back = XMLElement::parse(element->compactXMLString());
    if (!back || back->attribute(QStringLiteral("to")) != expected ||
        back->stringValue() != expected)
        std::abort();
    return 0;
}
