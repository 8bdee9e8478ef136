/*
 * Turns loosely typed input into plain values without reporting errors. Map readers first look a
 * key up with find, then convert by the type the variant holds: texts go through the hand-written
 * integer parser, numbers through range checks. The narrower readers build on the 64-bit ones, so
 * clamping rules sit in a few helpers. A caller that must tell a missing value from a real 0 or
 * empty text has to ask contains or hasChild first.
 */
#include "Base/Model/ServerValue.h"

#include "Platform/XMLElement.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ServerValue {

namespace {

// Sign and magnitude are kept apart so that the same parse can serve the signed range and the full
// unsigned one.
struct LeadingInteger
{
    bool negative = false;
    bool hasDigits = false;
    bool overflow = false;
    quint64 magnitude = 0;
};

qsizetype skipBlanks(QStringView text, qsizetype i)
{
    while (i < text.size() && text[i].isSpace())
        ++i;
    return i;
}

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Stops at the first character that is not an ASCII digit, so " -12abc" gives magnitude 12 with
// negative set. Blanks are skipped before the sign but not after it: "- 5" has no digits and gives
// 0.
LeadingInteger readLeadingInteger(QStringView text)
{
    LeadingInteger result;
    qsizetype i = skipBlanks(text, 0);
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        result.negative = text[i] == u'-';
        ++i;
    }
    constexpr quint64 max = std::numeric_limits<quint64>::max();
    for (; i < text.size() && isAsciiDigit(text[i]); ++i) {
        result.hasDigits = true;
        const quint64 digit = quint64(text[i].unicode() - u'0');
        if (result.overflow)
            continue;
        // Tests before multiplying, since the product itself could wrap. With magnitude
        // 1844674407370955161, a digit 5 gives exactly the maximum 18446744073709551615, while a
        // digit 6 lowers the bound to 1844674407370955160 and is taken as overflow.
        if (result.magnitude > (max - digit) / 10) {
            result.overflow = true;
            result.magnitude = max;
        } else {
            result.magnitude = result.magnitude * 10 + digit;
        }
    }
    return result;
}

qint64 signedValue(const LeadingInteger& n)
{
    constexpr quint64 maxPositive = quint64(std::numeric_limits<qint64>::max());
    if (!n.negative)
        return n.magnitude > maxPositive ? std::numeric_limits<qint64>::max() : qint64(n.magnitude);
    // A magnitude of 2^63 also lands here, and the minimum is then the exact answer. The negation
    // below sees just magnitudes that fit.
    if (n.magnitude > maxPositive)
        return std::numeric_limits<qint64>::min();
    return -qint64(n.magnitude);
}

int clampToInt32(qint64 value)
{
    if (value > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return int(value);
}

bool isTextual(const QVariant& value)
{
    const int type = value.typeId();
    return type == QMetaType::QString || type == QMetaType::QByteArray || type == QMetaType::QChar;
}

qint64 clampDouble(double d)
{
    // NaN and values outside the range must be caught first, because converting them to an integer
    // is undefined in C++. What remains is cut toward zero, so -2.7 gives -2.
    if (std::isnan(d))
        return 0;
    // 2^63 is exactly representable; anything at or past it clamps.
    if (d >= 9223372036854775808.0)
        return std::numeric_limits<qint64>::max();
    if (d <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return qint64(d);
}

} // namespace

qint64 toInt64(QStringView text)
{
    return signedValue(readLeadingInteger(text));
}

int toInt32(QStringView text)
{
    return clampToInt32(toInt64(text));
}

quint64 toUInt64(QStringView text)
{
    const LeadingInteger n = readLeadingInteger(text);
    // "-1" becomes 18446744073709551615, the same bits as the signed value.
    if (n.negative)
        return quint64(signedValue(n));
    return n.magnitude;
}

bool toFlag(QStringView text)
{
    qsizetype i = skipBlanks(text, 0);
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    while (i < text.size() && text[i] == u'0')
        ++i;
    // A text of zeros alone, such as "000", or an empty one ends here as false, while "007" goes
    // on to its 7 and is true.
    if (i >= text.size())
        return false;
    const QChar c = text[i];
    return c == u'Y' || c == u'y' || c == u'T' || c == u't' || (c >= u'1' && c <= u'9');
}

QVariant find(const QVariantMap& map, const QString& key)
{
    const auto exact = map.constFind(key);
    if (exact != map.constEnd())
        return exact.value();
    // Reached when no key matches exactly. The scan goes in key order, so among keys that differ
    // just by case the first in sorted order wins.
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        if (it.key().compare(key, Qt::CaseInsensitive) == 0)
            return it.value();
    }
    return {};
}

// Follows the same matching as find, but is true also for a key whose stored value is null, which
// find alone can't tell from a missing key.
bool contains(const QVariantMap& map, const QString& key)
{
    if (map.contains(key))
        return true;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        if (it.key().compare(key, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString variantText(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return QString();
    // Bytes are decoded as UTF-8.
    if (value.typeId() == QMetaType::QByteArray)
        return QString::fromUtf8(value.toByteArray());
    return value.toString();
}

qint64 variantInt64(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return 0;
    // Texts take the parser above because QVariant's own conversion rejects trailing characters:
    // "12abc" gives 12 here, not 0.
    if (isTextual(value))
        return toInt64(variantText(value));
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return clampDouble(value.toDouble());
    case QMetaType::ULongLong:
    case QMetaType::ULong: {
        const quint64 u = value.toULongLong();
        // Clamped, as a plain cast of a value above 2^63 - 1 would turn negative.
        return u > quint64(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max()
                                                               : qint64(u);
    }
    default:
        return value.toLongLong();
    }
}

QString text(const QVariantMap& map, const QString& key)
{
    return variantText(find(map, key));
}

int int32(const QVariantMap& map, const QString& key)
{
    // Narrowing comes last, so 3000000000 gives 2147483647 instead of wrapping.
    return clampToInt32(int64(map, key));
}

qint64 int64(const QVariantMap& map, const QString& key)
{
    return variantInt64(find(map, key));
}

quint64 uint64(const QVariantMap& map, const QString& key)
{
    const QVariant value = find(map, key);
    if (isTextual(value))
        return toUInt64(variantText(value));
    // Read directly, because variantInt64 would cut values above 2^63 - 1. Other numbers pass
    // through the signed reader, and a negative one wraps.
    if (value.typeId() == QMetaType::ULongLong || value.typeId() == QMetaType::ULong)
        return value.toULongLong();
    return quint64(variantInt64(value));
}

double real(const QVariantMap& map, const QString& key)
{
    const QVariant value = find(map, key);
    if (!value.isValid() || value.isNull())
        return 0;
    bool ok = false;
    // Unlike the integer readers, the whole text must be a number once trimmed: "3.5kg" gives 0,
    // not 3.5. Infinity and NaN also give 0.
    const double d =
        isTextual(value) ? variantText(value).trimmed().toDouble(&ok) : value.toDouble(&ok);
    return ok && std::isfinite(d) ? d : 0;
}

bool flag(const QVariantMap& map, const QString& key)
{
    const QVariant value = find(map, key);
    if (isTextual(value))
        return toFlag(variantText(value));
    return variantInt64(value) != 0;
}

// Differs from flag for texts: "Y" is true there and false here, since a column is expected to
// hold an integer.
bool columnFlag(const QVariantMap& map, const QString& key)
{
    return int64(map, key) != 0;
}

QDateTime dateFromSeconds(double seconds)
{
    // QDateTime's range is far wider than this; the bound keeps the product within 64 bits.
    constexpr double limit = 1.0e14;
    // Must precede the clamp, which lets NaN through to the rounding. Infinity becomes 0 here too,
    // not the limit.
    if (!std::isfinite(seconds))
        seconds = 0;
    seconds = std::clamp(seconds, -limit, limit);
    // Fractions survive as milliseconds: 1.5 seconds gives 1500, and the result is in UTC.
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000.0)), Qt::UTC);
}

QDateTime date(const QVariantMap& map, const QString& key)
{
    // A missing column gives the valid date 1970-01-01, not an invalid QDateTime.
    return dateFromSeconds(real(map, key));
}

QString childText(const XMLElementPtr& element, const QString& name)
{
    // A null element is allowed, so a caller can pass on the result of elementForName unchecked,
    // as the message classes do with their inner element.
    if (!element)
        return QString();
    const XMLElementPtr child = element->elementForName(name);
    return child ? child->stringValue() : QString();
}

bool hasChild(const XMLElementPtr& element, const QString& name)
{
    return element && element->elementForName(name);
}

QString attributeText(const XMLElementPtr& element, const QString& name)
{
    return element ? element->attribute(name) : QString();
}

} // namespace ServerValue
