// ctest-label: ui
#include "support/XvfbDisplay.h"
#include "Platform/Widgets/GlobalHotKey.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

using TestSupport::waitUntil;

namespace {

// What the tests' private X server does with keys: a key is typed once however late its release
// comes, as on a loaded machine, where the server may read a release long after its press.
class XvfbDisplayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!XvfbDisplay::isAvailable())
            GTEST_SKIP() << "Xvfb or xdotool missing";
        ASSERT_TRUE(x.start()) << x.lastError().toStdString();
    }

    XvfbDisplay x;
};

TEST_F(XvfbDisplayTest, RepeatsNoKey)
{
    xcb_connection_t* connection = xcb_connect(x.display().toLocal8Bit().constData(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(connection), 0);
    xcb_get_keyboard_control_reply_t* control =
        xcb_get_keyboard_control_reply(connection, xcb_get_keyboard_control(connection), nullptr);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->global_auto_repeat, XCB_AUTO_REPEAT_MODE_OFF);
    free(control);
    xcb_disconnect(connection);

    // A key held past the repeat delay arrives once.
    GlobalHotKey keys(x.display());
    int presses = 0;
    ASSERT_EQ(keys.registerHotKey(QStringLiteral("held"), QKeySequence(QStringLiteral("Ctrl+F2")),
                                  [&] { ++presses; }),
              GlobalHotKey::Result::Registered);
    x.xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl+F2")});
    ASSERT_TRUE(waitUntil([&] { return presses == 1; }));
    TestSupport::pumpFor(1500);
    x.xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl+F2")});
    TestSupport::pumpFor(300);
    EXPECT_EQ(presses, 1);
}

} // namespace
