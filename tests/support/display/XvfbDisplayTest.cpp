// ctest-label: e2e
#include "support/XvfbDisplay.h"
#include "Platform/Widgets/GlobalHotKey.h"
#include "support/TestSupport.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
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

// A program slow over each key has handled all of a typed text once the wait for it is over,
// though xdotool ended long before.
TEST_F(XvfbDisplayTest, WaitsUntilTheFocusedProgramHasHandledTheKeys)
{
    constexpr int kMsPerKey = 150;
    QProcess peer;
    peer.setProcessEnvironment(x.environment(QProcessEnvironment::systemEnvironment()));
    peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    TestSupport::endWithTest(peer);
    peer.start(QStringLiteral(TESSEL_E2E_PEER_PATH),
               {QStringLiteral("typing"), QString::number(kMsPerKey)});
    QString lastLine;
    const auto readLines = [&] {
        while (peer.canReadLine())
            lastLine = QString::fromUtf8(peer.readLine()).trimmed();
    };
    ASSERT_TRUE(waitUntil(
        [&] {
            readLines();
            return lastLine == u"READY" || peer.state() == QProcess::NotRunning;
        },
        20000));
    ASSERT_EQ(lastLine.toStdString(), "READY");

    x.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"),
               QStringLiteral("abcdef")});
    ASSERT_TRUE(x.waitUntilInputHandled());
    // What it printed before it answered is in the pipe by now.
    while (peer.waitForReadyRead(20))
        ;
    readLines();
    EXPECT_EQ(lastLine.toStdString(), "TEXT abcdef");

    // A key it ends on, slowly: its window going ends the wait, long before the wait's time is
    // out (or the window went before the wait began).
    constexpr int kLongWaitMs = 60000;
    x.xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    QElapsedTimer clock;
    clock.start();
    x.waitUntilInputHandled(kLongWaitMs);
    EXPECT_LT(clock.elapsed(), kLongWaitMs / 2);
    EXPECT_TRUE(peer.waitForFinished(10000));
}

} // namespace
