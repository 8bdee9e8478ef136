#include "Base/Model/AppPhoneUser.h"

#include <gtest/gtest.h>

TEST(AppPhoneUser, NewEntryHasDefaults)
{
    AppPhoneUser entry;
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
    EXPECT_EQ(entry->name, QStringLiteral("通讯录名"));
    EXPECT_EQ(entry->nbname, QStringLiteral("平台名"));
    EXPECT_EQ(entry->mobilePhone, QStringLiteral("13800000000"));
    EXPECT_EQ(entry->relation, 3u);
    EXPECT_EQ(entry->flag, 2);
    EXPECT_EQ(entry->sex, 1);
    // No default avatar for phone-book entries.
    EXPECT_TRUE(entry->portrait.isEmpty());
    EXPECT_TRUE(entry->Jid.isEmpty());
    EXPECT_TRUE(entry->recordID.isEmpty());
    EXPECT_FALSE(entry->modifyDate.isValid());
}

TEST(AppPhoneUser, MissingRelationMeansFriend)
{
    const auto entry = AppPhoneUser::initWithDic({{QStringLiteral("flag"), QStringLiteral("-1")}});
    EXPECT_EQ(entry->relation, quint64(AppPhoneUser::Friend));
    EXPECT_EQ(entry->flag, -1);
    EXPECT_TRUE(entry->profileId.isEmpty());
}
