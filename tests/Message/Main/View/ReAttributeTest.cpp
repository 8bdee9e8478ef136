// ctest-label: ui
#include "Message/Main/View/ReAttribute.h"
#include "Message/Main/View/EmotionPlist.h"
#include "Message/Main/View/HMEmotionAttachment.h"
#include "Message/Main/View/HMEmotionTool.h"
#include "Message/Main/View/MessageLinkOpener.h"
#include "support/TestSupport.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtGui/QImage>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>

#include <gtest/gtest.h>

namespace {

// What one character of a display text carries.
struct Char
{
    QChar ch;
    bool link = false;
    QString href;
    bool underline = false;
    bool blue = false;
    // The text a marking pass stored with the character, such as the whole mail address; empty
    // where no pass stored one.
    QString tag;
    // The simplified word behind an emoticon picture, empty for ordinary text.
    QString emotion;
};

// Flattens the document into one entry for each UTF-16 unit, so an index in the list is a position
// in the display text. A picture counts as one character there, however long its word was.
QList<Char> chars(const QTextDocument& document)
{
    QList<Char> result;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            for (QChar ch : fragment.text()) {
                Char c;
                c.ch = ch;
                c.link = format.isAnchor();
                c.href = format.anchorHref();
                c.underline = format.fontUnderline();
                // A format without a foreground yields a brush of style Qt::NoBrush, so colour and
                // style are both asked.
                c.blue = format.foreground().color() == QColor(Qt::blue) &&
                         format.foreground().style() != Qt::NoBrush;
                c.tag = format.stringProperty(ReAttribute::kHMLinkTextProperty);
                c.emotion = HMEmotionAttachment::chsOfFormat(format);
                result.append(c);
            }
        }
        // Block ends belong to no fragment. A line feed is added between blocks, but not after the
        // last, to keep later indexes in step with the document's positions.
        if (block.next().isValid()) {
            Char c;
            c.ch = QLatin1Char('\n');
            result.append(c);
        }
    }
    return result;
}

// The marks of a text as "kind:from-to" strings, runs of equal marks merged.
QStringList marks(const QString& text)
{
    const auto document = ReAttribute().createAttributedText(text);
    const QList<Char> cs = chars(*document);
    QStringList out;
    // The order is fixed as link, underline, blue, tag, and the expected strings rely on it.
    // Characters without marks give an empty text.
    auto describe = [](const Char& c) {
        QStringList kinds;
        if (c.link)
            kinds << QStringLiteral("link=") + c.href;
        if (c.underline)
            kinds << QStringLiteral("u");
        if (c.blue)
            kinds << QStringLiteral("blue");
        if (!c.tag.isEmpty())
            kinds << QStringLiteral("tag=") + c.tag;
        return kinds.join(QLatin1Char(' '));
    };
    int start = 0;
    // Runs one step past the end to close the last run; the size is tested first, so cs[i] is not
    // read there. With an empty text the body is not entered. The end is exclusive: in "看#话题#吧"
    // the marked run starts at 1 and closes at i = 5, giving "1-5".
    for (int i = 1; i <= cs.size(); ++i) {
        if (i == cs.size() || describe(cs[i]) != describe(cs[start])) {
            const QString d = describe(cs[start]);
            if (!d.isEmpty())
                out << QStringLiteral("%1-%2 %3").arg(start).arg(i).arg(d);
            start = i;
        }
    }
    return out;
}

TEST(EmoticonTable, EveryWordHasTheDisplayFormAndAPicture)
{
    const QList<HMEmotionPtr>& table = HMEmotionTool::defaultEmotions();
    ASSERT_GE(table.size(), 30);
    // Square brackets around one or more Latin letters, digits or Chinese characters; "[]" or a
    // word with a space inside does not match.
    const QRegularExpression form(QStringLiteral("^\\[[a-zA-Z0-9\\x{4e00}-\\x{9fa5}]+\\]$"));
    for (const HMEmotionPtr& emotion : table) {
        EXPECT_TRUE(form.match(emotion->chs).hasMatch()) << qPrintable(emotion->chs);
        EXPECT_TRUE(form.match(emotion->cht).hasMatch()) << qPrintable(emotion->cht);
        EXPECT_EQ(emotion->directory, HMEmotionTool::resourceFolder());
        EXPECT_FALSE(QImage(emotion->picturePath()).isNull()) << qPrintable(emotion->gif);
        // The png name is looked up among the compiled-in resources, whereas picturePath() above
        // leads into the emoticon folder.
        EXPECT_FALSE(
            QImage(QStringLiteral(":/images/") + emotion->png + QStringLiteral(".png")).isNull());
    }
    // Compares addresses: a second call has to return the same list, not a fresh copy.
    EXPECT_EQ(&HMEmotionTool::defaultEmotions(), &table);
}

TEST(EmoticonTable, LookupBySimplifiedOrTraditionalFormFirstMatchWins)
{
    const QString path =
        TestSupport::freshDir(QStringLiteral("plist")) + QStringLiteral("/t.plist");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The first record has a key the reader does not use, with an integer value. The second
    // repeats the first one's word, and the third has no word at all. All three must come through
    // in file order.
    file.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><array>
 <dict><key>chs</key><string>[飞吻]</string><key>cht</key><string>[飛吻]</string>
       <key>png</key><string>a</string><key>gif</key><string>a.png</string>
       <key>other</key><integer>4</integer></dict>
 <dict><key>chs</key><string>[飞吻]</string><key>png</key><string>b</string></dict>
 <dict><key>png</key><string>c</string></dict>
</array></plist>)");
    file.close();
    const QList<HMEmotionPtr> table = HMEmotionTool::emotionsFromFile(path, QStringLiteral("/d"));
    ASSERT_EQ(table.size(), 3);
    EXPECT_EQ(table[0]->png, QStringLiteral("a"));
    // The path is built from the folder and the gif name "a.png", not from the png name "a".
    EXPECT_EQ(table[0]->picturePath(), QStringLiteral("/d/a.png"));
    EXPECT_TRUE(table[1]->cht.isEmpty());
    EXPECT_TRUE(table[2]->chs.isEmpty());

    // The application's own table: both forms find the record, which sends its simplified form.
    const HMEmotionPtr byChs = HMEmotionTool::emotionWithDesc(QStringLiteral("[飞吻]"));
    const HMEmotionPtr byCht = HMEmotionTool::emotionWithDesc(QStringLiteral("[飛吻]"));
    ASSERT_TRUE(byChs);
    // The same record is expected, not an equal one, whichever form is looked up.
    EXPECT_EQ(byChs, byCht);
    EXPECT_EQ(byCht->chs, QStringLiteral("[飞吻]"));
    // An empty word must find nothing, although records may lack one of their forms, as the second
    // one in the file above does.
    EXPECT_FALSE(HMEmotionTool::emotionWithDesc(QString()));
    EXPECT_FALSE(HMEmotionTool::emotionWithDesc(QStringLiteral("飞吻")));
    EXPECT_FALSE(HMEmotionTool::emotionWithDesc(QStringLiteral("[不存在]")));

    EXPECT_TRUE(EmotionPlist::readFile(path + QStringLiteral(".missing")).isEmpty());
    QBuffer broken;
    // The XML breaks off inside a record. The result is an empty list, just as for a missing file,
    // and not the part read so far.
    broken.setData("<plist><array><dict><key>chs</key><string>[x]");
    broken.open(QIODevice::ReadOnly);
    EXPECT_TRUE(EmotionPlist::read(broken).isEmpty());
}

TEST(EmoticonTable, EqualityByCodeElseByAllNames)
{
    HMEmotion a;
    a.chs = QStringLiteral("[微笑]");
    a.png = QStringLiteral("p");
    a.gif = QStringLiteral("g");
    a.cht = QStringLiteral("[微笑]");
    HMEmotion b = a;
    EXPECT_TRUE(a.isEqual(b));
    // Neither side has a code yet, so one differing name is enough to make them unequal.
    b.gif = QStringLiteral("other");
    EXPECT_FALSE(a.isEqual(b));
    a.code = QStringLiteral("1f642");
    b.code = QStringLiteral("1f642");
    // The gif names still differ here; equal codes decide without them.
    EXPECT_TRUE(a.isEqual(b));
    HMEmotion empty;
    EXPECT_FALSE(empty.isEqual(empty)); // a missing name equals nothing
    // The gif name comes before the png name, the reverse of how they are set above.
    EXPECT_EQ(a.description(), QStringLiteral("[微笑] - g - p - 1f642"));
}

TEST(RichText, SplitsAtEmoticonWords)
{
    const QString text = QStringLiteral("好[微笑][大笑]x[无]");
    const QList<HMRegexResult> pieces = ReAttribute().regexResultsWithText(text);
    // The two neighbouring words give no empty piece between them. "[无]" counts as an emoticon by
    // its form alone; whether a picture exists plays no part in the splitting.
    ASSERT_EQ(pieces.size(), 5);
    const struct
    {
        const char* text;
        qsizetype location;
        bool emotion;
    } expected[] = {{"好", 0, false},
                    {"[微笑]", 1, true},
                    {"[大笑]", 5, true},
                    {"x", 9, false},
                    {"[无]", 10, true}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(pieces[i].string, QString::fromUtf8(expected[i].text));
        // Locations count in the source text and the pieces join without gaps: 0 + 1 = 1, 1 + 4 =
        // 5, 5 + 4 = 9, 9 + 1 = 10.
        EXPECT_EQ(pieces[i].location, expected[i].location);
        EXPECT_EQ(pieces[i].length, pieces[i].string.size());
        EXPECT_EQ(pieces[i].isEmotion(), expected[i].emotion);
    }
    EXPECT_TRUE(ReAttribute().regexResultsWithText(QString()).isEmpty());
}

TEST(RichText, KnownEmoticonsBecomePicturesUnknownWordsStayText)
{
    const auto document =
        ReAttribute().createAttributedText(QStringLiteral("好[微笑][飛吻]，[不认识]"));
    const QList<Char> cs = chars(*document);
    QString plain;
    for (const Char& c : cs)
        plain += c.ch;
    // Each known word shrinks to the single object replacement character U+FFFC, while the unknown
    // word keeps its brackets.
    EXPECT_EQ(plain, QStringLiteral("好\uFFFC\uFFFC，[不认识]"));
    EXPECT_EQ(cs[1].emotion, QStringLiteral("[微笑]"));
    EXPECT_EQ(cs[2].emotion, QStringLiteral("[飞吻]")); // the sent form, not the typed one
    // Index 4 is the opening bracket of the unknown word, after one character, two pictures and
    // the comma.
    EXPECT_TRUE(cs[4].emotion.isEmpty());

    // The picture is in the document, so drawing reads no file.
    QTextCursor cursor(document.get());
    // A cursor reports the format of the character before it, so position 2 gives the first
    // picture, at index 1.
    cursor.setPosition(2);
    const QTextImageFormat image = cursor.charFormat().toImageFormat();
    EXPECT_FALSE(document->resource(QTextDocument::ImageResource, QUrl(image.name())).isNull());

    const auto plainText = ReAttribute().createAttributedText(QStringLiteral("没有表情的一句话"));
    EXPECT_EQ(plainText->toPlainText(), QStringLiteral("没有表情的一句话"));
    EXPECT_TRUE(marks(QStringLiteral("没有表情的一句话")).isEmpty());
}

TEST(RichText, MarkingPasses)
{
    const struct
    {
        const char* text;
        QStringList expected;
    } cases[] = {
        {"看#话题#吧", {QStringLiteral("1-5 blue tag=#话题#")}},
        {"去 www.example.com 看", {QStringLiteral("2-17 link=www.example.com u")}},
        {"https://a.example.cn/x?y", {QStringLiteral("0-24 link=https://a.example.cn/x?y u")}},
        // The whole address is blue and tagged; its host part is a link too.
        {"mail bob@mail.example.com",
         {QStringLiteral("5-9 blue tag=bob@mail.example.com"),
          QStringLiteral("9-25 link=mail.example.com u blue tag=bob@mail.example.com")}},
        // A landline number alone in its run is marked, inside a sentence it is not.
        {"010-12345678", {QStringLiteral("0-12 blue tag=010-12345678")}},
        {"请打010-12345678", {}},
        {"请打13900000001吧", {QStringLiteral("2-13 blue tag=13900000001")}},
        // A file name whose extension has 2 to 6 letters has the web-link form.
        {"见report.docx", {QStringLiteral("1-12 link=report.docx u")}},
        // An unknown emoticon word is text the passes see.
        {"[www.a.com]", {QStringLiteral("1-10 link=www.a.com u")}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(marks(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST(RichText, EachRunIsMatchedOnItsOwn)
{
    // The emoticon splits the text into two runs; each is a whole landline number on its own.
    const auto document =
        ReAttribute().createAttributedText(QStringLiteral("12345678[微笑]010-1234567"));
    const QList<Char> cs = chars(*document);
    // 8 digits, 1 picture and 11 characters make 20, so the second number starts at index 9.
    ASSERT_EQ(cs.size(), 20);
    EXPECT_EQ(cs[0].tag, QStringLiteral("12345678"));
    // Were the text matched as a whole, this number would not stand alone and would stay unmarked,
    // like the one inside a sentence in the test above.
    EXPECT_EQ(cs[9].tag, QStringLiteral("010-1234567"));
}

TEST(MessageLinks, OnlyWebAndMailAddressesOpen)
{
    const struct
    {
        const char* link;
        const char* url; // empty: refused
    } links[] = {
        {"http://a.example.com/x", "http://a.example.com/x"},
        {"HTTPS://a.example.com", "https://a.example.com"},
        {"www.example.com", "http://www.example.com"},
        {"report.docx", "http://report.docx"},
        {"192.168.1.1:8080/a", "http://192.168.1.1:8080/a"},
        {"ftp://files.example.com", ""},
        {"file:///etc/passwd", ""},
        {"javascript:alert(1)", ""},
        {"", ""},
    };
    for (const auto& c : links) {
        EXPECT_EQ(MessageLinkOpener::urlForLink(QString::fromUtf8(c.link)).toString(),
                  QString::fromUtf8(c.url))
            << c.link;
    }
    EXPECT_EQ(MessageLinkOpener::urlForEmail(QStringLiteral("bob@mail.example.com")).toString(),
              QStringLiteral("mailto:bob@mail.example.com"));
    // In a mailto address the part after "?" sets header fields, so this text would add a second
    // recipient. Such an address yields an invalid url.
    EXPECT_FALSE(MessageLinkOpener::urlForEmail(QStringLiteral("bob@x?cc=eve@y.com")).isValid());
}

} // namespace
