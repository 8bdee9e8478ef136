/*
 * Feeds a streaming XML parser in reads of various sizes and checks what its handlers receive. The
 * parser takes a run of top-level elements without an enclosing root and hands over each one when
 * it is complete. The first error stops it until reset() is called. Many tests repeat the same
 * input with different cuts, because the result must not depend on where a read ends. The limits
 * on bytes, depth and attributes are set low in tests so that values just inside and just outside
 * can be tried.
 */
#include "Platform/XMLStreamParser.h"

#include <QtCore/QStringBuilder>
#include <algorithm>
#include <gtest/gtest.h>

// Kept at global scope so that gtest's argument-dependent lookup finds it for QString and prints
// readable text on a failed comparison.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

QString str(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Collects what a parser reports.
struct Recorder
{
    // The handlers capture this, so a Recorder must stay where it was built and the parser must
    // not be fed after it is gone. No stream end handler is set, which one test below relies on.
    explicit Recorder(XMLStreamParser& parser)
    {
        parser.onElement = [this](XMLElementPtr element) { elements.append(element); };
        parser.onError = [this](const QString& message) { errors.append(message); };
    }

    // The compact forms in order of delivery, so a single list comparison covers count, order and
    // content.
    QStringList serialised() const
    {
        QStringList out;
        for (const XMLElementPtr& element : elements)
            out.append(element->compactXMLString());
        return out;
    }

    QList<XMLElementPtr> elements;
    QStringList errors;
};

// Chosen for where a cut can fall: within characters of three and four bytes, entity references, a
// CDATA section and attribute values. A space separates the first two elements, and nothing
// separates the last two.
const QByteArray kChineseStream =
    "<message type=\"chat\" id=\"a1\" from=\"张三@q/mac\" to=\"李四@q\"><body type=\"1\">"
    "&lt;msg&gt;今天下午三点开会，请准时参加。&lt;/msg&gt;</body></message> "
    "<presence from=\"王五@q/pc_win\"><show>dnd</show><status>忙碌中😀</status></presence>"
    "<iq type=\"result\" id=\"r\"><query xmlns=\"history.vane\"><![CDATA[汉字]]></query></iq>";

TEST(XMLStreamParserTest, DeliversEachTopLevelElementOfOneFeed)
{
    XMLStreamParser parser;
    Recorder recorder(parser);
    // The prefix of stream:error is never declared, as no opening stream tag is fed, and the
    // element must still be accepted. The whitespace between elements produces nothing.
    parser.feed(
        QByteArray("<presence/> <iq type=\"get\" id=\"1\"><ping xmlns=\"urn:xmpp:ping\"/>"
                   "</iq>\n\t<message><body>hi</body></message>  "
                   "<stream:error><conflict xmlns=\"urn:ietf:params:xml:ns:xmpp-streams\"/>"
                   "</stream:error><token-challenge><s-pkey>MIGf</s-pkey></token-challenge>"));
    EXPECT_TRUE(recorder.errors.isEmpty()) << recorder.errors.join(str("; ")).toStdString();
    EXPECT_EQ(recorder.serialised(),
              QStringList({str("<presence/>"),
                           str("<iq type=\"get\" id=\"1\"><ping xmlns=\"urn:xmpp:ping\"/></iq>"),
                           str("<message><body>hi</body></message>"),
                           str("<stream:error><conflict "
                               "xmlns=\"urn:ietf:params:xml:ns:xmpp-streams\"/></stream:error>"),
                           str("<token-challenge><s-pkey>MIGf</s-pkey></token-challenge>")}));
    // Delivered elements stand on their own: whatever the parser uses to hold a stream open must
    // not show up as a parent or as an inherited namespace.
    for (const XMLElementPtr& element : recorder.elements) {
        EXPECT_FALSE(element->parent());
        EXPECT_TRUE(element->xmlns().isEmpty());
    }
    EXPECT_EQ(recorder.elements[3]->name(), str("stream:error"));
    EXPECT_FALSE(parser.hasError());
}

TEST(XMLStreamParserTest, DeliversAnElementOnlyWhenItsLastByteArrives)
{
    const QByteArray stanza =
        "<message id=\"x\" to=\"a@q\"><body>hello &amp; bye</body><x xmlns=\"jabber:x:data\">"
        "<field var=\"sequence\"><value>7</value></field></x></message>";
    XMLStreamParser parser;
    Recorder recorder(parser);
    for (qsizetype i = 0; i < stanza.size(); ++i) {
        // Checked before byte i is fed, so the last pass proves that all bytes but the final one
        // are not enough.
        EXPECT_TRUE(recorder.elements.isEmpty()) << "delivered before byte " << i;
        parser.feed(stanza.constData() + i, 1);
    }
    ASSERT_EQ(recorder.elements.size(), 1);
    EXPECT_EQ(recorder.elements[0]->compactXMLData(), stanza);

    EXPECT_EQ(recorder.elements[0]
                  ->elementForName(str("x"), str("jabber:x:data"))
                  ->elementForName(str("field"))
                  ->stringValue(),
              str("7"));

    // Short elements, each alone in its read, come out without waiting for more bytes.
    for (const char* shortElement : {"<a/>", " <b/>", "<c></c>", "<d>x</d>"}) {
        // The same parser goes on through the loop; clearing the list makes the count refer to
        // this read alone.
        recorder.elements.clear();
        parser.feed(QByteArray(shortElement));
        EXPECT_EQ(recorder.elements.size(), 1) << shortElement;
    }
}

TEST(XMLStreamParserTest, ChineseTextSplitAtEveryByteGivesTheSameElements)
{
    XMLStreamParser whole;
    Recorder expected(whole);
    whole.feed(kChineseStream);
    // Guards the comparisons below, which would also hold between two empty lists.
    ASSERT_EQ(expected.elements.size(), 3);
    EXPECT_EQ(expected.elements[0]->attribute(str("from")), str("张三@q/mac"));
    EXPECT_EQ(expected.elements[0]->elementForName(str("body"))->stringValue(),
              str("<msg>今天下午三点开会，请准时参加。</msg>"));

    // Each possible cut into two non-empty reads is tried, including those that leave part of a
    // character at the end of the first.
    for (qsizetype split = 1; split < kChineseStream.size(); ++split) {
        XMLStreamParser parser;
        Recorder recorder(parser);
        parser.feed(kChineseStream.left(split));
        parser.feed(kChineseStream.mid(split));
        ASSERT_TRUE(recorder.errors.isEmpty()) << "split at " << split;
        ASSERT_EQ(recorder.serialised(), expected.serialised()) << "split at " << split;
    }
}

TEST(XMLStreamParserTest, StopsAtMalformedInputUntilReset)
{
    // The byte 0xC3 opens a two-byte sequence that 0x28 cannot continue. The XML declaration is
    // refused because it comes after an element here, not at the start.
    const QByteArray inputs[] = {
        "<a></b>",
        "<a><b></a>",
        "<a x='1' x='2'/>",
        "<a>&lol;</a>",
        "<!DOCTYPE a [<!ENTITY lol \"lol\">]><a>&lol;</a>",
        "<a>\xc3\x28</a>",
        "<1a/>",
        "<?xml version='1.0'?><a/>",
    };
    for (const QByteArray& input : inputs) {
        XMLStreamParser parser;
        Recorder recorder(parser);
        // The element ahead of the fault is delivered although it arrives in the same read; the
        // one behind it is not.
        parser.feed("<before/>" + input + "<after/>");
        // Input after a failure is ignored without a second report, which is why the error count
        // stays at one.
        parser.feed("<later/>");
        EXPECT_EQ(recorder.serialised(), QStringList({str("<before/>")})) << input.constData();
        EXPECT_EQ(recorder.errors.size(), 1) << input.constData();
        EXPECT_TRUE(parser.hasError());

        parser.reset();
        EXPECT_FALSE(parser.hasError());
        parser.feed("<again/>");
        // The handlers survive the reset. The recorder still holds "before", so the new element
        // makes two.
        EXPECT_EQ(recorder.elements.size(), 2);
        EXPECT_EQ(recorder.elements.back()->name(), str("again"));
    }
}

TEST(XMLStreamParserTest, EnforcesElementSizeAndDepthLimits)
{
    XMLStreamParser::Limits limits;
    limits.maxElementBytes = 100;
    limits.maxDepth = 3;

    // The two tags take 3 + 4 = 7 bytes, so total must be at least 7.
    auto sized = [](qsizetype total) -> QByteArray {
        // "<a>" + text + "</a>" of exactly `total` bytes.
        return "<a>" + QByteArray(total - 7, 'x') + "</a>";
    };
    struct Case
    {
        QByteArray input;
        bool accepted;
    };
    // The limit is per element: the third input has 203 bytes, but neither of its elements exceeds
    // 100. The fourth has 129 bytes inside a single tag, so the size must be checked there as well
    // as in text. The last two nest three and four deep against a limit of three.
    const Case cases[] = {
        {sized(100), true},
        {sized(101), false},
        {" " + sized(100) + "  " + sized(100), true},
        {"<a b=\"" + QByteArray(120, 'v') + "\"/>", false},
        {"<a><b><c/></b></a>", true},
        {"<a><b><c><d/></c></b></a>", false},
    };
    for (const Case& c : cases) {
        // The largest chunk exceeds every input here and so gives a single read.
        for (int chunk : {1, 7, 1 << 20}) {
            XMLStreamParser parser(limits);
            Recorder recorder(parser);
            for (qsizetype at = 0; at < c.input.size(); at += chunk)
                parser.feed(c.input.mid(at, chunk));
            EXPECT_EQ(recorder.errors.isEmpty(), c.accepted)
                << c.input.constData() << " in chunks of " << chunk;
            EXPECT_EQ(recorder.elements.isEmpty(), !c.accepted) << c.input.constData();
        }
    }

    // An element that never ends is refused once it passes the limit, not when it closes.
    XMLStreamParser parser(limits);
    Recorder recorder(parser);
    parser.feed("<a>");
    // With the opening tag's 3 bytes, the tenth read brings the element to 103. The loop allows up
    // to twenty reads and never sends a closing tag.
    for (int i = 0; i < 20 && recorder.errors.isEmpty(); ++i)
        parser.feed(QByteArray(10, 'x'));
    ASSERT_EQ(recorder.errors.size(), 1);
    EXPECT_TRUE(recorder.errors[0].contains(str("100 bytes"))) << recorder.errors[0].toStdString();
}

TEST(XMLStreamParserTest, EndOfTheStreamIsReported)
{
    XMLStreamParser parser;
    Recorder recorder(parser);
    int ends = 0;
    parser.onStreamEnd = [&ends] { ++ends; };
    // A closing stream tag ends the stream even though no opening one was fed. What follows is
    // dropped, both in the same read and in the next, and the end is reported once.
    parser.feed("<a/></stream><b/>");
    parser.feed("<c/>");
    EXPECT_EQ(recorder.serialised(), QStringList({str("<a/>")}));
    EXPECT_EQ(ends, 1);
    EXPECT_TRUE(recorder.errors.isEmpty());

    // Without an end handler the closed stream reaches the error handler.
    XMLStreamParser plain;
    Recorder plainRecorder(plain);
    plain.feed("<a/></stream>");
    EXPECT_EQ(plainRecorder.elements.size(), 1);
    EXPECT_EQ(plainRecorder.errors.size(), 1);
}

TEST(XMLStreamParserTest, HandlersMayResetOrDestroyTheParser)
{
    XMLStreamParser parser;
    QStringList names;
    // A reset from inside the handler discards the rest of the current read, so "dropped" never
    // arrives, while the next feed starts afresh with "b".
    parser.onElement = [&](XMLElementPtr element) {
        names.append(element->name());
        if (element->name() == str("reset"))
            parser.reset();
    };
    parser.feed("<a/><reset/><dropped/>");
    parser.feed("<b/>");
    EXPECT_EQ(names, QStringList({str("a"), str("reset"), str("b")}));

    auto owned = std::make_unique<XMLStreamParser>();
    int seen = 0;
    // Here reset() belongs to the unique_ptr and destroys the parser while its feed() is still
    // running. The count is raised first because the handler, with its captures, may go along with
    // the parser. After the call, feed() must return without touching its members, and "b" and "c"
    // are never reported.
    owned->onElement = [&](XMLElementPtr) {
        ++seen;
        owned.reset();
    };
    owned->feed("<a/><b/><c/>");
    EXPECT_EQ(seen, 1);
    EXPECT_FALSE(owned);

    auto failing = std::make_unique<XMLStreamParser>();
    // The same must hold when the parser is destroyed from the error handler.
    failing->onError = [&](const QString&) { failing.reset(); };
    failing->feed("<a></b>");
    EXPECT_FALSE(failing);
}

} // namespace

namespace {

// Feeds `input` in reads of `chunk` bytes.
void feedInChunks(XMLStreamParser& parser, const QByteArray& input, qsizetype chunk)
{
    // Stops at the first error. The chunk must be positive, or the position would never advance;
    // mid() shortens the last piece by itself.
    for (qsizetype at = 0; at < input.size() && !parser.hasError(); at += chunk)
        parser.feed(input.mid(at, chunk));
}

TEST(XMLStreamParserTest, SizeLimitHoldsWhateverPrecedesAnElement)
{
    XMLStreamParser::Limits limits;
    limits.maxElementBytes = 100;
    const auto sized = [](qsizetype total) -> QByteArray {
        return "<a>" + QByteArray(total - 7, 'x') + "</a>";
    };
    struct Case
    {
        QByteArray before;
        qsizetype elementBytes;
        bool accepted;
    };
    // Bytes ahead of an element must neither count towards its size nor hide an excess. After 99
    // spaces an element of 100 bytes passes, though 199 bytes have arrived by then, and one of 150
    // does not. Text, comments and processing instructions between elements are skipped without an
    // error.
    const Case cases[] = {
        {" ", 101, false},
        {QByteArray(60, ' '), 101, false},
        {QByteArray(99, ' '), 150, false},
        {"\n\t \r\n", 120, false},
        {"keep-alive text", 101, false},
        {"<b/>" + QByteArray(50, ' '), 130, false},
        {"<b>y</b>text<c/>  ", 101, false},
        {"<!-- note -->", 101, false},
        {"<?pi data?>", 101, false},
        {QByteArray(99, ' '), 100, true},
        {"text <b/> text", 100, true},
        {"<!-- note -->", 100, true},
    };
    for (const Case& c : cases) {
        // A further element follows so that, in large reads, the end of the measured one is not
        // also the end of the input.
        const QByteArray input = c.before + sized(c.elementBytes) + "<z/>";
        for (qsizetype chunk : {qsizetype(1), qsizetype(5), qsizetype(64), input.size()}) {
            XMLStreamParser parser(limits);
            Recorder recorder(parser);
            feedInChunks(parser, input, chunk);
            // Looks for the name "a" because some of the prefixes deliver elements of their own.
            const bool delivered = std::any_of(
                recorder.elements.cbegin(), recorder.elements.cend(),
                [](const XMLElementPtr& element) { return element->name() == str("a"); });
            EXPECT_EQ(delivered, c.accepted) << c.before.constData() << " then " << c.elementBytes
                                             << " bytes in reads of " << chunk;
            EXPECT_EQ(recorder.errors.isEmpty(), c.accepted) << c.before.constData();
        }
    }
}

TEST(XMLStreamParserTest, KeepsALeadingByteOrderMarkInNamesValuesAndText)
{
    // Built from the code point, because QString::fromUtf8 drops a leading byte order mark and
    // str() would return an empty string. The same effect makes names, values and text that begin
    // with the mark easy to damage when they are decoded.
    const QString bom(QChar(0xfeff));
    struct Case
    {
        QByteArray input;
        QString name;
        QString attribute;
        QString text;
    };
    // An empty attribute column stands for an element without v, since looking up a missing
    // attribute gives an empty string. In the last row the mark starts a new run of text after a
    // child, not the first one.
    const Case cases[] = {
        {"<\xef\xbb\xbf/>", bom, {}, {}},
        {"<\xef\xbb\xbf\xef\xbb\xbf/>", bom + bom, {}, {}},
        {"<a v=\"\xef\xbb\xbfx\"/>", str("a"), bom + str("x"), {}},
        {"<a v=\"\xef\xbb\xbf\"/>", str("a"), bom, {}},
        {"<a>\xef\xbb\xbftext</a>", str("a"), {}, bom + str("text")},
        {"<a>\xef\xbb\xbf</a>", str("a"), {}, bom},
        {"<a><b/>\xef\xbb\xbf\xe4\xb8\xad</a>", str("a"), {}, bom + str("中")},
    };
    for (const Case& c : cases) {
        // Reads of one and two bytes cut through the three bytes of the mark.
        for (qsizetype chunk : {qsizetype(1), qsizetype(2), c.input.size()}) {
            XMLStreamParser parser;
            Recorder recorder(parser);
            feedInChunks(parser, c.input, chunk);
            ASSERT_EQ(recorder.elements.size(), 1) << c.input.constData();
            const XMLElementPtr& element = recorder.elements[0];
            EXPECT_EQ(element->name(), c.name) << c.input.constData();
            EXPECT_EQ(element->attribute(str("v")), c.attribute) << c.input.constData();
            EXPECT_EQ(element->stringValue(), c.text) << c.input.constData();
            EXPECT_EQ(element->compactXMLData(), c.input) << "reads of " << chunk;
        }
    }
    // An attribute name and a namespace keep it too.
    const QByteArray named = "<a xmlns=\"\xef\xbb\xbfurn:x\" \xef\xbb\xbfn=\"1\"/>";
    XMLStreamParser parser;
    Recorder recorder(parser);
    parser.feed(named);
    ASSERT_EQ(recorder.elements.size(), 1);
    EXPECT_EQ(recorder.elements[0]->attribute(bom + str("n")), str("1"));
    EXPECT_EQ(recorder.elements[0]->xmlns(), bom + str("urn:x"));
    EXPECT_EQ(recorder.elements[0]->compactXMLData(), named);
}

TEST(XMLStreamParserTest, NamespacesHoldingAnAmpersandSurviveRoundTrips)
{
    // Decoded, the namespaces are "urn:x&y", "urn:p&&q" and "&<". A step that decodes twice or
    // forgets to escape on output would change them.
    const QByteArray input = "<a xmlns=\"urn:x&amp;y\"><b xmlns:p=\"urn:p&amp;&#38;q\">"
                             "<p:c/></b><d xmlns=\"&amp;&lt;\"/></a>";
    QByteArray text = input;
    for (int round = 0; round < 3; ++round) {
        XMLStreamParser parser;
        Recorder recorder(parser);
        parser.feed(text);
        ASSERT_EQ(recorder.elements.size(), 1) << text.constData();
        const XMLElementPtr& a = recorder.elements[0];
        EXPECT_EQ(a->xmlns(), str("urn:x&y"));
        const XMLElementPtr b = a->elementForName(str("b"));
        ASSERT_TRUE(b);
        EXPECT_EQ(b->attribute(str("xmlns:p")), str("urn:p&&q"));
        // The child is found under its prefixed name, while its namespace comes from the
        // declaration on the parent.
        const XMLElementPtr c = b->elementForName(str("p:c"));
        ASSERT_TRUE(c);
        EXPECT_EQ(c->xmlns(), str("urn:p&&q"));
        const XMLElementPtr d = a->elementForName(str("d"));
        ASSERT_TRUE(d);
        EXPECT_EQ(d->xmlns(), str("&<"));
        const QByteArray again = a->compactXMLData();
        // The first output may differ from the input, which spells one ampersand as "&#38;". From
        // then on the text is in the written form and must come back unchanged.
        if (round > 0) {
            EXPECT_EQ(again, text) << "round " << round;
        }
        text = again;
    }
}

TEST(XMLStreamParserTest, RefusesElementsWithTooManyAttributes)
{
    XMLStreamParser::Limits limits;
    limits.maxAttributes = 8;
    // Values contain an equals sign and the attributes have spaces around theirs, so counting
    // equals signs would give wrong numbers. Namespaces use single quotes to cover both kinds.
    const auto withAttributes = [](int attributes, int namespaces) -> QByteArray {
        QByteArray tag = "<e";
        for (int i = 0; i < namespaces; ++i)
            tag += " xmlns:n" + QByteArray::number(i) + "='urn:" + QByteArray::number(i) + "'";
        for (int i = 0; i < attributes; ++i)
            tag += " a" + QByteArray::number(i) + " = \"v=" + QByteArray::number(i) + "\"";
        return tag + "><f g='='/></e>";
    };
    struct Case
    {
        int attributes;
        int namespaces;
        bool accepted;
    };
    // Namespace declarations count as attributes: 4 + 4 = 8 is accepted and 5 + 4 = 9 is refused.
    const Case cases[] = {
        {8, 0, true},  {0, 8, true},  {4, 4, true},    {9, 0, false},
        {0, 9, false}, {5, 4, false}, {400, 0, false},
    };
    for (const Case& c : cases) {
        // None of this may count towards the limit. The comment holds nine pairs that look like
        // attributes, more than the eight allowed, and the first element has a ">" and a quote
        // inside its values.
        const QByteArray input =
            "<before x='>' y=\"'\"/><!-- a=b c=d e=f g=h i=j k=l m=n o=p q=r -->"
            "<![CDATA[x]]>" +
            withAttributes(c.attributes, c.namespaces) + "<after/>";
        for (qsizetype chunk : {qsizetype(1), qsizetype(3), input.size()}) {
            XMLStreamParser parser(limits);
            Recorder recorder(parser);
            feedInChunks(parser, input, chunk);
            const QString detail = QString::number(c.attributes) % str(" attributes, ") %
                                   QString::number(c.namespaces) % str(" namespaces");
            ASSERT_FALSE(recorder.elements.isEmpty()) << detail.toStdString();
            EXPECT_EQ(recorder.elements[0]->name(), str("before"));
            // Accepted input gives before, e and after. Refused input stops at e, so only before
            // is delivered.
            EXPECT_EQ(recorder.elements.size(), c.accepted ? 3 : 1) << detail.toStdString();
            if (c.accepted) {
                EXPECT_TRUE(recorder.errors.isEmpty()) << detail.toStdString();
                continue;
            }
            ASSERT_EQ(recorder.errors.size(), 1) << detail.toStdString();
            EXPECT_TRUE(recorder.errors[0].contains(str("8 attributes")))
                << recorder.errors[0].toStdString();
        }
    }

    // The default is far above what any stanza carries and refuses a flood in one read.
    XMLStreamParser parser;
    Recorder recorder(parser);
    // These 220 attributes and declarations pass with the default limits; the 100000 below do not,
    // and the element count stays at one.
    parser.feed(withAttributes(200, 20));
    EXPECT_EQ(recorder.elements.size(), 1);
    parser.feed(withAttributes(100000, 0));
    EXPECT_EQ(recorder.errors.size(), 1);
    EXPECT_EQ(recorder.elements.size(), 1);
}

TEST(XMLStreamParserTest, AFailureInsideLibxmlEndsTheStream)
{
    // libxml2 keeps the names of a stream in a dictionary of bounded size and stops parsing once
    // it is full; the stream reports that instead of going quiet.
    XMLStreamParser parser;
    int delivered = 0;
    QStringList errors;
    parser.onElement = [&delivered](XMLElementPtr) { ++delivered; };
    parser.onError = [&errors](const QString& message) { errors.append(message); };
    // Makes each new name over 200 bytes long, so the full loop would bring more than 40 MB of
    // names and the dictionary fills well within it.
    const QByteArray padding(200, 'n');
    int fed = 0;
    while (fed < 200000 && errors.isEmpty()) {
        parser.feed("<" + padding + QByteArray::number(fed) + "/>");
        ++fed;
        if (errors.isEmpty()) {
            // Each element must either be delivered or raise an error at once; one that vanished
            // would stop the test here.
            ASSERT_EQ(delivered, fed) << "element " << fed << " was neither delivered nor refused";
        }
    }
    // Also fails if the loop ran to its end without any error.
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(parser.hasError());
    parser.feed("<later/>");
    EXPECT_EQ(errors.size(), 1);
    // The count in fed includes the element that raised the error, which was not delivered.
    EXPECT_EQ(delivered, fed - 1);

    parser.reset();
    parser.feed("<" + padding + "/>");
    // After the reset one more element arrives: fed - 1 + 1 = fed.
    EXPECT_EQ(delivered, fed);
}

TEST(XMLStreamParserTest, DocumentsShareTheAttributeLimit)
{
    XMLStreamParser::Limits limits;
    limits.maxAttributes = 2;
    QString error;
    // The length is passed explicitly, and this literal has 16 bytes. The document call has to
    // apply the same attribute limit as the stream.
    EXPECT_TRUE(XMLStreamParser::parseDocument("<a x='1' y='2'/>", 16, limits, &error));
    const QByteArray three = "<a x='1' y='2' z='3'/>";
    EXPECT_FALSE(XMLStreamParser::parseDocument(three.constData(), three.size(), limits, &error));
    EXPECT_TRUE(error.contains(str("2 attributes"))) << error.toStdString();
}

} // namespace

// Short values are shared between elements: every element still gets exactly its own value, also
// when many different values meet in the shared table and when the same bytes come back.
TEST(XMLStreamParserTest, ShortValuesThatRepeatOrCollideStayTheirOwn)
{
    XMLStreamParser parser;
    Recorder recorder(parser);
    QStringList expected;
    QByteArray bytes;
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 2000; ++i) {
            // Two of the three kinds differ with each i. The third has only seven values, so equal
            // bytes return again and again among the distinct ones, and it carries an entity: for
            // i = 2 the bytes are "a&amp;2" and the value is "a&2".
            const QString value = i % 3 == 0   ? QStringLiteral("汉%1").arg(i)
                                  : i % 3 == 1 ? QStringLiteral("v%1").arg(i)
                                               : QStringLiteral("a&amp;%1").arg(i % 7);
            bytes += "<x v=\"" + value.toUtf8() + "\"/>";
            // The value goes into the input in escaped form, so the expected string is the decoded
            // one.
            expected.append(QString(value).replace(QStringLiteral("&amp;"), QStringLiteral("&")));
        }
        // Exactly the table's limit and one past it.
        bytes += "<x v=\"0123456789abcdef\"/><x v=\"0123456789abcdefg\"/>";
        expected << QStringLiteral("0123456789abcdef") << QStringLiteral("0123456789abcdefg");
    }
    // One read carries both rounds, 2 * (2000 + 2) = 4004 elements, so the second round meets
    // whatever the first left in the table.
    parser.feed(bytes);
    ASSERT_TRUE(recorder.errors.isEmpty());
    // Must stop the test on a mismatch, since the loop below indexes both lists by the same
    // position.
    ASSERT_EQ(recorder.elements.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i)
        ASSERT_EQ(recorder.elements[i]->attribute(QStringLiteral("v")), expected[i]) << i;
}
