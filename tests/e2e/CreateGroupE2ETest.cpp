// ctest-label: e2e
// ctest-timeout: 240
#include "Base/Tools/Connection/RawTerminal.h"
#include "Platform/XMLElement.h"
#include "support/DevServer.h"
#include "support/RealAppFixture.h"
#include "support/TestSupport.h"
#include "support/XvfbDisplay.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

const QString kPhoneA = QStringLiteral("13900000001");
const QString kPhoneB = QStringLiteral("13900000002");
const QString kPhoneC = QStringLiteral("13900000003");
const QString kPassword = QStringLiteral("demo1234");
const QString kJidA = QStringLiteral("100001@q");
// Points of the main window (960 x 640, its menu bar 23 high): the first conversation row, the
// input pane, and the create or invite button in the open page's 65-high head (30 x 30 at 20,
// 30 of the page, which starts right of the 320-wide list).
constexpr int kRowX = 70 + 125;
constexpr int kFirstRowY = 23 + 65 + 30;
constexpr int kInputX = 640;
constexpr int kInputY = 640 - 50;
constexpr int kPageButtonX = 320 + 35;
constexpr int kPageButtonY = 23 + 45;
// Points of the 500 x 484 create-group window: the friends tab, the friend rows (35 high below
// the 100-high head and tabs, in pinyin order 李娜, 王芳, 自动回复) and the create button.
constexpr int kFriendsTabX = 189;
constexpr int kFriendsTabY = 82;
constexpr int kFriendX = 120;
constexpr int friendRowY(int row)
{
    return 100 + 35 * row + 17;
}
constexpr int kCreateX = 376;
constexpr int kCreateY = 453;
// The create button of the 340 x 150 name window.
constexpr int kNameCreateX = 280;
constexpr int kNameCreateY = 115;

// The next element the terminal receives whose text holds `needle`; the others are passed over.
XMLElementPtr nextWith(RawTerminal& terminal, const QString& needle, int timeoutMs,
                       const QString& name = {})
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        const XMLElementPtr element = terminal.next(int(timeoutMs - clock.elapsed()));
        if (!element)
            return nullptr;
        if ((name.isEmpty() || element->name() == name) &&
            element->compactXMLString().contains(needle))
            return element;
    }
    return nullptr;
}

class CreateGroupE2ETest : public RealAppFixture
{
};

TEST_F(CreateGroupE2ETest, AGroupMadeFromAChatReachesItsMembersAndTakesAnInvitedFourth)
{
    const QString main = launchAndSignIn(kPhoneA, kPassword, QStringLiteral("张伟"));
    ASSERT_FALSE(main.isEmpty());
    RawTerminal b(*m_server);
    ASSERT_FALSE(b.signIn(kPhoneB, kPassword, QStringLiteral("pc_linux")).isEmpty());
    RawTerminal c(*m_server);
    ASSERT_FALSE(c.signIn(kPhoneC, kPassword, QStringLiteral("pc_linux")).isEmpty());

    // B writes first, so that A has the one-to-one page to start from.
    b.send(chatText(kJidA, QStringLiteral("e2e-cg-1"), QStringLiteral("建个群吧")));
    ASSERT_TRUE(waitUntil(
        [&] {
            return !readStore(QStringLiteral("SELECT _msgID FROM chat_conversation "
                                             "WHERE _userJID = '100002@q'"))
                        .isEmpty();
        },
        15000))
        << "B's message never arrived";
    TestSupport::pumpFor(1000);
    click(main, kRowX, kFirstRowY);
    TestSupport::pumpFor(1500);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("create-group-1-chat.png")));

    click(main, kPageButtonX, kPageButtonY);
    const QString window = waitForWindow(QStringLiteral("创建讨论组"), 15000);
    ASSERT_FALSE(window.isEmpty()) << "the create button opened no window";
    TestSupport::pumpFor(800);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("create-group-2-window.png")));
    click(window, kFriendsTabX, kFriendsTabY);
    TestSupport::pumpFor(500);
    click(window, kFriendX, friendRowY(1));
    TestSupport::pumpFor(500);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("create-group-3-picked.png")));
    click(window, kCreateX, kCreateY);
    const QString name = waitForWindow(QStringLiteral("讨论组名称"), 15000);
    ASSERT_FALSE(name.isEmpty()) << "no name window";
    TestSupport::pumpFor(500);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("create-group-4-name.png")));
    m_server->command(QStringLiteral("clear-report"));
    click(name, kNameCreateX, kNameCreateY);

    const QString pushed = m_server->waitForReport(QStringLiteral("group-push create "), 15000);
    ASSERT_FALSE(pushed.isEmpty()) << "the group was never created";
    const QString group = pushed.section(QLatin1Char(' '), -1);
    ASSERT_TRUE(group.endsWith(QStringLiteral("@conference.q"))) << pushed.toStdString();
    EXPECT_TRUE(m_server->reportLines(QStringLiteral("group-refused")).isEmpty());
    EXPECT_TRUE(nextWith(b, group, 10000, QStringLiteral("iq"))) << "B never heard of the group";
    EXPECT_TRUE(nextWith(c, group, 10000, QStringLiteral("iq"))) << "C never heard of the group";
    ASSERT_TRUE(waitUntil(
        [&] { return windowNamedExactly(QStringLiteral("创建讨论组")).isEmpty(); }, 15000))
        << "the window stayed open";
    TestSupport::pumpFor(2000);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("create-group-5-opened.png")));

    // The group's page is open: its first message reaches both members.
    click(main, kInputX, kInputY);
    type(QStringLiteral("hello group"));
    key(QStringLiteral("Return"));
    const XMLElementPtr toB =
        nextWith(b, QStringLiteral("hello group"), 20000, QStringLiteral("message"));
    ASSERT_TRUE(toB) << "B never received the group's first message";
    EXPECT_EQ(toB->attribute(QStringLiteral("type")), QStringLiteral("groupchat"));
    EXPECT_TRUE(toB->attribute(QStringLiteral("from")).startsWith(group));
    EXPECT_TRUE(nextWith(c, QStringLiteral("hello group"), 20000, QStringLiteral("message")))
        << "C never received the group's first message";
    TestSupport::pumpFor(1000);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("create-group-6-first-message.png")));

    // The group page's invite button: 李娜 and 王芳 are members already, 自动回复 joins.
    click(main, kPageButtonX, kPageButtonY);
    const QString invite = waitForWindow(QStringLiteral("邀请新成员"), 15000);
    ASSERT_FALSE(invite.isEmpty()) << "the invite button opened no window";
    TestSupport::pumpFor(800);
    click(invite, kFriendsTabX, kFriendsTabY);
    TestSupport::pumpFor(500);
    click(invite, kFriendX, friendRowY(0));
    click(invite, kFriendX, friendRowY(2));
    TestSupport::pumpFor(500);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("create-group-7-invite.png")));
    m_server->command(QStringLiteral("clear-report"));
    click(invite, kCreateX, kCreateY);
    EXPECT_FALSE(
        m_server->waitForReport(QStringLiteral("group-push memmanage ") + group, 15000).isEmpty())
        << "the invitation never reached the group";
    EXPECT_TRUE(m_server->reportLines(QStringLiteral("group-refused")).isEmpty());
    const XMLElementPtr added =
        nextWith(b, QStringLiteral("100009@q"), 10000, QStringLiteral("iq"));
    EXPECT_TRUE(added) << "B never heard of the fourth member";
    if (added) {
        EXPECT_FALSE(added->compactXMLString().contains(QStringLiteral("100002@q' affiliation")))
            << "only the new member is invited";
    }
    ASSERT_TRUE(waitUntil(
        [&] { return windowNamedExactly(QStringLiteral("邀请新成员")).isEmpty(); }, 15000));
    TestSupport::pumpFor(1500);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("create-group-8-invited.png")));
    EXPECT_EQ(m_app->state(), QProcess::Running);
}

} // namespace
