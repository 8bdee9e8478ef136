// ctest-label: ui
#include "Setting/ScreenshotHotKeys.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Platform/UserDefaults.h"
#include "Platform/Widgets/GlobalHotKey.h"
#include "Setting/NBCommonViewController.h"
#include "Setting/NBSettingWindowController.h"
#include "support/TestSupport.h"
#include "support/XvfbDisplay.h"

#include <QtCore/QDir>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QKeySequenceEdit>
#include <QtWidgets/QLabel>
#include <gtest/gtest.h>

namespace {

// Checks how ScreenshotHotKeys turns two switches and one recorded shortcut into registrations at
// a GlobalHotKey, and how it keeps them in UserDefaults. The fixture tests give it a GlobalHotKey
// of their own on a private X server and ask that object which of the two names below is bound.
// Nothing is bound until setShortcut() has been called; after that each change takes effect at
// once. The last test goes through the preferences pane and the shared instance instead. The
// defaults belong to the whole process, so they are cleared before and after the tests.
const QString Fixed = QStringLiteral("screenshot-fixed");
const QString Custom = QStringLiteral("screenshot-custom");

// Removes the keys instead of writing false, because a missing switch counts as on and a missing
// shortcut as none recorded. That is the state the tests start from.
void clearHotKeyDefaults()
{
    for (const char* key :
         {ScreenshotHotKeys::kHardcodedEnabledKey, ScreenshotHotKeys::kCustomEnabledKey,
          ScreenshotHotKeys::kCustomShortcutKey})
        UserDefaults::standard().removeObjectForKey(QString::fromLatin1(key));
}

// The hot keys against a private X server, through a backend of their own.
class ScreenshotHotKeysTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clearHotKeyDefaults();
        // Skipping here leaves both pointers null. The test body does not run then, but TearDown
        // still does, and resetting a null pointer is harmless.
        if (!XvfbDisplay::isAvailable())
            GTEST_SKIP() << "Xvfb or xdotool missing";
        ASSERT_TRUE(x.start()) << x.lastError().toStdString();
        keys = std::make_unique<GlobalHotKey>(x.display());
        hotKeys = std::make_unique<ScreenshotHotKeys>(*keys);
    }
    void TearDown() override
    {
        // The hot keys were built on *keys, so they must go before it.
        hotKeys.reset();
        keys.reset();
        clearHotKeyDefaults();
    }

    // Declared first and so destroyed last: the server outlives the objects that connect to its
    // display.
    XvfbDisplay x;
    std::unique_ptr<GlobalHotKey> keys;
    std::unique_ptr<ScreenshotHotKeys> hotKeys;
};

TEST_F(ScreenshotHotKeysTest, NothingIsBoundBeforeSetUpThenBothSwitchesStartOn)
{
    // Recorded before the set-up, so it may only be remembered for now; setShortcut() below then
    // binds it along with the fixed one.
    hotKeys->setCustomShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+S")));
    EXPECT_FALSE(keys->isRegistered(Fixed));
    EXPECT_FALSE(keys->isRegistered(Custom));
    hotKeys->setShortcut();
    EXPECT_TRUE(hotKeys->hardcodedShortcutEnabled());
    EXPECT_TRUE(hotKeys->customShortcutEnabled());
    EXPECT_TRUE(keys->isRegistered(Fixed));
    EXPECT_TRUE(keys->isRegistered(Custom));
    EXPECT_EQ(hotKeys->hardcodedState(), GlobalHotKey::Result::Registered);
    hotKeys->setShortcut();
    EXPECT_TRUE(keys->isRegistered(Fixed)) << "a second set-up changes nothing";
}

TEST_F(ScreenshotHotKeysTest, SwitchesAndRecordingsBindAtOnceAndAreStored)
{
    hotKeys->setShortcut();
    // The custom switch is on by default, but without a recorded shortcut there is nothing to
    // bind.
    EXPECT_FALSE(keys->isRegistered(Custom)) << "no shortcut recorded yet";
    hotKeys->setHardcodedShortcutEnabled(false);
    EXPECT_FALSE(keys->isRegistered(Fixed));
    // The key is spelled out here instead of using the constant, so renaming the stored key, which
    // would lose users' settings, makes this fail.
    EXPECT_FALSE(UserDefaults::standard().boolForKey(QStringLiteral("hardcodedShortcutEnabled")));
    hotKeys->setHardcodedShortcutEnabled(true);
    EXPECT_TRUE(keys->isRegistered(Fixed));

    // A recording of two presses keeps the first.
    hotKeys->setCustomShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+S, Ctrl+B")));
    EXPECT_EQ(hotKeys->customShortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+S")));
    EXPECT_EQ(UserDefaults::standard().stringForKey(QStringLiteral("customShortcut")),
              QStringLiteral("Ctrl+Alt+S"));
    EXPECT_TRUE(keys->isRegistered(Custom));
    hotKeys->setCustomShortcutEnabled(false);
    EXPECT_FALSE(keys->isRegistered(Custom)) << "a recorded shortcut works only while switched on";
    hotKeys->setCustomShortcutEnabled(true);
    EXPECT_TRUE(keys->isRegistered(Custom));
    // An empty sequence clears the recording: the key is unbound and its stored entry removed, not
    // kept as an empty string.
    hotKeys->setCustomShortcut(QKeySequence());
    EXPECT_FALSE(keys->isRegistered(Custom));
    EXPECT_FALSE(UserDefaults::standard().contains(QStringLiteral("customShortcut")));

    // A later run binds what was stored.
    hotKeys->setCustomShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+D")));
    hotKeys->setHardcodedShortcutEnabled(false);
    // The old hot keys go before the GlobalHotKey they use is replaced. The old GlobalHotKey is
    // gone before again.setShortcut() runs, so it cannot hold the combination the new one asks
    // for.
    hotKeys.reset();
    keys = std::make_unique<GlobalHotKey>(x.display());
    ScreenshotHotKeys again(*keys);
    again.setShortcut();
    EXPECT_FALSE(keys->isRegistered(Fixed));
    EXPECT_TRUE(keys->isRegistered(Custom));
}

TEST_F(ScreenshotHotKeysTest, AKeyAnotherProgramHoldsIsReportedAsTaken)
{
    // A second GlobalHotKey on the same display plays the other program and takes the fixed
    // combination first.
    GlobalHotKey other(x.display());
    ASSERT_EQ(
        other.registerHotKey(QStringLiteral("x"), ScreenshotHotKeys::hardcodedShortcut(), [] {}),
        GlobalHotKey::Result::Registered);
    int changes = 0;
    QObject::connect(hotKeys.get(), &ScreenshotHotKeys::stateChanged, [&] { ++changes; });
    hotKeys->setShortcut();
    EXPECT_EQ(hotKeys->hardcodedState(), GlobalHotKey::Result::Taken);
    EXPECT_FALSE(keys->isRegistered(Fixed));
    // Only a lower bound, so the test does not depend on how many signals one set-up sends.
    EXPECT_GE(changes, 1);
    other.unregisterHotKey(QStringLiteral("x"));
    // Off and on again makes a fresh attempt, which succeeds now that the other holder has let go.
    hotKeys->setHardcodedShortcutEnabled(false);
    hotKeys->setHardcodedShortcutEnabled(true);
    EXPECT_EQ(hotKeys->hardcodedState(), GlobalHotKey::Result::Registered);
}

// The preferences pane under the offscreen platform: no X11, so the pane says the hot keys are
// unavailable, while its switches still store the choice for a desktop that has them.
TEST(ScreenshotHotKeysPaneTest, WithoutX11ThePaneSaysSoAndStillStoresTheSwitches)
{
    clearHotKeyDefaults();
    auto me = std::make_shared<AppUser>();
    me->account = QStringLiteral("13900000107");
    AppCenter::sharedInstance().setAppUser(me);
    NBSettingWindowController::showWindow(NBSettingWindowController::Kind::Preferences);
    NBSettingWindowController& window =
        NBSettingWindowController::windowOf(NBSettingWindowController::Kind::Preferences);
    auto* pane = qobject_cast<NBCommonViewController*>(window.pane());
    ASSERT_TRUE(pane);
    // The set-up counts as done even where no hot key can be bound, so the pane has to tell the
    // user by its label.
    EXPECT_TRUE(ScreenshotHotKeys::sharedInstance().isSetUp()) << "set up when the pane loads";
    EXPECT_TRUE(pane->hotKeyStatusLabel()->isVisible());
    EXPECT_EQ(pane->hotKeyStatusLabel()->text(),
              QStringLiteral("此桌面不支持全局快捷键，截图快捷键不可用"));
    EXPECT_TRUE(pane->hardcodedShortcutButton()->isChecked());
    EXPECT_TRUE(pane->customShortcutButton()->isChecked());
    pane->hardcodedShortcutButton()->click();
    EXPECT_FALSE(UserDefaults::standard().boolForKey(QStringLiteral("hardcodedShortcutEnabled")));
    pane->customShortcutButton()->click();
    // The recorder follows its switch: disabled while custom shortcuts are off, usable again after
    // the next click.
    EXPECT_FALSE(pane->customShortcutView()->isEnabled());
    pane->customShortcutButton()->click();
    EXPECT_TRUE(pane->customShortcutView()->isEnabled());
    pane->customShortcutView()->setKeySequence(QKeySequence(QStringLiteral("Ctrl+Alt+P")));
    // Setting the sequence from code does not emit editingFinished, which QKeySequenceEdit keeps
    // for real typing, so it is raised by hand to have the shortcut stored.
    Q_EMIT pane->customShortcutView()->editingFinished();
    EXPECT_EQ(UserDefaults::standard().stringForKey(QStringLiteral("customShortcut")),
              QStringLiteral("Ctrl+Alt+P"));
    const QString folder = QStringLiteral(TESSEL_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    EXPECT_TRUE(window.grab().save(folder + QStringLiteral("/preferences-hot-keys.png")));
    // The window is kept for the whole process, so it is only hidden.
    window.hide();
    clearHotKeyDefaults();
    AppCenter::sharedInstance().setAppUser({});
}

} // namespace
