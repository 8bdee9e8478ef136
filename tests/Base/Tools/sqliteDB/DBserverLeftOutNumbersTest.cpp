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
        return store().countLeftOutNumbers(peer, lower, upper, {pass, 0, 0, kSettleAfter});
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

namespace {

// A count is made once an interval: passes closer together count once, however many they are.
TEST_F(LeftOutNumbersTest, ANumberCountsAgainOnlyAnIntervalAfterItsLastCount)
{
    storeFrom(Bob, {1, 2, 3, 5});
    const auto countAt = [](const QString& pass, double now) {
        return store().countLeftOutNumbers(Bob, 1, 5, {pass, now, 3600, kSettleAfter});
    };
    EXPECT_FALSE(countAt(QStringLiteral("p1"), 1000));
    for (const auto& [pass, now] : {std::pair{"p2", 1001.0}, {"p3", 2000.0}, {"p4", 4599.0}})
        EXPECT_FALSE(countAt(QString::fromLatin1(pass), now)) << pass;
    EXPECT_EQ(counted(Bob), QStringLiteral("4:1"));
    EXPECT_FALSE(countAt(QStringLiteral("p5"), 4600));
    EXPECT_EQ(counted(Bob), QStringLiteral("4:2"));
    EXPECT_FALSE(countAt(QStringLiteral("p6"), 8199));
    EXPECT_EQ(settled(Bob), QString());
    EXPECT_TRUE(countAt(QStringLiteral("p7"), 8200));
    EXPECT_EQ(settled(Bob), QStringLiteral("4"));
}

// A count stamped by a clock that was ahead (a day fast, then corrected) is stamped again at the
// next pass without counting: the passes an interval apart from then on settle as usual.
TEST_F(LeftOutNumbersTest, ACountStampedAheadOfTheClockIsStampedAgainAndCountingGoesOn)
{
    storeFrom(Bob, {1, 2, 3, 5});
    const auto countAt = [](const QString& pass, double now) {
        return store().countLeftOutNumbers(Bob, 1, 5, {pass, now, 3600, kSettleAfter});
    };
    const double corrected = 1'000'000;
    EXPECT_FALSE(countAt(QStringLiteral("ahead"), corrected + 86400));
    EXPECT_EQ(counted(Bob), QStringLiteral("4:1"));
    EXPECT_FALSE(countAt(QStringLiteral("p1"), corrected));
    EXPECT_EQ(counted(Bob), QStringLiteral("4:1")) << "the stamp is taken as now, not counted";
    EXPECT_FALSE(countAt(QStringLiteral("p2"), corrected + 3599));
    EXPECT_EQ(counted(Bob), QStringLiteral("4:1"));
    EXPECT_FALSE(countAt(QStringLiteral("p3"), corrected + 3600));
    EXPECT_EQ(counted(Bob), QStringLiteral("4:2"));
    EXPECT_TRUE(countAt(QStringLiteral("p4"), corrected + 7200));
    EXPECT_EQ(settled(Bob), QStringLiteral("4"));
}

// A store whose counts took any answer for proof, empty ones too: what they counted and settled
// is forgotten once, at its first opening, and those conversations are looked at again whole;
// what is settled afterwards stays.
TEST_F(LeftOutNumbersTest, CountsOfAnEarlierRuleAreForgottenOnceAtTheFirstOpening)
{
    const QString Dave = QStringLiteral("dave@q");
    DBserver::oweServerNewest(Dave, 30, 0);
    ASSERT_TRUE(store().storeOwedServerNewest());
    for (const QString& peer : {Bob, Carol, Dave})
        storeFrom(peer, {1, 30});
    sql(QStringLiteral("DROP TABLE left_out_number"));
    sql(QStringLiteral("CREATE TABLE left_out_number (_peer TEXT, _msgID INTEGER, _passes INTEGER "
                       "DEFAULT 0, _lastPass TEXT, PRIMARY KEY (_peer, _msgID)) WITHOUT ROWID"));
    sql(QStringLiteral("WITH RECURSIVE n(m) AS (SELECT 2 UNION ALL SELECT m + 1 FROM n WHERE m < "
                       "29) INSERT INTO settled_number SELECT 'bob@q', m FROM n"));
    ASSERT_EQ(count(QStringLiteral("settled_number")), 28);
    sql(QStringLiteral("INSERT INTO left_out_number VALUES ('carol@q', 7, 2, 'old')"));
    sql(QStringLiteral("UPDATE server_newest SET _whole = 30, _wholeFrom = 1 WHERE _peer IN "
                       "('bob@q', 'dave@q')"));
    const auto wholeFrom = [](const QString& peer) {
        const QList<QVariantMap> rows =
            sql(QStringLiteral("SELECT _wholeFrom FROM server_newest WHERE _peer = ?"), {peer});
        return rows.isEmpty() ? -1 : rows.first().value(QStringLiteral("_wholeFrom")).toLongLong();
    };
    const auto reopen = [] {
        store().closeDB();
        store().selectDB(QStringLiteral("alice"));
        ASSERT_FALSE(store().currentDBPath().isEmpty());
    };
    reopen();
    EXPECT_EQ(count(QStringLiteral("settled_number")), 0);
    EXPECT_EQ(count(QStringLiteral("left_out_number")), 0);
    EXPECT_EQ(wholeFrom(Bob), 0) << "Bob's settled numbers are asked again";
    EXPECT_EQ(wholeFrom(Dave), 1) << "a conversation stored whole stays so";
    const QHash<QString, DBserver::RepairSpan> spans =
        store().missingMessageRuns({{Bob, store().serverNewestOf(Bob)}}, 200);
    ASSERT_EQ(spans.value(Bob).missing.size(), 1);
    EXPECT_EQ(spans.value(Bob).missing.first().lower, 2);
    EXPECT_EQ(spans.value(Bob).missing.first().upper, 29);

    for (const QString& pass : {QStringLiteral("p1"), QStringLiteral("p2"), QStringLiteral("p3")})
        store().countLeftOutNumbers(Carol, 7, 7, {pass, 0, 0, kSettleAfter});
    ASSERT_EQ(settled(Carol), QStringLiteral("7"));
    reopen();
    EXPECT_EQ(settled(Carol), QStringLiteral("7"));
}

} // namespace
