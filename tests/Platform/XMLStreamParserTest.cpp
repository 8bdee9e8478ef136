#include "Platform/XMLStreamParser.h"

#include <gtest/gtest.h>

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
    explicit Recorder(XMLStreamParser& parser)
    {
        parser.onElement = [this](XMLElementPtr element) { elements.append(element); };
        parser.onError = [this](const QString& message) { errors.append(message); };
    }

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

const QByteArray kChineseStream =
    "<message type=\"chat\" id=\"a1\" from=\"张三@q/mac\" to=\"李四@q\"><body type=\"1\">"
    "&lt;msg&gt;今天下午三点开会，请准时参加。&lt;/msg&gt;</body></message> "
    "<presence from=\"王五@q/pc_win\"><show>dnd</show><status>忙碌中😀</status></presence>"
    "<iq type=\"result\" id=\"r\"><query xmlns=\"history.vane\"><![CDATA[汉字]]></query></iq>";

TEST(XMLStreamParserTest, DeliversEachTopLevelElementOfOneFeed)
{
    XMLStreamParser parser;
    Recorder recorder(parser);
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
    ASSERT_EQ(expected.elements.size(), 3);
    EXPECT_EQ(expected.elements[0]->attribute(str("from")), str("张三@q/mac"));
    EXPECT_EQ(expected.elements[0]->elementForName(str("body"))->stringValue(),
              str("<msg>今天下午三点开会，请准时参加。</msg>"));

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
        parser.feed("<before/>" + input + "<after/>");
        parser.feed("<later/>");
        EXPECT_EQ(recorder.serialised(), QStringList({str("<before/>")})) << input.constData();
        EXPECT_EQ(recorder.errors.size(), 1) << input.constData();
        EXPECT_TRUE(parser.hasError());

        parser.reset();
        EXPECT_FALSE(parser.hasError());
        parser.feed("<again/>");
        EXPECT_EQ(recorder.elements.size(), 2);
        EXPECT_EQ(recorder.elements.back()->name(), str("again"));
    }
}

TEST(XMLStreamParserTest, EnforcesElementSizeAndDepthLimits)
{
    XMLStreamParser::Limits limits;
    limits.maxElementBytes = 100;
    limits.maxDepth = 3;

    auto sized = [](qsizetype total) -> QByteArray {
        // "<a>" + text + "</a>" of exactly `total` bytes.
        return "<a>" + QByteArray(total - 7, 'x') + "</a>";
    };
    struct Case
    {
        QByteArray input;
        bool accepted;
    };
    const Case cases[] = {
        {sized(100), true},
        {sized(101), false},
        {" " + sized(100) + "  " + sized(100), true},
        {"<a b=\"" + QByteArray(120, 'v') + "\"/>", false},
        {"<a><b><c/></b></a>", true},
        {"<a><b><c><d/></c></b></a>", false},
    };
    for (const Case& c : cases) {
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
    owned->onElement = [&](XMLElementPtr) {
        ++seen;
        owned.reset();
    };
    owned->feed("<a/><b/><c/>");
    EXPECT_EQ(seen, 1);
    EXPECT_FALSE(owned);

    auto failing = std::make_unique<XMLStreamParser>();
    failing->onError = [&](const QString&) { failing.reset(); };
    failing->feed("<a></b>");
    EXPECT_FALSE(failing);
}

} // namespace
