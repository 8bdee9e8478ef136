/*
 * Checks how organisation members and their department placements are filled from server
 * dictionaries and from database rows. The two sources name the same value differently, so each
 * has its own factory and its own test here. Values arrive mostly as text and are converted where
 * the field is a flag or a number. Keys that are absent leave empty or zero values, and the
 * factories still return an object.
 */
#include "Base/Model/OrgMember.h"
#include "Base/Model/OrgMemberDepartment.h"

#include <gtest/gtest.h>

// The key spellings are part of the server format, including "childeren-relationship"; a corrected
// spelling here would no longer match what the reader looks up. Some fields change their name on
// the way: "no" becomes number, "name" becomes remarkName and "call-number" becomes toPhone. The
// number stays text, so 007 keeps its zeros.
TEST(OrgMember, FromServerDictionary)
{
    const auto member = OrgMember::initWithDic({
        {QStringLiteral("member-id"), QStringLiteral("m1")},
        {QStringLiteral("org-id"), QStringLiteral("o1")},
        {QStringLiteral("profile-id"), QStringLiteral("p1")},
        {QStringLiteral("no"), QStringLiteral("007")},
        {QStringLiteral("name"), QStringLiteral("老王")},
        {QStringLiteral("email"), QStringLiteral("e")},
        {QStringLiteral("tel-office"), QStringLiteral("tel")},
        {QStringLiteral("call-number"), QStringLiteral("to")},
        {QStringLiteral("answer-number"), QStringLiteral("answer")},
        {QStringLiteral("call-userid"), QStringLiteral("cu")},
        {QStringLiteral("enable-call"), QStringLiteral("1")},
        {QStringLiteral("identity-name"), QStringLiteral("家长")},
        {QStringLiteral("children-name"), QStringLiteral("小王")},
        {QStringLiteral("childeren-relationship"), QStringLiteral("父亲")},
    });
    EXPECT_EQ(member->memberId, QStringLiteral("m1"));
    EXPECT_EQ(member->profileId, QStringLiteral("p1"));
    EXPECT_EQ(member->number, QStringLiteral("007"));
    EXPECT_EQ(member->remarkName, QStringLiteral("老王"));
    EXPECT_EQ(member->officeTEL, QStringLiteral("tel"));
    EXPECT_EQ(member->toPhone, QStringLiteral("to"));
    EXPECT_EQ(member->answerPhone, QStringLiteral("answer"));
    EXPECT_EQ(member->callUserId, QStringLiteral("cu"));
    EXPECT_TRUE(member->isEnableCall);
    EXPECT_EQ(member->identityName, QStringLiteral("家长"));
    EXPECT_EQ(member->childrenName, QStringLiteral("小王"));
    EXPECT_EQ(member->childerenRelationship, QStringLiteral("父亲"));
}

TEST(OrgMember, EnableCallFlagTexts)
{
    // Numbers count by value, so 01 and -1 are true and 0 is false. Words such as true, Y and yes
    // also switch the flag on, in either case of the letter shown here. Empty text is false, and
    // so is a dictionary without the key.
    const std::pair<const char*, bool> cases[] = {
        {"1", true},   {"01", true}, {"-1", true}, {"true", true},   {"Y", true},
        {"yes", true}, {"0", false}, {"", false},  {"false", false}, {"n", false},
    };
    for (const auto& [text, expected] : cases) {
        const auto member =
            OrgMember::initWithDic({{QStringLiteral("enable-call"), QString::fromUtf8(text)}});
        EXPECT_EQ(member->isEnableCall, expected) << text;
    }
    EXPECT_FALSE(OrgMember::initWithDic({})->isEnableCall);
}

// The row uses other names than the dictionary: _callNumber fills toPhone and _answerNumber fills
// answerPhone. Note the capital in _Number.
TEST(OrgMember, FromRow)
{
    const auto member = OrgMember::initWithOrgMemberResultRow({
        {QStringLiteral("_memberId"), QStringLiteral("m1")},
        {QStringLiteral("_Number"), QStringLiteral("9")},
        {QStringLiteral("_remarkName"), QStringLiteral("r")},
        {QStringLiteral("_callNumber"), QStringLiteral("to")},
        {QStringLiteral("_answerNumber"), QStringLiteral("answer")},
        {QStringLiteral("_enableCall"), QVariant(qint64(2))},
    });
    EXPECT_EQ(member->memberId, QStringLiteral("m1"));
    EXPECT_EQ(member->number, QStringLiteral("9"));
    EXPECT_EQ(member->toPhone, QStringLiteral("to"));
    EXPECT_EQ(member->answerPhone, QStringLiteral("answer"));
    EXPECT_TRUE(member->isEnableCall);
    EXPECT_TRUE(member->description().contains(QStringLiteral("m1")));
}

// The row deliberately holds a weight of 9 and a tag. Both must be ignored, so weight stays 0 and
// the tag empty, while the columns around them are read.
TEST(OrgMemberDepartment, RowNeverReadsWeightOrTag)
{
    const auto place = OrgMemberDepartment::initWithOMDResultRow({
        {QStringLiteral("_memberDeptId"), QStringLiteral("md1")},
        {QStringLiteral("_orgId"), QStringLiteral("o1")},
        {QStringLiteral("_memberId"), QStringLiteral("m1")},
        {QStringLiteral("_profileId"), QStringLiteral("p1")},
        {QStringLiteral("_departmentId"), QStringLiteral("d1")},
        {QStringLiteral("_dutyName"), QStringLiteral("经理")},
        {QStringLiteral("_dutyType"), QStringLiteral("1")},
        {QStringLiteral("_departmentName"), QStringLiteral("研发部")},
        {QStringLiteral("_pathName"), QStringLiteral("R>研发部")},
        {QStringLiteral("_weight"), QVariant(qint64(9))},
        {QStringLiteral("_eTag"), QStringLiteral("tag")},
    });
    EXPECT_EQ(place->memberDeptId, QStringLiteral("md1"));
    EXPECT_EQ(place->departmentId, QStringLiteral("d1"));
    EXPECT_EQ(place->dutyName, QStringLiteral("经理"));
    EXPECT_EQ(place->departmentName, QStringLiteral("研发部"));
    EXPECT_EQ(place->pathName, QStringLiteral("R>研发部"));
    EXPECT_EQ(place->weight, 0);
    EXPECT_TRUE(place->eTag.isEmpty());
    // The result is dereferenced directly, so an empty row has to give an object and not null.
    EXPECT_TRUE(OrgMemberDepartment::initWithOMDResultRow({})->departmentName.isEmpty());
}

// Unlike the row, the dictionary does supply the weight, sent as the text "4" and stored as the
// number 4. The duty type stays text. "dept-id" is the server's name for what the row calls
// _departmentId.
TEST(OrgMemberDepartment, FromServerDictionary)
{
    const auto place = OrgMemberDepartment::initWithDic({
        {QStringLiteral("member-dept-id"), QStringLiteral("md1")},
        {QStringLiteral("org-id"), QStringLiteral("o1")},
        {QStringLiteral("member-id"), QStringLiteral("m1")},
        {QStringLiteral("profile-id"), QStringLiteral("p1")},
        {QStringLiteral("dept-id"), QStringLiteral("d1")},
        {QStringLiteral("duty-name"), QStringLiteral("经理")},
        {QStringLiteral("duty-type"), QStringLiteral("2")},
        {QStringLiteral("weight"), QStringLiteral("4")},
        {QStringLiteral("path-name"), QStringLiteral("p")},
    });
    EXPECT_EQ(place->memberDeptId, QStringLiteral("md1"));
    EXPECT_EQ(place->profileId, QStringLiteral("p1"));
    EXPECT_EQ(place->departmentId, QStringLiteral("d1"));
    EXPECT_EQ(place->dutyType, QStringLiteral("2"));
    EXPECT_EQ(place->weight, 4);
    EXPECT_EQ(place->pathName, QStringLiteral("p"));
    // The dictionary above has no tag, so the field stays empty.
    EXPECT_TRUE(place->eTag.isEmpty());
}
