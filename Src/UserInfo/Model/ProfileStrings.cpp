/*
 * Turns stored profile texts into the words shown on screen and into forms the editors can
 * compare. Places are split at "@/" and rejoined with blanks for display or with "@/" for storage,
 * and a province repeated as its city is shown once by the display functions. Values are tested
 * with convertNull before they are split, because "(null)" would otherwise count as a one-part
 * place. detailRows combines these helpers for the person card, and the age functions build on
 * birthDate.
 */
#include "UserInfo/Model/ProfileStrings.h"

#include "Base/Model/AppUser.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QStringList>

namespace ProfileStrings {

namespace {

// Empty parts are kept, so positions stay fixed: "@/@/" gives three empty parts, and a text
// without a separator gives one.
QStringList parts(const QString& text)
{
    return text.split(Separator);
}

// The parts of a place text split at each '@', '/' and blank, the empty ones dropped; a province
// repeated as its city (a municipality) is shown once.
QStringList placeWords(const QString& text)
{
    QStringList words;
    // The pattern matches single characters, so each "@/" leaves an empty word between its two
    // signs, which the test below drops. "北京@/北京@/朝阳" ends as "北京", "朝阳".
    for (const QString& word : text.split(QRegularExpression(QStringLiteral("[@/ ]")))) {
        if (!convertNull(word))
            words << word;
    }
    if (words.size() >= 2 && words.at(0) == words.at(1))
        words.removeFirst();
    return words;
}

QString orMissing(const QString& text)
{
    return text.isEmpty() ? Missing : text;
}

} // namespace

bool convertNull(const QString& text)
{
    return text.isEmpty() || text == QLatin1String("(null)");
}

// Nothing stored gives the placeholder, but a place of fewer than three parts gives an empty text,
// so a caller has to expect both.
QString areaToShowString(const QString& area)
{
    if (convertNull(area))
        return Missing;
    const QStringList p = parts(area);
    if (p.size() < 3)
        return QString();
    if (p.at(0) == p.at(1)) {
        if (p.at(0) == p.last())
            return p.last();
        return p.at(1) + QLatin1Char(' ') + p.at(2);
    }
    return p.mid(0, 3).join(QLatin1Char(' '));
}

// Fills a short place up to three parts by repeating the first: "北京@/朝阳" becomes "北京@/北京@/朝阳", and
// a single "北京" is written three times. Longer values come back unchanged, and an empty one gives
// the placeholder, which is not a three-part place.
QString areaToFormatString(const QString& area)
{
    if (convertNull(area))
        return Missing;
    const QStringList p = parts(area);
    if (p.size() == 3)
        return p.join(Separator);
    if (p.size() == 2)
        return QStringList{p.at(0), p.at(0), p.at(1)}.join(Separator);
    if (p.size() == 1)
        return QStringList{p.at(0), p.at(0), p.at(0)}.join(Separator);
    return area;
}

// Accepts two to four parts and leaves the street out; any other count ends as the placeholder.
QString addressToAreaShowString(const QString& address)
{
    if (convertNull(address))
        return Missing;
    const QStringList p = parts(address);
    QString result;
    if (p.size() == 4 || p.size() == 3) {
        if (p.at(0) == p.at(1))
            result = p.at(0) == p.at(2) ? p.at(2) : p.at(1) + QLatin1Char(' ') + p.at(2);
        else
            result = p.mid(0, 3).join(QLatin1Char(' '));
    } else if (p.size() == 2) {
        result = p.join(QLatin1Char(' '));
    }
    // Trimming handles places filled only in part: "浙江@/@/" joins to "浙江" with two blanks after it
    // and shows as "浙江", while "@/@/" becomes empty and shows the placeholder.
    return orMissing(result.trimmed());
}

QString addressToDetailAddressShowString(const QString& address)
{
    return orMissing(addressToDetailAddressString(address));
}

// The counterpart for storage: the street is cut off and the separators stay. Nothing stored, or a
// single part, gives "@/@/", which still splits into three parts; two parts stay two.
QString addressToAreaString(const QString& address)
{
    if (convertNull(address))
        return QStringLiteral("@/@/");
    const QStringList p = parts(address);
    if (p.size() >= 3)
        return p.mid(0, 3).join(Separator);
    if (p.size() == 2)
        return p.join(Separator);
    return QStringLiteral("@/@/");
}

// Only an address of exactly four parts has a detail here. The result is empty and not the
// placeholder, so the editor can compare it with its box.
QString addressToDetailAddressString(const QString& address)
{
    if (convertNull(address))
        return QString();
    const QStringList p = parts(address);
    return p.size() == 4 ? p.at(3) : QString();
}

// Cuts at the first blank without checking the date, so a text that birthDate rejects is still
// shown.
QString toBirthDayString(const QString& birthday)
{
    if (convertNull(birthday))
        return Missing;
    return birthday.section(QLatin1Char(' '), 0, 0);
}

QString schoolShowString(const QString& school)
{
    return convertNull(school) ? Missing : school;
}

// The pattern checks the form and QDate the calendar: "2001-02-31" matches but gives an invalid
// date. The whole text must fit, so a time such as "24:00:00" makes the birthday unreadable.
QDate birthDate(const QString& birthday)
{
    static const QRegularExpression form(QStringLiteral(
        R"(^(\d{4})-(\d{1,2})-(\d{1,2})(?: ([01]\d|2[0-3]):[0-5]\d:[0-5]\d(?:\.\d{1,3})?)?$)"));
    const QRegularExpressionMatch m = form.match(birthday);
    if (!m.hasMatch())
        return {};
    return QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
}

int ageInYears(const QString& birthday, const QDate& today)
{
    const QDate born = birthDate(birthday);
    if (!born.isValid() || !today.isValid() || born > today)
        return 0;
    int years = today.year() - born.year();
    // Born 2000-05-07, on 2024-05-06 the difference of 24 drops to 23; a day later it stays 24.
    const bool reached = today.month() > born.month() ||
                         (today.month() == born.month() && today.day() >= born.day());
    if (!reached)
        --years;
    return qMax(0, years);
}

QString birthdayToAgeStr(const QString& birthday, const QDate& today)
{
    return QString::number(ageInYears(birthday, today)) + QStringLiteral("岁");
}

DetailRows detailRows(const AppUser& user)
{
    DetailRows rows;
    rows.school = schoolShowString(user.school);

    // The stored address is the area (province, city, district), optionally followed by the
    // street detail as a fourth part; the own-profile editor keeps the detail in `area`.
    const QStringList address =
        convertNull(user.homeAddress) ? QStringList() : parts(user.homeAddress);
    const QString street = address.size() >= 4 ? address.at(3) : QString();
    // The separately stored detail wins, then the address's fourth part, then the placeholder.
    rows.detailAddress =
        !convertNull(user.area) ? user.area : (convertNull(street) ? Missing : street);
    // Only the first three parts are used, so the street does not show up in the location row as
    // well. A place of empty parts yields no words and so shows the placeholder.
    rows.location =
        address.isEmpty()
            ? Missing
            : orMissing(placeWords(address.mid(0, 3).join(Separator)).join(QLatin1Char(' ')));
    rows.hometown = convertNull(user.homeTown)
                        ? Missing
                        : orMissing(placeWords(user.homeTown).join(QLatin1Char(' ')));
    return rows;
}

} // namespace ProfileStrings
