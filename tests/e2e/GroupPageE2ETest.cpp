// ctest-label: e2e
// ctest-timeout: 300
#include "Base/Tools/Connection/RawTerminal.h"
#include "Platform/XMLElement.h"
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

// The program signs in as A (张伟), an ordinary member of C's (王芳) custom group; B (李娜) is
// added to it before the program starts. B and C are bare terminals.
const QString kPhoneA = QStringLiteral("13900000001");
const QString kPhoneB = QStringLiteral("13900000002");
const QString kPhoneC = QStringLiteral("13900000003");
const QString kPassword = QStringLiteral("demo1234");
const QString kGroup = QStringLiteral("g102@conference.q");
const QString kGroupName = QStringLiteral("读书会");
// Points of the main window (960 x 640 under a 23-high menu bar): the first conversation row,
// the group page's details button (header 65 high, the button 6 above its bottom at x 55), the
// members strip along the message list's right edge, and the members panel (149 wide, rows
// below a 26-high title).
constexpr int kRowX = 70 + 125;
constexpr int kFirstRowY = 23 + 65 + 30;
constexpr int kDetailsX = 320 + 55 + 15;
constexpr int kDetailsY = 23 + 65 - 6 - 15;
constexpr int kStripX = 960 - 4;
constexpr int kStripY = 300;
const QRect kRowArea(70, 88, 250, 60);
const QRect kListArea(330, 100, 470, 250);
const QRect kPanelRows(960 - 149, 23 + 65 + 26, 149, 90);

QString conference(const QString& action, const QString& children)
{
    static int next = 0;
    return QStringLiteral("<iq type='set' to='conference.q' id='e2e-group-%1'><x "
                          "xmlns='conference.vane' action='%2'>%3<roomjid>%4</roomjid></x></iq>")
        .arg(++next)
        .arg(action, children, kGroup);
}

QString item(const QString& profileId, const QString& affiliation)
{
    return QStringLiteral("<item jid='%1@q' affiliation='%2'/>").arg(profileId, affiliation);
}

QString lastId(const QString& iq)
{
    const qsizetype at = iq.indexOf(QLatin1String("id='")) + 4;
    return iq.mid(at, iq.indexOf(QLatin1Char('\''), at) - at);
}

class GroupPageE2ETest : public RealAppFixture
{
protected:
    // B joins, the program signs in as A, C writes into the group and A opens its conversation
    // with the members panel.
    QString openGroupConversation(RawTerminal& c)
    {
        EXPECT_TRUE(
            m_server
                ->command(QStringLiteral("group-add-member ") + kGroup + QLatin1Char(' ') + kPhoneB)
                .startsWith(QStringLiteral("OK")));
        const QString main = launchAndSignIn(kPhoneA, kPassword, QStringLiteral("张伟"));
        if (main.isEmpty())
            return {};
        const QImage emptyRow = region(main, kRowArea);
        if (c.signIn(kPhoneC, kPassword, QStringLiteral("pc_linux")).isEmpty())
            return {};
        c.send(chatText(kGroup, QStringLiteral("e2e-c-1"), QStringLiteral("大家好"),
                        QStringLiteral("groupchat")));
        if (!waitForChange(main, kRowArea, emptyRow))
            return {};
        const QImage noPage = region(main, kListArea);
        click(main, kRowX, kFirstRowY);
        if (!waitForChange(main, kListArea, noPage))
            return {};
        click(main, kStripX, kStripY);
        // The panel lists the three members once their list has been fetched (its empty frame
        // alone is about 330 dark pixels, three rows about 1100).
        if (!waitUntil([&] { return inkIn(region(main, kPanelRows)) > 700; }, 20000))
            return {};
        TestSupport::pumpFor(800);
        return main;
    }

    QString storedRole(const QString& profileId) const
    {
        return readStore(QStringLiteral("SELECT _affiliation FROM group_menber WHERE _groupJid = "
                                        "'%1' AND _memberAccount = '%2'")
                             .arg(kGroup, profileId));
    }
};

TEST_F(GroupPageE2ETest, TheOwnerMakesAMemberAdminAndTheOpenMembersPanelShowsIt)
{
    RawTerminal c(*m_server);
    const QString main = openGroupConversation(c);
    ASSERT_FALSE(main.isEmpty());
    m_x.saveScreenshot(screenshotPath(QStringLiteral("group-e2e-1-panel.png")));
    const QImage before = region(main, kPanelRows);

    const QString iq = conference(QStringLiteral("setadmin"),
                                  item(QStringLiteral("100001"), QStringLiteral("admin")));
    c.send(iq);
    ASSERT_EQ(c.answerTo(lastId(iq)), QStringLiteral("result"));
    EXPECT_TRUE(waitForChange(main, kPanelRows, before)) << "the panel kept the old roles";
    EXPECT_TRUE(waitUntil([&] { return storedRole(QStringLiteral("100001")) == "admin"; }));
    m_x.saveScreenshot(screenshotPath(QStringLiteral("group-e2e-2-made-admin.png")));
    EXPECT_EQ(m_app->state(), QProcess::Running);
}

TEST_F(GroupPageE2ETest, AMemberTriesTheOwnersOperationsAndTheServerRefusesThem)
{
    RawTerminal c(*m_server);
    const QString main = openGroupConversation(c);
    ASSERT_FALSE(main.isEmpty());
    RawTerminal b(*m_server);
    ASSERT_FALSE(b.signIn(kPhoneB, kPassword, QStringLiteral("pc_linux")).isEmpty());
    const QString infoBefore = m_server->command(QStringLiteral("group-info ") + kGroup);
    const QImage panel = region(main, kPanelRows);

    // A plain member's own client would not offer these; a terminal sends them anyway.
    for (const QString& iq : {conference(QStringLiteral("setadmin"),
                                         item(QStringLiteral("100002"), QStringLiteral("admin"))),
                              conference(QStringLiteral("transferowner"),
                                         item(QStringLiteral("100002"), QStringLiteral("owner"))),
                              conference(QStringLiteral("memmanage"),
                                         item(QStringLiteral("100001"), QStringLiteral("none")))}) {
        b.send(iq);
        EXPECT_EQ(b.answerTo(lastId(iq)), QStringLiteral("error")) << iq.toStdString();
    }
    EXPECT_EQ(m_server->command(QStringLiteral("group-info ") + kGroup), infoBefore);
    EXPECT_TRUE(m_server->reportLines(QStringLiteral("group-push setadmin")).isEmpty());

    // A message after the refusals reaches A; by then any change would have arrived before it.
    const QImage list = region(main, kListArea);
    c.send(chatText(kGroup, QStringLiteral("e2e-c-2"), QStringLiteral("收到"),
                    QStringLiteral("groupchat")));
    ASSERT_TRUE(waitForChange(main, kListArea, list));
    EXPECT_EQ(region(main, kPanelRows), panel) << "the panel changed after refused operations";
    EXPECT_EQ(storedRole(QStringLiteral("100002")), QStringLiteral("member"));
    m_x.saveScreenshot(screenshotPath(QStringLiteral("group-e2e-3-refused.png")));
}

TEST_F(GroupPageE2ETest, AnAdminRemovesAMemberAndHisGroupPageAndConversationClose)
{
    RawTerminal c(*m_server);
    const QString main = openGroupConversation(c);
    ASSERT_FALSE(main.isEmpty());
    // C makes B an admin; A's panel follows.
    const QImage before = region(main, kPanelRows);
    const QString appoint = conference(QStringLiteral("setadmin"),
                                       item(QStringLiteral("100002"), QStringLiteral("admin")));
    c.send(appoint);
    ASSERT_EQ(c.answerTo(lastId(appoint)), QStringLiteral("result"));
    EXPECT_TRUE(waitForChange(main, kPanelRows, before));

    // A opens the group's page from the conversation's details button.
    click(main, kDetailsX, kDetailsY);
    QString page;
    ASSERT_TRUE(
        waitUntil([&] { return !(page = windowNamedExactly(kGroupName)).isEmpty(); }, 15000))
        << "the details button opened no group page";
    TestSupport::pumpFor(1000);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("group-e2e-4-group-page.png")));

    RawTerminal b(*m_server);
    ASSERT_FALSE(b.signIn(kPhoneB, kPassword, QStringLiteral("pc_linux")).isEmpty());
    const QImage conversation = region(main, kListArea);
    const QString remove = conference(QStringLiteral("memmanage"),
                                      item(QStringLiteral("100001"), QStringLiteral("none")));
    b.send(remove);
    ASSERT_EQ(b.answerTo(lastId(remove)), QStringLiteral("result"));
    EXPECT_TRUE(waitUntil([&] { return windowNamedExactly(kGroupName).isEmpty(); }, 20000))
        << "the removed member's group page stayed open";
    EXPECT_TRUE(waitUntil(
        [&] {
            return readStore(QStringLiteral("SELECT COUNT(*) FROM group_info WHERE _jid = '%1'")
                                 .arg(kGroup)) == QStringLiteral("0");
        },
        20000));
    EXPECT_TRUE(waitUntil([&] { return inkIn(region(main, kListArea)) < 20; }, 20000))
        << "the conversation stayed";
    TestSupport::pumpFor(800);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("group-e2e-5-removed.png")));
    EXPECT_EQ(m_app->state(), QProcess::Running);
}

} // namespace
