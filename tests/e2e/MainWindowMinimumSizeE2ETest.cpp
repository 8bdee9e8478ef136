// ctest-label: e2e
// ctest-timeout: 150
#include "Base/Tools/Connection/RawTerminal.h"
#include "support/DevServer.h"
#include "support/RealAppFixture.h"
#include "support/TestSupport.h"
#include "support/XvfbDisplay.h"

#include <QtCore/QProcess>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

const QString kPhoneA = QStringLiteral("13900000001");
const QString kPhoneB = QStringLiteral("13900000002");
const QString kPassword = QStringLiteral("demo1234");
const QString kJidA = QStringLiteral("100001@q");

// The own avatar's blue: the default avatar of the demo accounts.
bool isAvatarBlue(QRgb pixel)
{
    const QColor colour(pixel);
    return colour.blue() > 180 && colour.red() < 60 && colour.hsvSaturation() > 150;
}

class MainWindowMinimumSizeE2ETest : public RealAppFixture
{
};

// At the smallest size the main window allows, the open conversation shows every column of its
// rows: the own avatar stands whole, 10 inside the list's right edge, left of the scroll bar.
TEST_F(MainWindowMinimumSizeE2ETest, AnOpenConversationFitsTheWindowAtItsMinimumSize)
{
    const QString main = launchAndSignIn(kPhoneA, kPassword, QStringLiteral("张伟"));
    ASSERT_FALSE(main.isEmpty());
    const QImage emptyRow = region(main, QRect(70, 88, 250, 60));
    RawTerminal b(*m_server);
    ASSERT_FALSE(b.signIn(kPhoneB, kPassword, QStringLiteral("pc_linux")).isEmpty());
    b.send(chatText(kJidA, QStringLiteral("e2e-min-1"), QStringLiteral("在吗？")));
    ASSERT_TRUE(waitForChange(main, QRect(70, 88, 250, 60), emptyRow));
    click(main, 70 + 125, 23 + 65 + 30);
    ASSERT_TRUE(waitUntil(
        [&] {
            return readStore(QStringLiteral("SELECT _unReadNum FROM chat_conversation "
                                            "WHERE _userJID = '100002@q'")) == QLatin1String("0");
        },
        15000));
    click(main, 640, 640 - 50);
    type(QStringLiteral("minimum size"));
    key(QStringLiteral("Return"));
    ASSERT_TRUE(waitUntil(
        [&] {
            return readStore(QStringLiteral("SELECT COUNT(*) FROM msg_center WHERE "
                                            "_fromUser LIKE '100001@q%' AND _sndState = 1")) ==
                   QLatin1String("1");
        },
        20000));

    const QSize minimum = m_x.minimumSize(main);
    ASSERT_TRUE(minimum.isValid()) << "the main window names no minimum size";
    m_x.xdotool({QStringLiteral("windowsize"), QStringLiteral("--sync"), main,
                 QString::number(minimum.width()), QString::number(minimum.height())});
    int wx = 0, wy = 0, w = 0, h = 0;
    ASSERT_TRUE(waitUntil(
        [&] {
            return m_x.windowGeometry(main, &wx, &wy, &w, &h) && w == minimum.width() &&
                   h == minimum.height();
        },
        10000));
    const QImage window = settled(main, QRect(0, 0, w, h));
    m_x.saveScreenshot(screenshotPath(QStringLiteral("minimum-size-1-conversation.png")));
    ASSERT_FALSE(window.isNull());

    // The own avatar: the runs of its blue at least 20 long right of the conversation list (the
    // side bar's avatar is at the far left, the blue texts are thinner).
    int avatarRight = -1;
    int avatarLeft = w;
    for (int y = 90; y < h - 150; ++y) {
        int run = 0;
        for (int x = 330; x <= w; ++x) {
            if (x < w && isAvatarBlue(window.pixel(x, y))) {
                ++run;
                continue;
            }
            if (run >= 20) {
                avatarRight = std::max(avatarRight, x - 1);
                avatarLeft = std::min(avatarLeft, x - run);
            }
            run = 0;
        }
    }
    ASSERT_GE(avatarRight, 0) << "no own avatar in sight at " << w << " x " << h;
    EXPECT_GE(avatarRight - avatarLeft + 1, 32) << "the own avatar is cut";
    EXPECT_GE(w - 1 - avatarRight, 10) << "the own avatar touches the window's edge at " << w;

    // The contacts tab at the same size.
    const QImage chats = region(main, QRect(70, 0, w - 70, h));
    click(main, 35, 200);
    ASSERT_TRUE(waitForChange(main, QRect(70, 0, w - 70, h), chats));
    m_x.saveScreenshot(screenshotPath(QStringLiteral("minimum-size-2-contacts.png")));
    EXPECT_EQ(m_app->state(), QProcess::Running);
}

} // namespace
