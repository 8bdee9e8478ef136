/*
 * Checks how a chat group is filled from an XML item and from a result row, and how a fresh group
 * starts out. The two readers treat absent values differently: the item reader falls back to a
 * default avatar and leaves alerts on, while the row reader takes the columns as they are. The XML
 * tests go through one helper that parses text and hands the element to the group reader.
 */
#include "Base/Model/AppGroup.h"
#include "Platform/XMLElement.h"

#include <gtest/gtest.h>

namespace {

// A parse failure is reported with its error text but does not stop the helper. The null item then
// goes to initWithXML, which answers with a default group, so callers can still dereference the
// result.
AppGroupPtr groupFromXML(const QString& xml)
{
    QString error;
    const XMLElementPtr item = XMLElement::parse(xml, &error);
    EXPECT_TRUE(item) << error.toStdString();
    return AppGroup::initWithXML(item);
}

} // namespace

TEST(AppGroup, NewGroupHasDefaults)
{
    AppGroup group;
    EXPECT_TRUE(group.isMsgNoticed);
    EXPECT_EQ(group.isAddMember, 0);
    EXPECT_EQ(group.isLookHistory, 0);
    EXPECT_FALSE(group.needAudit);
    EXPECT_FALSE(group.isSelectAble);
    EXPECT_EQ(group.gPortrait, QStringLiteral("默认讨论组头像"));
}

TEST(AppGroup, FromItem)
{
    const auto group = groupFromXML(QStringLiteral(
        "<item jid='g1@conference.q' flag='delete'><type>1</type><subject>研发群</subject>"
        "<numbers>12</numbers><canInvite>1</canInvite><canShare>0</canShare>"
        "<needAudit>1</needAudit><notice>0</notice><avatar>http://g.png</avatar></item>"));
    EXPECT_EQ(group->Jid, QStringLiteral("g1@conference.q"));
    EXPECT_EQ(group->type, AppGroup::Department);
    EXPECT_EQ(group->gName, QStringLiteral("研发群"));
    EXPECT_EQ(group->memberCount, 12);
    // canInvite ends up in isAddMember and canShare in isLookHistory; both stay numbers rather
    // than booleans.
    EXPECT_EQ(group->isAddMember, 1);
    EXPECT_EQ(group->isLookHistory, 0);
    EXPECT_TRUE(group->needAudit);
    EXPECT_FALSE(group->isMsgNoticed);
    EXPECT_EQ(group->gPortrait, QStringLiteral("http://g.png"));
    // The item carries neither a version tag nor an organization id, so both stay empty.
    EXPECT_TRUE(group->eTag.isEmpty());
    EXPECT_TRUE(group->orgId.isEmpty());
}

TEST(AppGroup, ItemAvatarAndAlertRules)
{
    // One item body with the alert state and avatar it must lead to; the children text doubles as
    // the failure message.
    struct Case
    {
        const char* children;
        bool noticed;
        const char* portrait;
    };
    // An empty avatar element counts like a missing one, and the type then picks the default: 1
    // and 2 share the department picture, while 0, a missing type or an unreadable one get the
    // discussion picture. For alerts, a missing notice means on, but an empty one is present and
    // reads as 0, so it means off.
    const Case cases[] = {
        {"<type>0</type>", true, "默认讨论组头像"},
        {"<type>1</type><avatar/>", true, "默认部门群头像"},
        {"<type>2</type><avatar></avatar>", true, "默认部门群头像"},
        {"<type>x</type>", true, "默认讨论组头像"},
        {"<notice>1</notice>", true, "默认讨论组头像"},
        {"<notice>0</notice>", false, "默认讨论组头像"},
        {"<notice/>", false, "默认讨论组头像"},
        // "notice" is read as a number, so a word is not an alert switch.
        {"<notice>true</notice>", false, "默认讨论组头像"},
    };
    for (const auto& c : cases) {
        const auto group = groupFromXML(QStringLiteral("<item jid='g@conference.q'>") +
                                        QString::fromUtf8(c.children) + QStringLiteral("</item>"));
        EXPECT_EQ(group->isMsgNoticed, c.noticed) << c.children;
        EXPECT_EQ(group->gPortrait, QString::fromUtf8(c.portrait)) << c.children;
    }
    // A null item is allowed and gives a group with its starting values instead of a null pointer.
    const auto none = AppGroup::initWithXML(nullptr);
    EXPECT_TRUE(none->Jid.isEmpty());
    EXPECT_TRUE(none->isMsgNoticed);
}

TEST(AppGroup, FromRow)
{
    const auto group = AppGroup::initWithGroupResultRow({
        {QStringLiteral("_jid"), QStringLiteral("g1@conference.q")},
        {QStringLiteral("_type"), QVariant(qint64(2))},
        {QStringLiteral("_name"), QStringLiteral("name")},
        {QStringLiteral("_portrait"), QStringLiteral("p")},
        {QStringLiteral("_introduction"), QStringLiteral("intro")},
        {QStringLiteral("_memberCount"), QVariant(qint64(3))},
        {QStringLiteral("_isMsgNotice"), QVariant(qint64(0))},
        {QStringLiteral("_eTag"), QStringLiteral("tag")},
        {QStringLiteral("_isAddMember"), QVariant(qint64(1))},
        {QStringLiteral("_isLookHistory"), QVariant(qint64(1))},
        {QStringLiteral("_orgId"), QStringLiteral("o1")},
        {QStringLiteral("_needAudit"), QVariant(qint64(1))},
    });
    // The stored number maps straight to the enum: 2 is Custom, as 1 is Department in the XML
    // test.
    EXPECT_EQ(group->type, AppGroup::Custom);
    EXPECT_EQ(group->gName, QStringLiteral("name"));
    EXPECT_EQ(group->gPortrait, QStringLiteral("p"));
    EXPECT_EQ(group->introduction, QStringLiteral("intro"));
    EXPECT_EQ(group->memberCount, 3);
    // The starting value is true, so false shows that the 0 in the column was really read.
    EXPECT_FALSE(group->isMsgNoticed);
    EXPECT_EQ(group->eTag, QStringLiteral("tag"));
    EXPECT_EQ(group->isAddMember, 1);
    EXPECT_EQ(group->isLookHistory, 1);
    EXPECT_EQ(group->orgId, QStringLiteral("o1"));
    EXPECT_TRUE(group->needAudit);

    // A row is read as it stands: no default avatar, alerts off when the column is missing.
    const auto empty = AppGroup::initWithGroupResultRow({});
    EXPECT_TRUE(empty->gPortrait.isEmpty());
    EXPECT_FALSE(empty->isMsgNoticed);
}
