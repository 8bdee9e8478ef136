#pragma once

#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtCore/QStringList>

class AppUser;

// What the own-profile window sends when it saves: the personal fields that differ from the
// stored record, and the membership fields that differ from what each card was filled with.
// Pure functions of the record and the texts the editors show.
namespace MineInfoChanges {

// The texts of the edit header's controls.
struct HeaderTexts
{
    QString name, sex, year, month, day;
    QString homeProvince, homeCity, homeDistrict;
    QString liveProvince, liveCity, liveDistrict;
    QString detail, school;
};

struct PersonalChange
{
    // Empty when every check passed; else the alert to show, and nothing is sent.
    QString alert;
    // Server keys and values, in the window's order.
    QList<QPair<QString, QString>> fields;
};

// "男" 1, "女" 0, anything else -1.
int getIntegerBySex(const QString& text);
// The birthday the boxes show as "yyyy-MM-dd" followed by a blank and the stored time part
// ("00:00:00.000" when there is none); empty when the boxes hold no date. `valid` is false
// for a date that does not exist (31 February) or boxes filled only in part.
QString getbirthEdit(const QString& year, const QString& month, const QString& day,
                     const QString& storedBirthday, bool* valid);
// Province, city and district joined by "@/".
QString joinPlace(const QString& province, const QString& city, const QString& district);
// True when the first three "@/" parts of `stored` are exactly those of `edited`; a fourth
// stored part (the street detail of an address) does not count.
bool samePlace(const QString& stored, const QString& edited);

PersonalChange getMineInfoChange(const AppUser& stored, const HeaderTexts& texts);

// One membership card as the editor holds it.
struct CardTexts
{
    QString memberId;
    QString phone, showPhone; // what the field holds, and what it was filled with ("未填写": none)
    bool hasEmail = true;     // a teacher's school card edits the phone alone
    QString email, showEmail;
};
struct MemberEntry
{
    QString memberId, key, value;
};
struct MemberChange
{
    QString alert;
    QList<MemberEntry> entries;
};
MemberChange getMemberChange(const QList<CardTexts>& cards);

// The stored three-part place of `value` split into parts (`cutAddress`): more than two parts
// give them all, fewer give four empty texts.
QStringList cutAddress(const QString& value);
// The year, month and day texts of a stored birthday ("1990年", "05月", "07日"), or three empty
// texts.
QStringList cutBirthday(const QString& value);
// What the year, month and day boxes show for a stored birthday ("1990年", "5月", "7日").
QStringList birthdayBoxTexts(const QString& storedBirthday);

} // namespace MineInfoChanges
