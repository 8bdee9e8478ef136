#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <memory>

class AppUser;
class AppPhoneUser;
class NBUserBase;
class ChineseString;
using ChineseStringPtr = std::shared_ptr<ChineseString>;

// The sort record of the letter-section lists: a name, its key of upper-case initials, and the
// person or phone-book contact it stands for.
class ChineseString
{
public:
    QString string;
    QString pinYin;
    qint64 specialSortType = 0;
    std::shared_ptr<AppUser> user;
    std::shared_ptr<AppPhoneUser> phoneUser;

    // Sections of sort records in title order; `sectionTitles` (passed empty) receives one title
    // per section. Records of other kinds and empty names are in no section.
    static QList<QList<ChineseStringPtr>>
    getChineseStringArr(const QList<std::shared_ptr<NBUserBase>>& records,
                        QStringList& sectionTitles);
    static QList<QList<ChineseStringPtr>>
    getChineseStringArr(const QList<std::shared_ptr<AppUser>>& users, QStringList& sectionTitles);
    static QList<QList<ChineseStringPtr>>
    getChineseStringArr(const QList<std::shared_ptr<AppPhoneUser>>& phoneUsers,
                        QStringList& sectionTitles);

    // The letter for a name's first character where the surname reads differently.
    static QString specialCharacter(const QString& name, const QString& origin);
    static bool isCatipalLetter(const QString& text);
    // The initial of U+4E00 to U+9FA5 (lower case), '#' for every other value.
    static char firstLetterOfCharacter(char16_t character);

    static ChineseStringPtr sortRecordFor(const std::shared_ptr<NBUserBase>& record);
};
