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
const QString kPassword = QStringLiteral("demo1234");
const QString kJidB = QStringLiteral("100002@q");
// A custom group of C's that A belongs to and B does not; joining it needs C's approval.
const QString kGroup = QStringLiteral("g102@conference.q");

// Points of the 960 x 640 main window (menu bar 23, search field 65): the side bar's contacts
// button, the contacts tab's groups button and its 35-high rows (群组, 研发部, 读书会, 讨论组 …),
// and the group page's share button in its 50-high bottom bar.
constexpr int kMenuBar = 23;
constexpr int kTop = kMenuBar + 65;
constexpr int kContactsButtonX = 35;
constexpr int kContactsButtonY = kMenuBar + 150 + 28;
constexpr int kColumnX = 70;
constexpr int kGroupsButtonX = kColumnX + 10 + 160 + 40;
constexpr int kPageButtonY = kTop + 10 + 15;
constexpr int kGroupRowY = kTop + 50 + 2 * 35 + 17;
constexpr int kPaneX = kColumnX + 251;
constexpr int kShareX = kPaneX + (960 - kPaneX) / 2 + 90;
constexpr int kShareY = 640 - 25;
// Points of the 320 x 520 picker: the friends tab, its first row (李娜) and the confirm button.
constexpr int kFriendsTabX = 200;
constexpr int kFriendsTabY = 50 + 18;
constexpr int kFirstFriendX = 100;
constexpr int kFirstFriendY = 50 + 36 + 17;
constexpr int kConfirmX = 320 - 100 + 42;
constexpr int kConfirmY = 520 - 50 + 25;

XMLElementPtr nextWithText(RawTerminal& terminal, const QString& needle, int timeoutMs,
                           const QString& name)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        const XMLElementPtr element = terminal.next(int(timeoutMs - clock.elapsed()));
        if (!element)
            return nullptr;
        if (element->name() == name && element->compactXMLString().contains(needle))
            return element;
    }
    return nullptr;
}

// A, the real program, shares the card of 读书会 from its group page with B through the
// recipient picker; B, a bare terminal, receives the card and asks to join through it.
class ShareGroupCardE2ETest : public RealAppFixture
{
};

TEST_F(ShareGroupCardE2ETest, AGroupCardSharedFromTheGroupPageLetsTheFriendJoin)
{
    const QString main = launchAndSignIn(kPhoneA, kPassword, QStringLiteral("张伟"));
    ASSERT_FALSE(main.isEmpty());
    RawTerminal b(*m_server);
    ASSERT_FALSE(b.signIn(kPhoneB, kPassword, QStringLiteral("pc_linux")).isEmpty());
    TestSupport::pumpFor(1500);

    click(main, kContactsButtonX, kContactsButtonY);
    TestSupport::pumpFor(800);
    click(main, kGroupsButtonX, kPageButtonY);
    TestSupport::pumpFor(800);
    click(main, kColumnX + 100, kGroupRowY);
    TestSupport::pumpFor(2000);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("share-card-1-group-page.png")));

    click(main, kShareX, kShareY);
    QString picker;
    ASSERT_TRUE(waitUntil(
        [&] { return !(picker = windowNamedExactly(QStringLiteral("选择联系人"))).isEmpty(); },
        15000))
        << "the share button opened no picker";
    TestSupport::pumpFor(800);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("share-card-2-picker.png")));
    click(picker, kFriendsTabX, kFriendsTabY);
    TestSupport::pumpFor(500);
    click(picker, kFirstFriendX, kFirstFriendY);
    TestSupport::pumpFor(500);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("share-card-3-picked.png")));
    click(picker, kConfirmX, kConfirmY);

    const XMLElementPtr card = nextWithText(b, kGroup, 20000, QStringLiteral("message"));
    ASSERT_TRUE(card) << "B never received the card";
    EXPECT_EQ(card->attribute(QStringLiteral("type")), QStringLiteral("chat"));
    EXPECT_TRUE(card->compactXMLString().contains(QStringLiteral("读书会")));
    EXPECT_TRUE(waitUntil(
        [&] { return windowNamedExactly(QStringLiteral("选择联系人")).isEmpty(); }, 10000))
        << "the picker stayed open";
    TestSupport::pumpFor(1500);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("share-card-4-shared.png")));

    // B joins through the card as the group-card window does: the group takes approval, so the
    // join reaches its owner as B's application.
    m_server->command(QStringLiteral("clear-report"));
    b.send(QStringLiteral("<iq id='join-1' to='conference.q' type='set'><x "
                          "xmlns='conference.vane' action='memmanage'><roomjid>%1</roomjid>"
                          "<item jid='%2' affiliation='member'/></x></iq>")
               .arg(kGroup, kJidB));
    EXPECT_FALSE(m_server
                     ->waitForReport(
                         QStringLiteral("group-apply ") + kGroup + QStringLiteral(" 100002"), 10000)
                     .isEmpty())
        << "B's join never reached the group";
    EXPECT_EQ(m_app->state(), QProcess::Running);
}

} // namespace
