#pragma once

#include <QtCore/QDate>
#include <QtCore/QString>

class AppUser;

// How stored profile values (places joined by "@/", birthdays, schools) read on screen, and back.
// Pure functions: the age takes the day it is counted on.
namespace ProfileStrings {

inline const QString Missing = QStringLiteral("未填写");
inline const QString Separator = QStringLiteral("@/");

// An empty value: the empty text or "(null)".
bool convertNull(const QString& text);

QString areaToShowString(const QString& area);
QString areaToFormatString(const QString& area);
QString addressToAreaShowString(const QString& address);
QString addressToDetailAddressShowString(const QString& address);
QString addressToAreaString(const QString& address);
QString addressToDetailAddressString(const QString& address);
QString toBirthDayString(const QString& birthday);
QString schoolShowString(const QString& school);

// The birth date of a stored birthday ("yyyy-MM-dd", optionally followed by a blank and
// "HH:mm:ss" or "HH:mm:ss.zzz"; month and day may lack their zero); invalid otherwise.
QDate birthDate(const QString& birthday);
// Whole calendar years lived by `today`: a year counts once the birthday is reached (a 29
// February birthday on 1 March of a common year). Never below zero; 0 for an unreadable text.
int ageInYears(const QString& birthday, const QDate& today);
QString birthdayToAgeStr(const QString& birthday, const QDate& today);

// The four value rows of a person card's detail row.
struct DetailRows
{
    QString school;
    QString detailAddress;
    QString location;
    QString hometown;
};
DetailRows detailRows(const AppUser& user);

} // namespace ProfileStrings
