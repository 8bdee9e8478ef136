#pragma once

#include "Platform/XMLElement.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct _xmlParserCtxt;

// Incremental parser for a stream of bare top-level elements (no stream header): bytes in,
// one onElement per complete top-level element. Whitespace between elements is ignored.
// A DOCTYPE or entity declaration, malformed input or a limit passed ends the stream with
// onError; nothing more is delivered until reset(). Callbacks may reset or destroy the parser.
class XMLStreamParser
{
public:
    struct Limits
    {
        qsizetype maxElementBytes = 8 * 1024 * 1024;
        int maxDepth = 64;
        // Attributes and namespace declarations of one element, counted together.
        int maxAttributes = 512;
    };

    XMLStreamParser();
    explicit XMLStreamParser(Limits limits);
    ~XMLStreamParser();
    XMLStreamParser(const XMLStreamParser&) = delete;
    XMLStreamParser& operator=(const XMLStreamParser&) = delete;

    void feed(const char* data, qsizetype size);
    void feed(const QByteArray& data);

    std::function<void(XMLElementPtr)> onElement;
    std::function<void(const QString&)> onError;
    // The peer closed the stream ("</stream>"); without a handler this is reported to onError.
    std::function<void()> onStreamEnd;

    // Drops everything held and starts a new stream.
    void reset();
    bool hasError() const { return m_hasError; }

    // One whole document; the root element or null with the reason in `error`.
    static XMLElementPtr parseDocument(const char* data, qsizetype size, Limits limits,
                                       QString* error);

private:
    struct Sax;

    // Follows the markup of the bytes before libxml2 sees them and counts the attributes of the
    // start tag being read, so that a flood is refused before libxml2 spends time on it.
    class AttributeScanner
    {
    public:
        // The offset in `data` of the attribute past `limit`, or -1.
        qsizetype scan(const char* data, qsizetype size, int limit);

    private:
        enum class State { Text, Open, Bang, StartTag, Quoted, EndTag, Comment, CData, Pi, Other };
        State m_state = State::Text;
        int m_count = 0;
        int m_run = 0;
        char m_quote = 0;
    };

    enum class Mode { Stream, Document };
    XMLStreamParser(Limits limits, Mode mode);

    void start();
    void release();
    // Like reset(), reusing the libxml2 context while that is sound.
    void restart();
    void push(const char* data, int size, bool terminate);
    void deliver();
    void fail(const QString& message);
    void flushText();
    qint64 consumed() const;
    // False (and failed) when the open top-level element would pass the size limit at `position`.
    bool checkSize(qint64 position);
    void failAttributes();
    // Moves the size mark to the first byte of the top-level element being opened.
    void markElementStart();
    QString interned(const unsigned char* text);
    // An attribute value; short ones repeat from stanza to stanza ("chat", "result", a field's
    // var), so they are kept and shared instead of converted and allocated each time.
    QString valueText(const unsigned char* begin, const unsigned char* end);
    QString namespaceName(const unsigned char* uri);

    void handleStart(const unsigned char* localname, const unsigned char* prefix,
                     const unsigned char* uri, int namespaceCount, const unsigned char** namespaces,
                     int attributeCount, const unsigned char** attributes);
    void handleEnd();
    void handleText(const unsigned char* text, int length);
    void handleFatal(const QString& message);

    Limits m_limits;
    Mode m_mode;
    _xmlParserCtxt* m_ctxt = nullptr;
    AttributeScanner m_scanner;
    std::vector<XMLElementPtr> m_open;
    std::string m_text;
    QList<XMLElementPtr> m_ready;
    qsizetype m_readyHead = 0;
    struct NameSlot
    {
        const void* key = nullptr;
        QString name;
    };
    static constexpr qsizetype kNameSlots = 256; // indexed by the top 8 bits of a hash
    std::vector<NameSlot> m_names;
    struct ValueSlot
    {
        char bytes[16] = {};
        qsizetype size = -1;
        QString text;
    };
    static constexpr qsizetype kValueSlots = 256;
    static constexpr qsizetype kValueBytes = 16;
    std::vector<ValueSlot> m_values;
    qint64 m_fed = 0;
    qint64 m_mark = 0;
    bool m_inRoot = false;
    bool m_ended = false;
    bool m_hasError = false;
    bool m_reported = false;
    quint64 m_generation = 0;
    QString m_error;
    QString m_libxmlError;
    std::shared_ptr<bool> m_alive;
};
