/*
 * Reads a semicolon-separated control description and answers questions about it by field
 * position. parse() checks the kind and the field count and stores the fields with the frame; the
 * accessors then decide from the kind and the number of fields which optional ones apply, since
 * the same index can mean different things in different kinds. Fonts and colours are turned into
 * Qt values only when asked for.
 */
#include "Base/Tools/LayoutItem.h"

#include "Base/Model/ServerValue.h"

#include <QtCore/QRegularExpression>
#include <QtGui/QFontDatabase>
#include <algorithm>

namespace {

// The leading decimal number of a field ("12.5px" reads 12.5); none gives 0.
double leadingNumber(const QString& text)
{
    static const QRegularExpression number(
        QStringLiteral("^\\s*[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?"));
    const QRegularExpressionMatch match = number.match(text);
    // The match may include leading spaces, hence the trim before the conversion.
    return match.hasMatch() ? match.captured(0).trimmed().toDouble() : 0;
}

bool familyInstalled(const QString& family)
{
    // Helvetica and Heiti SC stand for the desktop's sans and CJK faces, which fontconfig gives.
    static const QStringList substituted = {QStringLiteral("Helvetica"),
                                            QStringLiteral("Heiti SC")};
    if (substituted.contains(family))
        return true;
    // The family list is read once, at the first name that isn't substituted; fonts installed
    // later in the run aren't seen.
    static const QStringList installed = QFontDatabase::families();
    return installed.contains(family, Qt::CaseInsensitive);
}

// One more than the highest field index the accessors read without a count check: 7 for BtnText, 8
// for BtnImg and 5 for the others.
int minimumFields(LayoutItem::Kind kind)
{
    switch (kind) {
    case LayoutItem::Kind::BtnText:
        return 8;
    case LayoutItem::Kind::BtnImg:
        return 9;
    default:
        return 6;
    }
}

std::optional<LayoutItem::Kind> kindNamed(const QString& name)
{
    using Kind = LayoutItem::Kind;
    static const QList<std::pair<QString, Kind>> kinds = {
        {QStringLiteral("label"), Kind::Label},
        {QStringLiteral("img"), Kind::Img},
        {QStringLiteral("textField"), Kind::TextField},
        {QStringLiteral("textView"), Kind::TextView},
        {QStringLiteral("btnText"), Kind::BtnText},
        {QStringLiteral("btnImg"), Kind::BtnImg},
    };
    for (const auto& [text, kind] : kinds) {
        if (text == name)
            return kind;
    }
    return std::nullopt;
}

} // namespace

std::optional<LayoutItem> LayoutItem::parse(const QString& text)
{
    const QStringList fields = text.split(QLatin1Char(';'));
    const std::optional<Kind> kind = kindNamed(fields.value(0));
    // The count check also keeps the indexing of fields 1 to 4 below in range.
    if (!kind || fields.size() < minimumFields(*kind))
        return std::nullopt;
    LayoutItem item;
    item.m_kind = *kind;
    item.m_fields = fields;
    item.m_frame = QRectF(leadingNumber(fields[1]), leadingNumber(fields[2]),
                          leadingNumber(fields[3]), leadingNumber(fields[4]));
    return item;
}

std::optional<QFont> LayoutItem::font(const QString& name, float size)
{
    QString family = name;
    bool bold = false;
    if (name == QLatin1String("default")) {
        family = QStringLiteral("Helvetica");
    } else if (name == QLatin1String("italic")) {
        family = QStringLiteral("Heiti SC");
    } else if (name == QLatin1String("bold") || name == QLatin1String("Helvetica-Bold")) {
        family = QStringLiteral("Helvetica");
        bold = true;
    }
    if (family.isEmpty() || !familyInstalled(family))
        return std::nullopt;
    QFont font(family);
    font.setBold(bold);
    // Qt requires a pixel size above 0: a size field without a number reads as 0 and becomes 1.
    font.setPixelSize(std::max(1, qRound(size)));
    return font;
}

QColor LayoutItem::color(const QString& text)
{
    QStringList parts = text.split(QLatin1Char(','));
    // Only the number of parts is checked: "300,abc,0" still counts as a colour, with 300 clamped
    // to full red and "abc" read as 0.
    if (parts.size() != 3 && parts.size() != 4)
        parts = QStringLiteral("44,167,234,0.75").split(QLatin1Char(','));
    const auto channel = [&](int i) {
        return std::clamp(leadingNumber(parts[i]) / 255.0, 0.0, 1.0);
    };
    // Alpha is already a fraction and isn't divided by 255; three parts mean opaque.
    const double alpha = parts.size() == 4 ? std::clamp(leadingNumber(parts[3]), 0.0, 1.0) : 1.0;
    return QColor::fromRgbF(float(channel(0)), float(channel(1)), float(channel(2)), float(alpha));
}

QRectF LayoutItem::toTopLeft(const QRectF& frame, double parentHeight)
{
    // With a parent 200 high, a frame at y 20 and 30 high gets the top-left y 200 - 20 - 30 = 150.
    return QRectF(frame.x(), parentHeight - frame.y() - frame.height(), frame.width(),
                  frame.height());
}

std::optional<QFont> LayoutItem::itemFont() const
{
    switch (m_kind) {
    case Kind::Label:
    case Kind::TextField:
    case Kind::TextView:
        // Name and size come as a pair, so 7 fields still mean Helvetica at 14 pixels. An unknown
        // name in field 6 gives nothing, not this default.
        if (fieldCount() >= 8)
            return font(field(6), float(leadingNumber(field(7))));
        return font(QStringLiteral("default"), 14);
    case Kind::BtnText:
        if (fieldCount() >= 10)
            return font(field(8), float(leadingNumber(field(9))));
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

std::optional<QColor> LayoutItem::itemColor() const
{
    const bool hasColor =
        m_kind == Kind::Label || m_kind == Kind::TextField || m_kind == Kind::TextView;
    if (!hasColor || fieldCount() < 9)
        return std::nullopt;
    return color(field(8));
}

Qt::Alignment LayoutItem::alignment() const
{
    // Field 9 of a text field is its tag, so that kind never reads an alignment word from it.
    const bool chooses = (m_kind == Kind::Label || m_kind == Kind::TextView) && fieldCount() == 10;
    const QString word = chooses ? field(9) : QString();
    if (word == QLatin1String("left"))
        return Qt::AlignLeft;
    if (word == QLatin1String("right"))
        return Qt::AlignRight;
    return Qt::AlignHCenter;
}

std::optional<int> LayoutItem::tag() const
{
    if (m_kind == Kind::BtnText || m_kind == Kind::BtnImg)
        return ServerValue::toInt32(field(6));
    if (m_kind == Kind::TextField && fieldCount() >= 10)
        return ServerValue::toInt32(field(9));
    return std::nullopt;
}

bool LayoutItem::wantsDelegate() const
{
    // Such an item has a field 9 as well, so it also passes the count check in tag().
    return m_kind == Kind::TextField && fieldCount() == 11;
}

QString LayoutItem::title() const
{
    return m_kind == Kind::BtnText ? field(7) : QString();
}

QString LayoutItem::imageName() const
{
    if (m_kind == Kind::Img)
        return field(5);
    return m_kind == Kind::BtnImg ? field(7) : QString();
}

QString LayoutItem::alternateImageName() const
{
    return m_kind == Kind::BtnImg ? field(8) : QString();
}

QString LayoutItem::highlightImageName() const
{
    return m_kind == Kind::BtnImg && fieldCount() >= 10 ? field(9) : QString();
}
