// ctest-label: ui
#include "OrgManager/Controller/OrgManagerViewController.h"
#include "Base/Model/AppDepartment.h"
#include "Base/Model/AppObject.h"
#include "Base/Model/AppOrganization.h"
#include "Base/Model/AppUser.h"
#include "Base/Model/OrgMember.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Base/Views/AppImageView.h"
#include "Base/Views/WindowHelpers.h"
#include "OrgManager/Controller/OrgMembershipRequests.h"
#include "OrgManager/View/Cell/OrgTableViewCell.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Paths.h"
#include "support/TestSupport.h"

#include <QtCore/QDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <gtest/gtest.h>

using TestSupport::waitUntil;
using Quit = OrgMembershipRequests::QuitOutcome;

namespace {

// Records the quits and pulls; each answers when the test says so.
class ScriptedMembership : public OrgMembershipRequests
{
public:
    // Profile id and member id of each quit, in call order. quitAnswers grows in step with it, but
    // the tests take answers out of that list, so the indices match only until the first one is
    // taken.
    QList<std::pair<QString, QString>> quits;
    QList<QuitDone> quitAnswers;
    QList<PullDone> pulls;

    void quitOrg(const QString& profileId, const QString& memberId, QuitDone done) override
    {
        quits.append({profileId, memberId});
        quitAnswers.append(std::move(done));
    }
    // Only stores the callback. Until a test calls it, the page is in the state of a pull that is
    // still running.
    void getMyAllInfo(PullDone done) override { pulls.append(std::move(done)); }
};

DBserver& store()
{
    return DBserver::sharedInstance();
}

// Stores an organisation together with the membership of the user "me" in it. The member id is
// "m-" plus the organisation's id, so a quit of "b" must carry "m-b".
AppOrganizationPtr addOrg(const QString& id, int auth, int type, int count = 7)
{
    auto o = std::make_shared<AppOrganization>();
    o->orgId = id;
    o->orgName = QStringLiteral("Org ") + id;
    o->PYName = id;
    o->authentication = auth;
    o->type = type;
    o->orgMenberCount = count;
    EXPECT_TRUE(store().insertOrg(o));
    auto m = std::make_shared<OrgMember>();
    m->memberId = QStringLiteral("m-") + id;
    m->orgId = id;
    m->profileId = QStringLiteral("me");
    EXPECT_TRUE(store().insertOrg_member(m));
    return o;
}

// Finds a visible message box that carries the alert property. The search covers the descendants
// of top-level widgets, not those widgets themselves, so a box without a parent is not found.
QMessageBox* openAlert()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        for (QMessageBox* box : w->findChildren<QMessageBox*>()) {
            if (box->isVisible() && box->property(WindowHelpers::kAlertProperty).toBool())
                return box;
        }
    }
    return nullptr;
}

// Clicks a button by its position in the box: in the quit warning 0 confirms and 1 cancels. It
// then waits until this box is no longer the open one; another box taking its place also ends the
// wait. The old pointer is only compared after the click, never followed, because the box may be
// gone by then. A failed assertion leaves this helper only, and the calling test goes on.
void answerAlert(int button)
{
    ASSERT_TRUE(waitUntil([] { return openAlert() != nullptr; }));
    QMessageBox* box = openAlert();
    box->buttons().at(button)->click();
    ASSERT_TRUE(waitUntil([box] { return openAlert() != box; }));
}

class OrgManagerViewControllerTest : public ::testing::Test
{
protected:
    // Starts from an empty data directory and creates the account's database folder before
    // selecting the database. The scripted requests are installed last, so no quit or pull from
    // the page reaches a server.
    void SetUp() override
    {
        QDir(Paths::appSupport()).removeRecursively();
        QDir().mkpath(Paths::appSupport() + QStringLiteral("/me/Tessel_DB"));
        auto me = std::make_shared<AppUser>();
        me->profileId = me->account = QStringLiteral("me");
        AppCenter::sharedInstance().setAppUser(me);
        AppCenter::sharedInstance().setCurrentAccount(QStringLiteral("me"));
        AppCenter::sharedInstance().setAppObj(std::make_shared<AppObject>());
        store().selectDB(QStringLiteral("me"));
        ASSERT_FALSE(store().currentDBPath().isEmpty());
        OrgMembershipRequests::setShared(&requests);
    }
    // The shared pointer refers to a member of this fixture and must be cleared before that member
    // is destroyed. The quitting flag is global and would stay set after a test that ended between
    // a quit and its answer.
    void TearDown() override
    {
        OrgMembershipRequests::setShared(nullptr);
        AppCenter::sharedInstance().setIsQuitingGroup(false);
        while (QMessageBox* box = openAlert())
            box->done(0);
    }

    OrgManagerViewController& page() { return *window.contentViewController(); }
    // Null when the table gives no cell of this type for the row, so callers check it before use.
    OrgTableViewCell* row(int r)
    {
        return qobject_cast<OrgTableViewCell*>(page().tableView->viewAtRow(r));
    }
    // Waits for the first row, since the list may be filled after the window is shown, then lets
    // pending events run so that the cells are laid out before they are examined.
    void show()
    {
        window.showWindow();
        ASSERT_TRUE(waitUntil([this] { return page().tableView->numberOfRows() > 0; }));
        QApplication::processEvents();
    }
    // Table rows follow the order of allOrgArr, so the index found there is also the row. It has
    // to be looked up again after each reload or removal. An unknown id gives -1.
    int rowOf(const QString& orgId)
    {
        for (int r = 0; r < page().allOrgArr.size(); ++r) {
            if (page().allOrgArr.at(r)->orgId == orgId)
                return r;
        }
        return -1;
    }
    void clickQuit(const QString& orgId)
    {
        OrgTableViewCell* cell = row(rowOf(orgId));
        ASSERT_TRUE(cell);
        // isVisibleTo asks whether the button would show if its cell did, so the check does not
        // depend on the window actually being on screen.
        ASSERT_TRUE(cell->joinOrg->isVisibleTo(cell));
        cell->joinOrg->click();
    }

    // Declared before the window, so it is destroyed after it and outlives the page that calls it.
    ScriptedMembership requests;
    OrgManagerWindowController window;
};

// In these cases a user may leave when the authentication is 0, the type is 0 or 6, and he does
// not administer the organisation. Each refused case breaks just one of these conditions.
TEST_F(OrgManagerViewControllerTest, QuitButtonOnlyWhereTheUserMayLeave)
{
    struct Case
    {
        const char* id;
        int auth, type;
        bool admin, quittable;
    };
    const Case cases[] = {
        {"open", 0, 0, false, true},         {"verified", 2, 0, false, false},
        {"auth1", 1, 0, false, false},       {"school", 0, 6, false, true},
        {"kind1", 0, 1, false, false},       {"family", 0, 2, false, false},
        {"administered", 0, 0, true, false},
    };
    QStringList admin;
    for (const Case& c : cases) {
        addOrg(QString::fromLatin1(c.id), c.auth, c.type);
        if (c.admin)
            admin << QString::fromLatin1(c.id);
    }
    // The administered ids are one string separated by semicolons. Here it reads
    // "x;administered;y", so the id is found in the middle of the list and not merely as the whole
    // string or at one end.
    AppCenter::sharedInstance().appObj()->AdminOrgID =
        QStringLiteral("x;") + admin.join(u';') + QStringLiteral(";y");
    show();
    ASSERT_EQ(page().tableView->numberOfRows(), int(std::size(cases)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        OrgTableViewCell* cell = row(rowOf(QString::fromLatin1(c.id)));
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->joinOrg->isVisibleTo(cell), c.quittable);
        EXPECT_EQ(cell->joinOrg->text(), QStringLiteral("退出组织"));
        // The verified mark belongs to authentication 2 alone; 1 already forbids leaving but shows
        // no mark.
        EXPECT_EQ(cell->orgAuthenticationImg->isVisibleTo(cell), c.auth == 2);
        EXPECT_EQ(cell->orgName->text(), QStringLiteral("Org ") + QString::fromLatin1(c.id));
    }
    window.window()->grab().save(QStringLiteral("org-manager.png"));
}

// The root department's 42 wins over the 3 stored with organisation "a". Organisation "b" has no
// department and falls back to its own 9.
TEST_F(OrgManagerViewControllerTest, CountComesFromTheRootDepartmentElseTheOrganisation)
{
    addOrg(QStringLiteral("a"), 0, 0, 3);
    addOrg(QStringLiteral("b"), 0, 0, 9);
    auto root = std::make_shared<AppDepartment>();
    root->departmentId = QStringLiteral("ra");
    root->orgId = QStringLiteral("a");
    root->parentId = QStringLiteral("0");
    root->name = QStringLiteral("Org a");
    root->memberCount = 42;
    ASSERT_TRUE(store().insertDepartment(root));
    show();
    EXPECT_EQ(row(rowOf(QStringLiteral("a")))->orgMenberCount->text(), QStringLiteral("42人"));
    // No department of that name: the organisation's own count, never another row's.
    EXPECT_EQ(row(rowOf(QStringLiteral("b")))->orgMenberCount->text(), QStringLiteral("9人"));
}

TEST_F(OrgManagerViewControllerTest, CancellingTheWarningSendsNothing)
{
    addOrg(QStringLiteral("a"), 0, 0);
    show();
    clickQuit(QStringLiteral("a"));
    ASSERT_TRUE(waitUntil([] { return openAlert() != nullptr; }));
    EXPECT_EQ(openAlert()->text(),
              QStringLiteral("退出后会删除所有跟该组织相关的记录，请慎重考虑。"));
    // The second button cancels. Events are processed afterwards so that a request wrongly sent
    // late would still be seen.
    answerAlert(1);
    QApplication::processEvents();
    EXPECT_TRUE(requests.quits.isEmpty());
}

// Follows one quit through its stages: warning, request, answer, cleaning of the store, pull,
// removal of the row. The user's current organisation is the one he leaves, so another must take
// its place.
TEST_F(OrgManagerViewControllerTest, AQuitCleansTheStoreAndTheRowGoesAfterThePull)
{
    addOrg(QStringLiteral("a"), 0, 0);
    addOrg(QStringLiteral("b"), 0, 0);
    AppCenter::sharedInstance().appUser()->orgId = QStringLiteral("b");
    int refreshes = 0;
    const quint64 token = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("tableRefresh"), [&](const Notification&) { ++refreshes; });
    show();
    clickQuit(QStringLiteral("b"));
    answerAlert(0);
    ASSERT_TRUE(waitUntil([this] { return requests.quits.size() == 1; }));
    EXPECT_EQ(requests.quits.first(), std::make_pair(QStringLiteral("me"), QStringLiteral("m-b")));
    // The flag covers the time between sending the quit and its answer, and is already down when
    // the answer's callback returns.
    EXPECT_TRUE(AppCenter::sharedInstance().isQuitingGroup());
    // Plays the server's part: the callback is taken out of the list and called at once, so its
    // effects can be checked on the next line without waiting.
    requests.quitAnswers.takeFirst()(Quit::Quit);
    EXPECT_FALSE(AppCenter::sharedInstance().isQuitingGroup());
    // The store has lost the organisation and the membership; the current one is chosen anew.
    EXPECT_FALSE(store().loadOrg(QStringLiteral("b")));
    EXPECT_FALSE(store().loadOrg_member(QStringLiteral("me"), QStringLiteral("b")));
    EXPECT_EQ(AppCenter::sharedInstance().appUser()->orgId, QStringLiteral("a"));
    ASSERT_EQ(requests.pulls.size(), 1);
    EXPECT_EQ(page().tableView->numberOfRows(), 2) << "the row stays until the pull answers";
    // The list is reloaded meanwhile: the quit organisation's row goes, wherever it is now.
    page().reloadOrgData();
    // The pull succeeds only now, after the reload above, so the page has to find the row by
    // organisation and not by an index remembered from the click.
    requests.pulls.takeFirst()(true);
    EXPECT_EQ(page().allOrgArr.size(), 1);
    EXPECT_EQ(page().allOrgArr.first()->orgId, QStringLiteral("a"));
    // One refresh for the whole sequence; a second would mean that the lists are told twice about
    // one quit.
    EXPECT_EQ(refreshes, 1);
    NotificationCenter::defaultCenter().removeObserver(token);
}

// The quit itself succeeds, but the row is tied to the pull: when that fails, the row stays.
TEST_F(OrgManagerViewControllerTest, AFailedPullLeavesTheRow)
{
    addOrg(QStringLiteral("a"), 0, 0);
    show();
    clickQuit(QStringLiteral("a"));
    answerAlert(0);
    ASSERT_TRUE(waitUntil([this] { return requests.quitAnswers.size() == 1; }));
    requests.quitAnswers.takeFirst()(Quit::Quit);
    ASSERT_EQ(requests.pulls.size(), 1);
    requests.pulls.takeFirst()(false);
    EXPECT_EQ(page().tableView->numberOfRows(), 1);
}

// Runs all refusals against the same organisation, which works only because none of them changes
// anything: the row and its quit button must still be there for the next case.
TEST_F(OrgManagerViewControllerTest, ARefusedQuitIsShownAndChangesNothing)
{
    const std::pair<Quit, QString> cases[] = {
        {Quit::SuperAdmin, QStringLiteral("你是该组织的超级管理员,不能退出该组织。")},
        {Quit::AdminInReview, QStringLiteral("该组织管理员在审核中，不能退出该组织")},
        {Quit::NoAnswer, QStringLiteral("服务器未连接,请检查网络设置。")},
        {Quit::Refused, QStringLiteral("网络不给力,请重试！")},
    };
    addOrg(QStringLiteral("a"), 0, 0);
    show();
    for (const auto& [outcome, text] : cases) {
        SCOPED_TRACE(text.toStdString());
        clickQuit(QStringLiteral("a"));
        // Confirms the warning. The box that opens after the scripted answer is a different one,
        // carrying the text for the outcome, and is closed by the second answerAlert.
        answerAlert(0);
        ASSERT_TRUE(waitUntil([this] { return requests.quitAnswers.size() == 1; }));
        requests.quitAnswers.takeFirst()(outcome);
        ASSERT_TRUE(waitUntil([] { return openAlert() != nullptr; }));
        EXPECT_EQ(openAlert()->text(), text);
        answerAlert(0);
        EXPECT_TRUE(requests.pulls.isEmpty());
        EXPECT_TRUE(store().loadOrg(QStringLiteral("a")));
        EXPECT_EQ(page().tableView->numberOfRows(), 1);
        EXPECT_FALSE(AppCenter::sharedInstance().isQuitingGroup());
    }
}

// Uses the cell on its own, as the search results do: the join state picks both the title and
// whether the button can be pressed.
TEST(OrgTableViewCellTest, SearchResultButtonFollowsTheJoinState)
{
    struct Case
    {
        qint64 joinStatus;
        const char* title;
        bool enabled;
    };
    // The state that can still be applied for comes last on purpose: the click after the loop
    // needs an enabled button, as a disabled one ignores click().
    const Case cases[] = {{1, "已加入", false}, {0, "已申请", false}, {-1, "申请加入", true}};
    OrgTableViewCell cell;
    struct Listener : OrgTableViewCellDelegate
    {
        QList<qint64> rows;
        void OrgTableViewCelldidClickJoinBtn(qint64 row) override { rows.append(row); }
    } listener;
    cell.delegate = &listener;
    // The cell hands this number to its delegate when the button is clicked, and so the listener
    // must receive exactly one 4.
    cell.rowTag = 4;
    for (const Case& c : cases) {
        auto org = std::make_shared<AppOrganization>();
        org->orgName = QStringLiteral("Search");
        org->orgMenberCount = 12;
        org->joinStatus = c.joinStatus;
        cell.setAppOrganization(org);
        EXPECT_EQ(cell.joinOrg->text(), QString::fromUtf8(c.title));
        EXPECT_EQ(cell.joinOrg->isEnabled(), c.enabled);
        EXPECT_EQ(cell.orgMenberCount->text(), QStringLiteral("12人"));
    }
    cell.joinOrg->click();
    EXPECT_EQ(listener.rows, QList<qint64>{4});
}

} // namespace
