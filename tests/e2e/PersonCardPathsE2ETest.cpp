// ctest-label: e2e
// ctest-timeout: 240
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

// The program signs in as A (张伟); B (李娜) is a bare terminal; C (王芳) is A's colleague in
// the family organisation.
const QString kPhoneA = QStringLiteral("13900000001");
const QString kPhoneB = QStringLiteral("13900000002");
const QString kPassword = QStringLiteral("demo1234");
const QString kGroup = QStringLiteral("g100@conference.q");
const QString kCardTitle = QStringLiteral("个人资料");
// The main window (960 x 640 under a 23-high menu bar): the first conversation row, the members
// strip along the message list's right edge, the members panel (149 wide, 30-high rows below a
// 26-high title).
constexpr int kMenuBar = 23;
constexpr int kRowX = 70 + 125;
constexpr int kFirstRowY = kMenuBar + 65 + 30;
constexpr int kStripX = 960 - 4;
constexpr int kStripY = 300;
constexpr int kPanelX = 960 - 149 + 70;
constexpr int kPanelTop = kMenuBar + 65 + 26;
const QRect kRowArea(70, 88, 250, 60);
const QRect kListArea(330, 100, 470, 250);
const QRect kPanelRows(960 - 149, kPanelTop, 149, 90);
// The contacts tab: the side bar's button, the column's 35-high rows under its 50-high header,
// and the information pane's header where the person card shows.
constexpr int kContactsButtonX = 35;
constexpr int kContactsButtonY = kMenuBar + 150 + 28;
constexpr int kColumnX = 70;
constexpr int kTreeTop = kMenuBar + 65 + 50;
constexpr int kTreeRowHeight = 35;
const QRect kColumn(kColumnX, kMenuBar + 65, 250, 480);
const QRect kPaneHeader(kColumnX + 251 + 10, kMenuBar + 10, 300, 80);

int treeRow(int row)
{
    return kTreeTop + row * kTreeRowHeight + kTreeRowHeight / 2;
}

int panelRow(int row)
{
    return kPanelTop + row * 30 + 15;
}

class PersonCardPathsE2ETest : public RealAppFixture
{
protected:
    QString signInA() { return launchAndSignIn(kPhoneA, kPassword, QStringLiteral("张伟")); }
    // The profile fetched for the card opened last: "org get-member-profile <id> <statuses>".
    QString fetchedProfile() const
    {
        return m_server->waitForReport(QStringLiteral("org get-member-profile"), 10000);
    }
};

TEST_F(PersonCardPathsE2ETest, TheMembersPanelsMenuOpensAMembersCard)
{
    const QString main = signInA();
    ASSERT_FALSE(main.isEmpty());
    // B writes into A's group; A opens its conversation and the members panel.
    RawTerminal b(*m_server);
    ASSERT_FALSE(b.signIn(kPhoneB, kPassword, QStringLiteral("pc_linux")).isEmpty());
    b.send(QStringLiteral("<presence/>"));
    const QImage emptyRow = region(main, kRowArea);
    b.send(chatText(kGroup, QStringLiteral("e2e-pc-1"), QStringLiteral("谁有空"),
                    QStringLiteral("groupchat")));
    ASSERT_TRUE(waitForChange(main, kRowArea, emptyRow)) << "the group's message never arrived";
    const QImage noPage = region(main, kListArea);
    click(main, kRowX, kFirstRowY);
    ASSERT_TRUE(waitForChange(main, kListArea, noPage));
    click(main, kStripX, kStripY);
    ASSERT_TRUE(waitUntil([&] { return inkIn(region(main, kPanelRows)) > 700; }, 20000))
        << "the members panel never listed the members";
    TestSupport::pumpFor(800);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("card-paths-1-members-panel.png")));

    // The owner A leads the list; the second row's menu: 发送消息, 查看资料, ...
    m_server->command(QStringLiteral("clear-report"));
    press(main, kPanelX, panelRow(1), {QStringLiteral("3")});
    TestSupport::pumpFor(600);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("card-paths-2-member-menu.png")));
    ASSERT_FALSE(chooseMenuItem(2, kCardTitle).isEmpty())
        << "查看资料 in the members panel opened no person card";
    // B is online, so he sorts before the offline C.
    const QString fetched = fetchedProfile();
    EXPECT_TRUE(fetched.startsWith(QStringLiteral("org get-member-profile 100002 ")))
        << "the card fetched " << fetched.toStdString();
    TestSupport::pumpFor(1500);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("card-paths-3-member-card.png")));
    EXPECT_EQ(m_app->state(), QProcess::Running);
}

TEST_F(PersonCardPathsE2ETest, SelectingAColleagueInTheOrganisationTreeShowsHisCard)
{
    const QString main = signInA();
    ASSERT_FALSE(main.isEmpty());
    const QImage messages = settled(main, kColumn);
    click(main, kContactsButtonX, kContactsButtonY);
    ASSERT_TRUE(waitForChange(main, kColumn, messages));
    settled(main, kColumn);

    // The company (open) closes; the family opens with its two members.
    click(main, kColumnX + 100, treeRow(0));
    const QImage closed = settled(main, kColumn);
    click(main, kColumnX + 100, treeRow(1));
    ASSERT_TRUE(waitForChange(main, kColumn, closed));
    settled(main, kColumn);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("card-paths-4-family.png")));

    m_server->command(QStringLiteral("clear-report"));
    const QImage emptyPane = region(main, kPaneHeader);
    click(main, kColumnX + 100, treeRow(3));
    ASSERT_TRUE(waitForChange(main, kPaneHeader, emptyPane, 10000))
        << "selecting a colleague showed no card";
    EXPECT_TRUE(fetchedProfile().startsWith(QStringLiteral("org get-member-profile 100003 ")))
        << "the card never fetched the colleague's details";
    TestSupport::pumpFor(1500);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("card-paths-5-colleague-card.png")));
    EXPECT_EQ(m_app->state(), QProcess::Running);
}

} // namespace
