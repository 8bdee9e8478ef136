/*
 * Keeps an XML element tree in memory, lets callers search and edit it, and turns it back into
 * compact text. Elements own their children through shared pointers and refer to their parent only
 * weakly. Text is kept as runs tagged with the index of the child they precede, so reading and
 * writing walk runs and children in step, and edits to the child list must keep those indexes
 * right. Parsing is handed to XMLStreamParser, which fills the same fields directly.
 */
#include "Platform/XMLElement.h"

#include "Platform/XMLStreamParser.h"

#include <QtCore/QStringBuilder>

namespace {

const QString kXmlnsAttribute = QStringLiteral("xmlns");

// The serializing buffer is dropped after a larger element, so that no thread holds it long.
constexpr qsizetype kScratchKeptChars = 64 * 1024;

// Characters XML 1.0 cannot carry even as references are dropped, so that no text from a user
// or a peer can make the output unreadable to the other side.
bool isXmlChar(char16_t c)
{
    // Surrogates pass this test because they lie below 0xFFFE, so the caller has to sort out
    // unpaired ones itself.
    return c >= 0x20 ? (c < 0xFFFE) : (c == 0x9 || c == 0xA || c == 0xD);
}

// Copies unchanged stretches in one go: plainFrom marks the first character not yet written, and
// flush writes from there up to the character being replaced or dropped.
void appendEscaped(QString& out, const QString& text, bool inAttribute)
{
    const QChar* data = text.constData();
    const qsizetype size = text.size();
    qsizetype plainFrom = 0;
    auto flush = [&](qsizetype upTo) {
        if (upTo > plainFrom)
            out.append(data + plainFrom, upTo - plainFrom);
    };
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = data[i].unicode();
        QLatin1String replacement;
        // The highest character that needs a replacement is '>' at 0x3E, and surrogates start at
        // 0xD800, so everything between is plain.
        if (c >= 0x3F && c < 0xD800)
            continue;
        switch (c) {
        case '&':
            replacement = QLatin1String("&amp;");
            break;
        case '<':
            replacement = QLatin1String("&lt;");
            break;
        case '>':
            replacement = QLatin1String("&gt;");
            break;
        // Escaped in text as well, since an XML parser turns a literal carriage return into a line
        // feed.
        case '\r':
            replacement = QLatin1String("&#13;");
            break;
        case '"':
            if (!inAttribute)
                continue;
            replacement = QLatin1String("&quot;");
            break;
        // A parser normalises literal line feeds and tabs in attribute values to spaces; only
        // references preserve them.
        case '\n':
            if (!inAttribute)
                continue;
            replacement = QLatin1String("&#10;");
            break;
        case '\t':
            if (!inAttribute)
                continue;
            replacement = QLatin1String("&#9;");
            break;
        default:
            // A valid pair stays in the plain stretch, and the extra step keeps its low half from
            // being taken for an unpaired one.
            if (QChar::isHighSurrogate(c) && i + 1 < size && data[i + 1].isLowSurrogate()) {
                ++i;
                continue;
            }
            if (isXmlChar(c) && !QChar::isSurrogate(c))
                continue;
            // Dropping is a flush without a replacement: for "a", U+0001, "b", flush(1) writes
            // "a", plainFrom becomes 2 and the last flush writes "b".
            flush(i);
            plainFrom = i + 1;
            continue;
        }
        flush(i);
        out.append(replacement);
        plainFrom = i + 1;
    }
    flush(size);
}

} // namespace

XMLElement::XMLElement(QString name, QString xmlns)
    : m_name(std::move(name)), m_xmlns(std::move(xmlns))
{}

XMLElementPtr XMLElement::create(const QString& name, const QString& xmlns)
{
    // Shared ownership is needed by addChild and isAncestorOrSelf, which obtain pointers to this
    // element from itself.
    return std::make_shared<XMLElement>(name, xmlns);
}

void XMLElement::setXmlns(const QString& xmlns)
{
    m_xmlns = xmlns;
    // An explicit call overrides a parsed xmlns="", so an empty namespace set here means
    // inheriting again.
    m_clearsDefaultNs = false;
}

QString XMLElement::attribute(const QString& name) const
{
    if (name == kXmlnsAttribute)
        return m_xmlns;
    for (const Attribute& attribute : m_attributes) {
        if (attribute.first == name)
            return attribute.second;
    }
    // A missing attribute gives a null string, which also counts as empty; hasAttribute tells it
    // from one stored with an empty value.
    return {};
}

bool XMLElement::hasAttribute(const QString& name) const
{
    if (name == kXmlnsAttribute)
        return !m_xmlns.isEmpty();
    for (const Attribute& attribute : m_attributes) {
        if (attribute.first == name)
            return true;
    }
    return false;
}

void XMLElement::setAttribute(const QString& name, const QString& value)
{
    // The namespace lives in m_xmlns alone; a copy in the list would be written out twice.
    if (name == kXmlnsAttribute) {
        setXmlns(value);
        return;
    }
    for (Attribute& attribute : m_attributes) {
        if (attribute.first == name) {
            attribute.second = value;
            return;
        }
    }
    m_attributes.append({name, value});
}

void XMLElement::removeAttribute(const QString& name)
{
    if (name == kXmlnsAttribute) {
        setXmlns({});
        return;
    }
    m_attributes.removeIf([&name](const Attribute& attribute) { return attribute.first == name; });
}

XMLElementPtr XMLElement::elementForName(const QString& name) const
{
    for (const XMLElementPtr& child : m_children) {
        // Names are compared with their prefix, so "item" does not find "p:item".
        if (child->m_name == name)
            return child;
    }
    return {};
}

XMLElementPtr XMLElement::elementForName(const QString& name, const QString& xmlns) const
{
    for (const XMLElementPtr& child : m_children) {
        // Compares the child's own stored namespace: a child created without one does not match,
        // even if it would inherit this namespace on output.
        if (child->m_name == name && child->m_xmlns == xmlns)
            return child;
    }
    return {};
}

QList<XMLElementPtr> XMLElement::elementsForName(const QString& name) const
{
    QList<XMLElementPtr> found;
    for (const XMLElementPtr& child : m_children) {
        if (child->m_name == name)
            found.append(child);
    }
    return found;
}

bool XMLElement::isAncestorOrSelf(const XMLElement* element) const
{
    for (XMLElementPtr node = const_cast<XMLElement*>(this)->shared_from_this(); node;
         node = node->parent()) {
        if (node.get() == element)
            return true;
    }
    return false;
}

void XMLElement::addChild(const XMLElementPtr& child)
{
    if (!child || isAncestorOrSelf(child.get()))
        return;
    // Detaching first means that adding a child again to the same parent moves it to the end
    // instead of listing it twice.
    if (const XMLElementPtr previous = child->parent())
        previous->removeChild(child);
    child->m_parent = weak_from_this();
    m_children.append(child);
}

void XMLElement::removeChild(const XMLElementPtr& child)
{
    const qsizetype index = m_children.indexOf(child);
    if (index < 0)
        return;
    m_children.removeAt(index);
    child->m_parent.reset();
    // Runs after the removed child move down by one. With "a" before child 0 and "b" before child
    // 1, removing child 0 leaves both at 0, still in order.
    for (TextRun& run : m_texts) {
        if (run.before > index)
            --run.before;
    }
}

void XMLElement::appendText(const QString& text)
{
    if (text.isEmpty())
        return;
    // Text always goes after the last child, so runs stay sorted by index, which the walks in
    // appendStringValue and write rely on.
    if (!m_texts.isEmpty() && m_texts.back().before == m_children.size())
        m_texts.back().text += text;
    else
        m_texts.append({m_children.size(), text});
}

QString XMLElement::stringValue() const
{
    if (m_children.isEmpty() && m_texts.size() == 1)
        return m_texts.front().text;
    QString out;
    appendStringValue(out);
    return out;
}

void XMLElement::appendStringValue(QString& out) const
{
    qsizetype run = 0;
    // The extra pass at i == size picks up the text after the last child.
    for (qsizetype i = 0; i <= m_children.size(); ++i) {
        for (; run < m_texts.size() && m_texts[run].before == i; ++run)
            out += m_texts[run].text;
        if (i < m_children.size())
            m_children[i]->appendStringValue(out);
    }
}

void XMLElement::setStringValue(const QString& text)
{
    // Children may be held elsewhere and would otherwise still report this element as their
    // parent.
    for (const XMLElementPtr& child : std::as_const(m_children))
        child->m_parent.reset();
    m_children.clear();
    m_texts.clear();
    appendText(text);
}

QString XMLElement::compactXMLString() const
{
    // Written into a buffer each thread keeps, then copied once at its final size, instead of
    // growing a new string step by step.
    thread_local QString scratch;
    // Truncating keeps the allocation for reuse.
    scratch.truncate(0);
    write(scratch, QString());
    QString out(scratch.constData(), scratch.size());
    if (scratch.capacity() > kScratchKeptChars)
        scratch = QString();
    return out;
}

QByteArray XMLElement::compactXMLData() const
{
    return compactXMLString().toUtf8();
}

// defaultNs is the default namespace in force where this element is written; it starts empty at
// the top, so an unprefixed root declares any namespace it has.
void XMLElement::write(QString& out, const QString& defaultNs) const
{
    out += QLatin1Char('<');
    out += m_name;
    const QString* childNs = &defaultNs;
    // A prefixed name carries its namespace through its prefix declaration.
    if (!m_name.contains(QLatin1Char(':'))) {
        // Under a parent in "n", a child also in "n" gets no declaration, while one in "m" gets
        // xmlns="m" and passes "m" down.
        if (!m_xmlns.isEmpty() && m_xmlns != defaultNs) {
            out += QLatin1String(" xmlns=\"");
            appendEscaped(out, m_xmlns, true);
            out += QLatin1Char('"');
            childNs = &m_xmlns;
        } else if (m_xmlns.isEmpty() && m_clearsDefaultNs && !defaultNs.isEmpty()) {
            out += QLatin1String(" xmlns=\"\"");
            // Points at the empty m_xmlns, so descendants with no namespace do not repeat the
            // declaration.
            childNs = &m_xmlns;
        }
    }
    for (const Attribute& attribute : m_attributes) {
        out += QLatin1Char(' ');
        out += attribute.first;
        out += QLatin1String("=\"");
        appendEscaped(out, attribute.second, true);
        out += QLatin1Char('"');
    }
    if (m_children.isEmpty() && m_texts.isEmpty()) {
        out += QLatin1String("/>");
        return;
    }
    out += QLatin1Char('>');
    qsizetype run = 0;
    for (qsizetype i = 0; i <= m_children.size(); ++i) {
        for (; run < m_texts.size() && m_texts[run].before == i; ++run)
            appendEscaped(out, m_texts[run].text, false);
        if (i < m_children.size())
            m_children[i]->write(out, *childNs);
    }
    out += QLatin1String("</");
    out += m_name;
    out += QLatin1Char('>');
}

XMLElementPtr XMLElement::parse(const QByteArray& data, QString* error)
{
    // Default limits apply. Failure returns null and fills error if given; success clears it.
    return XMLStreamParser::parseDocument(data.constData(), data.size(), {}, error);
}

XMLElementPtr XMLElement::parse(const QString& text, QString* error)
{
    // A declaration in the text may name another encoding than these UTF-8 bytes, which works
    // because the parser ignores it.
    return parse(text.toUtf8(), error);
}
