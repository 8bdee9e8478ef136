// ctest-label: e2e
// ctest-timeout: 600
#include "e2e/HistoryHoleFixture.h"

#include <gtest/gtest.h>

namespace {

// One-to-one conversations: B's, 30 stored live and 300 more missed, a hole wider than a repair
// window with stored rows on both sides of it once the first answer is in; C's, all 250 missed.
class HistoryHoleE2ETest : public HistoryHoleFixture, public ::testing::WithParamInterface<PassCut>
{
protected:
    HistoryHoleE2ETest()
    {
        m_conversations = {{QStringLiteral("100002@q"), PhoneB, 30, 330},
                           {QStringLiteral("100003@q"), PhoneC, 0, 250}};
        m_shotPrefix =
            QStringLiteral("historyhole-") + QString::fromStdString(passCutName({GetParam(), 0}));
    }
};

TEST_P(HistoryHoleE2ETest, EveryNumberUpToTheNewestIsStoredAfterARepairCutShort)
{
    missThenCutThenExpectEveryNumber(GetParam());
}

INSTANTIATE_TEST_SUITE_P(PassCuts, HistoryHoleE2ETest, ::testing::ValuesIn(kPassCuts), passCutName);

} // namespace
