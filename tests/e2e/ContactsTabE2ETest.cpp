// ctest-label: e2e
// ctest-timeout: 240
#include "Base/Tools/Connection/RawTerminal.h"
#include "support/DevServer.h"
#include "support/RealAppFixture.h"
#include "support/TestSupport.h"
#include "support/XvfbDisplay.h"

#include <QtCore/QElapsedTimer>
#include <QtGui/QImage>
#include <gtest/gtest.h>
#include <iostream>

using TestSupport::waitUntil;

namespace {

const QString kPhoneA = QStringLiteral("13900000001");
const QString kPhoneC = QStringLiteral("13900000003");
const QString kPassword = QStringLiteral("demo1234");

// Points of the main window (its menu bar 23 high, the search field 65 high over the column):
// the side bar's contacts button, the contacts tab's page buttons in their 50-high header, and
// its 35-high rows below.
constexpr int kMenuBar = 23;
constexpr int kTop = kMenuBar + 65;
constexpr int kContactsButtonX = 35;
constexpr int kContactsButtonY = kMenuBar + 150 + 28;
constexpr int kColumnX = 70;
constexpr int kFriendsButtonX = kColumnX + 10 + 80 + 40;
constexpr int kPageButtonY = kTop + 10 + 15;
constexpr int kFirstRowY = kTop + 50;
constexpr int kRowHeight = 35;

int rowCentre(int row)
{
    return kFirstRowY + row * kRowHeight + kRowHeight / 2;
}

// The top of the information pane, right of the column and under the menu bar: the person
// card's avatar and name.
const QRect kPaneHeader(kColumnX + 251 + 10, kMenuBar + 10, 300, 80);

// True when every pixel of the image has one colour.
bool isPlain(const QImage& image)
{
    if (image.isNull())
        return false;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != first)
                return false;
    return true;
}

QRect rowArea(int first, int count)
{
    return QRect(kColumnX, kFirstRowY + first * kRowHeight, 250, count * kRowHeight);
}

// The real program signed in as A; C, a friend of A and a member of A's family organisation, is
// a bare terminal of the same local server.
class ContactsTabE2ETest : public RealAppFixture
{
protected:
};

TEST_F(ContactsTabE2ETest, ShowsFriendsAndOrganisationsAndPresenceReachesTheRow)
{
    const QString main = launchAndSignIn(kPhoneA, kPassword, QStringLiteral("张伟"));
    ASSERT_FALSE(main.isEmpty());

    // The contacts button shows the contacts tab on its organisation page.
    const QRect column(kColumnX, kTop, 250, 480);
    const QImage messages = settled(main, column);
    click(main, kContactsButtonX, kContactsButtonY);
    ASSERT_TRUE(waitForChange(main, column, messages));
    settled(main, column);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-contacts-1-organisations.png")));

    // The organisations in the user's order: the company (open), the family, the school. The
    // company's root closes; the family's opens and asks for its members' presence.
    click(main, kColumnX + 100, rowCentre(0));
    const QImage closed = settled(main, rowArea(0, 4));
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-contacts-2-closed.png")));
    const int probesBefore = int(m_server->reportLines(QStringLiteral("presence-probe")).size());
    click(main, kColumnX + 100, rowCentre(1));
    EXPECT_TRUE(waitUntil(
        [&] {
            return m_server->reportLines(QStringLiteral("presence-probe")).size() > probesBefore;
        },
        10000))
        << "opening the family probes its members";
    // The department's summary brings the members the first pull did not store: C's row.
    EXPECT_TRUE(waitForChange(main, rowArea(0, 4), closed));
    const QImage members = settled(main, rowArea(2, 2));
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-contacts-3-family.png")));

    // C comes online: A's row of C shows it within a second, without a rebuild.
    RawTerminal c(*m_server);
    ASSERT_FALSE(c.signIn(kPhoneC, kPassword, QStringLiteral("iPhone")).isEmpty());
    EXPECT_EQ(region(main, rowArea(2, 2)), members) << "signing in alone announces nothing";
    QElapsedTimer clock;
    clock.start();
    c.send(QStringLiteral("<presence/>"));
    ASSERT_TRUE(waitForChange(main, rowArea(2, 2), members, 5000));
    const qint64 elapsed = clock.elapsed();
    std::cout << "presence to row: " << elapsed << " ms" << std::endl;
    EXPECT_LT(elapsed, 1000);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-contacts-4-presence.png")));

    // The friends page: the phone book closed, then A's friends in letter order (李娜, the
    // little helper, 王芳, 自动回复); 王芳's menu opens the conversation with her.
    click(main, kFriendsButtonX, kPageButtonY);
    settled(main, column);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-contacts-5-friends.png")));
    EXPECT_EQ(readStore(QStringLiteral("SELECT COUNT(*) FROM friend_list")), QStringLiteral("4"));

    // Selecting 王芳 shows her person card in the information pane, empty until then.
    const QImage emptyPane = region(main, kPaneHeader);
    EXPECT_TRUE(isPlain(emptyPane)) << "the pane is empty before a person is selected";
    click(main, kColumnX + 100, rowCentre(4));
    ASSERT_TRUE(waitForChange(main, kPaneHeader, emptyPane, 5000)) << "the pane shows a card";
    const QImage card = settled(main, kPaneHeader);
    EXPECT_FALSE(isPlain(card));
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-contacts-5b-friend-card.png")));
    const QRect menuArea(kColumnX + 100, rowCentre(4), 120, 60);
    const QImage noMenu = region(main, menuArea);
    m_x.xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), main,
                 QString::number(kColumnX + 100), QString::number(rowCentre(4))});
    m_x.xdotool({QStringLiteral("click"), QStringLiteral("3")});
    EXPECT_TRUE(waitForChange(main, menuArea, noMenu, 5000)) << "the friend's menu shows";
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-contacts-6-menu.png")));
    key(QStringLiteral("Down"));
    key(QStringLiteral("Return"));
    EXPECT_TRUE(m_server->waitForReportEnding(QStringLiteral("presence-probe"),
                                              QStringLiteral(" 100003@q"), 10000))
        << "the conversation with C (王芳) opened";
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-contacts-7-conversation.png")));

    // Back on the friends page, 自动回复's menu deletes him on the server: his row and his stored
    // friendship go, and the server's next friend list leaves him out.
    const QImage conversation = settled(main, column);
    click(main, kContactsButtonX, kContactsButtonY);
    ASSERT_TRUE(waitForChange(main, column, conversation));
    const QImage friends = settled(main, column);
    m_x.xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), main,
                 QString::number(kColumnX + 60), QString::number(rowCentre(5))});
    m_x.xdotool({QStringLiteral("click"), QStringLiteral("3")});
    ASSERT_TRUE(waitForChange(main, column, friends, 5000)) << "the friend's menu shows";
    key(QStringLiteral("Down"));
    key(QStringLiteral("Down"));
    key(QStringLiteral("Return"));
    EXPECT_FALSE(m_server->waitForReport(QStringLiteral("jid=100009@q"), 10000).isEmpty())
        << "the deletion reached the server";
    EXPECT_TRUE(waitUntil(
        [&] {
            return readStore(QStringLiteral("SELECT COUNT(*) FROM friend_list")) ==
                   QLatin1String("3");
        },
        10000));
    settled(main, column);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-contacts-8-deleted.png")));
}

} // namespace
