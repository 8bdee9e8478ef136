// ctest-label: e2e
// ctest-timeout: 300
#include "Base/Tools/Connection/RawTerminal.h"
#include "support/DevServer.h"
#include "support/RealAppFixture.h"
#include "support/TestSupport.h"
#include "support/XvfbDisplay.h"

#include <QtCore/QProcess>
#include <QtGui/QImage>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

const QString kPhoneA = QStringLiteral("13900000001");
const QString kPhoneB = QStringLiteral("13900000002");
const QString kPhoneC = QStringLiteral("13900000003");
const QString kPassword = QStringLiteral("demo1234");
// Points of the main window (its menu bar 23 high): the side bar's avatar, the first
// conversation row, the open page's title and the search field.
const QRect kAvatar(15, 23 + 28, 40, 40);
constexpr int kRowX = 70 + 125;
constexpr int kFirstRowY = 23 + 65 + 30;
const QRect kPageHead(320, 23, 640, 65);
constexpr int kSearchX = 70 + 100;
constexpr int kSearchY = 23 + 32;
// The contacts tab: the side bar's button, the friends page button, its rows (35 high under a
// 50-high header) and the top of the information pane right of the column.
constexpr int kContactsX = 35, kContactsY = 23 + 150 + 28;
constexpr int kFriendsX = 70 + 10 + 80 + 40, kFriendsY = 23 + 65 + 10 + 15;
constexpr int kFriendRowY = 23 + 65 + 50 + 3 * 35 + 17;
const QRect kPaneHeader(70 + 251 + 10, 23 + 10, 300, 80);

class AccountSwitchE2ETest : public RealAppFixture
{
protected:
    // The account menu's second item.
    void signOutFromTheMenu(const QString& main)
    {
        openAccountMenu(main);
        key(QStringLiteral("Down"));
        key(QStringLiteral("Down"));
        key(QStringLiteral("Return"));
    }
};

// 张伟 signs out with a conversation open and a search typed, and 李娜 signs in in the same
// process: the main window, made once, shows her and nothing of his.
TEST_F(AccountSwitchE2ETest, TheNextAccountInTheSameProcessSeesNothingOfTheLast)
{
    const QString main = launchAndSignIn(kPhoneA, kPassword, QStringLiteral("张伟"));
    ASSERT_FALSE(main.isEmpty());
    const QImage hisAvatar = settled(main, kAvatar);
    const QImage emptyHead = settled(main, kPageHead);

    // The empty row is read before the message is sent: on a loaded machine its row can be
    // drawn at once.
    const QRect rowArea(70, 88, 250, 60);
    const QImage emptyRow = region(main, rowArea);
    RawTerminal c(*m_server);
    ASSERT_FALSE(c.signIn(kPhoneC, kPassword, QStringLiteral("pc_linux")).isEmpty());
    c.send(chatText(QStringLiteral("100001@q"), QStringLiteral("e2e-switch-1"),
                    QStringLiteral("周报发你了")));
    ASSERT_TRUE(waitUntil([&] { return region(main, rowArea) != emptyRow; }, 20000));
    click(main, kRowX, kFirstRowY);
    ASSERT_TRUE(waitForChange(main, kPageHead, emptyHead)) << "the conversation did not open";
    click(main, kContactsX, kContactsY);
    TestSupport::pumpFor(1000);
    const QImage noCard = settled(main, kPaneHeader);
    click(main, kFriendsX, kFriendsY);
    TestSupport::pumpFor(500);
    click(main, 70 + 100, kFriendRowY);
    EXPECT_TRUE(waitForChange(main, kPaneHeader, noCard)) << "no card for the friend clicked";
    m_x.saveScreenshot(screenshotPath(QStringLiteral("account-switch-1-his-contacts.png")));
    click(main, kSearchX, kSearchY);
    type(QStringLiteral("wang"));
    TestSupport::pumpFor(1000);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("account-switch-1-his.png")));

    signOutFromTheMenu(main);
    ASSERT_TRUE(
        waitUntil([&] { return m_x.windowsNamed(QStringLiteral(" - Tessel")).isEmpty(); }, 10000));
    m_server->command(QStringLiteral("clear-report"));
    const QString again = signInThroughLoginWindow(kPhoneB, kPassword, QStringLiteral("李娜"));
    ASSERT_FALSE(again.isEmpty()) << "李娜 could not sign in after him";
    m_server->waitForReport(QStringLiteral("presence"), 5000);
    const QImage herAvatar = settled(again, kAvatar);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("account-switch-2-hers.png")));

    EXPECT_NE(herAvatar, hisAvatar) << "the side bar still shows his avatar";
    EXPECT_EQ(settled(again, kPageHead), emptyHead) << "his conversation is still open";
    EXPECT_EQ(region(again, rowArea), emptyRow) << "her list shows a conversation she never had";
    // Her own conversations open as usual.
    c.send(chatText(QStringLiteral("100002@q"), QStringLiteral("e2e-switch-2"),
                    QStringLiteral("李娜你好")));
    ASSERT_TRUE(waitUntil([&] { return region(again, rowArea) != emptyRow; }, 20000));
    click(again, kRowX, kFirstRowY);
    EXPECT_TRUE(m_server->waitForReportEnding(QStringLiteral("publish "),
                                              QStringLiteral(" 100003@q 1"), 10000))
        << "her conversation did not open";
    m_x.saveScreenshot(screenshotPath(QStringLiteral("account-switch-3-her-conversation.png")));

    click(again, kContactsX, kContactsY);
    TestSupport::pumpFor(1000);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("account-switch-4-her-contacts.png")));
    EXPECT_EQ(settled(again, kPaneHeader), noCard) << "his friend's card is still shown";
    EXPECT_EQ(m_app->state(), QProcess::Running);
}

} // namespace
