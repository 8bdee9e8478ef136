// The organisation page with an organisation of 50,000 members in 5,000 departments 8 deep, one
// department holding 5,000 of them: from the update token through the store to the tree painted,
// opening the big department, one scroll step, and presence changes reaching their rows.
#include "Base/Model/AppDepartment.h"
#include "Base/Model/AppUser.h"
#include "Base/Model/Node.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/sqliteDB/DBConnection.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "BenchHome.h"
#include "Contact/ContactRequests.h"
#include "Contact/Organization/View/OrgListViewController.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Paths.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtWidgets/QApplication>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <malloc.h>
#include <vector>

namespace {

// `departments` includes the root and `depth` counts its level, so a depth of 8 means seven levels
// under the root. The `bigDepartment` members are part of `members`.
struct TreeSizes
{
    int departments;
    int members;
    int bigDepartment;
    int depth;
};

TreeSizes treeSizes()
{
    if (qEnvironmentVariableIsSet("TESSEL_BENCH_SMOKE"))
        return {500, 5000, 500, 8};
    return {5000, 50000, 5000, 8};
}

// No server: opening a department asks for nothing.
class QuietRequests : public ContactRequests
{
public:
    void detectPresence(const QStringList&, const QString&, const QString&) override {}
    void refreshDeptSummary(const std::shared_ptr<AppDepartment>&, Done) override {}
};

// Peak resident size in KiB, or -1 if it can't be read. "VmHWM:" is six characters long, so mid(6)
// leaves the number with its unit, and the split keeps the number.
long residentPeakKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Writing 5 to clear_refs restarts the kernel's resident peak from the current size. On false
// `main` labels the peak as that of the whole run.
bool restartPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

double msSince(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// Takes a copy, so sorting leaves the caller's order alone. The index is p times the count,
// rounded down and capped at the last: 0.5 of 9 values picks index 4, 0.99 of 2000 picks 1980. No
// values give 0, which the presence figures rely on.
double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values.at(std::min(values.size() - 1, size_t(p * double(values.size()))));
}

// One organisation: the root, then levels of departments under the level above; the first
// department of the first level ("big") holds `bigDepartment` members, the others share the rest.
bool seedOrganisation(const TreeSizes& s)
{
    const QString account = QStringLiteral("orgtreebench");
    // The seeding inserts fixed ids, so rows of an earlier run have to go first.
    QDir(Paths::appSupport() + QLatin1Char('/') + account).removeRecursively();
    QDir().mkpath(Paths::appSupport() + QLatin1Char('/') + account + QStringLiteral("/Tessel_DB"));
    auto me = std::make_shared<AppUser>();
    me->profileId = me->account = QStringLiteral("P-me");
    me->Jid = QStringLiteral("P-me@q");
    AppCenter::sharedInstance().setCurrentAccount(account);
    AppCenter::sharedInstance().setAppUser(me);
    DBserver& store = DBserver::sharedInstance();
    store.selectDB(account);
    QList<AppDepartmentPtr> departments;
    // The root is left out on both sides of the division: at full size 4999 / 7 gives 714
    // departments a level.
    const int perLevel = qMax(1, (s.departments - 1) / (s.depth - 1));
    for (int i = 0; i < s.departments; ++i) {
        auto d = std::make_shared<AppDepartment>();
        d->orgId = QStringLiteral("o0");
        d->departmentId = QStringLiteral("d%1").arg(i);
        // `openBig` looks the department up by this name through `rowNamed`.
        d->name = i == 1 ? QStringLiteral("big") : QStringLiteral("部门 %1").arg(i);
        d->weight = i;
        if (i == 0) {
            d->parentId = QStringLiteral("0");
        } else {
            // The cap puts the remainder on the deepest level. For i = 4999 the uncapped level
            // would be 8, so it takes 7, which starts at 4285; the offset 714 % 714 = 0 then gives
            // the parent d3571.
            const int level = qMin(s.depth - 1, 1 + (i - 1) / perLevel);
            const int first = 1 + (level - 1) * perLevel;
            const int parentFirst = level == 1 ? 0 : 1 + (level - 2) * perLevel;
            const int parentCount = level == 1 ? 1 : perLevel;
            // Children are dealt in turn over the level above, so a parent lies exactly one level
            // up; on level 1 the root is the sole parent.
            d->parentId = QStringLiteral("d%1").arg(parentFirst + (i - first) % parentCount);
        }
        departments.append(d);
    }
    if (!store.insertDepartmentUseTransaction(departments))
        return false;
    bool seeded = false;
    store.inDatabase([&](DBConnection& db) {
        seeded = db.transaction([&] {
            db.exec(QStringLiteral("INSERT INTO org_info (_orgId, _orgName, _PYName, _type, "
                                   "_authentication) VALUES ('o0', 'o0', 'o0', 0, 0)"));
            // The signed-in user belongs to the organisation but gets no department row, and isn't
            // one of the `members` counted below.
            db.exec(QStringLiteral("INSERT INTO org_member (_memberId, _orgId, _profileId) "
                                   "VALUES ('me-o0', 'o0', 'P-me')"));
            for (int i = 0; i < s.members; ++i) {
                const QString id = QStringLiteral("P-%1").arg(i);
                // At full size the first 5000 go to d1 and the rest are dealt from d2 on, which
                // leaves the root without members. Members 5000 and 9998 both land in d2, and
                // 45000 over 4998 departments makes 9 or 10 in each.
                const QString dept = i < s.bigDepartment
                                         ? QStringLiteral("d1")
                                         : QStringLiteral("d%1").arg(2 + (i - s.bigDepartment) %
                                                                             (s.departments - 2));
                db.exec(QStringLiteral("INSERT INTO user_info (_profileId, _jid, _name, "
                                       "_isActive) VALUES (?, ?, ?, 1)"),
                        {id, QString(id + QStringLiteral("@q")), QStringLiteral("成员 %1").arg(i)});
                // Row ids are derived from the profile id, P-7 giving mP-7 here and lP-7 below, so
                // the inserts for one member refer to each other.
                db.exec(QStringLiteral("INSERT INTO org_member (_memberId, _orgId, _profileId, "
                                       "_remarkName) VALUES (?, 'o0', ?, ?)"),
                        {QString(QStringLiteral("m") + id), id, QStringLiteral("成员 %1").arg(i)});
                db.exec(QStringLiteral("INSERT INTO org_member_department (_memberDeptId, "
                                       "_orgId, _memberId, _profileId, _departmentId) VALUES "
                                       "(?, 'o0', ?, ?, ?)"),
                        {QString(QStringLiteral("l") + id), QString(QStringLiteral("m") + id), id,
                         dept});
            }
            return true;
        });
    });
    return seeded;
}

// The page with its requests muted. `requests` is declared first and so outlives `page`, and the
// destructor clears the shared pointer before either is destroyed.
struct Page
{
    QuietRequests requests;
    OrgListViewController page;
    Page()
    {
        ContactRequests::setShared(&requests);
        page.resize(251, 600);
        page.show();
    }
    ~Page() { ContactRequests::setShared(nullptr); }
    TreeTableView& tree() { return *page.treeView; }
    // Searches the tree's present rows, passing over nodes without a department, and returns the
    // first match or -1. The index holds only until the rows change.
    int rowNamed(const QString& name)
    {
        const auto& rows = tree().tempData();
        for (int r = 0; r < rows.size(); ++r) {
            if (rows.at(r)->nodeDept && rows.at(r)->nodeDept->name == name)
                return r;
        }
        return -1;
    }
};

// Not owned. `main` sets it before the benchmarks run, since their functions receive nothing but
// the state.
Page* g_page = nullptr;

// From the token to the rebuilt tree painted on the page, in ms.
double tokenToPaint(Page& p)
{
    bool reloaded = false;
    // Registered before the token is handled, so a notification sent at once isn't missed. The
    // lambda refers to a local of this function, so the observer must be removed before returning.
    const auto observer = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("ReloadOrgTable"), [&](const Notification&) { reloaded = true; });
    QElapsedTimer timer;
    timer.start();
    NBCacheManager::sharedInstance().handleUpdateToken(QStringLiteral("刷新组织table"));
    // Gives up after 120 s, in which case the result is -1 and not a time.
    while (!reloaded && timer.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    // The tree's observer ran with the notification; the page is painted now.
    p.page.repaint();
    const double ms = msSince(timer);
    NotificationCenter::defaultCenter().removeObserver(observer);
    return reloaded ? ms : -1;
}

// Opens the big department (the tree's own toggle, as a click does) and paints; then closes it.
double openBig(Page& p, bool closeAfter)
{
    const int row = p.rowNamed(QStringLiteral("big"));
    if (row < 0)
        return -1;
    // A copy of the pointer and not a reference into the rows, since opening and closing the
    // department may change that list.
    const NodePtr node = p.tree().tempData().at(row);
    QElapsedTimer timer;
    timer.start();
    p.tree().handleRootSpread(node);
    p.page.repaint();
    // Read before the closing, which stays out of the figure.
    const double ms = msSince(timer);
    // Closing lets the next call open the department again; a caller that wants to scroll through
    // it passes false.
    if (closeAfter) {
        p.tree().handleTableRowExpand(node);
        p.page.repaint();
    }
    return ms;
}

// SetIterationTime takes seconds, hence the division. The number in the name is that of the full
// size; the smoke run's department holds 500.
void BM_OpenDepartmentOf5000(benchmark::State& state)
{
    for (auto _ : state) {
        const double ms = openBig(*g_page, true);
        state.SetIterationTime(ms / 1000);
    }
}
BENCHMARK(BM_OpenDepartmentOf5000)->UseManualTime()->Unit(benchmark::kMillisecond);

// Moves 35 px per iteration, wraps near the end of the content, and times the scroll with its
// paint.
void BM_ScrollStep(benchmark::State& state)
{
    TreeTableView& tree = g_page->tree();
    qint64 y = 0;
    for (auto _ : state) {
        // The lower bound of 1 covers content no taller than 600 px: the offset is then 0 and
        // there is no modulo by zero.
        y = (y + 35) % std::max<qint64>(1, tree.contentHeight() - 600);
        QElapsedTimer timer;
        timer.start();
        tree.scrollToOffset(y);
        // repaint paints at once, within the timed span, where update would only queue a paint.
        tree.viewport()->repaint();
        state.SetIterationTime(msSince(timer) / 1000);
        // Outside the timed span, so that events left by a step are handled without counting in
        // it.
        QCoreApplication::processEvents();
    }
}

} // namespace

int main(int argc, char** argv)
{
    BenchHome home;
    // Qt reads this when the application object is made, so it has to be set before. The offscreen
    // platform needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const TreeSizes s = treeSizes();
    if (!seedOrganisation(s)) {
        std::printf("seeding FAILED\n");
        return 1;
    }
    // Widgets need the application object, so the page is made after it, and being declared later
    // it is destroyed first.
    Page page;
    g_page = &page;
    QCoreApplication::processEvents();
    // Gives freed heap memory back to the system, so the peak restarts from a lower base than the
    // one the seeding left.
    malloc_trim(0);
    const bool ownPeak = restartPeak();
    // With the peak just restarted this is close to the current resident size, the base for
    // judging the later peaks.
    const long atToken = residentPeakKiB();
    const double first = tokenToPaint(page);
    // Read before the repeats, because the mark only rises: the last figure printed covers all
    // four rebuilds.
    const long afterFirst = residentPeakKiB();
    std::vector<double> again;
    for (int i = 0; i < 3; ++i)
        again.push_back(tokenToPaint(page));
    std::printf("%d members in %d departments (depth %d): token to the tree painted %.1f ms "
                "(median of 3 more %.1f ms, spread %.1f-%.1f); peak RSS %ld KiB%s (%ld at the "
                "token), %ld KiB after the rebuilds\n",
                s.members, s.departments, s.depth, first, percentile(again, 0.5),
                *std::min_element(again.begin(), again.end()),
                *std::max_element(again.begin(), again.end()), afterFirst,
                ownPeak ? "" : " (whole run)", atToken, residentPeakKiB());

    // The main thread's share: the page takes the published tree and paints it.
    std::vector<double> takes;
    // No token is sent here, so the times hold `reformData` and the paint without the way through
    // the store.
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer timer;
        timer.start();
        page.tree().reformData();
        page.page.repaint();
        takes.push_back(msSince(timer));
    }
    std::printf("main thread: the page takes the published tree and paints it: median %.1f ms, "
                "spread %.1f-%.1f ms\n",
                percentile(takes, 0.5), *std::min_element(takes.begin(), takes.end()),
                *std::max_element(takes.begin(), takes.end()));

    std::vector<double> opens;
    // Closing after each opening makes the next one start from a closed department.
    for (int i = 0; i < 9; ++i)
        opens.push_back(openBig(page, true));
    std::printf("open a department of %d members: median %.2f ms, spread %.2f-%.2f ms\n",
                s.bigDepartment, percentile(opens, 0.5),
                *std::min_element(opens.begin(), opens.end()),
                *std::max_element(opens.begin(), opens.end()));

    // The big department open: scroll through it a row at a time.
    openBig(page, false);
    TreeTableView& tree = page.tree();
    std::vector<double> steps;
    for (int i = 0; i < 2000; ++i) {
        QElapsedTimer timer;
        timer.start();
        // 2000 steps of 35 px cover almost 70000 px and wrap to the top where the content is
        // shorter.
        tree.scrollToOffset(qint64(i) * 35 % std::max<qint64>(1, tree.contentHeight() - 600));
        tree.viewport()->repaint();
        steps.push_back(msSince(timer));
        QCoreApplication::processEvents();
    }
    std::printf("scroll step (35 px, %d rows): p50 %.3f ms, p99 %.3f ms, max %.3f ms\n",
                tree.numberOfRows(), percentile(steps, 0.5), percentile(steps, 0.99),
                *std::max_element(steps.begin(), steps.end()));

    // Presence: a burst of 1,000 changes for members in sight, one per millisecond of the
    // burst's second, each followed by the event processing that paints its row.
    tree.scrollToOffset(0);
    tree.viewport()->repaint();
    // The range of views may reach past the rows, so the loop also stops at their end. Department
    // rows are left out, because the notification carries a member's Jid.
    const auto [firstRow, count] = tree.rowsWithViews();
    QStringList visible;
    for (int r = firstRow; r < firstRow + count && r < tree.tempData().size(); ++r) {
        const NodePtr& node = tree.tempData().at(r);
        if (node->nodeType == Node::Member && node->nodeUser)
            visible << node->nodeUser->Jid;
    }
    std::vector<double> changes;
    QElapsedTimer burst;
    burst.start();
    // Goes round the members in sight, so one row is changed again and again. With none in sight
    // the loop doesn't run, and the mean and p99 print as 0.
    for (int i = 0; i < 1000 && !visible.isEmpty(); ++i) {
        QElapsedTimer timer;
        timer.start();
        NotificationCenter::defaultCenter().post(
            QStringLiteral("Notification_tableRefreshStatusRow"), visible.at(i % visible.size()));
        // Counted here, unlike in the scroll loop, since handling the change is what is being
        // measured.
        QCoreApplication::processEvents();
        changes.push_back(msSince(timer));
    }
    double total = 0;
    for (double c : changes)
        total += c;
    // Dividing by the fixed 1000 is right because the loop makes either all 1000 rounds or none.
    std::printf("presence change to its row (%lld rows in sight): mean %.3f ms, p99 %.3f ms of "
                "main-thread time; 1,000 changes took %.1f ms\n",
                static_cast<long long>(visible.size()), changes.empty() ? 0 : total / 1000,
                percentile(changes, 0.99), msSince(burst));
    std::fflush(stdout);

    // Benchmarks run in the order they are registered, so this one follows
    // BM_OpenDepartmentOf5000, which the macro registered before `main` began.
    benchmark::RegisterBenchmark("BM_ScrollStep", BM_ScrollStep)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
