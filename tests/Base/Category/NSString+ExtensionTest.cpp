/*
 * Covers the text helpers: file sizes summed over a folder tree, icon names chosen by extension,
 * whitespace removal, lookup in separated lists, and building and recognising emoji. The file size
 * test works on a fresh folder that it fills step by step, so its expected sums build on one
 * another; the other tests compare plain inputs with expected results.
 */
#include "Base/Category/NSMutableString+Extension.h"
#include "Base/Category/NSString+Extension.h"

#include "support/TestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <gtest/gtest.h>

using namespace NSStringExtension;

namespace {

// ASSERT_TRUE returns from this helper only, so a failed open is reported but the calling test
// goes on. The destructor closes the file, so its size is on disk when the caller measures it.
void writeFile(const QString& path, qsizetype bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(bytes, 'x'));
}

} // namespace

TEST(NSStringExtension, FileSizeCountsFilesAtAnyDepth)
{
    const QString root = TestSupport::freshDir(QStringLiteral("fileSize"));
    EXPECT_EQ(fileSize(root), 0);
    writeFile(root + QStringLiteral("/a"), 10);
    QDir(root).mkpath(QStringLiteral("sub/deeper"));
    writeFile(root + QStringLiteral("/sub/b"), 5);
    // Files in subfolders add to the sum: 10 for a plus 5 for b.
    EXPECT_EQ(fileSize(root), 15);
    writeFile(root + QStringLiteral("/sub/deeper/.hidden"), 7);
    // Hidden files count as well, so 15 grows by 7 to 22.
    EXPECT_EQ(fileSize(root), 22);
    EXPECT_EQ(fileSize(root + QStringLiteral("/a")), 10);
    EXPECT_EQ(fileSize(root + QStringLiteral("/missing")), 0);
    EXPECT_EQ(fileSize(QString()), 0);
    // A link back to the folder must not be walked into.
    QFile::link(root, root + QStringLiteral("/sub/loop"));
    EXPECT_EQ(fileSize(root), 22);
}

TEST(NSStringExtension, FileImageNameByExtension)
{
    const std::pair<const char*, const char*> cases[] = {
        {"report.XLSX", "excel"},
        {"a.xls", "excel"},
        {"paper.pdf", "PDF"},
        {"slides.pptx", "ppt"},
        {"letter.Doc", "word"},
        {"photo.JPEG", "图片"},
        {"x.gif", "图片"},
        {"notes.txt", "TXT"},
        {"a.zip", "ZIP"},
        {"a.rar", "RAR"},
        {"clip.MOV", "视频文件"},
        {"song.acc", "音频文件"},
        {"archive.tar.gz", "未知文件"},
        {"README", "未知文件"},
        {"", "未知文件"},
        {"/dir.d/file", "未知文件"},
        {"/dir/file.mp3", "音频文件"},
        {"trailing.", "未知文件"},
    };
    // Case is ignored and only the last extension counts, so archive.tar.gz is judged by gz. A dot
    // in a folder name, as in /dir.d/file, is not an extension.
    for (const auto& [name, icon] : cases)
        EXPECT_EQ(getFileImageName(QString::fromUtf8(name)), QString::fromUtf8(icon)) << name;
}

TEST(NSStringExtension, WhiteSpaceAndSeparators)
{
    // Mixes ASCII blanks with a no-break space, an ideographic space and a line separator, so
    // stripping ASCII whitespace alone would not pass.
    const QString text = QStringLiteral(" a\tb\nc\r\u00A0d\u3000e\u2028f ");
    EXPECT_EQ(stringByRemovingAllWhitespaceAndNewLine(text), QStringLiteral("abcdef"));
    QString mutableText = text;
    NSMutableStringExtension::removeWhitespaceAndNewline(mutableText);
    EXPECT_EQ(mutableText, QStringLiteral("abcdef"));

    const QString list = QStringLiteral("a,b,c");
    const QString comma = QStringLiteral(",");
    EXPECT_TRUE(containsStringBySeperator(list, comma, QStringLiteral("b")));
    // Entries are compared whole: "a,b" is a substring of the list but not one of its entries.
    EXPECT_FALSE(containsStringBySeperator(list, comma, QStringLiteral("a,b")));
    EXPECT_FALSE(containsStringBySeperator(list, comma, QStringLiteral("d")));
    // Two separators in a row enclose an empty entry, which an empty search text finds.
    EXPECT_TRUE(containsStringBySeperator(QStringLiteral("a,,b"), comma, QString()));
    // An empty separator leaves the list as a single entry, so only the full text matches.
    EXPECT_TRUE(containsStringBySeperator(list, QString(), list));
    EXPECT_FALSE(containsStringBySeperator(list, QString(), QStringLiteral("a")));
}

TEST(NSStringExtension, EmojiFromCodes)
{
    EXPECT_EQ(emojiWithIntCode(0x1F600), QStringLiteral("😀"));
    EXPECT_EQ(emojiWithIntCode(0x263A), QString(QChar(0x263A)));
    // 0x10000 is the first code that needs a surrogate pair, hence two UTF-16 units.
    EXPECT_EQ(emojiWithIntCode(0x10000).size(), 2);
    EXPECT_EQ(emojiWithIntCode(0xD800), QString(QChar(0xD800)));
    EXPECT_EQ(emojiWithIntCode(0), QString(QChar(0)));
    EXPECT_EQ(emojiWithIntCode(-1).size(), 1);
    EXPECT_EQ(emojiWithStringCode(QStringLiteral("1f600")), QStringLiteral("😀"));
    // Hex digits are read up to the first other character, so 263Azz gives 0x263A; with no digit
    // at all the code is 0.
    EXPECT_EQ(emojiWithStringCode(QStringLiteral("263Azz")), QString(QChar(0x263A)));
    EXPECT_EQ(emojiWithStringCode(QStringLiteral("zz")), QString(QChar(0)));
    EXPECT_EQ(emojiWithStringCode(QStringLiteral("ffffffffffffffff")).size(), 1);
}

TEST(NSStringExtension, IsEmoji)
{
    // The start of the text decides, so trailing letters do no harm. A digit counts only with the
    // keycap mark U+20E3 behind it, and a high surrogate only with its partner.
    const std::pair<QString, bool> cases[] = {
        {QStringLiteral("😀"), true},
        {QStringLiteral("😀abc"), true},
        {QStringLiteral("🚀"), true},
        {QStringLiteral("🤔"), false},
        {QStringLiteral("𠀀"), false},
        {QStringLiteral("1\u20E3"), true},
        {QStringLiteral("ab"), false},
        {QStringLiteral("©"), true},
        {QStringLiteral("\u2122"), true},
        {QStringLiteral("\u2B50"), true},
        {QStringLiteral("\u3299"), true},
        {QStringLiteral("a"), false},
        {QString(), false},
        {QString(QChar(0xD83D)), false},
        {QString(QChar(0xD83D)) + QChar(u'x'), false},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(isEmoji(text), expected) << text.toStdString();
}
