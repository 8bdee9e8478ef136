/*
 * Turns text and stored variants into integers, flags, strings and dates, and checks the results
 * for good and bad input. The first tests give plain text to the converters; the later ones build
 * a QVariantMap and read it by key through the row functions. Bad input is expected to give a
 * plain value instead of a failure: text with no leading number gives 0, a number beyond the range
 * gives the nearest limit, and a missing key gives empty text or false.
 */
#include "Base/Model/ServerValue.h"

#include <gtest/gtest.h>
#include <limits>

using namespace ServerValue;

namespace {

constexpr qint64 kMax64 = std::numeric_limits<qint64>::max();
constexpr qint64 kMin64 = std::numeric_limits<qint64>::min();
constexpr int kMax32 = std::numeric_limits<int>::max();
constexpr int kMin32 = std::numeric_limits<int>::min();

// One text with the result expected at both widths, because they part beyond 32 bits: 2147483648
// stays as it is in 64 bits but is held at kMax32 in 32.
struct NumberCase
{
    const char* text;
    qint64 int64;
    int int32;
};

} // namespace

TEST(ServerValue, LeadingIntegerOfText)
{
    // Leading white space is skipped, then one sign is taken, then digits up to the first other
    // character. So "  -0012x" gives -12, while "- 5" gives 0 because the space parts the sign
    // from its digit.
    const NumberCase cases[] = {
        {"", 0, 0},
        {"abc", 0, 0},
        {"-", 0, 0},
        {"+", 0, 0},
        {"42", 42, 42},
        {"  \t\n42", 42, 42},
        {"+7", 7, 7},
        {"-13", -13, -13},
        {"12abc", 12, 12},
        {"12.9", 12, 12},
        {"  -0012x", -12, -12},
        {"- 5", 0, 0},
        {"5 6", 5, 5},
        {"2147483647", 2147483647, kMax32},
        {"2147483648", 2147483648LL, kMax32},
        {"-2147483649", -2147483649LL, kMin32},
        {"9223372036854775807", kMax64, kMax32},
        {"9223372036854775808", kMax64, kMax32},
        {"-9223372036854775808", kMin64, kMin32},
        {"-9223372036854775809", kMin64, kMin32},
        {"123456789012345678901234567890", kMax64, kMax32},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(toInt64(text), c.int64) << c.text;
        EXPECT_EQ(toInt32(text), c.int32) << c.text;
    }
    // Only ASCII digits count.
    EXPECT_EQ(toInt64(QStringLiteral("２３")), 0);
    // QChar::isDigit accepts this digit and the full-width ones, so a parser built on it would
    // fail here.
    EXPECT_EQ(toInt64(QStringLiteral("٣")), 0);
}

TEST(ServerValue, UnsignedText)
{
    EXPECT_EQ(toUInt64(QStringLiteral("18446744073709551615")),
              std::numeric_limits<quint64>::max());
    // Too large a number stays at the top of the range instead of wrapping round.
    EXPECT_EQ(toUInt64(QStringLiteral("99999999999999999999999")),
              std::numeric_limits<quint64>::max());
    EXPECT_EQ(toUInt64(QStringLiteral("5")), 5u);
    // A minus sign is not refused: -1 becomes the value that a cast of -1 to quint64 gives.
    EXPECT_EQ(toUInt64(QStringLiteral("-1")), std::numeric_limits<quint64>::max());
    EXPECT_EQ(toUInt64(QStringLiteral("x")), 0u);
}

TEST(ServerValue, FlagText)
{
    // White space, one sign and leading zeros are passed over, and the next character decides.
    // "007" is true through its 7, "0x1" stops at the x, and "+-1" fails on its second sign.
    const std::pair<const char*, bool> cases[] = {
        {"1", true},    {"01", true},  {"-1", true},  {"+9", true},     {"true", true},
        {"True", true}, {"Y", true},   {"yes", true}, {"  t", true},    {"007", true},
        {"0", false},   {"00", false}, {"", false},   {"false", false}, {"n", false},
        {"no", false},  {"  ", false}, {"-0", false}, {"x1", false},    {"0x1", false},
        {"+-1", false}, {"on", false},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(toFlag(QString::fromUtf8(text)), expected) << text;
}

TEST(ServerValue, RowLookupIgnoresCaseAndPrefersExactKey)
{
    // "_JID" has no lower-case twin, so only a lookup that ignores case finds it. "_NAME" sorts
    // before "_name" in the map, so taking the first caseless match would wrongly give "other".
    const QVariantMap row{{QStringLiteral("_JID"), QStringLiteral("upper")},
                          {QStringLiteral("_name"), QStringLiteral("exact")},
                          {QStringLiteral("_NAME"), QStringLiteral("other")}};
    EXPECT_EQ(text(row, QStringLiteral("_jid")), QStringLiteral("upper"));
    EXPECT_EQ(text(row, QStringLiteral("_name")), QStringLiteral("exact"));
    EXPECT_TRUE(contains(row, QStringLiteral("_Jid")));
    EXPECT_FALSE(contains(row, QStringLiteral("_missing")));
    EXPECT_TRUE(text(row, QStringLiteral("_missing")).isEmpty());
}

TEST(ServerValue, StoreValuesOfEveryKind)
{
    // The bytes literal is written in two pieces because a hex escape runs on through any hex
    // digits after it, and a, b and c are hex digits.
    const QVariantMap row{
        {QStringLiteral("int"), QVariant(qint64(7))},
        {QStringLiteral("hugeDouble"), QVariant(1e30)},
        {QStringLiteral("nan"), QVariant(std::numeric_limits<double>::quiet_NaN())},
        {QStringLiteral("hugeUnsigned"), QVariant(std::numeric_limits<quint64>::max())},
        {QStringLiteral("textNumber"), QStringLiteral(" 12px")},
        {QStringLiteral("bytes"), QVariant(QByteArray("\xff\xfe"
                                                      "abc",
                                                      5))},
        {QStringLiteral("null"), QVariant()},
        {QStringLiteral("seconds"), QVariant(1.5)},
        {QStringLiteral("secondsText"), QStringLiteral("not a number")},
        {QStringLiteral("zero"), QVariant(0)},
        {QStringLiteral("flagText"), QStringLiteral("yes")},
    };
    EXPECT_EQ(int64(row, QStringLiteral("int")), 7);
    // Casting a double this large to an integer is undefined in C++, so the limit has to be
    // applied before the cast.
    EXPECT_EQ(int64(row, QStringLiteral("hugeDouble")), kMax64);
    EXPECT_EQ(int32(row, QStringLiteral("hugeDouble")), kMax32);
    // NaN compares false with both limits, so a range check alone would let it through.
    EXPECT_EQ(int64(row, QStringLiteral("nan")), 0);
    EXPECT_EQ(int64(row, QStringLiteral("hugeUnsigned")), kMax64);
    EXPECT_EQ(uint64(row, QStringLiteral("hugeUnsigned")), std::numeric_limits<quint64>::max());
    EXPECT_EQ(int32(row, QStringLiteral("textNumber")), 12);
    EXPECT_EQ(int64(row, QStringLiteral("null")), 0);
    EXPECT_TRUE(text(row, QStringLiteral("null")).isEmpty());
    // The first two bytes are not valid UTF-8, so only the readable tail is checked.
    EXPECT_TRUE(text(row, QStringLiteral("bytes")).endsWith(QStringLiteral("abc")));
    EXPECT_TRUE(columnFlag(row, QStringLiteral("int")));
    EXPECT_FALSE(columnFlag(row, QStringLiteral("zero")));
    EXPECT_FALSE(columnFlag(row, QStringLiteral("missing")));
    // A flag column holds an integer; "yes" is not one.
    EXPECT_FALSE(columnFlag(row, QStringLiteral("flagText")));
    EXPECT_TRUE(flag(row, QStringLiteral("flagText")));
    EXPECT_EQ(text(row, QStringLiteral("int")), QStringLiteral("7"));

    // The column counts seconds since the epoch and keeps the fraction: 1.5 becomes 1500 ms.
    EXPECT_EQ(date(row, QStringLiteral("seconds")).toMSecsSinceEpoch(), 1500);
    EXPECT_EQ(date(row, QStringLiteral("seconds")).timeSpec(), Qt::UTC);
    // Text without a number gives the epoch itself, not an invalid date.
    EXPECT_EQ(date(row, QStringLiteral("secondsText")).toMSecsSinceEpoch(), 0);
    EXPECT_EQ(date(row, QStringLiteral("missing")).toMSecsSinceEpoch(), 0);
    // 1e30 seconds does not fit in 64-bit milliseconds, yet the result must still be a valid date.
    EXPECT_TRUE(date(row, QStringLiteral("hugeDouble")).isValid());
}
