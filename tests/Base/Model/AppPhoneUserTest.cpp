/*
 * Checks phone-book entries built from a server dictionary and from a result row, next to the
 * defaults of a new entry. An entry carries two names, the one from the phone book and the one
 * from the platform, and the tests pin which key feeds which. They also pin where the two readers
 * differ: only the row yields a record id, a modification date and a Jid.
 */
#include "Base/Model/AppPhoneUser.h"

#include <gtest/gtest.h>

TEST(AppPhoneUser, NewEntryHasDefaults)
{
    AppPhoneUser entry;
    // The enum value is cast because relation is an unsigned 64-bit field.
    EXPECT_EQ(entry.relation, quint64(AppPhoneUser::NoRelation));
    EXPECT_EQ(entry.flag, 0);
    EXPECT_FALSE(entry.isMsgNoticed);
    EXPECT_FALSE(entry.isSelectAble);
    EXPECT_TRUE(entry.eTag.isEmpty());
}

TEST(AppPhoneUser, RelationEntry)
{
    const auto entry = AppPhoneUser::initWithDic({
        {QStringLiteral("profileid"), QStringLiteral("p1")},
        {QStringLiteral("mobileName"), QStringLiteral("通讯录名")},
        {QStringLiteral("name"), QStringLiteral("平台名")},
        {QStringLiteral("mobile"), QStringLiteral("13800000000")},
        {QStringLiteral("relation"), QStringLiteral("3")},
        {QStringLiteral("flag"), QStringLiteral("2")},
        {QStringLiteral("avatar"), QString()},
        {QStringLiteral("sex"), QStringLiteral("1")},
    });
    EXPECT_EQ(entry->profileId, QStringLiteral("p1"));
    // The keys are easy to swap: mobileName fills name, while the dictionary's own "name" goes to
    // nbname.
    EXPECT_EQ(entry->name, QStringLiteral("通讯录名"));
    EXPECT_EQ(entry->nbname, QStringLiteral("平台名"));
    EXPECT_EQ(entry->mobilePhone, QStringLiteral("13800000000"));
    EXPECT_EQ(entry->relation, 3u);
    EXPECT_EQ(entry->flag, 2);
    EXPECT_EQ(entry->sex, 1);
    // No default avatar for phone-book entries.
    EXPECT_TRUE(entry->portrait.isEmpty());
    // No Jid is derived here although a profile id is given.
    EXPECT_TRUE(entry->Jid.isEmpty());
    EXPECT_TRUE(entry->recordID.isEmpty());
    EXPECT_FALSE(entry->modifyDate.isValid());
}

TEST(AppPhoneUser, MissingRelationMeansFriend)
{
    const auto entry = AppPhoneUser::initWithDic({{QStringLiteral("flag"), QStringLiteral("-1")}});
    // A missing relation reads as Friend, not as the NoRelation that a new entry starts with, so
    // the reader has to tell an absent key from a stored value.
    EXPECT_EQ(entry->relation, quint64(AppPhoneUser::Friend));
    // The flag is signed, so -1 must come through as it is.
    EXPECT_EQ(entry->flag, -1);
    EXPECT_TRUE(entry->profileId.isEmpty());
}

TEST(AppPhoneUser, StoreRow)
{
    const auto entry = AppPhoneUser::initWithUserInfoResultRow({
        {QStringLiteral("_recordID"), QStringLiteral("r1")},
        {QStringLiteral("_name"), QStringLiteral("通讯录名")},
        {QStringLiteral("_mobilePhone"), QStringLiteral("138")},
        {QStringLiteral("_modifyDate"), QVariant(0.0)},
        {QStringLiteral("_profileId"), QStringLiteral("4004")},
        {QStringLiteral("_nbname"), QStringLiteral("平台名")},
        {QStringLiteral("_portrait"), QStringLiteral("http://p")},
        {QStringLiteral("_sex"), QVariant(qint64(1))},
        {QStringLiteral("_relation"), QVariant(qint64(1))},
        {QStringLiteral("_flag"), QVariant(qint64(-1))},
    });
    EXPECT_EQ(entry->recordID, QStringLiteral("r1"));
    EXPECT_EQ(entry->name, QStringLiteral("通讯录名"));
    EXPECT_EQ(entry->mobilePhone, QStringLiteral("138"));
    // Zero seconds is a real date, the epoch, and must not be taken for a missing one.
    EXPECT_EQ(entry->modifyDate, QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
    EXPECT_EQ(entry->nbname, QStringLiteral("平台名"));
    EXPECT_EQ(entry->relation, 1u);
    EXPECT_EQ(entry->flag, -1);
    // The row has no Jid column; the Jid is built from the profile id, so 4004 becomes 4004@q.
    EXPECT_EQ(entry->Jid, QStringLiteral("4004@q"));
}
