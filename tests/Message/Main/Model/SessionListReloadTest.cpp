// ctest-label: store
#include "Base/Model/AppUser.h"
#include "Message/Main/Model/SessionFixture.h"

#include <gtest/gtest.h>

namespace {

// The list's own loader reads the texts as the store holds them: a key that starts with U+FEFF
// still names the one entry that incoming messages find.
TEST_F(SessionTest, TextsStartingWithAByteOrderMarkSurviveAReload)
{
    const QString mark(QChar(0xFEFF));
    const QString peer = mark + QStringLiteral("a@q");
    ASSERT_TRUE(
        store().insertUserInfo(user(QStringLiteral("P-a"), mark + QStringLiteral("甲"), peer)));
    mgr().onReviceveP2PMsg(msg(peer, QStringLiteral("me@q"), 1, 1, 100));
    mgr().updateSessionWithNbId(peer, mark + QStringLiteral("草稿"), 0);
    storeMessage(msg(peer, QStringLiteral("me@q"), 1, 1, 100));

    reload();
    ASSERT_EQ(order(), QStringList{peer});
    const NBSessionItemPtr loaded = mgr().getSessionWithSID(peer);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->draft, mark + QStringLiteral("草稿"));
    EXPECT_EQ(loaded->senderJId, peer);
    ASSERT_TRUE(loaded->toUser());
    EXPECT_EQ(loaded->toUser()->nickName, mark + QStringLiteral("甲"));

    mgr().onReviceveP2PMsg(msg(peer, QStringLiteral("me@q"), 2, 1, 200));
    EXPECT_EQ(order(), QStringList{peer});
    EXPECT_EQ(mgr().getSessionWithSID(peer), loaded);
    EXPECT_EQ(count(QStringLiteral("chat_conversation")), 1);
}

} // namespace
