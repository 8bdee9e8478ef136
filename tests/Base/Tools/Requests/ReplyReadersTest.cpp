// ctest-label: unit
#include "Base/Tools/Requests/ReplyReaders.h"
#include "Base/Model/AppGroup.h"
#include "Base/Tools/Connection/LogCapture.h"
#include "Base/Tools/Requests/RequestText.h"
#include "Base/Tools/Requests/TablePayload.h"
#include "Base/Tools/Requests/URLCenter.h"
#include "Platform/XMLElement.h"

#include <gtest/gtest.h>

namespace {

// Literals are taken as UTF-8, and the parsed root goes to the caller unchecked, so a malformed
// literal shows up as a failed expectation in the test that uses it.
XMLElementPtr xml(const char* text)
{
    return XMLElement::parse(QString::fromUtf8(text));
}

// Builds an expected row in the form the table reader returns. Values are stored as strings, so a
// column holding 0 is expected as the text "0", not a number. The map sorts by key, so the order
// of the pairs does not matter, and a repeated name would keep its last value.
QVariantMap row(std::initializer_list<std::pair<const char*, const char*>> fields)
{
    QVariantMap map;
    for (const auto& [name, value] : fields)
        map.insert(QString::fromUtf8(name), QString::fromUtf8(value));
    return map;
}

} // namespace

// Names and values are paired by position alone. The first case keeps the blanks around "
// start-index ", so a lookup has to use the name exactly as the header wrote it. With header a,b
// the row 1,2,3 loses its 3, while the row 4 still gets a key b with empty text instead of lacking
// the key.
TEST(TablePayloadTest, RowsKeepBlanksAndPairByPosition)
{
    const struct
    {
        const char* name;
        const char* xml;
        QList<QVariantMap> rows;
        // Set when at least one row has more or fewer values than the header; an empty value
        // between commas still counts as a value.
        bool warns;
    } cases[] = {
        {"blanks in names",
         "<item><table><h>name, start-index ,page-size</h><r>a,0,20</r></table></item>",
         {row({{"name", "a"}, {" start-index ", "0"}, {"page-size", "20"}})},
         false},
        {"header without rows", "<table><h>a,b</h></table>", {}, false},
        {"empty middle value",
         "<table><h>a,b,c</h><r>1,,3</r></table>",
         {row({{"a", "1"}, {"b", ""}, {"c", "3"}})},
         false},
        {"rows longer and shorter than the header, other rows kept",
         "<table><h>a,b</h><r>1,2,3</r><r>4</r><r>5,6</r></table>",
         {row({{"a", "1"}, {"b", "2"}}), row({{"a", "4"}, {"b", ""}}),
          row({{"a", "5"}, {"b", "6"}})},
         true},
        {"rows right in the item", "<item><h>a</h><r>x</r></item>", {row({{"a", "x"}})}, false},
    };
    for (const auto& c : cases) {
        // A new capture for each case keeps the warnings of one table out of the count for the
        // next.
        LogCapture log;
        EXPECT_EQ(TablePayload::rows(xml(c.xml)), c.rows) << c.name;
        // One warning for the whole table, however many rows are off.
        EXPECT_EQ(log.count(QStringLiteral("do not match")), c.warns ? 1 : 0) << c.name;
    }
    // A null element counts as a table without rows, so callers can pass on a failed lookup
    // directly.
    EXPECT_TRUE(TablePayload::rows(nullptr).isEmpty());
}

// The header and row may sit in a table child or directly in the element passed in. Length
// mismatches are settled as for full tables: P1 under profile-id,x leaves x empty, and 1,2,3 under
// a,b drops the 3. An empty map means there was no row, whether the table has only a header or is
// missing altogether.
TEST(TablePayloadTest, FirstRowReadsTheElementOrItsTable)
{
    EXPECT_EQ(
        TablePayload::firstRow(xml("<item><table><h>profile-id,x</h><r>P1</r></table></item>")),
        row({{"profile-id", "P1"}, {"x", ""}}));
    EXPECT_EQ(TablePayload::firstRow(xml("<item><h>a,b</h><r>1,2,3</r></item>")),
              row({{"a", "1"}, {"b", "2"}}));
    EXPECT_TRUE(TablePayload::firstRow(xml("<item><table><h>a</h></table></item>")).isEmpty());
    EXPECT_TRUE(TablePayload::firstRow(xml("<item/>")).isEmpty());
}

// The error text comes from desp when that is present, with its trailing blank kept; the text
// attribute and the element's own text play no part. Without desp the name of the child element
// stands in, here item-not-found. A desp of "(null)" gives empty text, and a reply without an
// error leaves the fields checked here empty.
TEST(ReplyReadersTest, ErrorElementIntoAppError)
{
    const struct
    {
        const char* xml;
        const char* code;
        const char* status;
        const char* errorString;
    } cases[] = {
        {"<iq type='error' id='1'><error code='0070703' text='t' status='403' desp='no '>only "
         "text</error></iq>",
         "0070703", "403", "no "},
        {"<iq type='error'><error code='0000404'><item-not-found "
         "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>",
         "0000404", "", "item-not-found"},
        {"<iq type='error'><error code='1' desp='(null)'/></iq>", "1", "", ""},
        {"<iq type='result'><x/></iq>", "", "", ""},
    };
    for (const auto& c : cases) {
        const AppError error = ReplyReaders::parseErrorCode(xml(c.xml));
        EXPECT_EQ(error.code, QString::fromUtf8(c.code)) << c.xml;
        EXPECT_EQ(error.status, QString::fromUtf8(c.status)) << c.xml;
        EXPECT_EQ(error.errorString, QString::fromUtf8(c.errorString)) << c.xml;
    }
    EXPECT_TRUE(ReplyReaders::parseErrorCode(nullptr).code.isEmpty());
}

// Each negative case breaks one condition while the others hold: the second has type cancel but a
// child from another namespace, the third has the right namespace but type modify. Neither sign
// alone may count as a cancelled stanza.
TEST(ReplyReadersTest, CancelledStanzaNeedsTypeCancelAndTheStanzaNamespace)
{
    EXPECT_TRUE(ReplyReaders::parseIsCancelErrorIQ(
        xml("<iq type='error'><error type='cancel'><service-unavailable "
            "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>")));
    EXPECT_FALSE(ReplyReaders::parseIsCancelErrorIQ(
        xml("<iq type='error'><error type='cancel'><x xmlns='other'/></error></iq>")));
    EXPECT_FALSE(ReplyReaders::parseIsCancelErrorIQ(
        xml("<iq type='error'><error type='modify'><bad-request "
            "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>")));
    EXPECT_FALSE(ReplyReaders::parseIsCancelErrorIQ(xml("<iq type='result'/>")));
}

TEST(ReplyReadersTest, StatusReadersAndFieldLookup)
{
    // The operate and item elements carry different statuses, 206 and 200, so a reader that looks
    // at the wrong level returns the wrong number and fails.
    const XMLElementPtr registered =
        xml("<iq type='result'><operate status='206'><item status='200'><table><h>user-name,x</h>"
            "<r>200001,1</r></table></item></operate></iq>");
    EXPECT_EQ(ReplyReaders::registerStatus(registered), QStringLiteral("200"));
    EXPECT_EQ(ReplyReaders::bindPhoneStatus(registered), QStringLiteral("206"));
    EXPECT_EQ(ReplyReaders::registerProfileId(registered), QStringLiteral("200001"));
    // With no table in the item there is no user-name to read, and the item's status is returned
    // in its place. A caller therefore can't take a non-empty result as proof of an id.
    EXPECT_EQ(ReplyReaders::registerProfileId(
                  xml("<iq><operate><item status='404' code='9'/></operate></iq>")),
              QStringLiteral("404"));
    EXPECT_EQ(ReplyReaders::registerCode(
                  xml("<iq><operate><item status='404' code='9'/></operate></iq>")),
              QStringLiteral("9"));
    EXPECT_TRUE(ReplyReaders::registerStatus(xml("<iq type='result'/>")).isEmpty());

    // The initialPassword field lists "no" before "yes", so the expected true shows that a first
    // value of "no" does not settle the answer. An unknown field name gives empty text.
    const XMLElementPtr form =
        xml("<iq><query><x><field var='a'><value>1</value></field><field "
            "var='initialPassword'><value>no</value><value>yes</value></field></x></query></iq>");
    EXPECT_EQ(ReplyReaders::findChildFrom(form, QStringLiteral("var"), QStringLiteral("a")),
              QStringLiteral("1"));
    EXPECT_TRUE(ReplyReaders::parseValidateAccountFirstLaunch(form));
    EXPECT_TRUE(
        ReplyReaders::findChildFrom(form, QStringLiteral("var"), QStringLiteral("b")).isEmpty());
}

// The time is handed back as the server's 17 digit text, not converted. The error element stands
// first on purpose: taking the first child blindly would miss systemConfig. A missing item or
// value attribute gives empty text.
TEST(ReplyReadersTest, ServerTimeTextSkipsErrorChildren)
{
    EXPECT_EQ(
        ReplyReaders::serverTimeText(
            xml("<iq><error/><systemConfig><item value='20170301093015123'/></systemConfig></iq>")),
        QStringLiteral("20170301093015123"));
    EXPECT_TRUE(ReplyReaders::serverTimeText(xml("<iq><systemConfig><item/></systemConfig></iq>"))
                    .isEmpty());
    EXPECT_TRUE(ReplyReaders::serverTimeText(xml("<iq><systemConfig/></iq>")).isEmpty());
}

TEST(RequestTextTest, ValuesReachTheServerAsTheCallerWroteThem)
{
    // The attribute below is delimited by apostrophes, so the apostrophe has to be escaped along
    // with the markup characters, or the value would end at 'd.
    const QString value = QStringLiteral("a&b<c>'d\"e 张");
    const XMLElementPtr parsed =
        XMLElement::parse(QStringLiteral("<x a='%1'>%1</x>").arg(RequestText::escape(value)));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->attribute(QStringLiteral("a")), value);
    EXPECT_EQ(parsed->stringValue(), value);

    // Characters XML cannot carry are left out; white space survives the reader's
    // normalisation, in text and in attributes.
    const struct
    {
        // Raw input, as a user might paste it, followed by the text expected after escaping and
        // parsing. Only unpaired surrogates go; the emoji's pair, U+E000 and U+FFFD are legal in
        // XML and must stay.
        QString pasted;
        QString read;
    } controls[] = {
        {QStringLiteral("Team\vA"), QStringLiteral("TeamA")},
        {QString(QChar(0)) + QStringLiteral("a\x01\x08\x0c\x1f"), QStringLiteral("a")},
        {QStringLiteral("a\tb\nc\r\nd"), QStringLiteral("a\tb\nc\r\nd")},
        {QStringLiteral("x") + QChar(0xFFFE) + QChar(0xFFFF) + QStringLiteral("y"),
         QStringLiteral("xy")},
        {QStringLiteral("lone") + QChar(0xD800) + QStringLiteral("high") + QChar(0xDC00),
         QStringLiteral("lonehigh")},
        {QStringLiteral("pair 😀 \uE000\uFFFD"), QStringLiteral("pair 😀 \uE000\uFFFD")},
    };
    // Each value is tried as attribute and as text because XML treats them differently: a raw tab
    // or line feed in an attribute is read as a blank, and a raw CR LF in text as a single LF.
    // Getting them back unchanged requires character references.
    for (const auto& c : controls) {
        const XMLElementPtr read = XMLElement::parse(
            QStringLiteral("<x a='%1'>%1</x>").arg(RequestText::escape(c.pasted)));
        ASSERT_TRUE(read) << c.read.toStdString();
        EXPECT_EQ(read->attribute(QStringLiteral("a")), c.read);
        EXPECT_EQ(read->stringValue(), c.read);
        // Character references are not recognised inside a CDATA section, so a carriage return
        // can't be protected there as it is by escape. The comparison removes it from both sides
        // for that reason.
        const XMLElementPtr section = XMLElement::parse(
            QStringLiteral("<avatar>%1</avatar>").arg(RequestText::cdata(c.pasted)));
        ASSERT_TRUE(section) << c.read.toStdString();
        // Character data keeps line ends as the reader hands them over.
        EXPECT_EQ(section->stringValue().remove(u'\r'), QString(c.read).remove(u'\r'));
    }
    // The rename of a group whose new name was pasted with a vertical tab.
    auto group = std::make_shared<AppGroup>();
    group->Jid = QStringLiteral("g1@conference.q");
    // The whole stanza has to parse, not just the name: one vertical tab left in the subject would
    // make the XML malformed and lose the request.
    const XMLElementPtr rename = XMLElement::parse(URLCenter::sharedInstance().changeGroupName(
        QStringLiteral("Team\vA"), group, QStringLiteral("rn1")));
    ASSERT_TRUE(rename);
    EXPECT_EQ(rename->elementForName(QStringLiteral("x"))
                  ->elementForName(QStringLiteral("subject"))
                  ->stringValue(),
              QStringLiteral("TeamA"));

    // A closing sequence inside character data can not end the section early.
    const QString address = QStringLiteral("http://x/]]><evil/>");
    const XMLElementPtr avatar =
        XMLElement::parse(QStringLiteral("<avatar>%1</avatar>").arg(RequestText::cdata(address)));
    ASSERT_TRUE(avatar);
    // No child elements means that <evil/> stayed text, and the next check shows that the address
    // also came back complete.
    EXPECT_TRUE(avatar->children().isEmpty());
    EXPECT_EQ(avatar->stringValue(), address);

    // A comma in a value can not shift the later values into the next column.
    const XMLElementPtr table = XMLElement::parse(RequestText::table(
        QStringLiteral("name,school"), {{QStringLiteral("a,b"), QStringLiteral("s&t")}}));
    ASSERT_TRUE(table);
    // The comma returns as a full-width one, so the value is altered for good, whereas the
    // ampersand is restored. Left as it was, the row would read a,b,s&t and give name "a" and
    // school "b", with "s&t" dropped as surplus.
    EXPECT_EQ(TablePayload::rows(table),
              (QList<QVariantMap>{row({{"name", "a，b"}, {"school", "s&t"}})}));
}

TEST(URLCenterTest, ServerTimeRequest)
{
    // The id goes in unchanged and the domain follows "system." in the address. The comparison is
    // exact, so even the blank after the closing tag matters.
    EXPECT_EQ(URLCenter::serverCurrentTime(QStringLiteral("abc"), QStringLiteral("q")),
              QStringLiteral("<iq to='system.q' id='abc' type='get'><systemConfig "
                             "xmlns='systemConfig.vane' p='$time'></systemConfig></iq> "));
    // Here the caller passes no id, so only its length of 32 can be checked, not its value.
    const XMLElementPtr iq = XMLElement::parse(URLCenter::sharedInstance().getServerCurrentTime());
    ASSERT_TRUE(iq);
    EXPECT_EQ(iq->attribute(QStringLiteral("id")).size(), 32);
}
