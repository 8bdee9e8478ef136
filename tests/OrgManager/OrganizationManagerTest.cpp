// ctest-label: ui net
// ctest-timeout: 180
#include "Base/Model/AppOrganization.h"
#include "Base/Tools/Connection/RawTerminal.h"
#include "Base/Tools/ProfileWindows.h"
#include "Base/Tools/Requests/URLCenter.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Contact/Organization/View/OrgListViewController.h"
#include "OrgManager/Controller/CodeJionORGViewController.h"
#include "OrgManager/Controller/CreateOrgnizationViewController.h"
#include "OrgManager/Controller/OrganizationManagerViewController.h"
#include "OrgManager/Controller/OrganizationManagerWindowController.h"
#include "OrgManager/Controller/SearchFriendViewController.h"
#include "OrgManager/Controller/SearchOrgnizationViewController.h"
#include "OrgManager/OrgManagerFixture.h"
#include "Platform/NotificationCenter.h"
#include "UserInfo/Controller/PersonInfoViewController.h"
#include "UserInfo/Controller/UserInfoWindowController.h"

#include <QtCore/QDir>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStackedWidget>
#include <gtest/gtest.h>

using namespace OrgManagerFixture;
using TestSupport::waitUntil;

namespace {

// Delivers press and release straight to the widget and returns when both are handled, so neither
// keyboard focus nor a running event loop is needed.
void pressKey(QWidget* widget, int key, const QString& text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &release);
}

// Typed key by key, as a person types.
void typeText(QWidget* widget, const QString& text)
{
    // Digits get their real key, so '7' becomes Qt::Key_7. Other characters share Key_A, and the
    // event's text carries what is actually typed.
    for (const QChar c : text)
        pressKey(widget, c.isDigit() ? Qt::Key_0 + c.digitValue() : Qt::Key_A, QString(c));
}

// Draws the widget into a PNG in the build directory's screenshots folder. The result is not
// checked, so a picture that cannot be written fails no test.
void save(QWidget* widget, const QString& name)
{
    const QString dir = QStringLiteral(TESSEL_BINARY_DIR) + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    widget->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Opens the manager window on top of the signed-in session and gives the tests short ways to its
// pages. Requests go to the local server, so a test either waits for a visible effect or counts
// the lines in the server's report.
class OrganizationManagerTest : public Fixture
{
protected:
    // The session has to exist before the manager is built, because its pages read the account's
    // counters, for instance to decide whether the creation form is offered.
    void SetUp() override
    {
        Fixture::SetUp();
        UserInfoWindowController::install();
        m_manager = std::make_unique<OrganizationManagerWindowController>();
        m_manager->showWindow();
    }
    // Takes things down in reverse: the manager goes while the session still exists, then the
    // person card, a shared window that would stay open into the next test, and the base fixture
    // last.
    void TearDown() override
    {
        m_manager.reset();
        UserInfoWindowController::shareInsdtance().close();
        ProfileWindows::setShared(nullptr);
        Fixture::TearDown();
    }
    OrganizationManagerViewController& content() { return *m_manager->contentViewController(); }
    SearchFriendViewController& friendPage() { return *content().searchFriendViewController; }
    SearchOrgnizationViewController& searchPage()
    {
        return *content().searchOrgnizationViewController;
    }
    // Types the text into the search page and searches; true once the first page is in.
    bool search(const QString& text)
    {
        SearchOrgnizationViewController& page = searchPage();
        // An edit first, so that the results of an earlier search are gone.
        page.searchField->setText(QStringLiteral("-"));
        // Setting a line edit to the text it already has signals no change. The detour over "-"
        // therefore guarantees an edit even when the same text is searched for twice.
        page.searchField->setText(text);
        // Without this wait the one below could be satisfied at once by the results of the
        // previous search.
        waitUntil([&] { return !page.showsResults(); }, 2000);
        page.searchBtn->click();
        // A message also ends the wait and counts as true, so a caller that needs results checks
        // showsResults() or the list itself.
        return waitUntil([&] { return page.showsResults() || !page.msgLab->text().isEmpty(); },
                         10000);
    }
    // Looks only through the results loaded so far; an organisation on a page not yet fetched
    // gives null.
    std::shared_ptr<AppOrganization> shown(const QString& orgId)
    {
        for (const auto& org : searchPage().searchOrgNameArr)
            if (org->orgId == orgId)
                return org;
        return nullptr;
    }
    // The number of report lines that contain the text. Tests take it before an action and compare
    // afterwards, which shows whether something was sent and how often.
    int reportCount(const QString& needle) { return int(m_server.reportLines(needle).size()); }

    std::unique_ptr<OrganizationManagerWindowController> m_manager;
};

// The button of the shown tab is the disabled one, so its state tells which page is in front. Each
// manager builds its own pages and window, which lets two exist side by side without sharing
// input.
TEST_F(OrganizationManagerTest, TabButtonsShowTheirPageAndEachManagerHasItsOwnPages)
{
    OrganizationManagerViewController& c = content();
    EXPECT_EQ(m_manager->window()->objectName(), QStringLiteral("OrgManager_ID"));
    EXPECT_FALSE(c.searchFriendBtn->isEnabled()) << "the add-friend tab is shown first";
    EXPECT_EQ(c.tabView->currentIndex(), 0);
    save(m_manager->window(), QStringLiteral("org-manager-1-add-friend"));

    c.searchOrgBtn->click();
    EXPECT_EQ(c.tabView->currentIndex(), 1);
    EXPECT_FALSE(c.searchOrgBtn->isEnabled());
    EXPECT_TRUE(c.searchFriendBtn->isEnabled());
    EXPECT_EQ(c.searchOrgBtn->property("image").toString(), QStringLiteral("标题选中颜色"));
    EXPECT_TRUE(c.searchFriendBtn->property("image").toString().isEmpty());
    save(m_manager->window(), QStringLiteral("org-manager-2-search-tips"));
    // Clicking the current tab's button must change nothing, as a disabled button ignores the
    // click.
    c.searchOrgBtn->click();
    EXPECT_EQ(c.tabView->currentIndex(), 1) << "the shown tab's button cannot be clicked";
    c.creatOrgBtn->click();
    EXPECT_EQ(c.tabView->currentIndex(), 2);
    save(m_manager->window(), QStringLiteral("org-manager-3-create"));

    OrganizationManagerWindowController second;
    EXPECT_NE(second.contentViewController()->searchFriendViewController,
              c.searchFriendViewController);
    EXPECT_NE(second.window(), m_manager->window());

    c.closeBtn->click();
    // The window disappears some time after the click, so the controller is asked until it reports
    // none.
    EXPECT_TRUE(waitUntil([&] { return m_manager->window() == nullptr; }))
        << "the close button closes the manager window";
}

// The manager opened from the organisation page must block only the window it belongs to, and a
// later click must open one again after the first was closed.
TEST_F(OrganizationManagerTest, TheOrganisationPagesButtonOpensANewManagerModalOverItsWindow)
{
    QWidget main;
    main.resize(600, 500);
    auto* page = new OrgListViewController(&main);
    page->setGeometry(0, 0, 250, 500);
    main.show();
    ASSERT_TRUE(page->orgManagerButton->isVisible());
    page->orgManagerButton->click();
    OrganizationManagerWindowController* first = page->organizationManagerWindowController();
    ASSERT_TRUE(first && first->window());
    EXPECT_TRUE(first->window()->isVisible());
    EXPECT_EQ(first->window()->windowModality(), Qt::WindowModal);
    EXPECT_EQ(first->window()->parentWidget(), &main);
    EXPECT_TRUE(first->window()->isModal());
    // A guarded pointer turns null when the window is destroyed, so the wait below checks for real
    // destruction and not merely for hiding.
    QPointer<QWidget> firstWindow = first->window();
    first->contentViewController()->closeBtn->click();
    ASSERT_TRUE(waitUntil([&] { return firstWindow.isNull(); }));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "closing it ends the modal state";
    page->orgManagerButton->click();
    EXPECT_NE(page->organizationManagerWindowController()->window(), nullptr);
}

// Goes from local checks, which need no server, to the server's answers and finally to the
// reported network state.
TEST_F(OrganizationManagerTest, AddFriendChecksTheNumberAndShowsWhatTheServerAnswers)
{
    SearchFriendViewController& page = friendPage();
    struct Case
    {
        const char* typed;
        const char* message;
    };
    // Refused before any request.
    const int before = reportCount(QStringLiteral("get-member-mobile"));
    // An empty field has its own message. Ten digits, eleven digits starting with 144 and eleven
    // characters ending in a letter all get the same one about the format.
    for (const Case& c : {Case{"", "请输入手机号码"}, Case{"1440000000", "请输入正确的手机号码"},
                          Case{"14400000000", "请输入正确的手机号码"},
                          Case{"2380000000a", "请输入正确的手机号码"}}) {
        page.searchTextField->setText(QString::fromUtf8(c.typed));
        page.searchButton->click();
        EXPECT_EQ(page.hintLabel->text(), QString::fromUtf8(c.message)) << c.typed;
    }
    // Ten digits are set and two more typed: the 1 completes the number, the 2 is dropped. Typing
    // matters here, since it sends the characters through the field's input handling.
    page.searchTextField->setText(QStringLiteral("1470000000"));
    typeText(page.searchTextField, QStringLiteral("12"));
    EXPECT_EQ(page.searchTextField->text(), QStringLiteral("14700000001"))
        << "a twelfth digit is cut";
    EXPECT_TRUE(page.hintLabel->text().isEmpty()) << "an edit clears the message line";
    EXPECT_EQ(reportCount(QStringLiteral("get-member-mobile")), before);

    // A number nobody has.
    page.searchTextField->setText(QStringLiteral("13899990000"));
    // The Return key in the field starts the search just as the button does.
    pressKey(page.searchTextField, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !page.hintLabel->text().isEmpty(); }, 10000));
    EXPECT_EQ(page.hintLabel->text(), QStringLiteral("该手机号码无搜索结果"));
    EXPECT_FALSE(UserInfoWindowController::shareInsdtance().isVisible());

    // The platform's "no such user" error is no result; any other error answer is a failure,
    // never a result.
    command(QStringLiteral("iq-error group.q jabber:iq:group 0000404 404"));
    // The change of text also clears the message of the previous search, so the wait below can end
    // only with the new answer.
    page.searchTextField->setText(QStringLiteral("13800000003"));
    page.searchButton->click();
    ASSERT_TRUE(waitUntil([&] { return !page.hintLabel->text().isEmpty(); }, 10000));
    EXPECT_EQ(page.hintLabel->text(), QStringLiteral("该手机号码无搜索结果"));
    command(QStringLiteral("iq-clear"));
    command(QStringLiteral("iq-error group.q jabber:iq:group 0000500 500"));
    // The field still holds the number ending in 3, and setting it again would signal no change.
    // Going through another number clears the old message, which the next wait would otherwise
    // take for the new one.
    page.searchTextField->setText(QStringLiteral("13800000002"));
    page.searchTextField->setText(QStringLiteral("13800000003"));
    page.searchButton->click();
    ASSERT_TRUE(waitUntil([&] { return !page.hintLabel->text().isEmpty(); }, 10000));
    EXPECT_EQ(page.hintLabel->text(), QStringLiteral("网络不给力，请重试!"));
    command(QStringLiteral("iq-clear"));

    // A network reported gone says so.
    page.showHint(QString());
    // The value 1 leaves the line empty and 2 puts up the failure text. Both are checked right
    // after posting, without waiting.
    NotificationCenter::defaultCenter().post(QStringLiteral("Notification_networkReachable"), 1);
    EXPECT_TRUE(page.hintLabel->text().isEmpty());
    NotificationCenter::defaultCenter().post(QStringLiteral("Notification_networkReachable"), 2);
    EXPECT_EQ(page.hintLabel->text(), QStringLiteral("网络不给力，请重试!"));
}

// The search must hold on to the number it was started with. Reading the field again when the
// answer comes would open the administrator's card instead of the stranger's.
TEST_F(OrganizationManagerTest, AFoundNumberOpensThatPersonsCardEvenIfTheFieldChangedMeanwhile)
{
    SearchFriendViewController& page = friendPage();
    page.searchTextField->setText(kStrangerPhone);
    page.searchButton->click();
    // The answer comes after the field changed: it still shows the person searched for.
    page.searchTextField->setText(kAdminPhone);
    UserInfoWindowController& card = UserInfoWindowController::shareInsdtance();
    ASSERT_TRUE(waitUntil([&] { return card.isVisible(); }, 10000));
    // The card can be visible before its user is filled in, so the account is waited for
    // separately.
    ASSERT_TRUE(waitUntil(
        [&] {
            return card.personInfo()->appUser() && !card.personInfo()->appUser()->account.isEmpty();
        },
        10000));
    EXPECT_EQ(card.personInfo()->appUser()->account, kStranger);
    save(&card, QStringLiteral("org-manager-4-found-person"));
}

// Covers both ends of a friend request: first the server is told to refuse it, then it is sent
// again and accepted from a second connection signed in as the stranger.
TEST_F(OrganizationManagerTest,
       AFriendRequestFromTheFoundCardFailsVisiblyOrIsAcceptedOnTheOtherSide)
{
    SearchFriendViewController& page = friendPage();
    page.searchTextField->setText(kStrangerPhone);
    page.searchButton->click();
    UserInfoWindowController& card = UserInfoWindowController::shareInsdtance();
    ASSERT_TRUE(waitUntil(
        [&] {
            // The card is one shared window, so being visible is not enough; it must show the
            // stranger before its button is used.
            const auto user = card.personInfo()->appUser();
            return card.isVisible() && user && user->account == kStranger;
        },
        10000));
    auto* add = card.personInfo()->findChild<QPushButton*>(QStringLiteral("addFriendButton"));
    ASSERT_TRUE(add);
    ASSERT_TRUE(waitUntil([&] { return add->isVisible(); }));
    EXPECT_EQ(add->text(), QStringLiteral("加为好友"));

    // A refused request goes back to what it was and says so.
    command(QStringLiteral("iq-error contact.q contact.vane 0140003 403"));
    add->click();
    // The button changes to pending on the click itself, before any answer. The refusal enables it
    // again, and that is what the next line waits for.
    EXPECT_EQ(add->text(), QStringLiteral("待确认"));
    ASSERT_TRUE(waitUntil([&] { return add->isEnabled(); }, 10000));
    EXPECT_EQ(add->text(), QStringLiteral("加为好友"));
    EXPECT_TRUE(card.findChild<QMessageBox*>(QStringLiteral("friendRequestFailed")));
    command(QStringLiteral("iq-clear"));

    // Sent again, the stranger accepts it on his own terminal: both are friends.
    add->click();
    // The server's report is the only place where the test learns the request's thread, which the
    // other side needs to accept it.
    const QString sent = m_server.waitForReport(QStringLiteral("contact-add"), 10000);
    ASSERT_TRUE(sent.contains(kStranger + QStringLiteral("@q"))) << sent.toStdString();
    // Takes what follows "thread=" up to the next space: from "... thread=T1 to=..." it would take
    // T1.
    const QString thread = sent.section(QStringLiteral("thread="), 1).section(u' ', 0, 0);
    // A separate connection that bypasses the client's singletons, because these are already taken
    // by the signed-in user.
    RawTerminal other(m_server);
    ASSERT_FALSE(other.signIn(kStrangerPhone, kPassword, QStringLiteral("iPhone")).isEmpty());
    other.send(QStringLiteral("<iq type='set' id='accept-1' to='contact.q'><contact "
                              "xmlns='contact.vane' action='accept'><item thread='%1'/></contact>"
                              "</iq>")
                   .arg(thread));
    // The new friend is looked for in the database and not on a page, so this shows that the
    // acceptance was received and stored.
    EXPECT_TRUE(waitUntil(
        [&] {
            for (const auto& user : DBserver::sharedInstance().getAllFriends())
                if (user->account == kStranger)
                    return true;
            return false;
        },
        20000))
        << "the acceptance reaches the requester's friend list";
    EXPECT_EQ(add->text(), QStringLiteral("待确认")) << "an accepted request never shows as failed";
}

// Covers the life of a result list: tips, an empty search, two pages, clearing by an edit, the
// mark for a joined organisation, and an answer that comes too late.
TEST_F(OrganizationManagerTest, SearchPagesThroughResultsAndMarksJoinStates)
{
    SearchOrgnizationViewController& page = searchPage();
    content().searchOrgBtn->click();
    EXPECT_FALSE(page.showsResults()) << "tips until results arrive";

    page.searchField->setText(QString());
    page.searchBtn->click();
    // Shown directly after the click, so the empty text is refused on the spot.
    EXPECT_EQ(page.msgLab->text(), QStringLiteral("搜索内容不能为空"));

    ASSERT_TRUE(search(QStringLiteral("没有这样的组织")));
    EXPECT_EQ(page.msgLab->text(), QStringLiteral("搜索不到数据！"));
    EXPECT_FALSE(page.showsResults());

    // Twelve organisations and the school share the stem: scrolling to the first page's last
    // row brings the second, which is short, so no third is asked for.
    const int pagesBefore = reportCount(QStringLiteral("org search-org-summary"));
    ASSERT_TRUE(search(QStringLiteral("星河")));
    ASSERT_TRUE(page.showsResults());
    // A page holds ten rows. Thirteen organisations match, so the second page brings the remaining
    // three.
    EXPECT_EQ(page.searchOrgNameArr.size(), 10);
    EXPECT_EQ(reportCount(QStringLiteral("org search-org-summary")), pagesBefore + 1)
        << "the last row is not in sight yet";
    QScrollBar* bar = page.tableView->verticalScrollBar();
    // Moving the bar to its end brings the last row into sight, which is what asks for the next
    // page.
    bar->setValue(bar->maximum());
    ASSERT_TRUE(waitUntil([&] { return page.searchOrgNameArr.size() == 13; }, 10000));
    // The offset of the latest request: the first page started at 0, the second at 10.
    EXPECT_EQ(page.starIndex, 10);
    // Gives a wrongly triggered third request the chance to be sent before the requests are
    // counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(reportCount(QStringLiteral("org search-org-summary")), pagesBefore + 2);
    // The number after the operation's name is the offset, and exactly one request may have asked
    // from 10.
    EXPECT_EQ(m_server.reportLines(QStringLiteral("org search-org-summary 10 ")).size(), 1);
    save(m_manager->window(), QStringLiteral("org-manager-5-results"));

    // Editing the text brings the tips back with an empty list and no message.
    page.showText(QStringLiteral("x"));
    // One typed character is enough to drop the results, and the message set just above must go
    // with them.
    typeText(page.searchField, QStringLiteral("a"));
    EXPECT_TRUE(page.msgLab->text().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !page.showsResults(); }));
    EXPECT_TRUE(page.searchOrgNameArr.isEmpty());

    // The user's own company is marked as joined.
    ASSERT_TRUE(search(QStringLiteral("云帆")));
    ASSERT_TRUE(shown(kCompany));
    // The values follow the search cell: 1 is a member, 0 has applied, -1 may apply.
    EXPECT_EQ(shown(kCompany)->joinStatus, 1);

    // A search whose text was edited before its answer came never reaches the list.
    page.searchField->setText(QStringLiteral("星河"));
    // The text changes immediately after the click, with no event processing in between, so the
    // answer cannot arrive before the edit.
    page.searchBtn->click();
    page.searchField->setText(QStringLiteral("星河测"));
    // Answers come in order: once a later request is answered, both searches were.
    bool marker = false;
    // The same id goes into the stanza and into the call that sends it, so that the answer can be
    // matched to this callback.
    const QString id = AppCenter::sharedInstance().getRequestID();
    XMPPManager::sharedInstance().sendIQRequest(
        URLCenter::sharedInstance().getOrgSummary(kCompany, id), id,
        [&](const XmppRequestPtr&, bool) { marker = true; });
    ASSERT_TRUE(waitUntil([&] { return marker; }, 10000));
    // The late answer has certainly been handled by now, so an empty list means it was dropped and
    // not that it is still on its way.
    EXPECT_TRUE(page.searchOrgNameArr.isEmpty());
    EXPECT_FALSE(page.showsResults());
}

// Calls the page's delegate method directly with a row number, as a click in a cell would. Only a
// successful application may turn a row's state to 0.
TEST_F(OrganizationManagerTest, ApplyingMarksPendingAndEveryRefusalIsShown)
{
    SearchOrgnizationViewController& page = searchPage();
    ASSERT_TRUE(search(QStringLiteral("星河测试组织0")));
    // The stem ends in "0", so it matches the names numbered 01 to 09 and leaves out 10 to 12 as
    // well as the school. Nine rows fit on one page, and no scrolling is needed.
    ASSERT_TRUE(waitUntil([&] { return page.searchOrgNameArr.size() == 9; }, 10000));
    const QString first = page.searchOrgNameArr.at(0)->orgId;

    page.OrgTableViewCelldidClickJoinBtn(0);
    ASSERT_TRUE(waitUntil([&] { return page.searchOrgNameArr.at(0)->joinStatus == 0; }, 10000));
    EXPECT_TRUE(page.msgLab->text().isEmpty());
    // The server is asked as well, so the mark in the list is backed by an application it really
    // holds for this user.
    EXPECT_TRUE(command(QStringLiteral("org-applications ") + first).contains(kMe + ":0"));

    // Texts by the server's answer; none of them marks the row.
    struct Case
    {
        int row;
        const char* setup;
        const char* message;
    };
    // Row 0 is the one applied for above, so the server refuses it as a repeat. Rows 1 and 2 are
    // fresh and meet a limit and a general error set up beforehand.
    for (const Case& c :
         {Case{0, "", "您已经申请加入该组织，无法再申请."},
          Case{1, "org-apply-limit 1", "你申请的组织数量已上限，不能再次申请其他组织。"},
          Case{2, "iq-error group.q jabber:iq:group 0000500 500", "网络不给力，请重试！"}}) {
        if (*c.setup)
            command(QString::fromUtf8(c.setup));
        // Empties the message line first, otherwise the wait below would end at once on the text
        // of the previous case.
        page.showText(QString());
        page.OrgTableViewCelldidClickJoinBtn(c.row);
        ASSERT_TRUE(waitUntil([&] { return !page.msgLab->text().isEmpty(); }, 10000)) << c.message;
        EXPECT_EQ(page.msgLab->text(), QString::fromUtf8(c.message));
        // Row 0 is left out because it already stands at 0 from the first application; the others
        // must still be open for applying.
        if (c.row > 0) {
            EXPECT_EQ(page.searchOrgNameArr.at(c.row)->joinStatus, -1) << c.message;
        }
        command(QStringLiteral("iq-clear"));
    }

    // Ten organisations joined: refused before anything is sent.
    counters().orgJoinedNum = 10;
    // The joined counter has just been raised in the client only, so the refusal comes from the
    // page's own check. An unchanged number of applications proves that nothing was sent.
    const int applications = reportCount(QStringLiteral("add-member-apply"));
    page.OrgTableViewCelldidClickJoinBtn(3);
    EXPECT_EQ(page.msgLab->text(),
              QStringLiteral("您加入的组织数量已上限，无法再申请加入其他组织。"));
    EXPECT_EQ(reportCount(QStringLiteral("add-member-apply")), applications);
}

// Nothing here asks for a pull after the approval: the organisation can reach the store only
// because the server announces the change and the client reacts to it.
TEST_F(OrganizationManagerTest, AnApprovedApplicationReachesTheStoreThroughTheFullPull)
{
    SearchOrgnizationViewController& page = searchPage();
    ASSERT_TRUE(search(QStringLiteral("星河测试组织12")));
    // Only one name contains the number 12, so row 0 is certain to be that organisation.
    ASSERT_EQ(page.searchOrgNameArr.size(), 1);
    const QString orgId = page.searchOrgNameArr.at(0)->orgId;
    page.OrgTableViewCelldidClickJoinBtn(0);
    ASSERT_TRUE(waitUntil([&] { return page.searchOrgNameArr.at(0)->joinStatus == 0; }, 10000));
    const QString apps = command(QStringLiteral("org-applications ") + orgId);
    // Takes the second word of the answer up to its first colon: a text like "OK 7:300001:0" would
    // give 7. The last two parts are the applicant and the state, the pair that the previous test
    // looks for.
    const QString applyId = apps.section(u' ', 1, 1).section(u':', 0, 0);
    ASSERT_FALSE(applyId.isEmpty()) << apps.toStdString();

    EXPECT_TRUE(command(QStringLiteral("org-decide %1 %2 agree").arg(applyId, kMe))
                    .startsWith(QStringLiteral("ERR 0070711")))
        << "only an administrator decides";
    // The same decision, now in the administrator's name. The refused attempt before it must have
    // left the application open.
    EXPECT_EQ(command(QStringLiteral("org-decide %1 %2 agree").arg(applyId, kAdmin)),
              QStringLiteral("OK"));
    EXPECT_TRUE(waitUntil(
        [&] { return DBserver::sharedInstance().loadOrgCount(kMe).contains(orgId); }, 20000))
        << "the server's change makes the client pull everything again";
}

// The school was seeded with agreeType 1 and a code, the other organisations with 0. For it the
// page opens a window to enter the code, which must know the organisation, and sends no
// application.
TEST_F(OrganizationManagerTest, AnOrganisationAdmittingByCodeOpensTheCodeWindow)
{
    SearchOrgnizationViewController& page = searchPage();
    ASSERT_TRUE(search(QStringLiteral("验证码学校")));
    ASSERT_EQ(page.searchOrgNameArr.size(), 1);
    const int applications = reportCount(QStringLiteral("add-member-apply"));
    page.OrgTableViewCelldidClickJoinBtn(0);
    // Checked right after the click, so the window opens from data already in the search result.
    ASSERT_TRUE(page.codeJionORGWindowController);
    CodeJionORGViewController* code = page.codeJionORGWindowController->contentViewController();
    ASSERT_TRUE(code && code->organization);
    EXPECT_EQ(code->organization->orgId, kSchool);
    EXPECT_TRUE(page.codeJionORGWindowController->window()->isVisible());
    // Joining by code is a different request, so the number of plain applications must not have
    // moved.
    EXPECT_EQ(reportCount(QStringLiteral("add-member-apply")), applications);
}

// Adds a short way to fill the creation form; the window, the session and the cleaning up come
// from the base fixture.
class CreateOrganisationTest : public OrganizationManagerTest
{
protected:
    CreateOrgnizationViewController& page() { return *content().createOrgnizationViewController; }
    // The type is an index into the combo box and not the code that is sent; -1 leaves nothing
    // chosen.
    void fill(const QString& name, const QString& abbr, int type, const QString& contact,
              const QString& email)
    {
        page().orgNickNameTF->setText(name);
        page().jcTF->setText(abbr);
        page().orgTypeTF->setCurrentIndex(type);
        page().contactTF->setText(contact);
        page().emailTF->setText(email);
    }
};

// Each row of the table spoils one field and leaves the others valid, so the message can only come
// from that field's check.
TEST_F(CreateOrganisationTest, ChecksTheFormInOrderAndSendsNothingRefused)
{
    content().creatOrgBtn->click();
    ASSERT_TRUE(page().offersForm());
    // Twenty characters are the longest name allowed. One more is refused as a format error, while
    // exactly twenty pass: the case with the empty abbreviation uses this name and gets as far as
    // the abbreviation's message.
    const QString twenty(20, QChar(0x7EC4));
    struct Case
    {
        QString name, abbr;
        int type;
        QString contact, email;
        const char* message;
    };
    const QString ok = QStringLiteral("chen@example.com");
    for (const Case& c : {
             Case{"", "星河", 0, "陈工", ok, "请填写组织全称，组织全称不能为空,谢谢！"},
             Case{"星", "星河", 0, "陈工", ok,
                  "输入的组织全称格式错误,且为2-20个字,请重新输入,谢谢！"},
             Case{twenty + "组", "星河", 0, "陈工", ok,
                  "输入的组织全称格式错误,且为2-20个字,请重新输入,谢谢！"},
             Case{"星河,科技", "星河", 0, "陈工", ok,
                  "输入的组织全称格式错误,且为2-20个字,请重新输入,谢谢！"},
             Case{twenty, "", 0, "陈工", ok, "请填写组织简称，组织简称不能为空,谢谢！"},
             Case{"星河科技", QString(11, QChar(0x661F)), 0, "陈工", ok,
                  "输入的组织简称格式错误,且为10个字以内,请重新输入,谢谢！"},
             Case{"星河科技", "星河", 0, "", ok, "请填写联系人姓名，联系人姓名不能为空,谢谢！"},
             Case{"星河科技", "星河", 0, "陈", ok, "输入的联系人姓名格式错误,且为2-12个字,谢谢！"},
             Case{"星河科技", "星河", 0, "陈工", "", "请填写Email地址，Email地址不能为空,谢谢！"},
             Case{"星河科技", "星河", 0, "陈工", "chen@",
                  "输入的Email格式不正确，请重新输入,谢谢！"},
             Case{"星河科技", "星河", -1, "陈工", ok, "请选择组织类型"},
         }) {
        fill(c.name, c.abbr, c.type, c.contact, c.email);
        // The checks run within the click, so the message can be read without waiting.
        page().creatOrgBtn->click();
        EXPECT_EQ(page().msgLab->text(), QString::fromUtf8(c.message)) << c.message;
        // Changes the name whichever field was at fault, so an edit in this field clears messages
        // about the others too.
        page().orgNickNameTF->setText(page().orgNickNameTF->text() + QStringLiteral("x"));
        EXPECT_TRUE(page().msgLab->text().isEmpty()) << "an edit clears the line";
    }
    // Counted once after all the cases: not one of the refused forms may have reached the server.
    EXPECT_EQ(reportCount(QStringLiteral("add-org-join")), 0);

    // The codes the types travel as.
    const QList<int> codes{0, 3, 4, 5, 6, 99};
    // The position in the box and the code are different things: index 1 travels as 3, index 4 as
    // 6, which is the type of the seeded school, and the last one as 99. With nothing chosen, -1
    // stays -1.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(CreateOrgnizationViewController::typeCode(i), codes.at(i));
    EXPECT_EQ(CreateOrgnizationViewController::typeCode(-1), -1);

    EXPECT_EQ(CreateOrgnizationViewController::termsAddress(1),
              AppCenter::getHtmlHttp() + QStringLiteral("/servicePrivacyItem.jsp"));
    EXPECT_EQ(CreateOrgnizationViewController::termsAddress(0),
              AppCenter::getHtmlHttp() + QStringLiteral("/serviceUseItem.jsp"));
    // The button's tag has the value for which termsAddress gives the privacy page, so the two
    // must be changed together.
    EXPECT_EQ(page().privacyBtn->property("tag").toInt(), 1);

    // Choosing an industry fills its sub-industries and picks the first.
    page().industryComboBox->setCurrentIndex(1);
    // Fatal, because an empty list would make the check of the chosen index meaningless.
    ASSERT_GT(page().subIndustryComboBox->count(), 0);
    EXPECT_EQ(page().subIndustryComboBox->currentIndex(), 0);
}

// A successful creation sets off a chain: the pull, two notifications in a fixed order, and the
// closing of the window. The notifications are recorded in one list so that their order can be
// compared.
TEST_F(CreateOrganisationTest, ACreationPullsAgainClosesTheWindowAndAnnouncesIt)
{
    content().creatOrgBtn->click();
    fill(QStringLiteral("星河实验学校"), QStringLiteral("星河实验"), 4, QStringLiteral("周明"),
         QStringLiteral("zhou@example.com"));
    page().industryComboBox->setCurrentIndex(3);
    QStringList posted;
    NotificationCenter& center = NotificationCenter::defaultCenter();
    const auto a = center.addObserver(QStringLiteral("DidMessageSend"),
                                      [&](const Notification&) { posted << "DidMessageSend"; });
    // The leading space belongs to the notification's name. An observer registered without it
    // would wait for a different name and never be called.
    const auto b = center.addObserver(QStringLiteral(" Notification_CreateOrgSuccess"),
                                      [&](const Notification&) { posted << "CreateOrgSuccess"; });
    page().creatOrgBtn->click();
    ASSERT_TRUE(waitUntil([&] { return posted.size() == 2; }, 20000))
        << page().msgLab->text().toStdString();
    // The observers write to a local list, so they are removed before the test goes on to cause
    // further activity.
    center.removeObserver(a);
    center.removeObserver(b);
    EXPECT_EQ(posted, (QStringList{"DidMessageSend", "CreateOrgSuccess"}));
    EXPECT_TRUE(waitUntil([&] { return m_manager->window() == nullptr; }));
    const QString line = m_server.waitForReport(QStringLiteral("org add-org-join 98"));
    ASSERT_FALSE(line.isEmpty());
    // The id is the third word of the report line: "org add-org-join 9801 ..." would give 9801. It
    // is read from there because the server chooses it.
    const QString orgId = line.section(u' ', 2, 2);
    EXPECT_TRUE(DBserver::sharedInstance().loadOrgCount(kMe).contains(orgId));
    EXPECT_EQ(counters().orgAdminNum, 1) << "the pull brought the new counters";

    // An administrator now: a new manager shows the tips, and the server refuses a second one.
    OrganizationManagerWindowController again;
    // Built after the pull, so the page already sees the raised administrator counter and decides
    // against offering the form.
    CreateOrgnizationViewController* next =
        again.contentViewController()->createOrgnizationViewController;
    EXPECT_FALSE(next->offersForm());
    EXPECT_FALSE(next->creatOrgBtn->isEnabled());
    again.showWindow();
    again.contentViewController()->creatOrgBtn->click();
    save(again.window(), QStringLiteral("org-manager-6-cannot-create"));
}

// One error code has a text of its own, the limit on created organisations; an unlisted one falls
// back to the general failure text. In both cases the user keeps the window and what he typed.
TEST_F(CreateOrganisationTest, TheServersRefusalIsShownAndTheFormStays)
{
    content().creatOrgBtn->click();
    fill(QStringLiteral("星河物流"), QStringLiteral("星河物流"), 0, QStringLiteral("周明"),
         QStringLiteral("zhou@example.com"));
    command(QStringLiteral("iq-error group.q jabber:iq:group 0070713 403"));
    page().creatOrgBtn->click();
    ASSERT_TRUE(waitUntil([&] { return !page().msgLab->text().isEmpty(); }, 10000));
    EXPECT_EQ(page().msgLab->text(), QStringLiteral("创建的组织个数上限！"));
    command(QStringLiteral("iq-error group.q jabber:iq:group 0070799 403"));
    // Clears the first refusal's text so that the wait after the second click sees only the new
    // one.
    page().showText(QString());
    page().creatOrgBtn->click();
    ASSERT_TRUE(waitUntil([&] { return !page().msgLab->text().isEmpty(); }, 10000));
    EXPECT_EQ(page().msgLab->text(), QStringLiteral("网络不给力,请重试！"));
    command(QStringLiteral("iq-clear"));
    EXPECT_TRUE(m_manager->window()) << "a failed creation keeps the window";
    // The form keeps its input after two refusals, so the user can try again without typing
    // everything anew.
    EXPECT_EQ(page().orgNickNameTF->text(), QStringLiteral("星河物流"));
    save(m_manager->window(), QStringLiteral("org-manager-7-create-refused"));
}

} // namespace
