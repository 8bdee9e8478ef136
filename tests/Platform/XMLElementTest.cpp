/*
 * Checks an XML element tree from three sides: built by hand and written out, parsed from text and
 * written again, and edited in place. Many tests compare the compact serialised form, so one
 * string shows names, attribute order, namespaces and escaping at once. Parsing is also checked
 * for what it refuses, where the result must be a null element plus an error text. The last test
 * parses many documents in turn on one thread, since state carried from one call to the next would
 * not show in a single parse.
 */
#include "Platform/XMLElement.h"

#include <gtest/gtest.h>

// gtest finds this by argument-dependent lookup in the namespace of QString, so it stays outside
// the unnamed namespace below. Moved inside, it would not be picked up when a comparison fails.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

QString str(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// The EXPECT macros record a failure but do not leave the function, so a failed parse still
// returns a null pointer. That is why tests that go on to use the tree follow the call with
// ASSERT_TRUE.
XMLElementPtr parseOk(const char* utf8)
{
    QString error;
    XMLElementPtr element = XMLElement::parse(QByteArray(utf8), &error);
    EXPECT_TRUE(element) << utf8 << " -> " << error.toStdString();
    // A successful parse must also leave the error text empty, so callers may test either result.
    EXPECT_TRUE(error.isEmpty());
    return element;
}

TEST(XMLElementTest, BuildsAndSerialisesCompactly)
{
    auto message = XMLElement::create(str("message"));
    message->setAttribute(str("type"), str("chat"));
    message->setAttribute(str("to"), str("peer@q"));
    auto body = XMLElement::create(str("body"));
    body->setStringValue(str("你好 <b>&</b>"));
    message->addChild(body);
    auto form = XMLElement::create(str("x"), str("jabber:x:data"));
    // The field is created without a namespace and takes that of the form it is put in, so no
    // xmlns is expected on it below.
    auto field = XMLElement::create(str("field"));
    field->setAttribute(str("var"), str("sequence"));
    form->addChild(field);
    message->addChild(form);
    // Setting an attribute a second time replaces its value in place: the output has "groupchat"
    // and still lists type before to.
    message->setAttribute(str("type"), str("groupchat"));

    EXPECT_EQ(message->compactXMLString(),
              str("<message type=\"groupchat\" to=\"peer@q\"><body>你好 &lt;b&gt;&amp;&lt;/b&gt;"
                  "</body><x xmlns=\"jabber:x:data\"><field var=\"sequence\"/></x></message>"));
    EXPECT_EQ(message->compactXMLData(), message->compactXMLString().toUtf8());
}

TEST(XMLElementTest, EscapesTextAndAttributes)
{
    struct Case
    {
        const char* value;
        const char* asText;
        const char* asAttribute;
    };
    // Text and attribute values need different escapes. Double quotes matter only inside an
    // attribute. A raw newline or tab there would be normalised to a space by a parser, so both
    // become references, while text keeps them as they are. A raw carriage return would be read
    // back as a newline in either place, so it is a reference in both. Input that already looks
    // escaped is escaped again: "&amp;" becomes "&amp;amp;", because the value is literal text.
    const Case cases[] = {
        {"plain", "plain", "plain"},
        {"a&b<c>d", "a&amp;b&lt;c&gt;d", "a&amp;b&lt;c&gt;d"},
        {"say \"hi\" 'there'", "say \"hi\" 'there'", "say &quot;hi&quot; 'there'"},
        {"line\nnext\ttab\rret", "line\nnext\ttab&#13;ret", "line&#10;next&#9;tab&#13;ret"},
        {"&amp;", "&amp;amp;", "&amp;amp;"},
        {"bell\x07 nul-free\x1b", "bell nul-free", "bell nul-free"},
        {"中文😀", "中文😀", "中文😀"},
    };
    for (const Case& c : cases) {
        auto element = XMLElement::create(str("e"));
        element->setStringValue(str(c.value));
        EXPECT_EQ(element->compactXMLString(), str("<e>") + str(c.asText) + str("</e>")) << c.value;
        auto withAttribute = XMLElement::create(str("e"));
        withAttribute->setAttribute(str("a"), str(c.value));
        EXPECT_EQ(withAttribute->compactXMLString(),
                  str("<e a=\"") + str(c.asAttribute) + str("\"/>"))
            << c.value;

        // What was written reads back as the same value (minus characters XML cannot carry).
        const QString expected = XMLElement::parse(element->compactXMLString())->stringValue();
        // The expected value is read back through the text path, not taken from the table, because
        // the row with control characters loses them when written. Both paths must give the same
        // remaining value.
        EXPECT_EQ(XMLElement::parse(withAttribute->compactXMLString())->attribute(str("a")),
                  expected);
    }

    auto lone = XMLElement::create(str("e"));
    // An unpaired surrogate and U+FFFF are not XML characters, so both are dropped and only "x"
    // remains. They are built from QChar because a UTF-8 literal cannot carry a lone surrogate.
    lone->setStringValue(QString(QChar(0xD800)) + str("x") + QString(QChar(0xFFFF)));
    EXPECT_EQ(lone->compactXMLString(), str("<e>x</e>"));
}

TEST(XMLElementTest, RoundTripsParsedDocuments)
{
    // These are already in compact form, so the output must equal the input exactly. The xmlns=""
    // on the last child of the fourth document has to be kept: without it that element would fall
    // into "urn:a". The last entry shows that text made only of spaces is kept.
    const char* documents[] = {
        "<iq type=\"get\" id=\"1\" to=\"group.q\"><operate xmlns=\"jabber:iq:group\" "
        "app=\"profile\">"
        "<item><table><h>mobile</h><r>13800000000</r></table></item></operate></iq>",
        "<message type=\"chat\"><body>&lt;msg&gt;中文&amp;\"&lt;/msg&gt;</body></message>",
        "<p>before<b>bold</b>middle<i/>after</p>",
        "<a xmlns=\"urn:a\"><b><c xmlns=\"urn:c\"><d/></c></b><e xmlns=\"\"/></a>",
        ("<stream:error xmlns:stream=\"http://etherx.jabber.org/streams\"><conflict "
         "xmlns=\"urn:ietf:params:xml:ns:xmpp-streams\"/></stream:error>"),
        "<a xml:lang=\"zh\" b=\"1&#10;2\">x&#13;y</a>",
        "<a>  </a>",
    };
    for (const char* document : documents) {
        XMLElementPtr element = parseOk(document);
        ASSERT_TRUE(element);
        EXPECT_EQ(element->compactXMLString(), str(document));
    }

    // Forms that mean the same thing come out in the one compact form.
    const std::pair<const char*, const char*> normalised[] = {
        {"<?xml version='1.0' encoding='UTF-8'?>\n<a x = 'v' ></a >", "<a x=\"v\"/>"},
        {"<a><![CDATA[<http://x/?a=1&b=2>]]></a>", "<a>&lt;http://x/?a=1&amp;b=2&gt;</a>"},
        {"<a>&#x4e2d;&#25991;<!-- note --><?pi x?>&quot;&apos;</a>", "<a>中文\"'</a>"},
        {"<a at='&amp;#38;&#38;&lt;'/>", "<a at=\"&amp;#38;&amp;&lt;\"/>"},
        {"<a xmlns='urn:a'><b xmlns='urn:a'/></a>", "<a xmlns=\"urn:a\"><b/></a>"},
    };
    // References are decoded exactly once. In the fourth pair "&amp;#38;" gives the five
    // characters "&#38;", not a single ampersand, and so is written as "&amp;#38;" again. The last
    // pair drops an xmlns that only repeats the parent's.
    for (const auto& [input, output] : normalised) {
        XMLElementPtr element = parseOk(input);
        ASSERT_TRUE(element);
        EXPECT_EQ(element->compactXMLString(), str(output)) << input;
    }
}

TEST(XMLElementTest, LooksUpChildrenAndAttributes)
{
    XMLElementPtr message = parseOk(
        "<message id=\"m1\"><body>one</body><x xmlns=\"urn:other\"/><x xmlns=\"jabber:x:data\">"
        "<field var=\"a\"/></x><body>two</body></message>");
    ASSERT_TRUE(message);
    EXPECT_EQ(message->attribute(str("id")), str("m1"));
    EXPECT_TRUE(message->attribute(str("missing")).isEmpty());
    EXPECT_FALSE(message->hasAttribute(str("missing")));
    EXPECT_TRUE(message->hasAttribute(str("id")));

    // A lookup by name returns the first match in document order, here "one" and not "two".
    EXPECT_EQ(message->elementForName(str("body"))->stringValue(), str("one"));
    EXPECT_EQ(message->elementsForName(str("body")).size(), 2);
    EXPECT_TRUE(message->elementsForName(str("none")).isEmpty());
    EXPECT_FALSE(message->elementForName(str("none")));
    // Without a namespace argument the name alone decides, so the first x wins although its
    // namespace differs from that of the form. Passing the namespace, as below, skips it.
    EXPECT_EQ(message->elementForName(str("x"))->xmlns(), str("urn:other"));
    XMLElementPtr form = message->elementForName(str("x"), str("jabber:x:data"));
    ASSERT_TRUE(form);
    // The namespace can also be read as an ordinary attribute named xmlns.
    EXPECT_EQ(form->attribute(str("xmlns")), str("jabber:x:data"));
    EXPECT_TRUE(form->hasAttribute(str("xmlns")));
    EXPECT_FALSE(message->elementForName(str("x"), str("urn:none")));
    // The field has no xmlns of its own and reports the one inherited from the form.
    EXPECT_EQ(form->elementForName(str("field"))->xmlns(), str("jabber:x:data"));
    EXPECT_EQ(form->parent(), message);
    EXPECT_FALSE(message->parent());
    // The text is gathered from descendants too: message has no direct text, and its two bodies
    // give "one" and "two", joined without a separator.
    EXPECT_EQ(message->stringValue(), str("onetwo"));
}

TEST(XMLElementTest, NamespacesWrittenWhereTheyDifferFromTheParent)
{
    auto iq = XMLElement::create(str("iq"), str("jabber:client"));
    auto query = XMLElement::create(str("query"), str("jabber:client"));
    auto inherited = XMLElement::create(str("item"));
    auto other = XMLElement::create(str("ping"), str("urn:xmpp:ping"));
    query->addChild(inherited);
    iq->addChild(query);
    iq->addChild(other);
    // The query repeats its parent's namespace and the item never had one set, so neither writes
    // an xmlns; only ping differs and does.
    EXPECT_EQ(iq->compactXMLString(), str("<iq xmlns=\"jabber:client\"><query><item/></query>"
                                          "<ping xmlns=\"urn:xmpp:ping\"/></iq>"));
    // A subtree written on its own keeps its namespace.
    EXPECT_EQ(query->compactXMLString(), str("<query xmlns=\"jabber:client\"><item/></query>"));

    // Writing the xmlns attribute changes the namespace itself, and removing it leaves this
    // parentless element with none.
    iq->setAttribute(str("xmlns"), str("urn:changed"));
    EXPECT_EQ(iq->xmlns(), str("urn:changed"));
    iq->removeAttribute(str("xmlns"));
    EXPECT_TRUE(iq->xmlns().isEmpty());
}

TEST(XMLElementTest, EditsKeepTheTreeConsistent)
{
    XMLElementPtr p = parseOk("<p>a<b>B</b>c<i>I</i>d</p>");
    ASSERT_TRUE(p);
    XMLElementPtr b = p->elementForName(str("b"));
    XMLElementPtr i = p->elementForName(str("i"));
    p->removeChild(b);
    EXPECT_FALSE(b->parent());
    // Text on both sides of a removed child stays and runs together: "a" and "c" become "ac".
    EXPECT_EQ(p->compactXMLString(), str("<p>ac<i>I</i>d</p>"));
    EXPECT_EQ(p->stringValue(), str("acId"));

    // Adding moves the element from its previous parent.
    auto q = XMLElement::create(str("q"));
    q->addChild(i);
    EXPECT_EQ(i->parent(), q);
    EXPECT_EQ(p->compactXMLString(), str("<p>acd</p>"));
    EXPECT_EQ(q->compactXMLString(), str("<q><i>I</i></q>"));

    // An ancestor cannot become its own descendant.
    i->addChild(q);
    // The element i is a child of q here, so adding q to i would close a loop. The call is refused
    // and q keeps no parent; adding i to itself is refused as well.
    EXPECT_FALSE(q->parent());
    i->addChild(i);
    EXPECT_TRUE(i->children().isEmpty());

    // New text replaces the whole content, children included. The variable i still holds the
    // detached element, which must not keep pointing at its old parent.
    q->setStringValue(str("text"));
    EXPECT_TRUE(q->children().isEmpty());
    EXPECT_FALSE(i->parent());
    EXPECT_EQ(q->compactXMLString(), str("<q>text</q>"));
    // A null string leaves no content at all, so the element is written in its short form.
    q->setStringValue(QString());
    EXPECT_EQ(q->compactXMLString(), str("<q/>"));

    // Removing an attribute that is not there changes nothing.
    p->removeAttribute(str("none"));
    p->setAttribute(str("k"), str("1"));
    p->removeAttribute(str("k"));
    EXPECT_TRUE(p->attributes().isEmpty());
}

TEST(XMLElementTest, RefusesMalformedInput)
{
    // One broken rule per input: no root, an unclosed or wrongly closed tag, two roots, a repeated
    // attribute, an undeclared entity, bytes that are not UTF-8 and an unquoted value.
    const char* inputs[] = {
        "",
        "   ",
        "text",
        "<a>",
        "<a></b>",
        "<a/><b/>",
        "<a x='1' x='2'/>",
        "<a>&undefined;</a>",
        "<a>\xff\xfe</a>",
        "<a b=c/>",
    };
    for (const char* input : inputs) {
        // Declared inside the loop so that a message from an earlier input cannot satisfy the
        // check for this one.
        QString error;
        EXPECT_FALSE(XMLElement::parse(QByteArray(input), &error)) << input;
        EXPECT_FALSE(error.isEmpty()) << input;
    }
}

TEST(XMLElementTest, RefusesDocumentTypesWithoutExpandingEntities)
{
    QByteArray laughs = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
    // Each level names the one below ten times. Expanded, lol9 would hold 10^9 copies of "lol",
    // about 3 GB, so the document must be refused before any expansion.
    for (int level = 1; level <= 9; ++level) {
        laughs += "<!ENTITY lol" + QByteArray::number(level) + " \"";
        for (int i = 0; i < 10; ++i)
            laughs += "&lol" + (level > 1 ? QByteArray::number(level - 1) : QByteArray()) + ";";
        laughs += "\">";
    }
    laughs += "]><lolz>&lol9;</lolz>";
    const QByteArray external = "<!DOCTYPE a SYSTEM \"file:///etc/passwd\"><a>&ext;</a>";
    const QByteArray plain = "<!DOCTYPE a><a/>";
    for (const QByteArray& input : {laughs, external, plain}) {
        QString error;
        EXPECT_FALSE(XMLElement::parse(input, &error)) << input.constData();
        // The wording is checked so that another error, such as an undeclared entity, does not
        // pass for this refusal. The plain document type without declarations must be refused too.
        EXPECT_TRUE(error.contains(str("not allowed"))) << error.toStdString();
    }
}

TEST(XMLElementTest, EnforcesSizeAndDepthLimits)
{
    QByteArray deep;
    for (int i = 0; i < 64; ++i)
        deep += "<d>";
    for (int i = 0; i < 64; ++i)
        deep += "</d>";
    EXPECT_TRUE(XMLElement::parse(deep));
    QString error;
    // The 64 nested elements above are accepted; one more around them makes 65 and fails.
    EXPECT_FALSE(XMLElement::parse("<d>" + deep + "</d>", &error));
    EXPECT_TRUE(error.contains(str("depth"))) << error.toStdString();

    // The content alone is 8 MiB and the tags add 7 bytes. The error variable still holds the
    // depth message, so the call also has to replace it.
    const QByteArray big = "<a>" + QByteArray(8 * 1024 * 1024, 'x') + "</a>";
    EXPECT_FALSE(XMLElement::parse(big, &error));
    EXPECT_TRUE(error.contains(str("size"))) << error.toStdString();
}

TEST(XMLElementTest, ParsesTextAsUtf8WhateverTheDeclaration)
{
    // The text is already decoded when it reaches this overload, so the encoding named in the
    // declaration must be ignored. Believing it would turn each Chinese character into three
    // Latin-1 ones.
    const QString text =
        str("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a name=\"张三\">中文</a>");
    XMLElementPtr element = XMLElement::parse(text);
    ASSERT_TRUE(element);
    EXPECT_EQ(element->attribute(str("name")), str("张三"));
    EXPECT_EQ(element->stringValue(), str("中文"));
}

// One thread reuses its parser for every document: what one document did (a failure, a refused
// document type, a limit, the names it brought) must not change how the next one parses.
TEST(XMLElementTest, DocumentsParsedInTurnDoNotAffectEachOther)
{
    struct Case
    {
        QByteArray input;
        bool ok;
        QByteArray text; // the root's text when ok
    };
    // Refused documents alternate with good ones, so that a good one directly follows each kind of
    // failure.
    const Case cases[] = {
        {"<a>one</a>", true, "one"},
        {"<a>&undefined;</a>", false, ""},
        {"<a>two</a>", true, "two"},
        {"<!DOCTYPE a [<!ENTITY e \"boom\">]><a>&e;</a>", false, ""},
        {"<a>three</a>", true, "three"},
        {"<a><b>", false, ""},
        {"<a x='1'>four</a>", true, "four"},
        {"<a>" + QByteArray(8 * 1024 * 1024, 'x') + "</a>", false, ""},
        // Far longer than the input buffer a reset context starts with.
        {"<a>" + QByteArray(200 * 1024, 'y') + "</a>", true, QByteArray(200 * 1024, 'y')},
        {"<a>五</a>", true, "五"},
    };
    // The second round puts the first document after everything the first round left behind.
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            QString error;
            const XMLElementPtr element = XMLElement::parse(c.input, &error);
            ASSERT_EQ(bool(element), c.ok) << c.input.left(60).constData();
            EXPECT_EQ(error.isEmpty(), c.ok) << error.toStdString();
            // Accepted inputs differ from their compact form only in single quotes, which are
            // written as double ones; hence the replacement below.
            if (element) {
                EXPECT_EQ(element->name(), str("a"));
                EXPECT_EQ(element->stringValue(), QString::fromUtf8(c.text));
                // Each written form is its own, whatever size the one before had.
                EXPECT_EQ(element->compactXMLData(), QByteArray(c.input).replace('\'', '"'));
            }
        }
    }

    // Far more distinct names than one reused context keeps: each still comes out as written.
    for (int i = 0; i < 20000; ++i) {
        // Each pass brings a new element name and a new attribute name, n0 and k0 up to n19999 and
        // k19999, so 40000 names go through the same thread.
        const QByteArray name = "n" + QByteArray::number(i);
        const XMLElementPtr element = XMLElement::parse("<" + name + " k" + QByteArray::number(i) +
                                                        "='v'><c/></" + name + ">");
        ASSERT_TRUE(element) << i;
        ASSERT_EQ(element->name(), QString::fromLatin1(name));
        ASSERT_EQ(element->attribute(QStringLiteral("k") + QString::number(i)), str("v"));
        ASSERT_EQ(element->children().size(), 1);
    }
    EXPECT_EQ(parseOk("<a>after</a>")->stringValue(), str("after"));
}

} // namespace
