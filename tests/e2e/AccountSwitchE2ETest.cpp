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
#include <memory>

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
constexpr int kGroupsX = 70 + 170 + 40;
// The contacts column under its header, and the search's results panel.
const QRect kColumn(70, 23 + 65 + 50, 250, 400);
const QRect kResults(70, 23 + 65, 250, 300);
// The group list's third row (午饭讨论组 under its section), and the results panel's button
// that asks the server.
constexpr int kLunchGroupY = 23 + 65 + 50 + 4 * 35 + 17;
constexpr int kServerSearchX = 70 + 116, kServerSearchY = 379;
// The side bar's conversations button.
constexpr int kChatsX = 35, kChatsY = 143;
const QString kHisColleague = QStringLiteral("韦宁超");
// The avatar of the `row`th friend (from 0) on the friends page.
QRect friendAvatar(int row)
{
    return QRect(70 + 23, 23 + 65 + 50 + (2 + row) * 35 + 7, 25, 25);
}
// Its name.
QRect friendName(int row)
{
    return QRect(70 + 50, 23 + 65 + 50 + (2 + row) * 35, 100, 35);
}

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
    // Pixels of the contacts column in the colour of a chosen row.
    int selectedPixels(const QString& main) const
    {
        const QImage column = region(main, kColumn);
        int n = 0;
        for (int y = 0; y < column.height(); ++y) {
            for (int x = 0; x < column.width(); ++x)
                n += column.pixel(x, y) == qRgb(252, 230, 148) ? 1 : 0;
        }
        return n;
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

// Signed out as 张伟 with a friend and a group chosen and a colleague found on the server, and in
// as 王芳 in the same process: nothing of his is shown, chosen or found in her session.
TEST_F(AccountSwitchE2ETest, TheNextAccountsListsAndSearchHoldNothingOfTheLast)
{
    const QString main = launchAndSignIn(kPhoneA, kPassword, QStringLiteral("张伟"));
    ASSERT_FALSE(main.isEmpty());
    click(main, kContactsX, kContactsY);
    TestSupport::pumpFor(1000);
    click(main, kFriendsX, kFriendsY);
    // 李娜, his first friend and hers, comes online on a terminal of her own while he is signed in.
    ASSERT_TRUE(waitUntil([&] { return inkIn(region(main, friendName(0))) > 0; }, 10000));
    const QImage offline = settled(main, friendAvatar(0));
    auto lina = std::make_unique<RawTerminal>(*m_server);
    ASSERT_FALSE(lina->signIn(kPhoneB, kPassword, QStringLiteral("pc_linux")).isEmpty());
    lina->send(QStringLiteral("<presence/>"));
    ASSERT_TRUE(waitUntil(
        [&] { return readLog().contains(QStringLiteral("presence = <presence from=\"100002@q/")); },
        10000))
        << "李娜's presence never came";
    TestSupport::pumpFor(500);
    click(main, 70 + 100, kFriendRowY);
    ASSERT_TRUE(waitUntil([&] { return selectedPixels(main) > 0; }, 5000));
    m_x.saveScreenshot(screenshotPath(QStringLiteral("account-switch-5-his-friend-chosen.png")));
    click(main, kGroupsX, kFriendsY);
    TestSupport::pumpFor(1000);
    click(main, 70 + 100, kLunchGroupY);
    ASSERT_TRUE(waitUntil([&] { return selectedPixels(main) > 0; }, 5000));
    m_x.saveScreenshot(screenshotPath(QStringLiteral("account-switch-6-his-group-chosen.png")));
    // A colleague of his other organisation, whom only the server's search finds.
    click(main, kChatsX, kChatsY);
    TestSupport::pumpFor(500);
    click(main, kSearchX, kSearchY);
    type(kHisColleague);
    TestSupport::pumpFor(1500);
    const QImage nothingLocal = settled(main, kResults);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("account-switch-7-his-search.png")));
    click(main, kServerSearchX, kServerSearchY);
    ASSERT_FALSE(m_server->waitForReport(QStringLiteral("org search-profile"), 10000).isEmpty());
    EXPECT_TRUE(waitForChange(main, kResults, nothingLocal)) << "the server's answer is not shown";
    m_x.saveScreenshot(screenshotPath(QStringLiteral("account-switch-8-his-server-search.png")));

    signOutFromTheMenu(main);
    ASSERT_TRUE(
        waitUntil([&] { return m_x.windowsNamed(QStringLiteral(" - Tessel")).isEmpty(); }, 10000));
    // Her terminal goes while nobody of his is signed in to hear it.
    lina.reset();
    ASSERT_TRUE(waitUntil([&] { return m_server->streams().filter(kPhoneB).isEmpty(); }, 10000));
    const QString again = signInThroughLoginWindow(kPhoneC, kPassword, QStringLiteral("王芳"));
    ASSERT_FALSE(again.isEmpty()) << "王芳 could not sign in after him";
    m_server->waitForReport(QStringLiteral("presence"), 5000);
    click(again, kContactsX, kContactsY);
    TestSupport::pumpFor(1000);
    click(again, kFriendsX, kFriendsY);
    // Her friends: 李娜 first, who has no stream now.
    ASSERT_TRUE(waitUntil([&] { return inkIn(region(again, friendName(0))) > 0; }, 10000));
    EXPECT_EQ(settled(again, friendAvatar(0)), offline)
        << "李娜 is shown online, though no stream of hers is";
    m_x.saveScreenshot(screenshotPath(QStringLiteral("account-switch-9-her-friends.png")));
    EXPECT_EQ(selectedPixels(again), 0) << "a friend row is chosen that she never clicked";
    click(again, kGroupsX, kFriendsY);
    TestSupport::pumpFor(1500);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("account-switch-10-her-groups.png")));
    EXPECT_EQ(selectedPixels(again), 0) << "a group row is chosen that she never clicked";
    click(again, kChatsX, kChatsY);
    TestSupport::pumpFor(500);
    click(again, kSearchX, kSearchY);
    type(kHisColleague);
    TestSupport::pumpFor(1500);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("account-switch-11-her-search.png")));
    EXPECT_EQ(settled(again, kResults), nothingLocal) << "her search finds his colleague";
    EXPECT_EQ(m_app->state(), QProcess::Running);
}
} // namespace
