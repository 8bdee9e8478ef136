/*
 * Checks how names from outside are reduced to a single path component, how long ones are
 * shortened by UTF-8 bytes, and which account names are accepted. The tests are mostly tables: an
 * input goes through safeComponent, the result is compared with the expected text, and
 * isSafeComponent must then accept it, which ties the function that rewrites to the one that only
 * judges. The long name cases also check the reported cut and that no character was split. The
 * byte counting helpers are tested separately with characters of one, three and four bytes.
 */
#include "Base/Tools/SafePath.h"

#include <gtest/gtest.h>

// GoogleTest finds this overload by argument-dependent lookup in the namespace of QString, so it
// has to stay outside the unnamed namespace below. The quotes make empty text and outer blanks
// visible in a failure message.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

struct ComponentCase
{
    const char* name;
    QString input;
    QString expected;
};

// Only the part after the last slash or backslash counts, so "a/" leaves nothing and becomes
// "file". Control characters must be gone before the dot names are tested: ".\x01." turns into
// ".." by losing its control, and has to end as "file" too.
TEST(SafePathTest, ReducesOutsideNamesToOneComponent)
{
    const ComponentCase cases[] = {
        {"plain", QStringLiteral("report.pdf"), QStringLiteral("report.pdf")},
        {"chinese", QStringLiteral("年终总结.docx"), QStringLiteral("年终总结.docx")},
        {"parent escape", QStringLiteral("../x"), QStringLiteral("x")},
        {"deep escape", QStringLiteral("../../.bashrc"), QStringLiteral(".bashrc")},
        {"sub folder", QStringLiteral("a/b"), QStringLiteral("b")},
        {"backslash", QStringLiteral("a\\..\\b.txt"), QStringLiteral("b.txt")},
        {"absolute", QStringLiteral("/etc/passwd"), QStringLiteral("passwd")},
        {"empty", QString(), QStringLiteral("file")},
        {"dot", QStringLiteral("."), QStringLiteral("file")},
        {"dot dot", QStringLiteral(".."), QStringLiteral("file")},
        {"trailing slash", QStringLiteral("a/"), QStringLiteral("file")},
        {"ends in dot dot", QStringLiteral("a/.."), QStringLiteral("file")},
        {"nul", QStringLiteral("a") + QChar(0) + QStringLiteral("b.txt"), QStringLiteral("ab.txt")},
        {"only controls", QStringLiteral("\x01\n\t"), QStringLiteral("file")},
        {"dots after controls", QStringLiteral(".\x01."), QStringLiteral("file")},
        {"c1 control", QStringLiteral("a") + QChar(0x85) + QStringLiteral("b"),
         QStringLiteral("ab")},
    };
    for (const ComponentCase& c : cases) {
        EXPECT_EQ(SafePath::safeComponent(c.input), c.expected) << c.name;
        const QString result = SafePath::safeComponent(c.input);
        EXPECT_FALSE(result.contains(QLatin1Char('/')) || result.contains(QLatin1Char('\\')))
            << c.name;
        EXPECT_TRUE(SafePath::isSafeComponent(result)) << c.name;
    }
    // The second argument replaces the default "file" when nothing usable is left.
    EXPECT_EQ(SafePath::safeComponent(QStringLiteral(".."), QStringLiteral("voice")),
              QStringLiteral("voice"));
    // The check does not repair its input: "../x" is refused here although safeComponent would
    // reduce it to "x".
    EXPECT_FALSE(SafePath::isSafeComponent(QStringLiteral("../x")));
    EXPECT_FALSE(SafePath::isSafeComponent(QString()));
}

QString repeated(const QString& piece, int times)
{
    QString out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// Valid UTF-8 that decodes back to the same text: no half of a character was left behind.
bool isWholeUtf8(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    // The round trip exposes an unpaired surrogate, which UTF-8 can't carry. The search for U+FFFD
    // is needed as well, because a character already damaged by decoding cut bytes would survive
    // the round trip unchanged.
    return QString::fromUtf8(bytes) == text && !text.contains(QChar::ReplacementCharacter);
}

// The limit is 255 bytes with the extension included. For ninety CJK characters, ".pdf" takes 4
// bytes and leaves 251, so 83 characters (249 bytes) fit and an 84th would need 252. The emoji
// case stops at 62 (248 bytes) for the same reason. With ".tar.gz" only ".gz" is kept, leaving 252
// bytes, exactly 84 characters, and ".tar" goes with the cut part.
TEST(SafePathTest, LongNamesAreCutToTheFileSystemsLimitKeepingTheExtension)
{
    const QString cjk = QStringLiteral("报");               // 3 bytes
    const QString emoji = QString::fromUcs4(U"\U0001F600"); // 4 bytes, a surrogate pair
    const struct
    {
        const char* name;
        QString input;
        QString expected;
        // True only when the name was shortened for its length; dropping a lone surrogate leaves
        // it false.
        bool cut;
    } cases[] = {
        {"ninety CJK characters", repeated(cjk, 90) + QStringLiteral(".pdf"),
         repeated(cjk, 83) + QStringLiteral(".pdf"), true},
        {"exactly the limit", QString(251, QLatin1Char('a')) + QStringLiteral(".txt"),
         QString(251, QLatin1Char('a')) + QStringLiteral(".txt"), false},
        {"one byte over", QString(252, QLatin1Char('a')) + QStringLiteral(".txt"),
         QString(251, QLatin1Char('a')) + QStringLiteral(".txt"), true},
        {"no extension", QString(300, QLatin1Char('a')), QString(255, QLatin1Char('a')), true},
        {"pairs are never split", repeated(emoji, 70) + QStringLiteral(".txt"),
         repeated(emoji, 62) + QStringLiteral(".txt"), true},
        {"CJK cut inside a character", QLatin1Char('x') + repeated(cjk, 90),
         QLatin1Char('x') + repeated(cjk, 84), true},
        {"an extension longer than half is cut with the rest",
         QStringLiteral("a.") + QString(300, QLatin1Char('b')),
         QStringLiteral("a.") + QString(253, QLatin1Char('b')), true},
        {"a hidden file's dot is no extension", QLatin1Char('.') + QString(300, QLatin1Char('x')),
         QLatin1Char('.') + QString(254, QLatin1Char('x')), true},
        {"only the last dot starts the extension", repeated(cjk, 90) + QStringLiteral(".tar.gz"),
         repeated(cjk, 84) + QStringLiteral(".gz"), true},
        {"lone surrogates dropped", QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b.txt"),
         QStringLiteral("ab.txt"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as the opposite of the expected value, so the test fails if safeComponent leaves
        // the flag unwritten.
        bool cut = !c.cut;
        const QString result = SafePath::safeComponent(c.input, QStringLiteral("file"), &cut);
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(cut, c.cut);
        EXPECT_LE(result.toUtf8().size(), SafePath::kMaxComponentBytes);
        EXPECT_TRUE(isWholeUtf8(result));
        EXPECT_TRUE(SafePath::isSafeComponent(result));
        const qsizetype dot = c.input.lastIndexOf(QLatin1Char('.'));
        // Position 0 is a hidden file's dot and -1 means no dot, so neither has an extension to
        // look for. The limit of 10 characters, dot included, leaves out the case whose extension
        // is itself cut.
        if (dot > 0 && c.input.size() - dot <= 10) {
            EXPECT_TRUE(result.endsWith(c.input.mid(dot)));
        }
    }
}

// The text takes 1 + 3 + 4 = 8 bytes. At 7 bytes only three remain for the emoji, so it is dropped
// whole, and at 3 bytes the CJK character has two of the three it needs.
TEST(SafePathTest, Utf8HelpersCountAndCutWholeCharacters)
{
    const QString text = QStringLiteral("a报") + QString::fromUcs4(U"\U0001F600");
    EXPECT_EQ(SafePath::utf8Size(text), 8);
    EXPECT_EQ(SafePath::leftUtf8(text, 8), text);
    EXPECT_EQ(SafePath::leftUtf8(text, 7), QStringLiteral("a报"));
    EXPECT_EQ(SafePath::leftUtf8(text, 3), QStringLiteral("a"));
    EXPECT_EQ(SafePath::leftUtf8(text, 0), QString());
}

// The part before the slash has 1,048,576 characters. The path must be split before the length
// limit applies, or "tail" would be cut away with the excess.
TEST(SafePathTest, HugeNameDoesNotCrash)
{
    const QString huge = QString(1 << 20, QLatin1Char('a')) + QStringLiteral("/tail");
    EXPECT_EQ(SafePath::safeComponent(huge), QStringLiteral("tail"));
}

// Account names follow a narrower rule than file names: CJK text passes as a component but is
// refused here. Nothing is rewritten, and the length boundary lies between 200 and 201 characters.
TEST(SafePathTest, AccountNames)
{
    const struct
    {
        QString account;
        bool safe;
    } cases[] = {
        {QStringLiteral("13800138000"), true},
        {QStringLiteral("user_1.name@q-x"), true},
        {QStringLiteral("harlow"), true},
        {QString(), false},
        {QStringLiteral("."), false},
        {QStringLiteral(".."), false},
        {QStringLiteral("a/b"), false},
        {QStringLiteral("a\\b"), false},
        {QStringLiteral("../etc"), false},
        {QStringLiteral("张三"), false},
        {QStringLiteral("a b"), false},
        {QStringLiteral("a") + QChar(0), false},
        {QString(201, QLatin1Char('1')), false},
        {QString(200, QLatin1Char('1')), true},
    };
    for (const auto& c : cases) {
        // Only the first 20 characters go into the message, so the 200 and 201 character cases
        // stay readable.
        EXPECT_EQ(SafePath::isSafeAccountName(c.account), c.safe)
            << c.account.left(20).toStdString();
    }
}

} // namespace
