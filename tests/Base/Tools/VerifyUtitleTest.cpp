/*
 * Runs text validators over a table of inputs and compares each answer with the one expected. A
 * row carries a validator's name, its function pointer, one text and the answer, and a single loop
 * calls them all, so a new check is usually just a new row. A second test takes what does not fit
 * the table: a malformed pattern, unpaired surrogates and a very long text.
 */
#include "Base/Tools/VerifyUtitle.h"

#include <gtest/gtest.h>

// Googletest finds this by argument-dependent lookup, which searches the namespace of QString. It
// therefore stands outside the unnamed namespace below, where that lookup would not reach it.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

using Validator = bool (*)(const QString&);

// An aggregate filled by position: V supplies the first two fields together, so they must stay
// adjacent and in this order.
struct Case
{
    const char* validator;
    // A plain function pointer, so a validator can be listed only if it needs no object and takes
    // exactly one const QString&.
    Validator fn;
    QString text;
    bool accepted;
};

// Here n counts copies of the unit, not UTF-16 code units: rep of "😀" with 20 gives 20 characters
// but 40 QChars.
QString rep(const QString& unit, int n)
{
    return unit.repeated(n);
}

// Has to be a macro because it turns the name into text as well: V(validateCode) becomes
// "validateCode", &VerifyUtitle::validateCode, two initialisers from one argument. The name in a
// failure message thus cannot drift from the function called.
#define V(name) #name, &VerifyUtitle::name

// This and the next constant must be defined before the table. Its rows copy them during start-up,
// and objects in one source file are initialised in the order of their definition.
const QString a = QStringLiteral("a");
// One UTF-16 code unit but three bytes in UTF-8, so rows built from it would expose a length limit
// counted in bytes.
const QString han = QStringLiteral("中");

// Many rows come in pairs around a limit, such as 18 accepted and 19 refused. Others catch one
// specific slip: "14,12345678" has eleven characters, so only the comma can refuse it; the
// trailing "\n" catches an end anchor that tolerates a final newline; 0x9FA6 is one past 龥
// (0x9FA5). Twenty "😀" are accepted and 21 refused, so that limit counts code points, not code
// units. An empty text is valid for some validators and refused by others.
const Case cases[] = {
    {V(validateMobile), QStringLiteral("13812345678"), true},
    {V(validateMobile), QStringLiteral("14512345678"), true},
    {V(validateMobile), QStringLiteral("17012345678"), true},
    {V(validateMobile), QStringLiteral("18912345678"), true},
    {V(validateMobile), QStringLiteral("14412345678"), false},
    {V(validateMobile), QStringLiteral("15412345678"), false},
    {V(validateMobile), QStringLiteral("16612345678"), false},
    {V(validateMobile), QStringLiteral("138123456789"), false},
    {V(validateMobile), QStringLiteral("1381234567"), false},
    {V(validateMobile), QStringLiteral(" 13812345678"), false},
    {V(validateMobile), QStringLiteral("13812345678\n"), false},
    {V(validateMobile), QStringLiteral("14,12345678"), false},
    {V(validateMobile), QString(), false},

    {V(validatePassword), QStringLiteral("abc123"), true},
    {V(validatePassword), rep(a, 18), true},
    {V(validatePassword), rep(a, 19), false},
    {V(validatePassword), QStringLiteral("abc12"), false},
    {V(validatePassword), QStringLiteral("abc 123"), false},
    {V(validatePassword), QStringLiteral("abc12é"), false},
    {V(validatePassword), QStringLiteral("密码密码密码"), false},

    {V(validateCode), QStringLiteral("0123"), true},
    {V(validateCode), QStringLiteral("12345"), false},
    {V(validateCode), QStringLiteral("12a4"), false},
    {V(validateCode), QString(), false},

    {V(validateBindPhoneNo), QStringLiteral("a1"), true},
    {V(validateBindPhoneNo), rep(a, 12), true},
    {V(validateBindPhoneNo), rep(a, 13), false},
    {V(validateBindPhoneNo), QStringLiteral("a"), false},

    {V(validateEmail), QStringLiteral("a.b_c%d+e-f@mail.example.com"), true},
    {V(validateEmail), QStringLiteral("user@example.info"), true},
    {V(validateEmail), QStringLiteral("user@example.abcde"), false},
    {V(validateEmail), QStringLiteral("user@example"), false},
    {V(validateEmail), QStringLiteral("@example.com"), false},
    {V(validateEmail), QStringLiteral("user@exa_mple.com"), false},
    {V(validateEmail), QStringLiteral("user@example.com "), false},

    {V(validateCodeJoinOrg), QStringLiteral("123456"), true},
    {V(validateCodeJoinOrg), QStringLiteral("1").repeated(18), true},
    {V(validateCodeJoinOrg), QStringLiteral("1").repeated(19), false},
    {V(validateCodeJoinOrg), QStringLiteral("12345"), false},

    {V(validateOrgAbbreviation), QStringLiteral("一龥A1"), true},
    {V(validateOrgAbbreviation), rep(han, 10), true},
    {V(validateOrgAbbreviation), rep(han, 11), false},
    {V(validateOrgAbbreviation), QString(), false},
    {V(validateOrgAbbreviation), QString(QChar(0x9FA6)), false},
    {V(validateOrgAbbreviation), QStringLiteral("〇"), false},
    {V(validateOrgAbbreviation), QStringLiteral("a b"), false},

    {V(validateContacName), QStringLiteral("张三"), true},
    {V(validateContacName), QStringLiteral("a-b_c"), true},
    {V(validateContacName), rep(han, 12), true},
    {V(validateContacName), rep(han, 13), false},
    {V(validateContacName), QStringLiteral("张"), false},
    {V(validateContacName), QStringLiteral("张😀"), false},

    {V(validateContacAdd), QString(), true},
    {V(validateContacAdd), rep(QStringLiteral("_"), 20), true},
    {V(validateContacAdd), rep(QStringLiteral("_"), 21), false},
    {V(validateContacAdd), QStringLiteral("路 1号"), false},

    {V(validateContacUniversity), QString(), true},
    {V(validateContacUniversity), QStringLiteral("北京大学 (East)!"), true},
    {V(validateContacUniversity), rep(QStringLiteral("😀"), 20), true},
    {V(validateContacUniversity), rep(QStringLiteral("😀"), 21), false},
    {V(validateContacUniversity), QStringLiteral("line\nbreak"), false},

    {V(validateCustomGroupFullname), QString(), true},
    {V(validateCustomGroupFullname), rep(han, 20), true},
    {V(validateCustomGroupFullname), rep(han, 21), false},
    {V(validateCustomGroupFullname), QStringLiteral("a_b"), false},

    {V(validateHomeMobile), QStringLiteral("12345678"), true},
    {V(validateHomeMobile), QStringLiteral("010-12345678"), true},
    {V(validateHomeMobile), QStringLiteral("0755 1234567"), true},
    {V(validateHomeMobile), QStringLiteral("010-12345678转123"), true},
    {V(validateHomeMobile), QStringLiteral("010-12345678- 1234"), true},
    {V(validateHomeMobile), QStringLiteral("123456"), false},
    {V(validateHomeMobile), QStringLiteral("010-12345678-12345"), false},
    {V(validateHomeMobile), QStringLiteral("tel 12345678"), false},

    {V(validateUserName), QStringLiteral("user_01"), true},
    {V(validateUserName), rep(a, 11), true},
    {V(validateUserName), rep(a, 12), false},
    {V(validateUserName), QStringLiteral("user"), false},

    {V(validateChinese), QStringLiteral("中文_a1"), true},
    {V(validateChinese), QStringLiteral("中 文"), false},
    {V(validateChinese), QString(), false},

    {V(validateOrgFullname), rep(han, 2), true},
    {V(validateOrgFullname), rep(han, 20), true},
    {V(validateOrgFullname), rep(han, 21), false},
    {V(validateOrgFullname), han, false},

    {V(validateLastName), QStringLiteral("Li"), true},
    {V(validateLastName), rep(han, 12), true},
    {V(validateLastName), rep(han, 13), false},

    {V(validateLetter), QStringLiteral("abcXYZ"), true},
    {V(validateLetter), QStringLiteral("ab1"), false},
    {V(validateLetter), QString(), false},

    {V(validateSpaces), QStringLiteral("a@"), true},
    {V(validateSpaces), QStringLiteral("a@b"), false},
    {V(validateSpaces), QStringLiteral("ab@"), false},

    {V(validateNumber), QStringLiteral("0123"), true},
    {V(validateNumber), QStringLiteral("12a"), false},
    {V(validateNumber), QString(), false},
};

#undef V

} // namespace

TEST(VerifyUtitle, PatternsMatchTheWholeText)
{
    // Both compared values are bool, so the message adds the validator and the text to identify
    // the row. EXPECT rather than ASSERT lets the remaining rows run after a failure.
    for (const Case& c : cases)
        EXPECT_EQ(c.fn(c.text), c.accepted) << c.validator << " \"" << c.text.toStdString() << '"';
}

TEST(VerifyUtitle, BadPatternAndOddTextAnswerNo)
{
    // The group and the character class are both left open, so the pattern cannot compile; the
    // expected answer is false, not a crash or an exception.
    EXPECT_FALSE(VerifyUtitle::matchesWhole(u"([a-z", QStringLiteral("a")));
    // The high surrogate is followed by '1' instead of a low surrogate. Four digits remain after
    // it, so a validator that dropped the broken unit would wrongly accept the text.
    const QString unpaired = QString(QChar(0xD800)) + QStringLiteral("1234");
    EXPECT_FALSE(VerifyUtitle::validateCode(unpaired));
    // A lone low surrogate is accepted here, so odd text is not refused across the board.
    EXPECT_TRUE(VerifyUtitle::validateContacUniversity(QString(QChar(0xDC00))));
    // Only the last of 100001 characters is wrong, so the validator has to get through the whole
    // run of digits to answer correctly.
    EXPECT_FALSE(VerifyUtitle::validateNumber(QStringLiteral("1").repeated(100000) + u'x'));
}
