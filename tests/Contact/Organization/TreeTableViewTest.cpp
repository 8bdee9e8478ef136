// ctest-label: ui
#include "Contact/Organization/View/TreeTableView.h"
#include "Base/Model/AppDepartment.h"
#include "Base/Model/AppOrganization.h"
#include "Base/Model/AppUser.h"
#include "Base/Model/Node.h"
#include "Base/Model/OrgMember.h"
#include "Base/Model/OrgMemberDepartment.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Base/Views/AppImageView.h"
#include "Base/Views/AppView.h"
#include "Contact/ContactRequests.h"
#include "Contact/Organization/View/Cell/OrganizationCell.h"
#include "Contact/Organization/View/OrgListViewController.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Paths.h"
#include "support/TestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QSet>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

// Records the tree's requests; summaries answer when the test says so.
class ScriptedRequests : public ContactRequests
{
public:
    // One recorded detectPresence call, kept as plain values so a test can compare it after the
    // click that caused it has returned.
    struct Probe
    {
        QStringList jids;
        QString type;
        QString objectId;
    };
    // Kept in call order, so index 0 is the first presence request of the test.
    QList<Probe> probes;
    // Pairs the department id with its unanswered callback. Entries stay in the list after being
    // answered, so its size counts the requests made and an index keeps meaning the same request.
    QList<std::pair<QString, Done>> summaries;

    // Stores the request and reports no presence back, so rows keep their status until a test sets
    // one through AppCenter.
    void detectPresence(const QStringList& jids, const QString& type,
                        const QString& objectId) override
    {
        probes.append({jids, type, objectId});
    }
    void refreshDeptSummary(const std::shared_ptr<AppDepartment>& department, Done done) override
    {
        // The callback is moved into the list and not called, so the click that asked returns with
        // its answer still pending. A test answers later with summaries[i].second(true or false).
        summaries.append({department->departmentId, std::move(done)});
    }
};

DBserver& store()
{
    return DBserver::sharedInstance();
}

// An ASSERT in a void helper leaves only that helper, so after a failed insert the calling test
// still runs on with a failure recorded.
void addOrg(const QString& id, const QString& pyName)
{
    auto o = std::make_shared<AppOrganization>();
    o->orgId = id;
    o->orgName = QStringLiteral("Org ") + id;
    o->PYName = pyName;
    ASSERT_TRUE(store().insertOrg(o));
}

// A parent of "0" marks an organisation's root, as for r and r2. The member count is stored as
// given and is not derived from addMember: c1 gets 3 for b, me and the c inside its sub-department
// d1.
void addDepartment(const QString& org, const QString& id, const QString& parent,
                   const QString& name, int weight, int members = 0)
{
    auto d = std::make_shared<AppDepartment>();
    d->departmentId = id;
    d->orgId = org;
    d->parentId = parent;
    d->name = name;
    d->weight = weight;
    d->memberCount = members;
    ASSERT_TRUE(store().insertDepartment(d));
}

// A person needs three records to appear in a department: the user, the membership in the
// organisation and the placement in the department. For ("o1", "b", "c1") the membership id is
// "o1-b" and the placement id "o1bc1". Tests that add a second placement by hand reuse that
// membership id.
void addMember(const QString& org, const QString& profileId, const QString& dept,
               bool active = true)
{
    auto user = std::make_shared<AppUser>();
    user->profileId = profileId;
    user->account = profileId;
    user->Jid = profileId + QStringLiteral("@q");
    user->nickName = profileId;
    user->isActive = active;
    ASSERT_TRUE(store().insertUserInfo(user));
    auto m = std::make_shared<OrgMember>();
    m->memberId = org + QLatin1Char('-') + profileId;
    m->orgId = org;
    m->profileId = profileId;
    // The remark name differs from the nickname so that a test can tell which of them a row
    // displays, for example "R-c" against "c".
    m->remarkName = QStringLiteral("R-") + profileId;
    ASSERT_TRUE(store().insertOrg_member(m));
    auto l = std::make_shared<OrgMemberDepartment>();
    l->memberDeptId = org + profileId + dept;
    l->memberId = m->memberId;
    l->orgId = org;
    l->profileId = profileId;
    l->departmentId = dept;
    ASSERT_TRUE(store().insertOrg_member_department(l));
}

class TreeTableViewTest : public ::testing::Test
{
protected:
    // The order matters: the request recorder and the signed-in user are in place before the store
    // is opened, the records go in next, and the department tree is built last because it has to
    // contain them.
    void SetUp() override
    {
        // The data folder outlives a single test, so it is emptied first. Otherwise the inserts
        // below would meet the same ids left by the previous test.
        QDir(Paths::appSupport()).removeRecursively();
        ContactRequests::setShared(&requests);
        // SQLite can create a missing database file but not a missing parent folder, so the
        // account's folder is made before the database is selected.
        QDir().mkpath(Paths::appSupport() + QStringLiteral("/me/Tessel_DB"));
        auto me = std::make_shared<AppUser>();
        // The same id is used for the member "me" placed in c1, which lets the tests with
        // setTreeDataIsContainMe(false) look for the signed-in user's own row.
        me->profileId = me->account = QStringLiteral("me");
        AppCenter::sharedInstance().setAppUser(me);
        AppCenter::sharedInstance().setCurrentAccount(QStringLiteral("me"));
        store().selectDB(QStringLiteral("me"));
        ASSERT_FALSE(store().currentDBPath().isEmpty());
        // Two organisations; the first: root r with member a, departments c1 (members b, me,
        // sub-department d1 with the inactive c) and c2 (empty).
        addOrg(QStringLiteral("o1"), QStringLiteral("A"));
        addOrg(QStringLiteral("o2"), QStringLiteral("B"));
        addDepartment(QStringLiteral("o1"), QStringLiteral("r"), QStringLiteral("0"),
                      QStringLiteral("Root1"), 0, 4);
        addDepartment(QStringLiteral("o1"), QStringLiteral("c1"), QStringLiteral("r"),
                      QStringLiteral("C1"), 1, 3);
        addDepartment(QStringLiteral("o1"), QStringLiteral("c2"), QStringLiteral("r"),
                      QStringLiteral("C2"), 2);
        addDepartment(QStringLiteral("o1"), QStringLiteral("d1"), QStringLiteral("c1"),
                      QStringLiteral("D1"), 3, 1);
        addDepartment(QStringLiteral("o2"), QStringLiteral("r2"), QStringLiteral("0"),
                      QStringLiteral("Root2"), 0, 1);
        addMember(QStringLiteral("o1"), QStringLiteral("a"), QStringLiteral("r"));
        addMember(QStringLiteral("o1"), QStringLiteral("b"), QStringLiteral("c1"));
        addMember(QStringLiteral("o1"), QStringLiteral("me"), QStringLiteral("c1"));
        addMember(QStringLiteral("o1"), QStringLiteral("c"), QStringLiteral("d1"), false);
        addMember(QStringLiteral("o2"), QStringLiteral("e"), QStringLiteral("r2"));
        // The signed-in user belongs to the second organisation without a department.
        auto mine = std::make_shared<OrgMember>();
        // Only the membership is inserted, with no placement, so opening Root2 is expected to list
        // e alone.
        mine->memberId = QStringLiteral("o2-me");
        mine->orgId = QStringLiteral("o2");
        mine->profileId = QStringLiteral("me");
        ASSERT_TRUE(store().insertOrg_member(mine));
        bool built = false;
        // The build reports through a callback, so the test waits for it before using the tree.
        // Records inserted after this point need another build, which is why several tests repeat
        // these lines.
        NBCacheManager::sharedInstance().cacheDeptTreeDataBlock([&] { built = true; });
        ASSERT_TRUE(waitUntil([&] { return built; }));
    }
    // The page goes first, while the recorder its tree talks to is still installed. The shared
    // pointer is cleared next because the recorder is a member of this fixture and ends with it.
    void TearDown() override
    {
        page.reset();
        ContactRequests::setShared(nullptr);
        store().closeDB();
        bool built = false;
        // Requested after closeDB, so this build has no open test database to read from. The cache
        // is shared between tests, unlike the page.
        NBCacheManager::sharedInstance().cacheDeptTreeDataBlock([&] { built = true; });
        waitUntil([&] { return built; });
    }

    // Called by each test and not by SetUp, so that a test can first add records and rebuild the
    // tree the page will start from. Processing events lets the show and resize take effect before
    // rows are measured or clicked.
    void open()
    {
        page = std::make_unique<OrgListViewController>();
        page->resize(250, 500);
        page->show();
        QCoreApplication::processEvents();
    }
    // Borrowed from the page, so it is usable only between open() and the page's reset in
    // TearDown.
    TreeTableView* tree() const { return page->treeView; }

    // Writes the listed rows as one line, top to bottom: "v" before an open department, ">" before
    // a closed one, and a bare account for a person. "vRoot1 a >C1" is an open root, its member a
    // and a closed department. Depth is not shown, so the order alone tells where a row belongs.
    QString shown() const
    {
        QStringList out;
        for (const NodePtr& node : tree()->tempData()) {
            if (node->nodeType == Node::Department)
                out << (node->isSpread ? QStringLiteral("v") : QStringLiteral(">")) +
                           (node->nodeDept ? node->nodeDept->name : node->name);
            else
                out << node->nodeUser->account;
        }
        return out.join(QLatin1Char(' '));
    }
    // Finds a department by name or a person by account and returns the first match, or -1 when
    // nothing is listed. A person placed in two departments has two rows and only the upper one is
    // found here.
    int rowOf(const QString& name) const
    {
        for (int i = 0; i < tree()->tempData().size(); ++i) {
            const NodePtr& node = tree()->tempData().at(i);
            if ((node->nodeDept && node->nodeDept->name == name) ||
                (node->nodeUser && node->nodeUser->account == name))
                return i;
        }
        return -1;
    }
    // Presses and releases the left button in the middle of the named row. Both events are
    // delivered by sendEvent, which returns after they are handled, so callers can check the rows
    // straight away. It does not scroll, so the row has to be within the viewport.
    void click(const QString& name)
    {
        const int row = rowOf(name);
        ASSERT_GE(row, 0) << name.toStdString();
        // The row's rectangle is in content coordinates while the event needs viewport ones, hence
        // the subtraction: a row at y 100 with the list scrolled by 30 is clicked from y 70 down.
        const QPointF at =
            tree()->rectOfRow(row).translated(0, -int(tree()->scrollOffset())).center();
        QMouseEvent press(QEvent::MouseButtonPress, at, tree()->viewport()->mapToGlobal(at),
                          Qt::LeftButton, Qt::LeftButton, {});
        QApplication::sendEvent(tree()->viewport(), &press);
        // Qt's buttons argument is the state after the event, so a release names the left button
        // as the cause but reports none as held.
        QMouseEvent release(QEvent::MouseButtonRelease, at, tree()->viewport()->mapToGlobal(at),
                            Qt::LeftButton, Qt::NoButton, {});
        QApplication::sendEvent(tree()->viewport(), &release);
    }
    // Gives null when the row's view is not an OrganizationCell. Tests fetch the cell again after
    // a refresh, since the row may then be served by another view.
    OrganizationCell* cellOf(const QString& name) const
    {
        return qobject_cast<OrganizationCell*>(tree()->viewAtRow(rowOf(name)));
    }

    // Declared before the page, so it is destroyed after it.
    ScriptedRequests requests;
    std::unique_ptr<OrgListViewController> page;
};

TEST_F(TreeTableViewTest, OneOrganisationOpenAtATime)
{
    open();
    // The first organisation is open without a click, and the view's focus is on its root node.
    EXPECT_EQ(shown(), QStringLiteral("vRoot1 a >C1 >C2 >Root2"));
    EXPECT_EQ(tree()->focusPoint(), tree()->tempData().first());

    click(QStringLiteral("Root2"));
    // Opening Root2 closed Root1 and took its rows away.
    EXPECT_EQ(shown(), QStringLiteral(">Root1 vRoot2 e"));
    click(QStringLiteral("Root2"));
    EXPECT_EQ(shown(), QStringLiteral(">Root1 >Root2")) << "closing the open root opens nothing";
    click(QStringLiteral("Root1"));
    EXPECT_EQ(shown(), QStringLiteral("vRoot1 a >C1 >C2 >Root2"));
}

// Each expected line follows from the one before, so the order of the clicks is part of the test.
TEST_F(TreeTableViewTest, ClosingRemovesDescendantsAndReopeningListsDirectChildrenClosed)
{
    open();
    click(QStringLiteral("C1"));
    // Direct children come in this order: members first, then sub-departments, which start closed.
    EXPECT_EQ(shown(), QStringLiteral("vRoot1 a vC1 b me >D1 >C2 >Root2"));
    click(QStringLiteral("C2"));
    EXPECT_EQ(shown(), QStringLiteral("vRoot1 a vC1 b me >D1 vC2 >Root2"))
        << "departments inside the open organisation stay open together";
    click(QStringLiteral("D1"));
    EXPECT_EQ(shown(), QStringLiteral("vRoot1 a vC1 b me vD1 c vC2 >Root2"));
    click(QStringLiteral("C1"));
    // D1 and its member c lie below C1 and leave with it, while C2 is a sibling and stays open.
    EXPECT_EQ(shown(), QStringLiteral("vRoot1 a >C1 vC2 >Root2"));
    click(QStringLiteral("C1"));
    // D1 was open when C1 was closed, yet it comes back closed and without c.
    EXPECT_EQ(shown(), QStringLiteral("vRoot1 a vC1 b me >D1 vC2 >Root2"));
}

TEST_F(TreeTableViewTest, OpeningProbesPresenceAndAsksForTheSummaryWithoutWaiting)
{
    open();
    click(QStringLiteral("C1"));
    // A single probe also shows that the root listed as open by open() asked for nothing. It
    // covers C1's direct members only: c, one level down in D1, is not in the list.
    ASSERT_EQ(requests.probes.size(), 1);
    EXPECT_EQ(requests.probes[0].jids,
              (QStringList{QStringLiteral("b@q"), QStringLiteral("me@q")}));
    EXPECT_EQ(requests.probes[0].type, QStringLiteral("dept"));
    EXPECT_EQ(requests.probes[0].objectId, QStringLiteral("c1"));
    ASSERT_EQ(requests.summaries.size(), 1);
    EXPECT_EQ(requests.summaries[0].first, QStringLiteral("c1"));

    click(QStringLiteral("C2")); // no children: no probe, still a summary
    EXPECT_EQ(requests.probes.size(), 1);
    EXPECT_EQ(requests.summaries.size(), 2);
    // C2 adds no rows when opened, so the cell's own state is what shows that it took effect.
    EXPECT_TRUE(cellOf(QStringLiteral("C2"))->isSpread());

    // C1's answer comes after C2 became the focus: nothing changes on screen.
    const QString before = shown();
    requests.summaries[0].second(true);
    EXPECT_EQ(shown(), before);
    // C2 has the focus now, but its answer says false, so the rows stay as they were.
    requests.summaries[1].second(false);
    EXPECT_EQ(shown(), before);
}

// The new member is stored and the cached tree rebuilt before the pending answer is given.
// Answering true then makes the view take its rows from that newer tree while C1 stays open.
TEST_F(TreeTableViewTest, AChangedSummaryShowsTheFocusDepartmentFromTheNewTree)
{
    open();
    click(QStringLiteral("C1"));
    ASSERT_EQ(requests.summaries.size(), 1);
    addMember(QStringLiteral("o1"), QStringLiteral("f"), QStringLiteral("c1"));
    bool built = false;
    NBCacheManager::sharedInstance().cacheDeptTreeDataBlock([&] { built = true; });
    ASSERT_TRUE(waitUntil([&] { return built; }));
    // C1 was the last department clicked, so it still has the focus and its answer is acted on.
    requests.summaries[0].second(true);
    // Either place for f after b is accepted. If the rows contain "b me f", that order is
    // substituted into the expected line, otherwise "b f me" stands, so f ahead of b would fail.
    EXPECT_EQ(shown(),
              QStringLiteral("vRoot1 a vC1 b f me >D1 >C2 >Root2")
                  .replace(QStringLiteral("b f me"), shown().contains(QStringLiteral("b me f"))
                                                         ? QStringLiteral("b me f")
                                                         : QStringLiteral("b f me")));
    EXPECT_GE(rowOf(QStringLiteral("f")), 0);
}

TEST_F(TreeTableViewTest, WithoutMeTheOwnRowsNeverAppear)
{
    open();
    // The setting is followed by a reload so that the rows already listed are drawn from the
    // filtered data.
    tree()->setTreeDataIsContainMe(false);
    tree()->reloadData();
    click(QStringLiteral("C1"));
    EXPECT_EQ(shown(), QStringLiteral("vRoot1 a vC1 b >D1 >C2 >Root2"));
    // The check directly after the post relies on the observers running before post returns.
    NotificationCenter::defaultCenter().post(QStringLiteral("ReloadOrgTable"));
    EXPECT_EQ(shown(), QStringLiteral("vRoot1 a >C1 >C2 >Root2"))
        << "a rebuild closes what was opened";
    // Opening C1 again after the rebuild shows that the setting outlasts it.
    click(QStringLiteral("C1"));
    EXPECT_EQ(rowOf(QStringLiteral("me")), -1);
}

TEST_F(TreeTableViewTest, WithoutMeMyRootRowIsLeftOutWhileTheTreeKeepsIt)
{
    // Me also placed at the root: a row listed from the start.
    auto atRoot = std::make_shared<OrgMemberDepartment>();
    // The membership "o1-me" already exists from SetUp, so only a placement in r is added. The id
    // follows addMember's pattern: "o1", "me", "r".
    atRoot->memberDeptId = QStringLiteral("o1mer");
    atRoot->memberId = QStringLiteral("o1-me");
    atRoot->orgId = QStringLiteral("o1");
    atRoot->profileId = QStringLiteral("me");
    atRoot->departmentId = QStringLiteral("r");
    ASSERT_TRUE(store().insertOrg_member_department(atRoot));
    bool built = false;
    NBCacheManager::sharedInstance().cacheDeptTreeDataBlock([&] { built = true; });
    ASSERT_TRUE(waitUntil([&] { return built; }));
    open();
    const QString withMe = shown();
    // The order of a and me within the root is left open, and only the start of the line is
    // compared.
    EXPECT_TRUE(withMe.startsWith(QStringLiteral("vRoot1 a me")) ||
                withMe.startsWith(QStringLiteral("vRoot1 me a")))
        << withMe.toStdString();

    // A second view over the same published tree, as the create-group window's is.
    TreeTableView without;
    // This view is neither shown nor clicked. Its rows can be read from tempData as soon as the
    // setting is made.
    without.setTreeDataIsContainMe(false);
    QStringList rows;
    for (const NodePtr& node : without.tempData())
        rows << (node->nodeUser ? node->nodeUser->account : node->nodeId);
    // Departments are listed by node id, so this is the opened root r with a, c1 and c2, then the
    // closed r2. The row for me is absent here, and the next check makes sure that leaving it out
    // did not remove it from the tree both views use.
    EXPECT_EQ(rows, (QStringList{"r", "a", "c1", "c2", "r2"}));
    EXPECT_EQ(shown(), withMe) << "the page with me still lists me";
}

TEST_F(TreeTableViewTest, PresenceReachesTheRowInSightWithoutARebuild)
{
    open();
    click(QStringLiteral("C1"));
    OrganizationCell* b = cellOf(QStringLiteral("b"));
    ASSERT_NE(b, nullptr);
    // Before any status is set, b counts as not online, which shows as an opacity of 0.4 and no
    // status picture.
    EXPECT_DOUBLE_EQ(b->headAlpha(), 0.4);
    EXPECT_DOUBLE_EQ(b->headView->alphaValue(), 0.4) << "the avatar itself is drawn dimmed";
    EXPECT_TRUE(b->statusImageName().isEmpty());
    const QString before = shown();

    // The status is stored first and the notification sent second, because the notification
    // carries only the jid and the row needs the new status to be there when it refreshes.
    AppCenter::sharedInstance().setStatusWithJid(QStringLiteral("b@q"), 1, QStringLiteral("1"),
                                                 QStringLiteral("iPhone"));
    NotificationCenter::defaultCenter().post(QStringLiteral("Notification_tableRefreshStatusRow"),
                                             QStringLiteral("b@q"));
    b = cellOf(QStringLiteral("b"));
    ASSERT_NE(b, nullptr);
    EXPECT_DOUBLE_EQ(b->headAlpha(), 1.0);
    EXPECT_DOUBLE_EQ(b->headView->alphaValue(), 1.0);
    EXPECT_EQ(b->statusImageName(), QStringLiteral("[iPhone在线]"));
    EXPECT_EQ(shown(), before) << "no rebuild";

    // A server-chosen device name picks a picture from the table, never a file of its name.
    AppCenter::sharedInstance().setStatusWithJid(QStringLiteral("b@q"), 1, QStringLiteral("1"),
                                                 QStringLiteral("../../x"));
    NotificationCenter::defaultCenter().post(QStringLiteral("Notification_tableRefreshStatusRow"),
                                             QStringLiteral("b@q"));
    EXPECT_EQ(cellOf(QStringLiteral("b"))->statusImageName(), QStringLiteral("[iPhone在线]"));
    // AppCenter is shared by the whole test process, so b is put back offline. A later test that
    // expects the dimmed 0.4 would otherwise start with b online.
    AppCenter::sharedInstance().setStatusWithJid(QStringLiteral("b@q"), 1, QStringLiteral("0"),
                                                 QStringLiteral("离线"));
}

TEST_F(TreeTableViewTest, APersonInTwoDepartmentsShowsAChangeOnBothRows)
{
    // b is also placed in D1: the tree holds a row for each place.
    auto second = std::make_shared<OrgMemberDepartment>();
    second->memberDeptId = QStringLiteral("o1bd1");
    // The membership made by addMember is reused, so this is the same person placed twice and not
    // a second member.
    second->memberId = QStringLiteral("o1-b");
    second->orgId = QStringLiteral("o1");
    second->profileId = QStringLiteral("b");
    second->departmentId = QStringLiteral("d1");
    ASSERT_TRUE(store().insertOrg_member_department(second));
    bool built = false;
    NBCacheManager::sharedInstance().cacheDeptTreeDataBlock([&] { built = true; });
    ASSERT_TRUE(waitUntil([&] { return built; }));
    open();
    click(QStringLiteral("C1"));
    click(QStringLiteral("D1"));
    // Gathered by walking the rows, because rowOf would stop at the one in C1.
    QList<OrganizationCell*> cells;
    for (int row = 0; row < tree()->tempData().size(); ++row) {
        const NodePtr& node = tree()->tempData().at(row);
        if (node->nodeUser && node->nodeUser->account == QLatin1String("b"))
            cells << qobject_cast<OrganizationCell*>(tree()->viewAtRow(row));
    }
    ASSERT_EQ(cells.size(), 2) << shown().toStdString();

    AppCenter::sharedInstance().setStatusWithJid(QStringLiteral("b@q"), 1, QStringLiteral("1"),
                                                 QStringLiteral("iPhone"));
    NotificationCenter::defaultCenter().post(QStringLiteral("Notification_tableRefreshStatusRow"),
                                             QStringLiteral("b@q"));
    // Counts the rows that were checked. Without it the loop would pass if the refresh had dropped
    // one of b's rows.
    int lit = 0;
    for (int row = 0; row < tree()->tempData().size(); ++row) {
        const NodePtr& node = tree()->tempData().at(row);
        if (!node->nodeUser || node->nodeUser->account != QLatin1String("b"))
            continue;
        auto* cell = qobject_cast<OrganizationCell*>(tree()->viewAtRow(row));
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->statusImageName(), QStringLiteral("[iPhone在线]"));
        EXPECT_DOUBLE_EQ(cell->headAlpha(), 1.0);
        ++lit;
    }
    EXPECT_EQ(lit, 2);
    // Restores the shared status for the tests that follow.
    AppCenter::sharedInstance().setStatusWithJid(QStringLiteral("b@q"), 1, QStringLiteral("0"),
                                                 QStringLiteral("离线"));
}

TEST_F(TreeTableViewTest, MemberRowsShowIndentBadgeAndCount)
{
    open();
    click(QStringLiteral("C1"));
    click(QStringLiteral("D1"));
    OrganizationCell* c = cellOf(QStringLiteral("c"));
    OrganizationCell* b = cellOf(QStringLiteral("b"));
    OrganizationCell* d1 = cellOf(QStringLiteral("D1"));
    OrganizationCell* c1 = cellOf(QStringLiteral("C1"));
    // All four cells must exist before any is dereferenced below, so this is an ASSERT.
    ASSERT_TRUE(c && b && d1 && c1);
    // isVisibleTo asks whether the badge would show if its cell did, which keeps the answer
    // independent of the window's own visibility.
    EXPECT_TRUE(c->isActiveView->isVisibleTo(c)) << "an account not activated carries the badge";
    EXPECT_FALSE(b->isActiveView->isVisibleTo(b));
    EXPECT_EQ(c->nameLabel->text(), QStringLiteral("R-c"));
    // b sits in C1 and c in D1, which is inside C1, so the two avatars are exactly one level
    // apart.
    EXPECT_EQ(c->headView->x() - b->headView->x(), 14) << "one level deeper, 14 further right";
    EXPECT_EQ(d1->arrowView->x() - c1->arrowView->x(), 14);
    // The figure is the stored member count. C1 has only two direct members, b and me, so counting
    // its member rows would give 2.
    EXPECT_EQ(c1->numLabel->text(), QStringLiteral("(3)"));
    EXPECT_EQ(c1->nameLabel->text(), QStringLiteral("C1"));
    EXPECT_TRUE(cellOf(QStringLiteral("Root1"))->backgroundColor().has_value());
    EXPECT_FALSE(c1->backgroundColor().has_value());
    // A picture for looking at by eye. The relative name puts it in the working directory, and the
    // result of saving is not checked.
    page->grab().save(QStringLiteral("org-tree.png"));
}

TEST_F(TreeTableViewTest, AReusedRowPutsItsNameWhereANewRowOfItsKindDoes)
{
    open();
    // Both sets live across the calls of check, which is how a cell seen with a member in one step
    // is recognised when it carries a department in a later one.
    QSet<OrganizationCell*> shownMembers;
    QSet<OrganizationCell*> reusedForDepartments;
    const auto check = [&](const char* step) {
        SCOPED_TRACE(step);
        int first = 0;
        int count = 0;
        std::tie(first, count) = tree()->rowsWithViews();
        // Only this range of rows has views to inspect.
        for (int row = first; row < first + count; ++row) {
            auto* cell = qobject_cast<OrganizationCell*>(tree()->viewAtRow(row));
            if (!cell || !cell->node())
                continue;
            const bool department = cell->node()->nodeType == Node::Department;
            if (department && shownMembers.contains(cell))
                reusedForDepartments.insert(cell);
            if (!department)
                shownMembers.insert(cell);
            // Where a row of its kind puts its name when made for it.
            OrganizationCell fresh(cell->geometry());
            // The fresh cell gets the same geometry and node, so any difference in the name's
            // position comes from what the reused cell displayed before.
            fresh.showUserData(cell->node());
            EXPECT_EQ(cell->nameLabel->geometry(), fresh.nameLabel->geometry())
                << cell->nameLabel->text().toStdString();
        }
    };
    check("opened");
    click(QStringLiteral("C1"));
    click(QStringLiteral("D1"));
    check("members shown");
    click(QStringLiteral("C1"));
    click(QStringLiteral("Root1"));
    // Closing C1 and Root1 and opening Root2 leaves ">Root1 vRoot2 e", so views that carried
    // members are free to be taken for other rows.
    click(QStringLiteral("Root2"));
    check("members gone, departments in their rows");
    click(QStringLiteral("Root2"));
    click(QStringLiteral("Root1"));
    click(QStringLiteral("C1"));
    check("members again");
    // Guards against an empty success: the comparison proves little unless at least one member's
    // cell was really reused for a department.
    EXPECT_FALSE(reusedForDepartments.isEmpty()) << "no member row was reused for a department";
}

TEST_F(TreeTableViewTest, MemberClicksAskForTheCardAndDepartmentClicksDoNot)
{
    open();
    QList<AppUserPtr> users;
    // The observer writes to a local list by reference, so it is removed again at the end of the
    // test.
    const quint64 token = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("didOrgMember"), [&](const Notification& note) {
            users.append(note.userInfo.value(QStringLiteral("user")).value<AppUserPtr>());
        });
    click(QStringLiteral("C1"));
    EXPECT_TRUE(users.isEmpty());
    click(QStringLiteral("b"));
    ASSERT_EQ(users.size(), 1);
    EXPECT_EQ(users[0]->account, QStringLiteral("b"));
    // Clicking a person requests the card but opens, closes and moves nothing in the list.
    EXPECT_EQ(shown(), QStringLiteral("vRoot1 a vC1 b me >D1 >C2 >Root2"));
    NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(TreeTableViewTest, OnlyRowsInSightAreWidgets)
{
    open();
    // A height of 120 makes the viewport small, so that views and rows can differ in number once
    // C1 and D1 are open.
    page->resize(250, 120);
    QCoreApplication::processEvents();
    click(QStringLiteral("C1"));
    click(QStringLiteral("D1"));
    const auto [first, count] = tree()->rowsWithViews();
    EXPECT_EQ(first, 0);
    EXPECT_LE(count, tree()->numberOfRows());
    // Cells kept aside for reuse are still children of the page, so up to eight beyond those in
    // use are tolerated.
    EXPECT_LE(page->findChildren<OrganizationCell*>().size(), count + 8);
}

} // namespace
