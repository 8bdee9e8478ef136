// ctest-label: e2e
// ctest-timeout: 600
#include "e2e/HistoryHoleFixture.h"

#include <gtest/gtest.h>

namespace {

// Group conversations: 午饭讨论组, where B writes, 20 stored live and 600 more missed, a hole
// wider than a repair window with stored rows on both sides of it once the first answer is in;
// 读书会, where C writes, all 250 missed.
class GroupHistoryHoleE2ETest : public HistoryHoleFixture,
                                public ::testing::WithParamInterface<PassCut>
{
protected:
    GroupHistoryHoleE2ETest()
    {
        m_conversations = {{QStringLiteral("g100@conference.q"), PhoneB, 20, 620},
                           {QStringLiteral("g102@conference.q"), PhoneC, 0, 250}};
        m_shotPrefix = QStringLiteral("grouphistoryhole-") +
                       QString::fromStdString(passCutName({GetParam(), 0}));
    }
};

TEST_P(GroupHistoryHoleE2ETest, EveryNumberUpToTheNewestIsStoredAfterARepairCutShort)
{
    missThenCutThenExpectEveryNumber(GetParam());
}

INSTANTIATE_TEST_SUITE_P(PassCuts, GroupHistoryHoleE2ETest, ::testing::ValuesIn(kPassCuts),
                         passCutName);

} // namespace
