// ctest-label: store
#include "StoreFixture.h"

// P-1 is written twice, alone and then in a batch with P-2, so the second write has to update its
// row: two rows remain, not three.
TEST_F(StoreTest, FriendUpsertAndDelete)
{
    AppUserPtr f = user(QStringLiteral("P-1"), QStringLiteral("friend"));
    f->mobilePhone = QStringLiteral("139");
    f->sex = 1;
    ASSERT_TRUE(store().insertFriendInfo(f));
    f->nickName = QStringLiteral("renamed");
    f->portrait = QStringLiteral("p.png");
    ASSERT_TRUE(store().insertFriendInfoUseTransaction(
        {f, user(QStringLiteral("P-2"), QStringLiteral("two"))}));
    EXPECT_EQ(count(QStringLiteral("friend_list")), 2);

    const QList<AppUserPtr> friends = store().getAllFriends();
    ASSERT_EQ(friends.size(), 2);
    EXPECT_EQ(friends.at(0)->nickName, QStringLiteral("renamed"));
    EXPECT_EQ(friends.at(0)->portrait, QStringLiteral("p.png"));
    // The number was set as mobilePhone but comes back as accountPhone.
    EXPECT_EQ(friends.at(0)->accountPhone, QStringLiteral("139"));
    EXPECT_EQ(friends.at(0)->sex, 1);

    EXPECT_TRUE(store().updateFriendsInfo(user(QStringLiteral("P-2"), QStringLiteral("second"))));
    // An update needs an existing row: the unknown P-9 is reported as a failure, not inserted.
    EXPECT_FALSE(store().updateFriendsInfo(user(QStringLiteral("P-9"))));
    EXPECT_EQ(store().getAllFriends().at(1)->nickName, QStringLiteral("second"));

    // Empty batches count as success, so callers need no check of their own.
    EXPECT_TRUE(store().insertFriendInfoUseTransaction({}));
    EXPECT_TRUE(store().deleteFriendsUseTransaction({}));
    EXPECT_TRUE(store().deleteFriendsUseTransaction({f}));
    EXPECT_EQ(store().getAllFriends().size(), 1);
}
