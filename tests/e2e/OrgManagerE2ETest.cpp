// ctest-label: e2e
// ctest-timeout: 300
#include "Base/Tools/Connection/RawTerminal.h"
#include "support/DevServer.h"
#include "support/RealAppFixture.h"
#include "support/TestSupport.h"
#include "support/XvfbDisplay.h"

#include <QtGui/QImage>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

const QString kPhoneB = QStringLiteral("13900000002");
const QString kPhoneC = QStringLiteral("13900000003");
const QString kPassword = QStringLiteral("demo1234");
const QString kManagerTitle = QStringLiteral("组织管理");
const QString kCardTitle = QStringLiteral("个人资料");

// The main window: its menu bar is 23 high; the side bar's add button is 44 high, 10 above the
// bottom; the contacts button sits below the message button.
constexpr int kMenuBar = 23;
// These click points count from the corner of the window handed to click, not of the screen, so
// they hold wherever the window stands. The contacts button is hit at y = 23 + 150 + 28 = 201.
constexpr int kContactsButtonX = 35;
constexpr int kContactsButtonY = kMenuBar + 150 + 28;
// The manager (460 x 480): its tab buttons in the 60-high header, each page below it.
constexpr int kHead = 60;
constexpr int kSearchTabX = 175 + 55;
constexpr int kCreateTabX = 300 + 55;
constexpr int kTabY = 18 + 17;
// Both the friend page and the search page have their field at this height, 60 + 40 + 15 = 115;
// which one a click reaches depends on the tab that is showing.
constexpr int kFieldY = kHead + 40 + 15;
constexpr int kFriendFieldX = 60 + 110;
constexpr int kOrgFieldX = 40 + 125;
constexpr int kFirstJoinButtonX = 350 + 45;
constexpr int kFirstJoinButtonY = kHead + 100 + 30;
constexpr int kFormX = 130 + 125;
// The person card (436 x 586): 加为好友 of a colleague, 105 from the right and 10 from the bottom.
constexpr int kAddFriendX = 436 - 105 - 35;
constexpr int kAddFriendY = 586 - 10 - 12;

// The real program signed in as B (李娜) opens the organisation manager from the side bar's add
// button.
class OrgManagerE2ETest : public RealAppFixture
{
protected:
    // Gives the main window's id, or an empty string if the program does not start within
    // kStartTimeoutMs, so a test has to check the result before it clicks.
    QString signInAsB()
    {
        launch();
        if (!m_app->waitForStarted(kStartTimeoutMs))
            return {};
        return signInThroughLoginWindow(kPhoneB, kPassword, QStringLiteral("李娜"));
    }
    // Gives the manager's window id, or an empty string when the main window has no geometry or no
    // manager shows up within 10 s.
    QString openManager(const QString& main)
    {
        int wx = 0, wy = 0, w = 0, h = 0;
        if (!m_x.windowGeometry(main, &wx, &wy, &w, &h))
            return {};
        // The add button keeps its distance from the bottom edge, so its y comes from the current
        // height: 54 is its height of 44 plus the gap of 10, and 22 goes down to its middle. In a
        // window 600 high that is 568.
        click(main, 35, h - 54 + 22);
        QString manager;
        // The condition assigns the id as it polls, so the window that ends the wait is the one
        // returned.
        waitUntil([&] { return !(manager = windowNamedExactly(kManagerTitle)).isEmpty(); }, 10000);
        return manager;
    }
    QString store(const QString& query) const { return readStore(query); }
    // Waits until the screen stops changing (a list filling, a window drawing).
    void settle()
    {
        const QString path = m_home + QStringLiteral("/settle.png");
        QImage last;
        waitUntil(
            [&] {
                if (!m_x.saveScreenshot(path))
                    return false;
                const QImage now(path);
                // Two captures in a row have to be equal. The first has nothing to be compared
                // with, so at least two are taken, and a failed capture leaves the last good one
                // in place. If the screen keeps changing, the wait gives up after 10 s and the
                // test goes on without an error.
                const bool same = !last.isNull() && now == last;
                last = now;
                return same;
            },
            10000);
    }
    void shot(const QString& name) { m_x.saveScreenshot(screenshotPath(name)); }
};

TEST_F(OrgManagerE2ETest, SearchAndApplyThenTheAdministratorsApprovalPutsTheOrganisationInTheTree)
{
    const QString main = signInAsB();
    ASSERT_FALSE(main.isEmpty());
    const QString member =
        QStringLiteral("SELECT COUNT(*) FROM org_member WHERE _orgId = '9003' AND _profileId = "
                       "'100002'");
    ASSERT_EQ(store(member), QStringLiteral("0")) << "B is not in 张家 yet";
    const QString manager = openManager(main);
    ASSERT_FALSE(manager.isEmpty()) << "the add button opens the organisation manager";
    shot(QStringLiteral("e2e-orgmanager-1-opened.png"));

    click(manager, kSearchTabX, kTabY);
    click(manager, kOrgFieldX, kFieldY);
    type(QStringLiteral("张家"));
    key(QStringLiteral("Return"));
    // The server's answer is awaited before settling: the screen is also still while the request
    // is under way, and the join button clicked next exists only once the results are drawn.
    ASSERT_FALSE(
        m_server->waitForReport(QStringLiteral("org search-org-summary 0 1 200"), 10000).isEmpty());
    settle();
    shot(QStringLiteral("e2e-orgmanager-2-found.png"));

    click(manager, kFirstJoinButtonX, kFirstJoinButtonY);
    const QString applied =
        m_server->waitForReport(QStringLiteral("org add-member-apply 9003 200"));
    ASSERT_FALSE(applied.isEmpty());
    // The application's id is the fifth word of the report, after "org add-member-apply 9003 200";
    // the decisions below name the application by it.
    const QString applyId = applied.section(u' ', 4, 4);
    settle();
    shot(QStringLiteral("e2e-orgmanager-3-applied.png"));

    // 王芳 administers 张家 and agrees: B's program pulls again and the family is his.
    ASSERT_EQ(m_server->command(QStringLiteral("org-admin 9003 100003")), QStringLiteral("OK"));
    // The refusal comes first because the same application has to be still open for the
    // administrator's decision after it.
    EXPECT_TRUE(m_server->command(QStringLiteral("org-decide %1 100002 agree").arg(applyId))
                    .startsWith(QStringLiteral("ERR")))
        << "the applicant cannot approve himself";
    ASSERT_EQ(m_server->command(QStringLiteral("org-decide %1 100003 agree").arg(applyId)),
              QStringLiteral("OK"));
    EXPECT_TRUE(waitUntil([&] { return store(member) == QLatin1String("1"); }, 30000))
        << "the approval reaches the store through the full pull";

    // The close button, 14 from the right edge of the 460-wide window.
    click(manager, 460 - 14, 12);
    // The old window has to be gone first: the next manager is found by the same title, and a
    // leftover one would pass for it.
    ASSERT_TRUE(waitUntil([&] { return windowNamedExactly(kManagerTitle).isEmpty(); }, 5000));
    click(main, kContactsButtonX, kContactsButtonY);
    settle();
    shot(QStringLiteral("e2e-orgmanager-4-tree.png"));

    // The organisation page's own button opens a new manager, modal over the main window.
    int wx = 0, wy = 0, w = 0, h = 0;
    ASSERT_TRUE(m_x.windowGeometry(main, &wx, &wy, &w, &h));
    click(main, 70 + 125, h - 20);
    QString modal;
    ASSERT_TRUE(
        waitUntil([&] { return !(modal = windowNamedExactly(kManagerTitle)).isEmpty(); }, 10000))
        << "the organisation page opens the manager";
    settle();
    shot(QStringLiteral("e2e-orgmanager-4b-from-page.png"));
    click(modal, 460 - 14, 12);
    ASSERT_TRUE(waitUntil([&] { return windowNamedExactly(kManagerTitle).isEmpty(); }, 5000));

    // The main menu's organisation item shows the user's organisations, 张家 among them.
    click(main, 28, 11);
    settle();
    // The item is reached by its place in the menu, so an entry added above it changes this count.
    for (int i = 0; i < 7; ++i)
        key(QStringLiteral("Down"));
    key(QStringLiteral("Return"));
    EXPECT_TRUE(
        waitUntil([&] { return !windowNamedExactly(QStringLiteral("我的组织")).isEmpty(); }, 10000))
        << "the menu's 组织管理 opens the user's organisations";
    settle();
    shot(QStringLiteral("e2e-orgmanager-4c-my-organisations.png"));
}

TEST_F(OrgManagerE2ETest, CreatingAnOrganisationSendsItsTypeAndAddsItToTheTree)
{
    const QString main = signInAsB();
    ASSERT_FALSE(main.isEmpty());
    const QString manager = openManager(main);
    ASSERT_FALSE(manager.isEmpty());
    click(manager, kCreateTabX, kTabY);
    click(manager, kFormX, kHead + 30);
    type(QStringLiteral("Nimbus Lab"));
    click(manager, kFormX, kHead + 66);
    type(QStringLiteral("Nimbus"));
    click(manager, kFormX, kHead + 174);
    type(QStringLiteral("LiNa"));
    click(manager, kFormX, kHead + 210);
    type(QStringLiteral("lina@example.com"));
    // No type chosen yet: refused in the form.
    click(manager, kFormX, kHead + 257);
    // Settling gives a request time to go out; an empty report straight after the click would
    // prove little.
    settle();
    shot(QStringLiteral("e2e-orgmanager-5-no-type.png"));
    EXPECT_TRUE(m_server->reportLines(QStringLiteral("add-org-join")).isEmpty());

    // "学校" is the fifth type: the open list starts on the first.
    click(manager, kFormX, kHead + 102);
    settle();
    for (int i = 0; i < 4; ++i)
        key(QStringLiteral("Down"));
    key(QStringLiteral("Return"));
    settle();
    shot(QStringLiteral("e2e-orgmanager-6-form.png"));
    // The same button as in the refused attempt: the texts typed before it are still in the form,
    // and only the type has been added.
    click(manager, kFormX, kHead + 257);
    const QString created = m_server->waitForReport(QStringLiteral("org add-org-join 98"), 10000);
    ASSERT_FALSE(created.isEmpty());
    // The new organisation's id is the third word of the report and begins with the 98 waited for
    // above.
    const QString orgId = created.section(u' ', 2, 2);
    EXPECT_TRUE(waitUntil([&] { return windowNamedExactly(kManagerTitle).isEmpty(); }, 30000))
        << "a creation closes the manager";
    EXPECT_TRUE(waitUntil(
        [&] {
            // The stored type is 6 although the entry is fifth in the list: the value is not the
            // list position.
            return store(QStringLiteral("SELECT _type FROM org_info WHERE _orgId = '%1'")
                             .arg(orgId)) == QLatin1String("6");
        },
        20000))
        << "the new school is stored with its type";
    click(main, kContactsButtonX, kContactsButtonY);
    settle();
    shot(QStringLiteral("e2e-orgmanager-7-created.png"));
}

TEST_F(OrgManagerE2ETest, AFriendFoundByNumberIsAskedAndAcceptsOnHerOwnTerminal)
{
    const QString main = signInAsB();
    ASSERT_FALSE(main.isEmpty());
    const QString friends = QStringLiteral("SELECT COUNT(*) FROM friend_list");
    QString before;
    // An empty or zero count means the friends are not stored yet. The count taken here is what
    // the end of the test compares with.
    ASSERT_TRUE(
        waitUntil([&] { return !(before = store(friends)).isEmpty() && before != "0"; }, 20000));
    // B and C part: both lists lose the other, and B's program learns it.
    m_server->command(QStringLiteral("contact-friend 13900000002 100003@q 王芳 - 2 13900000003 2"));
    m_server->command(QStringLiteral("contact-friend 13900000003 100002@q 李娜 - 2 13900000002 2"));
    // Pushed after both lists are changed, so that B's program reads the shortened one.
    m_server->command(QStringLiteral("push 13900000002 friends"));
    const QString fewer = QString::number(before.toInt() - 1);
    // Without this wait the last check could pass on the old count, before anyone accepted: with 5
    // friends at first, 4 has to be seen here and 5 again at the end.
    ASSERT_TRUE(waitUntil([&] { return store(friends) == fewer; }, 20000));

    const QString manager = openManager(main);
    ASSERT_FALSE(manager.isEmpty());
    // No tab is clicked first: the manager opens on the friend page.
    click(manager, kFriendFieldX, kFieldY);
    type(kPhoneC);
    key(QStringLiteral("Return"));
    QString card;
    ASSERT_TRUE(
        waitUntil([&] { return !(card = windowNamedExactly(kCardTitle)).isEmpty(); }, 15000))
        << "the number found opens the person's card";
    settle();
    shot(QStringLiteral("e2e-orgmanager-8-card.png"));
    click(card, kAddFriendX, kAddFriendY);
    const QString sent = m_server->waitForReport(QStringLiteral("contact-add"), 10000);
    ASSERT_TRUE(sent.contains(QStringLiteral("jid=100003@q"))) << sent.toStdString();
    // Takes what stands between "thread=" and the next space: "thread=ab12 x" gives "ab12". C's
    // acceptance has to carry this value to answer B's request.
    const QString thread = sent.section(QStringLiteral("thread="), 1).section(u' ', 0, 0);
    shot(QStringLiteral("e2e-orgmanager-9-asked.png"));

    // C has no window here: a bare connection to the same server signs in for her and sends the
    // acceptance as a stanza, so B's program learns of it through the server alone.
    RawTerminal c(*m_server);
    ASSERT_FALSE(c.signIn(kPhoneC, kPassword, QStringLiteral("iPhone")).isEmpty());
    c.send(QStringLiteral("<iq type='set' id='accept-1' to='contact.q'><contact "
                          "xmlns='contact.vane' action='accept'><item thread='%1'/></contact></iq>")
               .arg(thread));
    EXPECT_TRUE(waitUntil([&] { return store(friends) == before; }, 20000))
        << "the acceptance puts 王芳 back into B's friends";
    shot(QStringLiteral("e2e-orgmanager-10-accepted.png"));
}

} // namespace
