// ctest-label: store
#include "MessageStoreFixture.h"

namespace {

const QString Bob = QStringLiteral("bob@q");
const QString Carol = QStringLiteral("carol@q");
constexpr int kSettleAfter = 3;

// The numbers left out of the answers of repair passes, as the store counts and settles them.
class LeftOutNumbersTest : public MessageStoreTest
{
protected:
    void SetUp() override
    {
        MessageStoreTest::SetUp();
        for (const QString& peer : {Bob, Carol})
            DBserver::oweServerNewest(peer, 30, 0);
        ASSERT_TRUE(store().storeOwedServerNewest());
    }
    static void storeFrom(const QString& peer, const QList<qint64>& numbers)
    {
        QList<AppMessagePtr> page;
        for (const qint64 n : numbers)
            page << text(peer, peer + QString::number(n), n, QStringLiteral("第%1条").arg(n));
        bool stored = false;
        store().handleHistoryMsgUseTransaction(page, nullptr, &stored);
        ASSERT_TRUE(stored);
    }
    static bool countPass(const QString& peer, qint64 lower, qint64 upper, const QString& pass)
    {
        return store().countLeftOutNumbers(peer, lower, upper, pass, kSettleAfter);
    }
    // "n:passes" of the counted numbers, and the settled ones, of the peer, in order.
    static QString counted(const QString& peer)
    {
        return numbers(QStringLiteral("SELECT _msgID || ':' || _passes AS v FROM left_out_number "
                                      "WHERE _peer = ? ORDER BY _msgID"),
                       peer);
    }
    static QString settled(const QString& peer)
    {
        return numbers(QStringLiteral("SELECT _msgID AS v FROM settled_number WHERE _peer = ? "
                                      "ORDER BY _msgID"),
                       peer);
    }
    static QString numbers(const QString& statement, const QString& peer)
    {
        QStringList values;
        for (const QVariantMap& row : sql(statement, {peer}))
            values << row.value(QStringLiteral("v")).toString();
        return values.join(u',');
    }
};

// A pass counts each number it finds lacking once, however often it asks; the third pass that
// finds it lacking settles it; a number stored meanwhile is never settled and loses its count.
TEST_F(LeftOutNumbersTest, ThreePassesSettleWhatTheyFoundLacking)
{
    storeFrom(Bob, {1, 2, 3, 5, 6, 8, 9, 10});
    EXPECT_FALSE(countPass(Bob, 1, 10, QStringLiteral("p1")));
    EXPECT_FALSE(countPass(Bob, 1, 10, QStringLiteral("p1")));
    EXPECT_EQ(counted(Bob), QStringLiteral("4:1,7:1"));
    EXPECT_FALSE(countPass(Bob, 1, 10, QStringLiteral("p2")));
    EXPECT_EQ(counted(Bob), QStringLiteral("4:2,7:2"));
    // 7 came since: the stored message wins, also when the same pass asks again.
    storeFrom(Bob, {7});
    EXPECT_FALSE(countPass(Bob, 1, 10, QStringLiteral("p2")));
    EXPECT_EQ(counted(Bob), QStringLiteral("4:2"));
    EXPECT_TRUE(countPass(Bob, 1, 10, QStringLiteral("p3")));
    EXPECT_EQ(counted(Bob), QString());
    EXPECT_EQ(settled(Bob), QStringLiteral("4"));
    EXPECT_TRUE(store().hasEveryMessageBetween(Bob, 1, 10));
    // A range whole already writes nothing more.
    EXPECT_TRUE(countPass(Bob, 1, 10, QStringLiteral("p4")));
    EXPECT_EQ(settled(Bob), QStringLiteral("4"));
    // Another conversation's numbers are its own.
    EXPECT_EQ(counted(Carol), QString());
    EXPECT_EQ(settled(Carol), QString());
}

// Only the numbers of the range asked count; a range of a conversation the store no longer owes
// writes nothing.
TEST_F(LeftOutNumbersTest, OnlyTheRangeAskedOfAnOwedConversationCounts)
{
    storeFrom(Carol, {2});
    EXPECT_FALSE(countPass(Carol, 2, 4, QStringLiteral("p1")));
    EXPECT_EQ(counted(Carol), QStringLiteral("3:1,4:1"));
    ASSERT_TRUE(store().forgetServerNewest(Carol));
    for (const QString& pass : {QStringLiteral("p2"), QStringLiteral("p3"), QStringLiteral("p4")})
        EXPECT_FALSE(countPass(Carol, 1, 4, pass));
    EXPECT_EQ(counted(Carol), QString());
    EXPECT_EQ(settled(Carol), QString());
}

struct Forget
{
    const char* name;
    std::function<bool(const QString& peer)> forget;
};

void PrintTo(const Forget& f, std::ostream* os)
{
    *os << f.name;
}

class ForgottenConversationTest : public LeftOutNumbersTest,
                                  public ::testing::WithParamInterface<Forget>
{
};

// Whichever way the store forgets a conversation, its settled and counted numbers go in the same
// write; another conversation's stay.
TEST_P(ForgottenConversationTest, TakesItsSettledAndCountedNumbersAlong)
{
    for (const QString& peer : {Bob, Carol}) {
        storeFrom(peer, {1, 3});
        for (const QString& pass :
             {QStringLiteral("p1"), QStringLiteral("p2"), QStringLiteral("p3")})
            countPass(peer, 2, 2, pass);
        countPass(peer, 4, 5, QStringLiteral("p4"));
        ASSERT_EQ(settled(peer), QStringLiteral("2"));
        ASSERT_EQ(counted(peer), QStringLiteral("4:1,5:1"));
    }
    ASSERT_TRUE(GetParam().forget(Bob));
    EXPECT_EQ(settled(Bob), QString());
    EXPECT_EQ(counted(Bob), QString());
    EXPECT_EQ(count(QStringLiteral("server_newest"), QStringLiteral("_peer = ?"), {Bob}), 0);
    EXPECT_EQ(settled(Carol), QStringLiteral("2"));
    EXPECT_EQ(counted(Carol), QStringLiteral("4:1,5:1"));
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ForgottenConversationTest,
    ::testing::Values(
        Forget{"deleteChatUser",
               [](const QString& peer) { return DBserver::sharedInstance().deleteChatUser(peer); }},
        Forget{"deleteChatUsers",
               [](const QString& peer) {
                   auto user = std::make_shared<AppUser>();
                   user->Jid = peer;
                   return DBserver::sharedInstance().deleteChatUserUseTransaction({user});
               }},
        Forget{"forgetServerNewest",
               [](const QString& peer) {
                   return DBserver::sharedInstance().forgetServerNewest(peer);
               }}),
    [](const ::testing::TestParamInfo<Forget>& info) { return std::string(info.param.name); });

} // namespace
