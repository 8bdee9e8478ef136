#include "Platform/XMLStreamParser.h"

#include <QtCore/QStringBuilder>
#include <QtCore/QStringDecoder>
#include <algorithm>
#include <cstring>
#include <libxml/globals.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <mutex>

namespace {

// The stream has no header of its own: a synthetic root makes the bare elements its children.
constexpr char kPrimer[] = "<stream>";
constexpr int kPrimerSize = int(sizeof(kPrimer) - 1);

// Large feeds are parsed in pieces so that the size limit is checked before the tree grows far.
constexpr qsizetype kPieceSize = 64 * 1024;

// A context reused for many documents keeps every name it has seen in its dictionary; past this
// many names it is replaced, so that names from earlier documents never fill libxml2's own cap.
constexpr int kReusedDictNames = 4096;

// A reset context gets a new input buffer of twice libxml2's default size; for the short
// documents parsed one after another a small one is cheaper to allocate, and it grows on demand.
constexpr int kResetBufferSize = 256;

int resetPush(xmlParserCtxtPtr ctxt)
{
    // The default is per thread (the main thread's is the process-wide value that only it reads).
    const int saved = xmlDefaultBufferSize;
    xmlDefaultBufferSize = kResetBufferSize;
    const int result = xmlCtxtResetPush(ctxt, nullptr, 0, nullptr, nullptr);
    xmlDefaultBufferSize = saved;
    return result;
}

// QString::fromUtf8 drops a leading U+FEFF as a byte order mark; in names and values it is text.
QString decoded(const char* data, qsizetype size)
{
    // Compared byte by byte: a library call costs more than the test for the short texts here.
    if (size < 3 || data[0] != '\xef' || data[1] != '\xbb' || data[2] != '\xbf')
        return QString::fromUtf8(data, size);
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless |
                                                       QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(QByteArrayView(data, size));
}

QString fromXml(const xmlChar* text)
{
    const char* data = reinterpret_cast<const char*>(text);
    return decoded(data, qsizetype(std::strlen(data)));
}

// Without entity substitution libxml2 hands "&" in attribute values over as "&#38;"; every "&"
// in the value starts such a reference, so replacing them left to right is exact.
QString attributeValue(const xmlChar* begin, const xmlChar* end)
{
    const char* data = reinterpret_cast<const char*>(begin);
    const qsizetype length = end - begin;
    if (!std::memchr(data, '&', size_t(length)))
        return decoded(data, length);
    QByteArray unescaped(data, length);
    unescaped.replace("&#38;", "&");
    return decoded(unescaped.constData(), unescaped.size());
}

QString attributeValue(const xmlChar* text)
{
    return attributeValue(text, text + std::strlen(reinterpret_cast<const char*>(text)));
}

// Names every stanza carries. A copy of a literal shares static text and never touches a
// reference count, which a name converted at run time does for every element that holds it.
QString wellKnownName(const char* text)
{
    static const QString names[] = {
        QStringLiteral("message"),
        QStringLiteral("iq"),
        QStringLiteral("presence"),
        QStringLiteral("body"),
        QStringLiteral("x"),
        QStringLiteral("field"),
        QStringLiteral("value"),
        QStringLiteral("type"),
        QStringLiteral("id"),
        QStringLiteral("from"),
        QStringLiteral("to"),
        QStringLiteral("var"),
        QStringLiteral("query"),
        QStringLiteral("item"),
        QStringLiteral("error"),
        QStringLiteral("status"),
        QStringLiteral("subject"),
        QStringLiteral("show"),
        QStringLiteral("priority"),
        QStringLiteral("operate"),
        QStringLiteral("oper"),
        QStringLiteral("table"),
        QStringLiteral("h"),
        QStringLiteral("r"),
        QStringLiteral("jabber:x:data"),
        QStringLiteral("jabber:client"),
    };
    for (const QString& name : names) {
        if (name.size() == qsizetype(std::strlen(text)) && name == QLatin1String(text))
            return name;
    }
    return QString();
}

} // namespace

struct XMLStreamParser::Sax
{
    static XMLStreamParser* self(void* ctx) { return static_cast<XMLStreamParser*>(ctx); }

    static void startElement(void* ctx, const xmlChar* localname, const xmlChar* prefix,
                             const xmlChar* uri, int namespaceCount, const xmlChar** namespaces,
                             int attributeCount, int, const xmlChar** attributes)
    {
        self(ctx)->handleStart(localname, prefix, uri, namespaceCount, namespaces, attributeCount,
                               attributes);
    }

    static void endElement(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*)
    {
        self(ctx)->handleEnd();
    }

    static void characters(void* ctx, const xmlChar* text, int length)
    {
        self(ctx)->handleText(text, length);
    }

    static void internalSubset(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*)
    {
        self(ctx)->fail(QStringLiteral("XML document type declarations are not allowed"));
    }

    static void entityDecl(void* ctx, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*)
    {
        self(ctx)->fail(QStringLiteral("XML entity declarations are not allowed"));
    }

    static void structuredError(void* ctx, xmlErrorPtr error)
    {
        if (!error || error->level != XML_ERR_FATAL)
            return;
        const QString message = error->message ? fromXml(BAD_CAST error->message).trimmed()
                                               : QStringLiteral("malformed XML");
        self(ctx)->handleFatal(QStringLiteral("XML error at line %1, column %2: %3")
                                   .arg(error->line)
                                   .arg(error->int2)
                                   .arg(message));
    }

    static const xmlSAXHandler& handler()
    {
        static const xmlSAXHandler sax = [] {
            xmlSAXHandler h;
            std::memset(&h, 0, sizeof(h));
            h.initialized = XML_SAX2_MAGIC;
            h.startElementNs = startElement;
            h.endElementNs = endElement;
            h.characters = characters;
            h.ignorableWhitespace = characters;
            h.cdataBlock = characters;
            h.internalSubset = internalSubset;
            h.externalSubset = internalSubset;
            h.entityDecl = entityDecl;
            h.serror = structuredError;
            return h;
        }();
        return sax;
    }
};

qsizetype XMLStreamParser::AttributeScanner::scan(const char* data, qsizetype size, int limit)
{
    qsizetype i = 0;
    // Text and quoted values are skipped whole; only markup is read byte by byte. Most runs
    // between markup are a few bytes, where a library call costs more than looking.
    const auto skipTo = [&](char wanted) {
        const qsizetype near = std::min(size, i + 16);
        for (; i < near; ++i) {
            if (data[i] == wanted)
                return true;
        }
        if (i == size)
            return false;
        const void* at = std::memchr(data + i, wanted, size_t(size - i));
        if (at)
            i = static_cast<const char*>(at) - data;
        return at != nullptr;
    };
    for (; i < size; ++i) {
        char c = data[i];
        switch (m_state) {
        case State::Text:
            if (!skipTo('<'))
                return -1;
            m_state = State::Open;
            break;
        case State::Open:
            m_run = 0;
            if (c == '!') {
                m_state = State::Bang;
            } else if (c == '?') {
                m_state = State::Pi;
            } else if (c == '/') {
                m_state = State::EndTag;
            } else {
                m_state = State::StartTag;
                m_count = 0;
                --i;
            }
            break;
        case State::Bang:
            m_state = c == '-' ? State::Comment : c == '[' ? State::CData : State::Other;
            break;
        case State::StartTag:
            // Names and blanks between the bytes that matter are passed in one tight loop.
            while (c != '"' && c != '\'' && c != '=' && c != '>') {
                if (++i == size)
                    return -1;
                c = data[i];
            }
            if (c == '"' || c == '\'') {
                m_quote = c;
                m_state = State::Quoted;
            } else if (c == '=') {
                if (++m_count > limit)
                    return i;
            } else if (c == '>') {
                m_state = State::Text;
            }
            break;
        case State::Quoted:
            if (!skipTo(m_quote))
                return -1;
            m_state = State::StartTag;
            break;
        case State::EndTag:
        case State::Other:
            if (!skipTo('>'))
                return -1;
            m_state = State::Text;
            break;
        case State::Comment:
        case State::CData:
            if (c == '>' && m_run >= 2)
                m_state = State::Text;
            else
                m_run = c == (m_state == State::Comment ? '-' : ']') ? m_run + 1 : 0;
            break;
        case State::Pi:
            if (c == '>' && m_run > 0)
                m_state = State::Text;
            else
                m_run = c == '?' ? 1 : 0;
            break;
        }
    }
    return -1;
}

XMLStreamParser::XMLStreamParser() : XMLStreamParser(Limits(), Mode::Stream) {}

XMLStreamParser::XMLStreamParser(Limits limits) : XMLStreamParser(limits, Mode::Stream) {}

XMLStreamParser::XMLStreamParser(Limits limits, Mode mode)
    : m_limits(limits), m_mode(mode), m_alive(std::make_shared<bool>(true))
{
    start();
}

XMLStreamParser::~XMLStreamParser()
{
    *m_alive = false;
    release();
}

void XMLStreamParser::start()
{
    static std::once_flag initialised;
    std::call_once(initialised, [] { xmlInitParser(); });
    m_names.assign(kNameSlots, NameSlot());
    m_values.assign(kValueSlots, ValueSlot());

    m_ctxt = xmlCreatePushParserCtxt(const_cast<xmlSAXHandler*>(&Sax::handler()), this, nullptr, 0,
                                     nullptr);
    if (!m_ctxt) {
        m_hasError = true;
        m_error = QStringLiteral("XML parser could not be created");
        return;
    }
    xmlCtxtUseOptions(m_ctxt, XML_PARSE_NONET | XML_PARSE_IGNORE_ENC | XML_PARSE_NOWARNING);
    if (m_mode == Mode::Stream)
        push(kPrimer, kPrimerSize, false);
}

void XMLStreamParser::release()
{
    if (m_ctxt)
        xmlFreeParserCtxt(m_ctxt);
    m_ctxt = nullptr;
    m_scanner = AttributeScanner();
    m_open.clear();
    m_text.clear();
    m_ready.clear();
    m_readyHead = 0;
    m_names.clear();
    m_values.clear();
    m_fed = 0;
    m_mark = 0;
    m_inRoot = false;
    m_ended = false;
    m_reported = false;
    m_hasError = false;
    m_error.clear();
    m_libxmlError.clear();
}

void XMLStreamParser::restart()
{
    // After a failure the context is not trusted again; a fresh one costs little then.
    if (!m_ctxt || m_hasError || !m_ctxt->dict || xmlDictSize(m_ctxt->dict) > kReusedDictNames ||
        resetPush(m_ctxt) != 0) {
        reset();
        return;
    }
    ++m_generation;
    xmlCtxtUseOptions(m_ctxt, XML_PARSE_NONET | XML_PARSE_IGNORE_ENC | XML_PARSE_NOWARNING);
    // The dictionary is the same, so the converted names in m_names stay valid.
    m_scanner = AttributeScanner();
    m_open.clear();
    m_text.clear();
    m_ready.clear();
    m_readyHead = 0;
    m_fed = 0;
    m_mark = 0;
    m_inRoot = false;
    m_ended = false;
    m_reported = false;
    m_error.clear();
    m_libxmlError.clear();
    if (m_mode == Mode::Stream)
        push(kPrimer, kPrimerSize, false);
}

void XMLStreamParser::reset()
{
    ++m_generation;
    release();
    start();
}

void XMLStreamParser::feed(const QByteArray& data)
{
    feed(data.constData(), data.size());
}

void XMLStreamParser::feed(const char* data, qsizetype size)
{
    const auto alive = m_alive;
    const quint64 generation = m_generation;
    while (size > 0 && !m_hasError && !m_ended) {
        const qsizetype piece = std::min(size, kPieceSize);
        push(data, int(piece), false);
        data += piece;
        size -= piece;
        deliver();
        if (!*alive || generation != m_generation)
            return;
    }
}

void XMLStreamParser::push(const char* data, int size, bool terminate)
{
    if (!m_ctxt || m_hasError || m_ended)
        return;
    // Bytes up to a start tag with too many attributes are parsed; that tag never is.
    const qsizetype flood = m_scanner.scan(data, size, m_limits.maxAttributes);
    const int parsed = flood < 0 ? size : int(flood);
    m_fed += parsed;
    const int result = xmlParseChunk(m_ctxt, data, parsed, terminate && flood < 0 ? 1 : 0);
    if (m_hasError || m_ended)
        return;
    // Some failures (a full dictionary, no memory) leave wellFormed set but stop the parser.
    if (result != 0 || !m_ctxt->wellFormed || m_ctxt->disableSAX || !m_libxmlError.isEmpty()) {
        if (!m_libxmlError.isEmpty())
            fail(m_libxmlError);
        else if (result != 0)
            fail(QStringLiteral("XML parser failed with error %1").arg(result));
        else
            fail(QStringLiteral("malformed XML"));
        return;
    }
    if (checkSize(m_fed) && flood >= 0)
        failAttributes();
}

void XMLStreamParser::deliver()
{
    const auto alive = m_alive;
    const quint64 generation = m_generation;
    while (m_readyHead < m_ready.size()) {
        XMLElementPtr element = std::move(m_ready[m_readyHead++]);
        if (m_readyHead == m_ready.size()) {
            m_ready.clear();
            m_readyHead = 0;
        }
        if (const auto handler = onElement)
            handler(std::move(element));
        if (!*alive || generation != m_generation)
            return;
    }
    if (m_reported || (!m_hasError && !m_ended))
        return;
    m_reported = true;
    if (m_hasError) {
        if (const auto handler = onError)
            handler(m_error);
    } else if (const auto handler = onStreamEnd) {
        handler();
    } else if (const auto errorHandler = onError) {
        errorHandler(QStringLiteral("The peer closed the XML stream"));
    }
}

void XMLStreamParser::fail(const QString& message)
{
    if (m_hasError)
        return;
    m_hasError = true;
    m_error = message;
    m_open.clear();
    m_text.clear();
    if (m_ctxt)
        xmlStopParser(m_ctxt);
}

qint64 XMLStreamParser::consumed() const
{
    return qint64(xmlByteConsumed(m_ctxt));
}

bool XMLStreamParser::checkSize(qint64 position)
{
    if (position - m_mark <= m_limits.maxElementBytes)
        return true;
    fail(QStringLiteral("XML element exceeds the size limit of %1 bytes")
             .arg(m_limits.maxElementBytes));
    return false;
}

void XMLStreamParser::failAttributes()
{
    fail(QStringLiteral("XML element exceeds the limit of %1 attributes")
             .arg(m_limits.maxAttributes));
}

void XMLStreamParser::markElementStart()
{
    // libxml2 holds the whole start tag in its buffer when it reports it, and no '<' can stand
    // inside a start tag, so the nearest '<' before the current position opens the element.
    const xmlParserInputPtr input = m_ctxt->input;
    if (!input || !input->cur || !input->base)
        return;
    for (const xmlChar* at = input->cur - 1; at >= input->base; --at) {
        if (*at == '<') {
            m_mark = consumed() - qint64(input->cur - at);
            return;
        }
    }
}

QString XMLStreamParser::namespaceName(const xmlChar* uri)
{
    if (std::strchr(reinterpret_cast<const char*>(uri), '&'))
        return attributeValue(uri);
    return interned(uri);
}

QString XMLStreamParser::interned(const xmlChar* text)
{
    // Names live in the parser's dictionary, so one address is one name for the parser's life;
    // a small direct-mapped table saves converting the same names for every element.
    const quint64 hash = quint64(quintptr(text)) * 0x9E3779B97F4A7C15ull;
    NameSlot& slot = m_names[qsizetype(hash >> 56)];
    if (slot.key == text)
        return slot.name;
    if (xmlDictOwns(m_ctxt->dict, text) != 1)
        return fromXml(text);
    slot.key = text;
    slot.name = wellKnownName(reinterpret_cast<const char*>(text));
    if (slot.name.isEmpty())
        slot.name = fromXml(text);
    return slot.name;
}

QString XMLStreamParser::valueText(const xmlChar* begin, const xmlChar* end)
{
    const qsizetype size = end - begin;
    const char* data = reinterpret_cast<const char*>(begin);
    if (size > kValueBytes || m_values.empty())
        return attributeValue(begin, end);
    quint32 hash = 2166136261u;
    for (qsizetype i = 0; i < size; ++i) {
        if (data[i] == '&')
            return attributeValue(begin, end);
        hash = (hash ^ quint8(data[i])) * 16777619u;
    }
    ValueSlot& slot = m_values[qsizetype(hash % kValueSlots)];
    if (slot.size == size && std::memcmp(slot.bytes, data, size_t(size)) == 0)
        return slot.text;
    slot.text = decoded(data, size);
    slot.size = size;
    std::memcpy(slot.bytes, data, size_t(size));
    return slot.text;
}

void XMLStreamParser::flushText()
{
    if (m_text.empty())
        return;
    m_open.back()->appendText(decoded(m_text.data(), qsizetype(m_text.size())));
    m_text.clear();
}

void XMLStreamParser::handleStart(const xmlChar* localname, const xmlChar* prefix,
                                  const xmlChar* uri, int namespaceCount,
                                  const xmlChar** namespaces, int attributeCount,
                                  const xmlChar** attributes)
{
    if (m_hasError)
        return;
    if (m_mode == Mode::Stream && !m_inRoot) {
        m_inRoot = true;
        m_mark = kPrimerSize;
        return;
    }
    if (!m_open.empty())
        flushText();
    else
        markElementStart();
    if (qsizetype(m_open.size()) >= m_limits.maxDepth) {
        fail(QStringLiteral("XML element nesting exceeds the depth limit of %1")
                 .arg(m_limits.maxDepth));
        return;
    }
    if (namespaceCount + attributeCount > m_limits.maxAttributes) {
        failAttributes();
        return;
    }
    auto element = prefix ? std::make_shared<XMLElement>(interned(prefix) % QLatin1Char(':') %
                                                         interned(localname))
                          : std::make_shared<XMLElement>(interned(localname));
    if (uri)
        element->m_xmlns = namespaceName(uri);
    for (int i = 0; i < namespaceCount; ++i) {
        const xmlChar* nsPrefix = namespaces[2 * i];
        const xmlChar* nsUri = namespaces[2 * i + 1];
        if (nsPrefix)
            element->m_attributes.append({QLatin1String("xmlns:") % interned(nsPrefix),
                                          nsUri ? attributeValue(nsUri) : QString()});
        else if (!nsUri || !*nsUri)
            element->m_clearsDefaultNs = true;
    }
    if (attributeCount > 0)
        element->m_attributes.reserve(element->m_attributes.size() + attributeCount);
    for (int i = 0; i < attributeCount; ++i) {
        const xmlChar** attribute = attributes + 5 * i;
        QString name = attribute[1]
                           ? interned(attribute[1]) % QLatin1Char(':') % interned(attribute[0])
                           : interned(attribute[0]);
        element->m_attributes.append({std::move(name), valueText(attribute[3], attribute[4])});
    }
    if (!m_open.empty()) {
        const XMLElementPtr& parent = m_open.back();
        element->m_parent = parent;
        parent->m_children.append(element);
    }
    m_open.push_back(std::move(element));
}

void XMLStreamParser::handleEnd()
{
    if (m_hasError)
        return;
    if (m_open.empty()) {
        if (m_mode == Mode::Stream && m_inRoot) {
            m_ended = true;
            xmlStopParser(m_ctxt);
        }
        return;
    }
    flushText();
    XMLElementPtr element = std::move(m_open.back());
    m_open.pop_back();
    if (!m_open.empty())
        return;
    const qint64 end = consumed();
    if (!checkSize(end))
        return;
    m_mark = end;
    m_ready.append(std::move(element));
}

void XMLStreamParser::handleText(const xmlChar* text, int length)
{
    if (m_hasError)
        return;
    if (m_open.empty()) {
        // Keep-alive whitespace between elements belongs to none of them.
        // libxml2 reports text once it has moved past it.
        m_mark = std::min(m_fed, consumed());
        return;
    }
    m_text.append(reinterpret_cast<const char*>(text), length);
}

void XMLStreamParser::handleFatal(const QString& message)
{
    if (m_libxmlError.isEmpty())
        m_libxmlError = message;
}

XMLElementPtr XMLStreamParser::parseDocument(const char* data, qsizetype size, Limits limits,
                                             QString* error)
{
    auto report = [error](const QString& message) {
        if (error)
            *error = message;
        return XMLElementPtr();
    };
    if (size > limits.maxElementBytes)
        return report(QStringLiteral("XML document exceeds the size limit of %1 bytes")
                          .arg(limits.maxElementBytes));

    // Creating a libxml2 context per document costs more than parsing a message body, so each
    // thread keeps one document parser and reuses its context; a nested parse gets its own.
    thread_local std::unique_ptr<XMLStreamParser> cached;
    thread_local bool busy = false;
    std::unique_ptr<XMLStreamParser> own;
    XMLStreamParser* parser = nullptr;
    if (busy) {
        own.reset(new XMLStreamParser(limits, Mode::Document));
        parser = own.get();
    } else {
        if (!cached)
            cached.reset(new XMLStreamParser(limits, Mode::Document));
        else
            cached->restart();
        cached->m_limits = limits;
        parser = cached.get();
        busy = true;
    }
    XMLElementPtr root;
    QString failure;
    parser->onElement = [&root](XMLElementPtr element) { root = std::move(element); };
    parser->onError = [&failure](const QString& message) { failure = message; };
    parser->feed(data, size);
    parser->push(nullptr, 0, true);
    parser->deliver();
    if (!own) {
        // Nothing of this document stays referenced by the cached parser.
        parser->onElement = nullptr;
        parser->onError = nullptr;
        parser->m_open.clear();
        parser->m_ready.clear();
        parser->m_readyHead = 0;
        busy = false;
    }
    if (!failure.isEmpty())
        return report(failure);
    if (!root)
        return report(QStringLiteral("XML document has no root element"));
    if (error)
        error->clear();
    return root;
}
