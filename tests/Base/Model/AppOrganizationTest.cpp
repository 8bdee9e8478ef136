/*
 * Checks organization records read from a server dictionary or a result row, the Latin sort name
 * derived from a Chinese name, and the log texts of an organization and of the card that joins it
 * with a member. The dictionary reader computes the sort name from the name, while the row reader
 * takes the stored one. Fields that a source does not supply must keep the defaults of a new
 * record, which is why several tests check for a join status of -1.
 */
#include "Base/Model/AppOrganization.h"
#include "Base/Model/MemberInfoUnionObject.h"

#include <gtest/gtest.h>

TEST(AppOrganization, NewRecordHasDefaults)
{
    AppOrganization org;
    EXPECT_EQ(org.joinStatus, -1);
    EXPECT_EQ(org.agreeType, 0);
    EXPECT_TRUE(org.PYName.isEmpty());
    EXPECT_FALSE(org.isUserHasJoined);
}

TEST(AppOrganization, FromServerDictionary)
{
    // Numbers arrive as text here: type "1" becomes School and mbr-count "12" becomes 12.
    const auto org = AppOrganization::initWithDic({
        {QStringLiteral("org-id"), QStringLiteral("o1")},
        {QStringLiteral("name"), QStringLiteral("中国")},
        {QStringLiteral("abbr-name"), QStringLiteral("CN")},
        {QStringLiteral("type"), QStringLiteral("1")},
        {QStringLiteral("logo"), QStringLiteral("http://logo")},
        {QStringLiteral("email"), QStringLiteral("org@x")},
        {QStringLiteral("web-address"), QStringLiteral("http://web")},
        {QStringLiteral("description"), QStringLiteral("desc")},
        {QStringLiteral("mbr-count"), QStringLiteral("12")},
        {QStringLiteral("call-orgid"), QStringLiteral("c1")},
        {QStringLiteral("call-orgpwd"), QStringLiteral("key")},
        {QStringLiteral("auth"), QStringLiteral("2")},
    });
    EXPECT_EQ(org->orgId, QStringLiteral("o1"));
    EXPECT_EQ(org->orgName, QStringLiteral("中国"));
    EXPECT_EQ(org->abbrName, QStringLiteral("CN"));
    EXPECT_EQ(org->type, AppOrganization::School);
    EXPECT_EQ(org->orgEmail, QStringLiteral("org@x"));
    EXPECT_EQ(org->webAddress, QStringLiteral("http://web"));
    EXPECT_EQ(org->orgDescription, QStringLiteral("desc"));
    EXPECT_EQ(org->orgMenberCount, 12);
    EXPECT_EQ(org->callOrgId, QStringLiteral("c1"));
    EXPECT_EQ(org->callOrgKey, QStringLiteral("key"));
    EXPECT_EQ(org->authentication, 2);
    // Without "agree-type" users join by applying.
    EXPECT_EQ(org->agreeType, 0);
    EXPECT_EQ(org->joinStatus, -1);
    // The dictionary has no key for this; it is derived from the name, with a blank between
    // syllables and the tone marks kept.
    EXPECT_EQ(org->PYName, QStringLiteral("zhōng guó"));
}

TEST(AppOrganization, LatinSortNames)
{
    // Latin text and digits pass through unchanged, and a blank is put where Latin and Chinese
    // text meet, so ABC公司 gives "ABC gōng sī".
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"中国", "zhōng guó"},
        {"北京大学", "běi jīng dà xué"},
        {"ABC公司", "ABC gōng sī"},
        {"Tessel 2", "Tessel 2"},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(AppOrganization::latinSortName(QString::fromUtf8(name)),
                  QString::fromUtf8(expected))
            << name;

    // Only Latin letters, blanks and digits remain for a Chinese name.
    const QString latin = AppOrganization::latinSortName(QStringLiteral("重庆市第一中学"));
    EXPECT_FALSE(latin.isEmpty());
    // A vowel with a tone mark such as ō still counts as a Latin letter. A separate combining mark
    // would not, so the result has to use composed characters.
    for (const QChar c : latin)
        EXPECT_TRUE((c.isLetter() && c.script() == QChar::Script_Latin) || c == u' ')
            << latin.toStdString();

    // Unpaired surrogates and very long names do not break the transform.
    const QString odd = QString(QChar(0xd800)) + QStringLiteral("中") + QString(QChar(0xdc00));
    // The valid character between the two lone surrogates must still produce some output.
    EXPECT_FALSE(AppOrganization::latinSortName(odd).isEmpty());
    // A very long name is sorted by its start and does not stall the reader.
    const QString longName = AppOrganization::latinSortName(QString(1 << 20, QChar(0x4e2d)));
    EXPECT_TRUE(longName.startsWith(QStringLiteral("zhōng zhōng")));
    EXPECT_LT(longName.size(), 4096);
    // The surrogate pair takes units 256 and 257, so a cut after 256 units would fall between its
    // halves.
    const QString splitPair = QString(255, QChar(0x4e2d)) + QString::fromUcs4(U"\U00020000");
    EXPECT_FALSE(AppOrganization::latinSortName(splitPair).isEmpty());
}

TEST(AppOrganization, EmptyNameLeavesSortNameEmpty)
{
    EXPECT_TRUE(AppOrganization::initWithDic({})->PYName.isEmpty());
    // A name that is present but empty must act like a missing one.
    EXPECT_TRUE(
        AppOrganization::initWithDic({{QStringLiteral("name"), QString()}})->PYName.isEmpty());
}

TEST(AppOrganization, VerificationAndNumbersFromText)
{
    // Blanks around the number are ignored, while empty or non-numeric text gives 0.
    const std::pair<const char*, int> cases[] = {{"2", 2}, {"1", 1}, {"", 0}, {"x", 0}, {" 2 ", 2}};
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(AppOrganization::initWithDic({{QStringLiteral("auth"), QString::fromUtf8(text)}})
                      ->authentication,
                  expected)
            << text;
}

TEST(AppOrganization, FromRow)
{
    const auto org = AppOrganization::initWithOrgResultRow({
        {QStringLiteral("_orgId"), QStringLiteral("o1")},
        {QStringLiteral("_orgName"), QStringLiteral("名")},
        {QStringLiteral("_PYName"), QStringLiteral("ming")},
        {QStringLiteral("_type"), QVariant(qint64(2))},
        {QStringLiteral("_tel"), QStringLiteral("tel")},
        {QStringLiteral("_address"), QStringLiteral("addr")},
        {QStringLiteral("_orgMenberCount"), QVariant(qint64(3))},
        {QStringLiteral("_callOrgKey"), QStringLiteral("k")},
        {QStringLiteral("_authentication"), QVariant(qint64(2))},
        {QStringLiteral("_agreeType"), QVariant(qint64(1))},
        {QStringLiteral("_eTag"), QStringLiteral("tag")},
    });
    EXPECT_EQ(org->orgId, QStringLiteral("o1"));
    // The stored sort name is used as it stands: it has no tone mark, which the transform would
    // have added.
    EXPECT_EQ(org->PYName, QStringLiteral("ming"));
    EXPECT_EQ(org->type, AppOrganization::Family);
    EXPECT_EQ(org->tel, QStringLiteral("tel"));
    EXPECT_EQ(org->address, QStringLiteral("addr"));
    EXPECT_EQ(org->orgMenberCount, 3);
    EXPECT_EQ(org->callOrgKey, QStringLiteral("k"));
    EXPECT_EQ(org->authentication, 2);
    // Join policy, version tag and join status are not read from a row.
    EXPECT_EQ(org->agreeType, 0);
    EXPECT_TRUE(org->eTag.isEmpty());
    EXPECT_EQ(org->joinStatus, -1);
}

TEST(AppOrganization, LogTextsNameFieldsButNotTheCallKey)
{
    auto org = std::make_shared<AppOrganization>();
    org->orgId = QStringLiteral("o1");
    // The name holds placeholder marks on purpose. With chained QString::arg calls a later
    // argument would replace %1 or %2 inside the name, and the text would no longer contain it
    // literally.
    org->orgName = QStringLiteral("名%1%2");
    org->callOrgKey = QStringLiteral("secret-key");
    const QString line = org->description();
    EXPECT_TRUE(line.contains(QStringLiteral("o1")));
    EXPECT_TRUE(line.contains(QStringLiteral("名%1%2")));
    // Log lines may be kept or passed on, so the call key must not appear in them.
    EXPECT_FALSE(line.contains(QStringLiteral("secret-key")));

    auto member = std::make_shared<OrgMember>();
    member->remarkName = QStringLiteral("老张");
    auto place = std::make_shared<OrgMemberDepartment>();
    place->departmentDisplayName = QStringLiteral("R>C>D");
    // The null entry stays in the array, hence the size of 2 below, and description() has to cope
    // with it while still naming the valid place.
    const auto card = MemberInfoUnionObject::unionWithOrg(org, member, {place, nullptr});
    EXPECT_FALSE(card->isEdit);
    EXPECT_EQ(card->appOrg, org);
    EXPECT_EQ(card->member, member);
    ASSERT_EQ(card->departmentArray.size(), 2);
    const QString cardLine = card->description();
    EXPECT_TRUE(cardLine.contains(QStringLiteral("老张")));
    EXPECT_TRUE(cardLine.contains(QStringLiteral("R>C>D")));
    EXPECT_TRUE(cardLine.contains(QStringLiteral("o1")));
    // Without organization, member and departments the card must still describe itself, so log
    // calls need no null checks of their own.
    EXPECT_FALSE(
        MemberInfoUnionObject::unionWithOrg(nullptr, nullptr, {})->description().isEmpty());
}
