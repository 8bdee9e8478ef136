// ctest-label: ui
#include "Platform/Widgets/GlobalHotKey.h"
#include "support/TestSupport.h"
#include "support/XvfbDisplay.h"

#include <gtest/gtest.h>
#include <memory>

using TestSupport::waitUntil;

namespace {

// Hot keys grabbed on a private X server; key presses come from the XTEST extension, as a
// keyboard's would.
class GlobalHotKeyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!XvfbDisplay::isAvailable())
            GTEST_SKIP() << "Xvfb or xdotool missing";
        ASSERT_TRUE(x.start()) << x.lastError().toStdString();
    }
    void press(const QString& keys) { x.xdotool({QStringLiteral("key"), keys}); }

    XvfbDisplay x;
};

TEST_F(GlobalHotKeyTest, AGrabbedCombinationRunsItsActionAndNothingElseDoes)
{
    GlobalHotKey keys(x.display());
    ASSERT_TRUE(keys.isAvailable());
    int fixed = 0, custom = 0;
    EXPECT_EQ(keys.registerHotKey(QStringLiteral("fixed"), QKeySequence(QStringLiteral("Ctrl+F2")),
                                  [&] { ++fixed; }),
              GlobalHotKey::Result::Registered);
    EXPECT_EQ(keys.registerHotKey(QStringLiteral("custom"),
                                  QKeySequence(QStringLiteral("Ctrl+Alt+A")), [&] { ++custom; }),
              GlobalHotKey::Result::Registered);
    press(QStringLiteral("ctrl+F2"));
    ASSERT_TRUE(waitUntil([&] { return fixed == 1; }));
    press(QStringLiteral("ctrl+alt+a"));
    ASSERT_TRUE(waitUntil([&] { return custom == 1; }));
    // Caps Lock on changes nothing; F2 alone or with Shift added is another combination.
    press(QStringLiteral("Caps_Lock"));
    press(QStringLiteral("ctrl+F2"));
    ASSERT_TRUE(waitUntil([&] { return fixed == 2; }));
    press(QStringLiteral("Caps_Lock"));
    press(QStringLiteral("F2"));
    press(QStringLiteral("ctrl+shift+F2"));
    TestSupport::pumpFor(300);
    EXPECT_EQ(fixed, 2);

    keys.unregisterHotKey(QStringLiteral("fixed"));
    EXPECT_FALSE(keys.isRegistered(QStringLiteral("fixed")));
    press(QStringLiteral("ctrl+F2"));
    TestSupport::pumpFor(300);
    EXPECT_EQ(fixed, 2) << "an unregistered hot key is let go at once";
    // Registering again binds again.
    EXPECT_EQ(keys.registerHotKey(QStringLiteral("fixed"), QKeySequence(QStringLiteral("Ctrl+F2")),
                                  [&] { ++fixed; }),
              GlobalHotKey::Result::Registered);
    press(QStringLiteral("ctrl+F2"));
    EXPECT_TRUE(waitUntil([&] { return fixed == 3; }));
}

TEST_F(GlobalHotKeyTest, ACombinationAnotherProgramHoldsIsReportedAndLeftToIt)
{
    GlobalHotKey other(x.display());
    GlobalHotKey ours(x.display());
    int theirs = 0, mine = 0;
    ASSERT_EQ(other.registerHotKey(QStringLiteral("x"), QKeySequence(QStringLiteral("Ctrl+F2")),
                                   [&] { ++theirs; }),
              GlobalHotKey::Result::Registered);
    EXPECT_EQ(ours.registerHotKey(QStringLiteral("fixed"), QKeySequence(QStringLiteral("Ctrl+F2")),
                                  [&] { ++mine; }),
              GlobalHotKey::Result::Taken);
    EXPECT_FALSE(ours.isRegistered(QStringLiteral("fixed")));
    press(QStringLiteral("ctrl+F2"));
    ASSERT_TRUE(waitUntil([&] { return theirs == 1; }));
    EXPECT_EQ(mine, 0);
    // Two names of ours on one combination: the second is refused too.
    ASSERT_EQ(
        ours.registerHotKey(QStringLiteral("a"), QKeySequence(QStringLiteral("Ctrl+F3")), [] {}),
        GlobalHotKey::Result::Registered);
    EXPECT_EQ(
        ours.registerHotKey(QStringLiteral("b"), QKeySequence(QStringLiteral("Ctrl+F3")), [] {}),
        GlobalHotKey::Result::Taken);
}

// The server drops a closed connection's grabs only once it reads its end; an instance that is
// gone must not hold its keys against the next one, however soon that one asks.
TEST_F(GlobalHotKeyTest, ACombinationOfAnInstanceThatIsGoneIsFreeAtOnce)
{
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        auto before = std::make_unique<GlobalHotKey>(x.display());
        ASSERT_EQ(before->registerHotKey(QStringLiteral("fixed"),
                                         QKeySequence(QStringLiteral("Ctrl+F2")), [] {}),
                  GlobalHotKey::Result::Registered);
        // The next one connects while the first is still there, as one that replaces it does.
        GlobalHotKey after(x.display());
        before.reset();
        ASSERT_EQ(after.registerHotKey(QStringLiteral("fixed"),
                                       QKeySequence(QStringLiteral("Ctrl+F2")), [] {}),
                  GlobalHotKey::Result::Registered);
    }
}

TEST_F(GlobalHotKeyTest, WithoutADisplayOrAKeyNothingIsBound)
{
    GlobalHotKey none(QStringLiteral("-"));
    EXPECT_FALSE(none.isAvailable());
    EXPECT_EQ(none.registerHotKey(QStringLiteral("fixed"), QKeySequence(QStringLiteral("Ctrl+F2")),
                                  [] {}),
              GlobalHotKey::Result::Unavailable);
    GlobalHotKey keys(x.display());
    EXPECT_EQ(keys.registerHotKey(QStringLiteral("empty"), QKeySequence(), [] {}),
              GlobalHotKey::Result::Invalid);
    EXPECT_FALSE(keys.isRegistered(QStringLiteral("empty")));
    // Under the offscreen platform the shared instance has no display.
    EXPECT_FALSE(GlobalHotKey::sharedInstance().isAvailable());
}

} // namespace
