// ctest-label: e2e
// ctest-timeout: 240
#include "Base/Tools/Connection/RawTerminal.h"
#include "Platform/XMLElement.h"
#include "support/DevServer.h"
#include "support/RealAppFixture.h"
#include "support/TestSupport.h"
#include "support/XvfbDisplay.h"

#include <QtCore/QProcess>
#include <QtGui/QImage>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

// The program signs in as A (张伟), the owner of the discussion group 午饭讨论组; B (李娜), one
// of its members, is a bare terminal, and so is C (王芳), the owner of the custom group 读书会
// that A belongs to.
const QString kPhoneA = QStringLiteral("13900000001");
const QString kPhoneB = QStringLiteral("13900000002");
const QString kPhoneC = QStringLiteral("13900000003");
const QString kBooks = QStringLiteral("g102@conference.q");
const QString kPassword = QStringLiteral("demo1234");
const QString kGroup = QStringLiteral("g100@conference.q");
const QString kGroupName = QStringLiteral("午饭讨论组");
const QString kChooserTitle = QStringLiteral("更换群头像");
// The main window: the first conversation row and the open conversation's details button.
constexpr int kRowX = 70 + 125;
constexpr int kFirstRowY = 23 + 65 + 30;
constexpr int kDetailsX = 320 + 55 + 15;
constexpr int kDetailsY = 23 + 65 - 6 - 15;
const QRect kRowArea(70, 88, 250, 60);
const QRect kListArea(330, 100, 470, 250);
// The group page: its 60 x 60 avatar at (22, 18), the owner's button over it.
constexpr int kAvatarX = 22 + 30;
constexpr int kAvatarY = 18 + 30;
const QRect kPageAvatar(22, 18, 60, 60);
// The contacts tab: the side bar's button, the groups page button, 读书会's row; the group page
// in the information pane from (321, 23), its avatar button over its avatar.
constexpr int kContactsButtonX = 35;
constexpr int kContactsButtonY = 23 + 150 + 28;
constexpr int kGroupsButtonX = 70 + 10 + 160 + 40;
constexpr int kPageButtonY = 23 + 65 + 10 + 15;
constexpr int kBooksRowY = 23 + 65 + 50 + 2 * 35 + 17;
constexpr int kPaneAvatarX = 321 + kAvatarX;
constexpr int kPaneAvatarY = 23 + kAvatarY;
// The group chooser (356 x 320): its grid starts 20 from the top; the first tile.
constexpr int kFirstTileX = 8 + 30;
constexpr int kFirstTileY = 20 + 30;

class GroupAvatarE2ETest : public RealAppFixture
{
};

QString setAdmin(const QString& id, const QString& affiliation)
{
    return QStringLiteral("<iq type='set' to='conference.q' id='%1'><x xmlns='conference.vane' "
                          "action='setadmin'><item jid='100001@q' affiliation='%2'/><roomjid>%3"
                          "</roomjid></x></iq>")
        .arg(id, affiliation, kBooks);
}

// The avatar the terminal was told of in a "config" push of the group, or empty.
QString pushedAvatar(RawTerminal& terminal)
{
    for (int i = 0; i < 50; ++i) {
        const XMLElementPtr element = terminal.next(10000);
        if (!element)
            return {};
        const XMLElementPtr x = element->elementForName(QStringLiteral("x"));
        if (element->name() != QLatin1String("iq") || !x ||
            x->attribute(QStringLiteral("action")) != QLatin1String("config"))
            continue;
        const XMLElementPtr room = x->elementForName(QStringLiteral("roomjid"));
        const XMLElementPtr avatar = x->elementForName(QStringLiteral("avatar"));
        if (room && room->stringValue() == kGroup && avatar)
            return avatar->stringValue();
    }
    return {};
}

TEST_F(GroupAvatarE2ETest, TheOwnerPicksAStockAvatarAndTheMembersAndHisPageTakeIt)
{
    const QString main = launchAndSignIn(kPhoneA, kPassword, QStringLiteral("张伟"));
    ASSERT_FALSE(main.isEmpty());

    // B writes into the group; A opens its conversation and from it the group's page.
    RawTerminal b(*m_server);
    ASSERT_FALSE(b.signIn(kPhoneB, kPassword, QStringLiteral("pc_linux")).isEmpty());
    const QImage emptyRow = region(main, kRowArea);
    b.send(chatText(kGroup, QStringLiteral("e2e-ga-1"), QStringLiteral("中午吃什么"),
                    QStringLiteral("groupchat")));
    ASSERT_TRUE(waitForChange(main, kRowArea, emptyRow)) << "the group's message never arrived";
    const QImage noPage = region(main, kListArea);
    click(main, kRowX, kFirstRowY);
    ASSERT_TRUE(waitForChange(main, kListArea, noPage));
    TestSupport::pumpFor(800);
    click(main, kDetailsX, kDetailsY);
    const QString page = waitForWindow(kGroupName, 15000);
    ASSERT_FALSE(page.isEmpty()) << "the details button opened no group page";
    TestSupport::pumpFor(1000);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("group-avatar-1-page.png")));
    const QImage oldAvatar = region(page, kPageAvatar);

    // The owner's avatar button opens the group chooser with the group catalogue.
    m_server->command(QStringLiteral("clear-report"));
    click(page, kAvatarX, kAvatarY);
    const QString chooser = waitForWindow(kChooserTitle);
    ASSERT_FALSE(chooser.isEmpty()) << "the page's avatar button opened no chooser";
    EXPECT_FALSE(m_server->waitForReport(QStringLiteral("http-list mucAvatar"), 10000).isEmpty())
        << "the chooser never asked for the group catalogue";
    TestSupport::pumpFor(1000);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("group-avatar-2-chooser.png")));

    // One tile: the server takes it, tells the members, and the chooser closes.
    while (b.pending() > 0)
        b.next(0);
    click(chooser, kFirstTileX, kFirstTileY);
    EXPECT_FALSE(m_server->waitForReport(QStringLiteral("group-config ") + kGroup, 10000).isEmpty())
        << "the pick never reached the group service";
    const QString address = pushedAvatar(b);
    EXPECT_TRUE(address.contains(QStringLiteral("type=mucAvatar"))) << address.toStdString();
    EXPECT_FALSE(address.contains(QStringLiteral("token"))) << "a token in a published address";
    EXPECT_TRUE(waitUntil([&] { return windowNamedExactly(kChooserTitle).isEmpty(); }, 5000))
        << "the chooser stayed open after the pick";
    EXPECT_TRUE(waitUntil(
        [&] {
            return !address.isEmpty() &&
                   readStore(QStringLiteral("SELECT _portrait FROM group_info WHERE _jid = '%1'")
                                 .arg(kGroup)) == address;
        },
        10000))
        << "A's store kept the old group avatar";
    EXPECT_TRUE(waitForChange(page, kPageAvatar, oldAvatar, 10000))
        << "the page kept the old avatar";
    TestSupport::pumpFor(800);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("group-avatar-3-changed.png")));
    EXPECT_EQ(m_app->state(), QProcess::Running);
}

// An admin opens the chooser from the contacts tab's group page; the owner takes his role
// away before he picks, so the server refuses the pick: he is told, and nothing changes.
TEST_F(GroupAvatarE2ETest, APickTheServerRefusesIsReportedAndChangesNothing)
{
    RawTerminal c(*m_server);
    ASSERT_FALSE(c.signIn(kPhoneC, kPassword, QStringLiteral("pc_linux")).isEmpty());
    c.send(setAdmin(QStringLiteral("e2e-ga-admin"), QStringLiteral("admin")));
    ASSERT_EQ(c.answerTo(QStringLiteral("e2e-ga-admin")), QStringLiteral("result"));

    launch();
    ASSERT_TRUE(m_app->waitForStarted(kStartTimeoutMs));
    const QString main = signInThroughLoginWindow(kPhoneA, kPassword, QStringLiteral("张伟"));
    ASSERT_FALSE(main.isEmpty());
    const auto role = [&] {
        return readStore(QStringLiteral("SELECT _affiliation FROM group_menber WHERE _groupJid = "
                                        "'%1' AND _memberAccount = '100001'")
                             .arg(kBooks));
    };
    ASSERT_TRUE(waitUntil([&] { return role() == QStringLiteral("admin"); }, 20000));
    click(main, kContactsButtonX, kContactsButtonY);
    TestSupport::pumpFor(800);
    click(main, kGroupsButtonX, kPageButtonY);
    TestSupport::pumpFor(800);
    click(main, 70 + 100, kBooksRowY);
    TestSupport::pumpFor(1500);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("group-avatar-4-admin-page.png")));

    m_server->command(QStringLiteral("clear-report"));
    click(main, kPaneAvatarX, kPaneAvatarY);
    const QString chooser = waitForWindow(kChooserTitle);
    ASSERT_FALSE(chooser.isEmpty()) << "the admin's avatar button opened no chooser";
    EXPECT_FALSE(m_server->waitForReport(QStringLiteral("http-list mucAvatar"), 10000).isEmpty());
    TestSupport::pumpFor(1000);

    c.send(setAdmin(QStringLiteral("e2e-ga-member"), QStringLiteral("member")));
    ASSERT_EQ(c.answerTo(QStringLiteral("e2e-ga-member")), QStringLiteral("result"));
    ASSERT_TRUE(waitUntil([&] { return role() == QStringLiteral("member"); }, 20000));
    const auto storedAvatar = [&] {
        return readStore(
            QStringLiteral("SELECT _portrait FROM group_info WHERE _jid = '%1'").arg(kBooks));
    };
    const QString avatarBefore = storedAvatar();
    m_x.xdotool({QStringLiteral("windowraise"), chooser});
    TestSupport::pumpFor(300);
    click(chooser, kFirstTileX, kFirstTileY);
    EXPECT_FALSE(m_server->waitForReport(QStringLiteral("group-refused"), 10000).isEmpty())
        << "the server never refused the pick";
    EXPECT_TRUE(waitUntil(
        [&] { return m_app->peek(1 << 24).contains("group setting request faild"); }, 10000));
    // The chooser stays with its alert over it, for another try.
    TestSupport::pumpFor(1000);
    EXPECT_FALSE(windowNamedExactly(kChooserTitle).isEmpty()) << "the chooser closed on a refusal";
    m_x.saveScreenshot(screenshotPath(QStringLiteral("group-avatar-5-refused.png")));
    EXPECT_EQ(storedAvatar(), avatarBefore) << "a refused pick changed the stored avatar";
    EXPECT_EQ(m_app->state(), QProcess::Running);
}

} // namespace
