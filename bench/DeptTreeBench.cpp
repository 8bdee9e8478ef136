// The organisation tree rebuild: 3 organisations, 5,000 departments up to 8 levels deep and 50,000
// member links, built into the flat list; then the same through the store and the directory
// cache, from the update token to "ReloadOrgTable".
#include "Base/Model/AppDepartment.h"
#include "Base/Model/AppOrganization.h"
#include "Base/Model/AppUser.h"
#include "Base/Model/Node.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/sqliteDB/DBConnection.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "BenchHome.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Message/Main/Model/NBDeptTree.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Paths.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <malloc.h>

namespace {

// Totals over all organisations. depth counts the root level and must be at least 2, because
// makeDirectory divides by depth - 1.
struct Sizes
{
    int organizations;
    int departments;
    int links;
    int depth;
};

Sizes sizes()
{
    if (qEnvironmentVariableIsSet("TESSEL_BENCH_SMOKE"))
        return {3, 300, 3000, 8};
    return {3, 5000, 50000, 8};
}

// The three inputs of NBDeptTree::build, kept together so that the direct build and the seeded
// store use the same data.
struct Directory
{
    QList<AppDepartmentPtr> departments;
    QList<AppUserPtr> members;
    QList<std::shared_ptr<AppOrganization>> organizations;
};

// Each organisation a tree of departments, level by level, every department below the first
// level under a department of the level above; members spread evenly; departments listed in an
// order that mixes organisations and levels, as weights do.
Directory makeDirectory(const Sizes& s)
{
    Directory d;
    for (int o = 0; o < s.organizations; ++o) {
        auto org = std::make_shared<AppOrganization>();
        org->orgId = QStringLiteral("o%1").arg(o);
        d.organizations.append(org);
    }
    // Integer division drops the remainder: 5000 over 3 organisations gives 1666 each, 4998 in
    // all. Reports therefore use the size of the list rather than the requested number.
    const int perOrg = s.departments / s.organizations;
    // Departments per level below the root: 1665 / 7 = 237. The lower bound of 1 keeps the level
    // calculation from dividing by zero when there are few departments.
    const int perLevel = qMax(1, (perOrg - 1) / (s.depth - 1));
    for (int o = 0; o < s.organizations; ++o) {
        for (int i = 0; i < perOrg; ++i) {
            auto dept = std::make_shared<AppDepartment>();
            dept->orgId = QStringLiteral("o%1").arg(o);
            dept->departmentId = QStringLiteral("d%1-%2").arg(o).arg(i);
            dept->name = QStringLiteral("部门 %1").arg(i);
            if (i == 0) {
                // Index 0 is the organisation's root, the only department whose parent isn't
                // another department.
                dept->parentId = QStringLiteral("0");
            } else {
                // Finds the level from the index, then picks a parent by position in the level
                // above. With 237 per level, i = 500 is on level 3, which starts at 475; the level
                // above starts at 238, so the parent is 238 + 25 = 263. The cap on the level puts
                // the remainder on the deepest one, which holds 243 departments instead of 237.
                const int level = qMin(s.depth - 1, 1 + (i - 1) / perLevel);
                const int firstOfLevel = 1 + (level - 1) * perLevel;
                const int parentLevelFirst = level == 1 ? 0 : 1 + (level - 2) * perLevel;
                const int parentLevelSize = level == 1 ? 1 : perLevel;
                const int parent = parentLevelFirst + (i - firstOfLevel) % parentLevelSize;
                dept->parentId = QStringLiteral("d%1-%2").arg(o).arg(parent);
            }
            // Scatters the order without random numbers, so each run sees the same input. 7919 is
            // prime and shares no factor with 1666, so weights don't repeat inside an
            // organisation: index 1 gets 1255 and index 2 gets 844.
            dept->weight = (i * 7919) % perOrg;
            d.departments.append(dept);
        }
    }
    // The same weight occurs once in each organisation. The stable sort keeps those ties in
    // organisation order, which interleaves the organisations and makes the result repeatable.
    std::stable_sort(
        d.departments.begin(), d.departments.end(),
        [](const AppDepartmentPtr& a, const AppDepartmentPtr& b) { return a->weight < b->weight; });
    for (int i = 0; i < s.links; ++i) {
        // Links go round the sorted departments in turn: 50000 over 4998 gives 10 each and an
        // eleventh to the first 20. Each link is a separate person, so nobody is in two
        // departments.
        const AppDepartmentPtr& dept = d.departments.at(i % d.departments.size());
        auto user = std::make_shared<AppUser>();
        user->profileId = QStringLiteral("P-%1").arg(i);
        user->account = user->profileId;
        user->Jid = user->profileId + QStringLiteral("@q");
        user->nickName = QStringLiteral("成员 %1").arg(i);
        user->departmentId = dept->departmentId;
        user->orgId = dept->orgId;
        user->userType = i % 50 == 0 ? 1 : 0;
        d.members.append(user);
    }
    return d;
}

// The process's highest resident size so far, in KiB, or -1 when it can't be read. It never falls
// by itself, so a difference between two readings is growth of the peak, not memory in use.
long peakResidentKiB()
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

// A constant status for every jid, so that the direct builds measure the tree and not status
// lookups.
QString offline(const QString&)
{
    return QStringLiteral("[离线]");
}

void BM_BuildTree(benchmark::State& state)
{
    // Made once, outside the timed loop. The build gets the same input in each iteration.
    const Directory d = makeDirectory(sizes());
    for (auto _ : state)
        benchmark::DoNotOptimize(
            NBDeptTree::build(d.departments, d.members, d.organizations, offline));
    // Throughput counts input records, departments plus members: 4998 + 50000 = 54998 per
    // iteration in a full run.
    state.SetItemsProcessed(state.iterations() * (d.departments.size() + d.members.size()));
}
BENCHMARK(BM_BuildTree)->Unit(benchmark::kMillisecond);

// The same directory in a fresh store of a signed-in user who belongs to every organisation.
bool seedStore(const Directory& d)
{
    const QString account = QStringLiteral("treebench");
    // Removes what an earlier run left under this account, since the plain inserts below expect
    // empty tables.
    QDir(Paths::appSupport() + QLatin1Char('/') + account).removeRecursively();
    QDir().mkpath(Paths::appSupport() + QLatin1Char('/') + account + QStringLiteral("/Tessel_DB"));
    auto me = std::make_shared<AppUser>();
    me->profileId = QStringLiteral("P-me");
    me->account = me->profileId;
    me->Jid = QStringLiteral("P-me@q");
    // Account and user are set before the store is selected; the user's profile id is the one the
    // last inserts give a membership in each organisation.
    AppCenter::sharedInstance().setCurrentAccount(account);
    AppCenter::sharedInstance().setAppUser(me);
    DBserver& store = DBserver::sharedInstance();
    store.selectDB(account);
    // Carries the transaction's result out of the block. The return expression is evaluated from
    // left to right, so seeded is read only after inDatabase has returned, and a failed department
    // insert skips the rest.
    bool seeded = false;
    return store.insertDepartmentUseTransaction(d.departments) &&
           store.inDatabase([&](DBConnection& db) {
               seeded = db.transaction([&] {
                   for (const auto& org : d.organizations) {
                       // The store lists organisations by name: o0, o1, o2.
                       db.exec(QStringLiteral("INSERT INTO org_info (_orgId, _orgName, _PYName, "
                                              "_type, _authentication) VALUES (?, ?, ?, 0, 0)"),
                               {org->orgId, org->orgId, org->orgId});
                   }
                   // Three rows per person: the profile, the membership and the department link.
                   // The ids derive from the profile id with the prefixes m and l, so P-7 becomes
                   // member mP-7 with link lP-7, and the link refers back to the same member id.
                   for (const AppUserPtr& user : d.members) {
                       db.exec(QStringLiteral("INSERT OR IGNORE INTO user_info (_profileId, _jid, "
                                              "_name) VALUES (?, ?, ?)"),
                               {user->profileId, user->Jid, user->nickName});
                       db.exec(QStringLiteral("INSERT INTO org_member (_memberId, _orgId, "
                                              "_profileId) VALUES (?, ?, ?)"),
                               {QString(QStringLiteral("m") + user->profileId), user->orgId,
                                user->profileId});
                       db.exec(QStringLiteral("INSERT INTO org_member_department (_memberDeptId, "
                                              "_orgId, _memberId, _profileId, _departmentId) "
                                              "VALUES (?, ?, ?, ?, ?)"),
                               {QString(QStringLiteral("l") + user->profileId), user->orgId,
                                QString(QStringLiteral("m") + user->profileId), user->profileId,
                                user->departmentId});
                   }
                   // The signed-in user belongs to every organisation and to no department.
                   for (const auto& org : d.organizations) {
                       db.exec(QStringLiteral("INSERT INTO org_member (_memberId, _orgId, "
                                              "_profileId) VALUES (?, ?, 'P-me')"),
                               {QString(QStringLiteral("me-") + org->orgId), org->orgId});
                   }
                   return true;
               });
           }) &&
           seeded;
}

// From the tree token to "ReloadOrgTable" on the main thread, in ms; -1 when it never came.
double tokenToReload()
{
    bool reloaded = false;
    // Registered before the token is sent, so that the notification can't be missed.
    const auto observer = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("ReloadOrgTable"), [&](const Notification&) { reloaded = true; });
    QElapsedTimer timer;
    timer.start();
    NBCacheManager::sharedInstance().handleUpdateToken(QStringLiteral("刷新组织table"));
    // Events have to be processed while waiting, or work handed to the main thread would not run.
    // Gives up after 120 s.
    while (!reloaded && timer.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    // The observer refers to the local flag, so it must be removed before this function returns.
    NotificationCenter::defaultCenter().removeObserver(observer);
    return reloaded ? ms : -1;
}

} // namespace

// Starts a new high-water mark of the resident set (Linux: "5" to clear_refs), so that a phase's
// peak is its own; false where the kernel does not offer it.
bool resetPeakResident()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

int main(int argc, char** argv)
{
    BenchHome home;
    QCoreApplication app(argc, argv);
    const Sizes s = sizes();
    // Lives outside the block, because the records are released at its end while the outcome is
    // still needed.
    bool seeded = false;
    {
        // Three peak readings, before the input, after it and after the build, split the growth
        // between the two steps. A step that stays under an earlier peak shows as 0.
        const long before = peakResidentKiB();
        const Directory d = makeDirectory(s);
        const long withInput = peakResidentKiB();
        QElapsedTimer timer;
        timer.start();
        const QList<NodePtr> tree =
            NBDeptTree::build(d.departments, d.members, d.organizations, offline);
        const double buildMs = double(timer.nsecsElapsed()) / 1e6;
        const long afterBuild = peakResidentKiB();
        std::printf("tree of %d organisations, %d departments (depth %d), %d member links: %lld "
                    "nodes built in %.1f ms; peak RSS %ld KiB (input %ld KiB, tree +%ld KiB)\n",
                    s.organizations, int(d.departments.size()), s.depth, int(d.members.size()),
                    static_cast<long long>(tree.size()), buildMs, afterBuild, withInput - before,
                    afterBuild - withInput);
        // Seeding comes after the last reading of the block, so its memory isn't charged to the
        // tree.
        seeded = seedStore(d);
    }
    if (seeded) {
        // The records the bench made for seeding are gone: the peak from here on is the
        // program's own, from the token through the store to the published tree.
        malloc_trim(0);
        // When the peak couldn't be reset, the readings still include the phase above, and the
        // report marks them as covering the whole run.
        const bool ownPeak = resetPeakResident();
        const long start = peakResidentKiB();
        // The same token twice: the first run starts with no tree published by this program, the
        // second shows whether repeating the rebuild changes the time or raises the peak.
        const double first = tokenToReload();
        const long firstPeak = peakResidentKiB();
        const double second = tokenToReload();
        // May be null when nothing was published; the report then prints 0 nodes.
        const NBCacheManager::NodeList published = NBCacheManager::sharedInstance().deptTreeData();
        std::printf("through the store: token to \"ReloadOrgTable\" %.1f ms, again %.1f ms (%lld "
                    "nodes published); peak RSS %ld KiB%s (%ld KiB at the token, %ld KiB after "
                    "the first), %ld KiB after the second\n",
                    first, second, static_cast<long long>(published ? published->size() : 0),
                    firstPeak, ownPeak ? "" : " (whole run)", start, firstPeak, peakResidentKiB());
        {
            // Where the token's time goes: the three store reads and the build.
            QElapsedTimer step;
            step.start();
            // The reads are repeated here directly, one after another, with the clock restarted
            // between them. They come after the peak was printed, so these extra copies don't
            // affect that figure.
            DBserver& store = DBserver::sharedInstance();
            const QList<AppDepartmentPtr> departments = store.loadDepartment();
            const double deptMs = double(step.nsecsElapsed()) / 1e6;
            step.restart();
            const QList<AppUserPtr> members = store.loadDepartmentMemberAsCache();
            const double memberMs = double(step.nsecsElapsed()) / 1e6;

            step.restart();
            const QList<AppOrganizationPtr> orgs = store.loadMYOrgBySort();
            const double orgMs = double(step.nsecsElapsed()) / 1e6;
            step.restart();
            const AppCenter& center = AppCenter::sharedInstance();
            // Uses the status text from AppCenter instead of the constant one, so this build
            // includes the cost of a lookup by jid.
            const QList<NodePtr> built =
                NBDeptTree::build(departments, members, orgs, [&center](const QString& jid) {
                    return center.getStatusTextWithJid(jid);
                });
            std::printf("  departments %.1f ms, members %.1f ms, organisations %.1f ms, build "
                        "%.1f ms\n",
                        deptMs, memberMs, orgMs, double(step.nsecsElapsed()) / 1e6);
        }
    } else {
        // Only the part through the store is dropped; the registered benchmark needs no database
        // and still runs.
        std::printf("through the store: seeding FAILED\n");
    }
    std::fflush(stdout);

    // Runs last because BM_BuildTree makes another full directory, which would raise the peak
    // measured above.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
