// ctest-label: e2e
// ctest-timeout: 120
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

// Points of the main window: the side bar's contacts button, the friends page button in the
// contacts tab's header, and the page's 35-high rows (the phone book, 我的好友, then 李娜).
constexpr int kMenuBar = 23;
constexpr int kTop = kMenuBar + 65;
constexpr int kContactsButtonX = 35;
constexpr int kContactsButtonY = kMenuBar + 150 + 28;
constexpr int kColumnX = 70;
constexpr int kFriendsButtonX = kColumnX + 10 + 80 + 40;
constexpr int kPageButtonY = kTop + 10 + 15;
constexpr int kFirstRowY = kTop + 50;
constexpr int kRowHeight = 35;
constexpr int kLiRow = 2;
// The presence dot at the avatar's lower right corner of her row.
const QRect kLiDot(kColumnX + 35, kFirstRowY + kLiRow * kRowHeight + 19, 16, 16);

// Pixels of the desktop dot's green.
int greenIn(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c(image.pixel(x, y));
            n += c.green() > 150 && c.green() - c.red() > 60 && c.green() - c.blue() > 40;
        }
    }
    return n;
}

// Two real programs on the local server: 李娜 and 张伟, friends of each other.
class FriendPresenceE2ETest : public RealAppFixture
{
};

// 张伟's friends page follows 李娜's presence while it is shown: her dot goes when she signs out.
TEST_F(FriendPresenceE2ETest, AFriendSigningOutTurnsHerRowOffline)
{
    m_second = startProgram(makeHome(QStringLiteral("li")));
    ASSERT_TRUE(m_second->waitForStarted(kStartTimeoutMs));
    const QString li = signInThroughLoginWindow(kPhoneB, kPassword, QStringLiteral("李娜"));
    ASSERT_FALSE(li.isEmpty());
    // Her window to the right: her menu bar stays clear of his friends column.
    m_x.xdotool({QStringLiteral("windowmove"), li, QStringLiteral("600"), QStringLiteral("0")});
    const QString main = launchAndSignIn(kPhoneA, kPassword, QStringLiteral("张伟"));
    ASSERT_FALSE(main.isEmpty());
    m_x.xdotool({QStringLiteral("windowmove"), main, QStringLiteral("0"), QStringLiteral("0")});

    const QRect column(kColumnX, kTop, 250, 400);
    const QImage messages = settled(main, column);
    click(main, kContactsButtonX, kContactsButtonY);
    ASSERT_TRUE(waitForChange(main, column, messages));
    const QImage organisations = settled(main, column);
    click(main, kFriendsButtonX, kPageButtonY);
    ASSERT_TRUE(waitForChange(main, column, organisations));
    EXPECT_TRUE(waitUntil([&] { return greenIn(region(main, kLiDot)) >= 10; }, 10000))
        << "李娜 is signed in: her row shows the desktop dot";
    settled(main, column);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-friend-presence-1-online.png")));

    // She signs out from her account menu (its second item).
    m_x.xdotool({QStringLiteral("windowraise"), li});
    openAccountMenu(li);
    key(QStringLiteral("Down"));
    key(QStringLiteral("Down"));
    key(QStringLiteral("Return"));
    ASSERT_TRUE(waitUntil(
        [&] { return m_x.windowsNamed(QStringLiteral("李娜 - Tessel")).isEmpty(); }, 20000))
        << "李娜's program signed out";
    m_x.xdotool({QStringLiteral("windowraise"), main});
    EXPECT_TRUE(waitUntil([&] { return greenIn(region(main, kLiDot)) == 0; }, 10000))
        << "her row still shows her online";
    settled(main, column);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-friend-presence-2-offline.png")));
}

} // namespace
