// ctest-label: store
#include "Base/Model/AppMessage.h"
#include "Base/Tools/sqliteDB/StoreFixture.h"

TEST_F(StoreTest, PeerRecordsAreLoadedForTheirMessageAndKept)
{
    ASSERT_TRUE(store().insertUserInfo(
        user(QStringLiteral("P-bob"), QStringLiteral("鲍勃"), QStringLiteral("bob@q"))));
    auto message = AppMessage::appMsgWithType(1);
    message->fromUser = QStringLiteral("bob@q");
    message->subUser = QStringLiteral("P-bob");
    // The store has no user with this JID, so toUserInfo() gives null below.
    message->toUser = QStringLiteral("nobody@q");
    const AppUserPtr from = message->fromUserInfo();
    ASSERT_TRUE(from);
    EXPECT_EQ(from->nickName, QStringLiteral("鲍勃"));
    // The second call gives the very same object, so the answer is kept with the message.
    EXPECT_EQ(message->fromUserInfo(), from);
    ASSERT_TRUE(message->suberUserInfo());
    EXPECT_EQ(message->suberUserInfo()->profileId, QStringLiteral("P-bob"));
    EXPECT_FALSE(message->toUserInfo());

    // A record that belongs to someone else is replaced; one that belongs is kept as given.
    auto other = user(QStringLiteral("P-x"), QStringLiteral("x"), QStringLiteral("x@q"));
    message->setFromUserInfo(other);
    EXPECT_EQ(message->fromUserInfo()->nickName, QStringLiteral("鲍勃"));
    // The nickname differs from the stored 鲍勃, so a fresh lookup in the store could not pass for
    // this record.
    auto given = user(QStringLiteral("P-bob"), QStringLiteral("given"), QStringLiteral("bob@q"));
    message->setFromUserInfo(given);
    EXPECT_EQ(message->fromUserInfo(), given);
    // With no address there is no peer, so the record kept until now must not be returned.
    message->fromUser.clear();
    EXPECT_FALSE(message->fromUserInfo());
}
