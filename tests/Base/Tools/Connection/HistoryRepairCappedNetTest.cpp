// ctest-label: net
// ctest-timeout: 240
#include "Base/Tools/Connection/HistoryRepairFixture.h"

#include <gtest/gtest.h>
#include <ostream>

using TestSupport::waitUntil;

namespace {

using Run = DBserver::MessageRun;
// No numbers.
constexpr Run None{1, 0};

// What one answer shows of the chunk 11-20, asked with its neighbours as 10-21 (or 10-20 where
// 20 is the newest).
struct AnswerCase
{
    const char* name;
    QList<qint64> numbers;
    qint64 last = 21;
    bool held = true;
    Run bracketed{1, 0};
    QList<Run> goOn;
    QList<Run> unbracketed;
};

void PrintTo(const AnswerCase& c, std::ostream* os)
{
    *os << c.name;
}

QList<qint64> numbersFrom(qint64 first, qint64 last)
{
    QList<qint64> numbers;
    for (qint64 n = first; n <= last; ++n)
        numbers << n;
    return numbers;
}

class HistoryAnswerTest : public ::testing::TestWithParam<AnswerCase>
{
};

TEST_P(HistoryAnswerTest, ANumberIsShownLeftOutOnlyBetweenTwoNumbersOfTheAnswer)
{
    const AnswerCase c = GetParam();
    const HistoryRepairer::AnswerShows shows =
        HistoryRepairer::readAnswer({11, 20}, 10, c.last, c.numbers);
    EXPECT_EQ(shows.held, c.held);
    const bool none = c.bracketed.lower > c.bracketed.upper;
    EXPECT_EQ(shows.bracketed.lower > shows.bracketed.upper, none);
    if (!none) {
        EXPECT_EQ(shows.bracketed, c.bracketed);
    }
    EXPECT_EQ(shows.goOn, c.goOn);
    EXPECT_EQ(shows.unbracketed, c.unbracketed);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, HistoryAnswerTest,
    ::testing::Values(
        AnswerCase{"empty", {}, 21, false, None, {}, {}},
        AnswerCase{"outsideTheRange", {5, 9, 22, 30}, 21, false, None, {}, {}},
        AnswerCase{"whole", numbersFrom(10, 21), 21, true, {11, 20}, {}, {}},
        AnswerCase{"neighboursAlone", {10, 21}, 21, true, {11, 20}, {}, {}},
        AnswerCase{"someLeftOutInside", {10, 12, 13, 19, 21}, 21, true, {11, 20}, {}, {}},
        AnswerCase{"cappedToTheNewest", numbersFrom(17, 21), 21, true, {18, 20}, {{11, 16}}, {}},
        AnswerCase{"cappedToTheOldest", numbersFrom(10, 14), 21, true, {11, 13}, {{15, 20}}, {}},
        AnswerCase{"oneInTheMiddle", {15}, 21, true, None, {{16, 20}, {11, 14}}, {}},
        AnswerCase{"theUpperNeighbourAlone", {21}, 21, true, None, {}, {{11, 20}}},
        AnswerCase{"theLowerNeighbourAlone", {10}, 21, true, None, {}, {{11, 20}}},
        AnswerCase{"theNewestLeftOut", numbersFrom(10, 19), 20, true, {11, 18}, {{20, 20}}, {}},
        AnswerCase{"belowTheNewestAlone", {19}, 20, true, None, {{20, 20}, {11, 18}}, {}}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

struct CapCase
{
    const char* name;
    int cap;
    int routed;
    // Taken out of the store, both ends included.
    int lostFrom;
    int lostTo;
    // Left out of every answer by the server, between numbers it serves.
    QList<qint64> omitted;
};

void PrintTo(const CapCase& c, std::ostream* os)
{
    *os << c.name;
}

// A server that answers at most the newest few of each range asked: every number it holds is
// stored, and only those it truly lacks between two it serves are ever settled.
class HistoryRepairCappedNetTest : public HistoryRepairFixture,
                                   public ::testing::WithParamInterface<CapCase>
{
protected:
    void SetUp() override
    {
        HistoryRepairFixture::SetUp();
        // A retry comes only when a test waits for one.
        HistoryRepairer::sharedInstance().setPacingForTesting(50, 1, 300);
    }
    QString omittedText() const
    {
        QStringList numbers;
        for (const qint64 n : GetParam().omitted)
            numbers << QString::number(n);
        return numbers.join(u',');
    }

    // The fewest counts of the numbers the server lacks; 0 while one is not counted.
    int leastCount() const
    {
        return scalar(QStringLiteral("SELECT CASE WHEN COUNT(*) = %2 THEN MIN(_passes) ELSE 0 END "
                                     "FROM left_out_number WHERE _peer = '%1'")
                          .arg(JidB)
                          .arg(GetParam().omitted.size()))
            .toInt();
    }

    WallClockAhead m_clock;
};

TEST_P(HistoryRepairCappedNetTest, AHoleFillsInOnePassAndOnlyWhatTheServerLacksIsSettled)
{
    const CapCase c = GetParam();
    HistoryRepairer& repairer = HistoryRepairer::sharedInstance();
    signInThenRouteFromB(c.routed);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(loseFromB(c.lostFrom, c.lostTo));
    ASSERT_EQ(server->command(QStringLiteral("history-page-cap %1").arg(c.cap)),
              QStringLiteral("OK"));
    for (const qint64 n : c.omitted)
        ASSERT_TRUE(
            server->command(QStringLiteral("history-omit %1 %2 %3").arg(PhoneA, JidB).arg(n))
                .startsWith(u"OK"));
    const qint64 held = c.routed - c.omitted.size();

    // One pass fetches all the server holds; what it lacks is counted once.
    const quint64 passes = repairer.passesFinished();
    repairer.setPacingForTesting(50, 1, 120000);
    repairer.repairAfterSignIn();
    ASSERT_TRUE(waitUntil([&] { return repairer.passesFinished() > passes; }, 60000));
    EXPECT_EQ(repairer.passesFinished(), passes + 1);
    EXPECT_EQ(storedOf(JidB), held);
    EXPECT_EQ(settled(JidB), QString());
    EXPECT_EQ(counted(JidB), omittedText());

    // Passes an hour apart settle what the server lacks, and nothing else.
    repairer.setPacingForTesting(50, 1, 300);
    if (c.omitted.isEmpty()) {
        for (int pass = 1; pass < HistoryRepairer::kPassesToSettle; ++pass) {
            m_clock.advance(HistoryRepairer::kSettleIntervalSeconds + 1);
            const quint64 before = repairer.passesFinished();
            repairer.repairAfterSignIn();
            ASSERT_TRUE(
                waitUntil([&] { return repairer.passesFinished() > before && repairer.isIdle(); }));
        }
    } else {
        // A pass after each hour counts once more.
        for (int count = 1; count < HistoryRepairer::kPassesToSettle; ++count) {
            m_clock.advance(HistoryRepairer::kSettleIntervalSeconds + 1);
            repairer.repairAfterSignIn();
            ASSERT_TRUE(waitUntil(
                [&] { return leastCount() > count || settled(JidB) == omittedText(); }, 30000))
                << count << " " << counted(JidB).toStdString();
        }
        EXPECT_TRUE(
            waitUntil([&] { return settled(JidB) == omittedText() && repairer.isIdle(); }, 60000))
            << "settled " << settled(JidB).toStdString() << "; counted "
            << counted(JidB).toStdString();
    }
    EXPECT_EQ(settled(JidB), omittedText());
    EXPECT_EQ(counted(JidB), QString());
    EXPECT_EQ(storedOf(JidB), held);

    // Once the cap is lifted nothing is left to ask.
    ASSERT_EQ(server->command(QStringLiteral("history-page-cap 0")), QStringLiteral("OK"));
    server->command(QStringLiteral("clear-report"));
    const quint64 last = repairer.passesFinished();
    repairer.repairAfterSignIn();
    ASSERT_TRUE(waitUntil([&] { return repairer.passesFinished() > last && repairer.isIdle(); }));
    EXPECT_EQ(historyAsked(), QStringList());
    EXPECT_EQ(storedOf(JidB), held);
}

INSTANTIATE_TEST_SUITE_P(
    Caps, HistoryRepairCappedNetTest,
    ::testing::Values(CapCase{"fiveOfASmallHole", 5, 60, 2, 55, {}},
                      CapCase{"fiveOfAHoleOf500", 5, 560, 2, 501, {}},
                      CapCase{"twentyOfAHoleOf500", 20, 560, 31, 530, {}},
                      CapCase{"fiveWithNumbersTheServerLacks", 5, 60, 2, 55, {30, 44}},
                      CapCase{"twentyWithNumbersTheServerLacks", 20, 260, 2, 250, {7, 100, 101}}),
    [](const ::testing::TestParamInfo<CapCase>& info) { return std::string(info.param.name); });

using HistoryRepairEndsNetTest = HistoryRepairCappedNetTest;

// The server lacks the conversation's first and newest numbers: no answer holds a number on both
// sides of them, so they stay owed however many passes an hour apart ask, until a newer message
// brackets the one that was the newest.
TEST_F(HistoryRepairEndsNetTest, ANumberAtAnEndThatNoAnswerBracketsStaysOwed)
{
    HistoryRepairer& repairer = HistoryRepairer::sharedInstance();
    signInThenRouteFromB(30);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(exec(QStringLiteral("DELETE FROM msg_center WHERE _fromUser = '200002@q' AND "
                                    "(_msgID BETWEEN 1 AND 3 OR _msgID = 30)")));
    ASSERT_TRUE(server->command(QStringLiteral("history-omit %1 %2 1 30").arg(PhoneA, JidB))
                    .startsWith(u"OK 2"));
    const auto passAnHourLater = [&] {
        m_clock.advance(HistoryRepairer::kSettleIntervalSeconds + 1);
        const quint64 before = repairer.passesFinished();
        repairer.repairAfterSignIn();
        return waitUntil([&] { return repairer.passesFinished() > before; }, 30000);
    };
    for (int pass = 0; pass <= HistoryRepairer::kPassesToSettle; ++pass)
        ASSERT_TRUE(passAnHourLater()) << pass;
    EXPECT_EQ(storedOf(JidB), 28);
    EXPECT_EQ(settled(JidB), QString());
    EXPECT_EQ(counted(JidB), QString());
    EXPECT_FALSE(repairer.isIdle()) << "what is owed is asked again";

    ASSERT_EQ(server->command(QStringLiteral("route-messages %1 1 %2").arg(PhoneA, PhoneB)),
              QStringLiteral("OK 1"));
    ASSERT_TRUE(waitUntil([&] { return storedOf(JidB) == 29 && listedUpToNewest(JidB); }, 30000));
    for (int pass = 0; pass < HistoryRepairer::kPassesToSettle; ++pass)
        ASSERT_TRUE(passAnHourLater()) << pass;
    EXPECT_TRUE(waitUntil([&] { return settled(JidB) == QStringLiteral("30"); }, 30000))
        << "settled " << settled(JidB).toStdString() << "; counted " << counted(JidB).toStdString();
    EXPECT_EQ(counted(JidB), QString());
    EXPECT_FALSE(repairer.isIdle()) << "the first number is still owed";
}

} // namespace
