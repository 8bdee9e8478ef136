/*
 * Compares what the profile editors hold with the stored values and turns each difference into a
 * key and value pair, or stops with an alert text. Name, birthday, school and detail are first
 * converted to the text their box shows, so an untouched box compares equal even when the stored
 * form is irregular. getMineInfoChange does this for the header, with the birthday and place
 * helpers splitting stored values and rebuilding edited ones; getMemberChange does it for the
 * membership cards. Nothing is sent or stored here, and no state is kept between calls.
 */
#include "UserInfo/Model/MineInfoChanges.h"

#include "Base/Model/AppUser.h"
#include "Base/Tools/VerifyUtitle.h"
#include "UserInfo/Model/ProfileStrings.h"

#include <QtCore/QDate>
#include <QtCore/QRegularExpression>

namespace {

// Compared with QString::size(), which counts UTF-16 units: 20 pass, 21 are refused.
constexpr int kMaxFieldLength = 20;
const QString kNoTime = QStringLiteral("00:00:00.000");

// An empty result means that the unit is missing or that nothing stands before it: "1990年" gives
// "1990", but a bare "1990" gives an empty text, which getbirthEdit treats like an empty box.
QString without(const QString& text, const QString& suffix)
{
    return text.endsWith(suffix) ? text.chopped(suffix.size()).trimmed() : QString();
}

bool isStoredEmpty(const QString& text)
{
    return ProfileStrings::convertNull(text);
}

// The placeholder stands for no value, so an empty field that was filled with it counts as
// unchanged.
QString shownValue(const QString& shown)
{
    return shown == ProfileStrings::Missing ? QString() : shown;
}

} // namespace

namespace MineInfoChanges {

int getIntegerBySex(const QString& text)
{
    if (text == QStringLiteral("男"))
        return 1;
    if (text == QStringLiteral("女"))
        return 0;
    return -1;
}

// `valid` is written without a null check, so the caller must pass a real pointer. Boxes "1991年",
// "5月", "7日" over a stored "1990-05-07 08:30:00" give "1991-05-07 08:30:00".
QString getbirthEdit(const QString& year, const QString& month, const QString& day,
                     const QString& storedBirthday, bool* valid)
{
    *valid = true;
    const QString y = without(year, QStringLiteral("年"));
    const QString m = without(month, QStringLiteral("月"));
    const QString d = without(day, QStringLiteral("日"));
    // Three empty boxes mean no birthday and stay valid. The test has to precede the number
    // checks, where an empty text fails toInt and makes the date invalid.
    if (y.isEmpty() && m.isEmpty() && d.isEmpty())
        return QString();
    bool yOk = false, mOk = false, dOk = false;
    const QDate date(y.toInt(&yOk), m.toInt(&mOk), d.toInt(&dOk));
    if (!yOk || !mOk || !dOk || !date.isValid()) {
        *valid = false;
        return QString();
    }
    // Only a stored text of exactly two pieces, date and time, hands its time on; any other shape
    // falls back to midnight.
    const QStringList pieces = storedBirthday.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString time = pieces.size() == 2 ? pieces.at(1) : kNoTime;
    return date.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ') + time;
}

QString joinPlace(const QString& province, const QString& city, const QString& district)
{
    return province + ProfileStrings::Separator + city + ProfileStrings::Separator + district;
}

// An empty stored place, or one of fewer than three parts, is never the same, not even as empty
// boxes. getMineInfoChange therefore tests separately for nothing stored and nothing chosen.
bool samePlace(const QString& stored, const QString& edited)
{
    if (isStoredEmpty(stored))
        return false;
    const QStringList a = stored.split(ProfileStrings::Separator);
    const QStringList b = edited.split(ProfileStrings::Separator);
    if (a.size() < 3 || b.size() < 3)
        return false;
    for (int i = 0; i < 3; ++i) {
        if (a.at(i) != b.at(i))
            return false;
    }
    return true;
}

PersonalChange getMineInfoChange(const AppUser& stored, const HeaderTexts& t)
{
    PersonalChange change;
    auto& f = change.fields;
    // A stored "(null)" is compared as the empty text, so an empty name box over it adds no field.
    if (t.name != (isStoredEmpty(stored.nickName) ? QString() : stored.nickName))
        f.append({QStringLiteral("name"), t.name});
    const int sex = getIntegerBySex(t.sex);
    if (sex != stored.sex)
        f.append({QStringLiteral("sex"), QString::number(sex)});
    // Boxes left as the stored value filled them are neither checked nor sent, whatever the
    // server stored.
    const QStringList shownBirthday = birthdayBoxTexts(stored.birthday);
    if (t.year != shownBirthday.at(0) || t.month != shownBirthday.at(1) ||
        t.day != shownBirthday.at(2)) {
        bool dateOk = true;
        const QString birthday = getbirthEdit(t.year, t.month, t.day, stored.birthday, &dateOk);
        if (!dateOk) {
            change.alert = QStringLiteral("生日日期不正确");
            return change;
        }
        // Emptied boxes clear a stored birthday.
        const bool sameDay = !birthday.isEmpty() &&
                             ProfileStrings::birthDate(stored.birthday) ==
                                 QDate::fromString(birthday.left(10), QStringLiteral("yyyy-MM-dd"));
        // Different box texts can still mean the same day: over a stored "1990-05-07" the month
        // box shows "5月", and a typed "05月" gets this far but adds nothing. Emptied boxes send an
        // empty value, and only when a birthday is stored.
        if (birthday.isEmpty() ? !isStoredEmpty(stored.birthday) : !sameDay)
            f.append({QStringLiteral("birthday"), birthday});
    }
    const QString home = joinPlace(t.homeProvince, t.homeCity, t.homeDistrict);
    const bool homeEmpty =
        t.homeProvince.isEmpty() && t.homeCity.isEmpty() && t.homeDistrict.isEmpty();
    // Clearing a stored place is a change and sends "@/@/", three empty parts; empty boxes over an
    // empty stored place are not.
    if (!samePlace(stored.homeTown, home) && !(homeEmpty && isStoredEmpty(stored.homeTown)))
        f.append({QStringLiteral("hometown"), home});
    const QString live = joinPlace(t.liveProvince, t.liveCity, t.liveDistrict);
    const bool liveEmpty =
        t.liveProvince.isEmpty() && t.liveCity.isEmpty() && t.liveDistrict.isEmpty();
    if (!samePlace(stored.homeAddress, live) && !(liveEmpty && isStoredEmpty(stored.homeAddress)))
        f.append({QStringLiteral("address"), live});
    // Only what the user changed is checked: a stored value stays as the server gave it.
    if (t.school != (isStoredEmpty(stored.school) ? QString() : stored.school)) {
        if (t.school.size() > kMaxFieldLength) {
            change.alert = QStringLiteral("毕业院校超出二十个字");
            return change;
        }
        f.append({QStringLiteral("school"), t.school});
    }
    // The detail box shows the address's fourth part when no separate detail is stored.
    const QString shownDetail =
        !isStoredEmpty(stored.area)
            ? stored.area
            : ProfileStrings::addressToDetailAddressString(stored.homeAddress);
    // The second condition sends an untouched detail that came from the address's fourth part.
    // joinPlace writes three parts only, so an address sent above no longer carries the street;
    // sending it as "area" keeps it.
    if (t.detail != shownDetail || (!t.detail.isEmpty() && isStoredEmpty(stored.area))) {
        // The length counts only for an edited detail, so a long one taken over unchanged from the
        // stored address still goes through.
        if (t.detail.size() > kMaxFieldLength && t.detail != shownDetail) {
            change.alert = QStringLiteral("详情地址超出二十个字");
            return change;
        }
        f.append({QStringLiteral("area"), t.detail});
    }
    // The table form cannot carry a comma inside a value.
    for (const auto& field : std::as_const(f)) {
        // One comma anywhere drops all the collected fields. `field` refers into the list being
        // cleared, so the function has to return at once and not continue the loop.
        if (field.second.contains(QLatin1Char(','))) {
            change.alert = QStringLiteral("输入内容不能包含逗号");
            change.fields.clear();
            return change;
        }
    }
    return change;
}

// The save is all or nothing across the cards: the first malformed phone or email empties the
// entries already gathered from earlier cards and returns its alert. Both sides are trimmed before
// comparing, so added blanks at the ends are no change.
MemberChange getMemberChange(const QList<CardTexts>& cards)
{
    MemberChange change;
    for (const CardTexts& card : cards) {
        // Only what the user changed is checked: a value the server gave is taken as it is.
        const QString phone = card.phone.trimmed();
        const bool phoneChanged = phone != shownValue(card.showPhone).trimmed();
        // An emptied phone skips the format check and is still sent, as an empty value, which is
        // how a number gets removed; the email below works the same way.
        if (phoneChanged && !phone.isEmpty() && !VerifyUtitle::validateMobile(phone)) {
            change.alert = QStringLiteral("电话号码格式不正确！");
            change.entries.clear();
            return change;
        }
        const QString email = card.email.trimmed();
        const bool emailChanged = card.hasEmail && email != shownValue(card.showEmail).trimmed();
        if (emailChanged && !email.isEmpty() && !VerifyUtitle::validateEmail(email)) {
            change.alert = QStringLiteral("邮箱地址格式不正确！");
            change.entries.clear();
            return change;
        }
        if (phoneChanged)
            change.entries.append({card.memberId, QStringLiteral("tel-office"), phone});
        if (emailChanged)
            change.entries.append({card.memberId, QStringLiteral("email"), email});
    }
    return change;
}

// A three-part place gives three texts and not four, so a caller must check the size before
// reading the street at index 3.
QStringList cutAddress(const QString& value)
{
    const QStringList parts = value.split(ProfileStrings::Separator);
    if (parts.size() > 2)
        return parts;
    return {QString(), QString(), QString(), QString()};
}

QStringList cutBirthday(const QString& value)
{
    static const QRegularExpression split(QStringLiteral("[- ]"));
    // "1990-05-07 00:00:00.000" splits into four pieces; the fourth, the time, is left out. A date
    // without a time gives three and works alike.
    const QStringList pieces = value.split(split, Qt::SkipEmptyParts);
    if (pieces.size() > 2)
        return {pieces.at(0) + QStringLiteral("年"), pieces.at(1) + QStringLiteral("月"),
                pieces.at(2) + QStringLiteral("日")};
    return {QString(), QString(), QString()};
}

QStringList birthdayBoxTexts(const QString& storedBirthday)
{
    const QStringList birth =
        cutBirthday(isStoredEmpty(storedBirthday) ? QString() : storedBirthday);
    // Chosen from the lists, a stored "05月" reads as the item "5月".
    const auto dateItem = [](const QString& text, const QString& unit) {
        if (text.isEmpty())
            return text;
        bool ok = false;
        // "05月" loses its unit, "05" reads as 5 and becomes "5月"; a text that is no number is
        // shown as stored.
        const int n = text.chopped(unit.size()).toInt(&ok);
        return ok ? QString::number(n) + unit : text;
    };
    return {birth.at(0), dateItem(birth.at(1), QStringLiteral("月")),
            dateItem(birth.at(2), QStringLiteral("日"))};
}

} // namespace MineInfoChanges
