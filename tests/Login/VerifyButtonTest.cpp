// ctest-label: ui
#include "Register/VerifyButton.h"
#include "Register/VerifyButtonDelegate.h"
#include "support/TestSupport.h"

#include <QtCore/QRegularExpression>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

// Checks the countdown of VerifyButton against the real event loop, with ticks shortened to 5 ms
// so that sixty steps take about 300 ms. The interval and the seconds left are static, shared by
// the buttons of the program, so TearDown hands 0 back and a test must not leave a button
// counting.
class VerifyButtonTest : public ::testing::Test
{
protected:
    void SetUp() override { VerifyButton::setTickIntervalMsForTesting(5); }
    void TearDown() override { VerifyButton::setTickIntervalMsForTesting(0); }
};

// Counts the delegate calls; the timer argument is expected to be null on each of them.
struct Spy : VerifyButtonDelegate
{
    int calls = 0;
    void wattingButton(VerifyButton*, void* willEndTimer) override
    {
        ++calls;
        EXPECT_EQ(willEndTimer, nullptr);
    }
};

TEST_F(VerifyButtonTest, CountsDownDisabledAndThenOffersANewCode)
{
    VerifyButton button;
    button.setText(QStringLiteral("获取验证码"));
    button.beginTimer();
    EXPECT_EQ(button.text(), QStringLiteral("获取验证码")) << "unchanged until the first tick";
    // One pump of the event loop can take several 5 ms ticks, so any count shows the first.
    const QRegularExpression counting(QStringLiteral("^剩余([1-5]?[0-9])秒$"));
    ASSERT_TRUE(waitUntil([&] { return counting.match(button.text()).hasMatch(); }));
    EXPECT_GE(counting.match(button.text()).captured(1).toInt(), 1);
    EXPECT_FALSE(button.isEnabled());
    ASSERT_TRUE(waitUntil([&] { return button.text() == QStringLiteral("重新获取"); }, 3000));
    EXPECT_TRUE(button.isEnabled());
    EXPECT_FALSE(button.isCounting());
    // The shared count is back at 60, ready for the next code.
    EXPECT_EQ(VerifyButton::secondsLeft(), 60);
}

TEST_F(VerifyButtonTest, StoppingFromOutsideTellsTheDelegateEvenWhenIdle)
{
    Spy spy;
    VerifyButton button;
    button.setDelegate(&spy);
    button.stopTimer();
    EXPECT_EQ(button.text(), QStringLiteral("获取验证码"));
    EXPECT_TRUE(button.isEnabled());
    EXPECT_EQ(spy.calls, 1);

    button.beginTimer();
    // The button is disabled by the first tick, so this waits until the count is really running.
    ASSERT_TRUE(waitUntil([&] { return !button.isEnabled(); }));
    button.stopTimer();
    EXPECT_TRUE(button.isEnabled());
    EXPECT_EQ(VerifyButton::secondsLeft(), 60);
    EXPECT_EQ(spy.calls, 2);
}

TEST_F(VerifyButtonTest, TwoCountingButtonsShareOneValue)
{
    VerifyButton first;
    VerifyButton second;
    first.beginTimer();
    second.beginTimer();
    ASSERT_TRUE(waitUntil([] { return VerifyButton::secondsLeft() <= 50; }));
    first.stopTimer();
    EXPECT_EQ(VerifyButton::secondsLeft(), 60) << "the other button starts over as well";
    // Stopping the first button reset the value but left this one running; it has to end before
    // the test does.
    second.cancelTimer();
}

} // namespace
