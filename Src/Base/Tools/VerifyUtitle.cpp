/*
 * Checks typed text against one fixed pattern per kind of field. Each validator hands its pattern
 * and the untouched text to matchesWhole, which compiles the pattern, runs it and frees it within
 * the call, so calls share no state that changes. Because the whole text has to match, a pattern
 * without ^ or $ is as strict as one with them.
 */
#include "Base/Tools/VerifyUtitle.h"

#include <unicode/uregex.h>

bool VerifyUtitle::matchesWhole(const char16_t* pattern, const QString& text)
{
    UErrorCode status = U_ZERO_ERROR;
    // The length -1 tells ICU that the pattern ends at its null character, so callers must pass a
    // terminated literal.
    URegularExpression* re =
        uregex_open(reinterpret_cast<const UChar*>(pattern), -1, 0, nullptr, &status);
    if (U_FAILURE(status))
        return false;
    // An empty QString may carry no buffer; ICU wants a valid pointer even for length 0.
    static const UChar empty = 0;
    const UChar* units = text.isEmpty() ? &empty : reinterpret_cast<const UChar*>(text.utf16());
    // ICU keeps this pointer rather than copying the text, so the buffer must outlive the last use
    // of re.
    uregex_setText(re, units, int32_t(text.size()), &status);
    // If setting the text failed, the match is not tried; an error during matching also counts as
    // no match.
    const bool matched = U_SUCCESS(status) && uregex_matches(re, 0, &status) && U_SUCCESS(status);
    uregex_close(re);
    return matched;
}

bool VerifyUtitle::validateMobile(const QString& text)
{
    return matchesWhole(
        u"^((13[0-9])|(17[0-9])|(14[^4,\\D])|(15[^4,\\D])|(18[0-9]))\\d{8}$|^1(7[0-9])\\d{8}$",
        text);
}

bool VerifyUtitle::validatePassword(const QString& text)
{
    return matchesWhole(u"^[a-zA-Z0-9]{6,18}+$", text);
}

bool VerifyUtitle::validateCode(const QString& text)
{
    return matchesWhole(u"^[0-9]{4}$", text);
}

bool VerifyUtitle::validateBindPhoneNo(const QString& text)
{
    return matchesWhole(u"^[A-Za-z0-9]{2,12}$", text);
}

bool VerifyUtitle::validateEmail(const QString& text)
{
    return matchesWhole(u"[A-Z0-9a-z\\._%+-]+@([A-Za-z0-9-]+\\.)+[A-Za-z]{2,4}", text);
}

bool VerifyUtitle::validateCodeJoinOrg(const QString& text)
{
    return matchesWhole(u"^[0-9]{6,18}$", text);
}

bool VerifyUtitle::validateOrgAbbreviation(const QString& text)
{
    return matchesWhole(u"^[A-Za-z0-9一-龥]{1,10}$", text);
}

bool VerifyUtitle::validateContacName(const QString& text)
{
    return matchesWhole(u"^[A-Za-z-0-9_一-龥]{2,12}$", text);
}

bool VerifyUtitle::validateContacAdd(const QString& text)
{
    return matchesWhole(u"^[A-Za-z-0-9_一-龥]{0,20}$", text);
}

bool VerifyUtitle::validateContacUniversity(const QString& text)
{
    return matchesWhole(u"^.{0,20}$", text);
}

bool VerifyUtitle::validateCustomGroupFullname(const QString& text)
{
    return matchesWhole(u"^[A-Za-z0-9一-龥]{0,20}$", text);
}

bool VerifyUtitle::validateHomeMobile(const QString& text)
{
    // Only the 7 or 8 digits in the middle are required. In 010-12345678转123 the area code is 010
    // and the extension 123.
    return matchesWhole(u"(([0-9]{4}|[0-9]{3})(-| )?)?([0-9]{7,8})((-| |转)*([0-9]{1,4}))?", text);
}

bool VerifyUtitle::validateUserName(const QString& text)
{
    return matchesWhole(u"^[A-Za-z0-9_]{6,11}$", text);
}

bool VerifyUtitle::validateChinese(const QString& text)
{
    return matchesWhole(u"^[一-龥_a-zA-Z0-9]+$", text);
}

bool VerifyUtitle::validateOrgFullname(const QString& text)
{
    return matchesWhole(u"^[A-Za-z0-9一-龥]{2,20}$", text);
}

bool VerifyUtitle::validateLastName(const QString& text)
{
    return matchesWhole(u"^[A-Za-z0-9一-龥]{2,12}$", text);
}

bool VerifyUtitle::validateLetter(const QString& text)
{
    return matchesWhole(u"^[A-Za-z]+$", text);
}

bool VerifyUtitle::validateSpaces(const QString& text)
{
    return matchesWhole(u"^[A-Za-z]@", text);
}

bool VerifyUtitle::validateNumber(const QString& text)
{
    // Digits must run to the end, so 12a fails although it starts with digits.
    return matchesWhole(u"^[0-9]+", text);
}
