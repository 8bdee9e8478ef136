#pragma once

#include <QtCore/QString>

// Checks on text typed by the user. Each pattern (ICU syntax) must match the whole text, as given:
// no trimming, case folding or normalisation.
class VerifyUtitle
{
public:
    VerifyUtitle() = delete;

    static bool validateMobile(const QString& text);
    static bool validatePassword(const QString& text);
    static bool validateCode(const QString& text);
    static bool validateBindPhoneNo(const QString& text);
    static bool validateEmail(const QString& text);
    static bool validateCodeJoinOrg(const QString& text);
    static bool validateOrgAbbreviation(const QString& text);
    static bool validateContacName(const QString& text);
    static bool validateContacAdd(const QString& text);
    static bool validateContacUniversity(const QString& text);
    static bool validateCustomGroupFullname(const QString& text);
    static bool validateHomeMobile(const QString& text);
    static bool validateUserName(const QString& text);
    static bool validateChinese(const QString& text);
    static bool validateOrgFullname(const QString& text);
    static bool validateLastName(const QString& text);
    static bool validateLetter(const QString& text);
    static bool validateSpaces(const QString& text);
    static bool validateNumber(const QString& text);

    // Whole-text match of `text` against an ICU regular expression; false when it does not compile.
    static bool matchesWhole(const char16_t* pattern, const QString& text);
};
