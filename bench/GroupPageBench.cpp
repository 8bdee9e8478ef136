// The group page of a group of 2,000 members: opened to its first paint, one scroll step of its
// member grid, and an admin change pushed by the server reaching an open members panel and grid.
#include "BenchHome.h"

#include "Base/Model/AppGroup.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/IQPushHandler.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Contact/Group/Controller/GroupInfoViewController.h"
#include "Contact/Group/Controller/MemberViewController.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Message/groupChat/GroupChatViewController.h"
#include "Platform/Log.h"
#include "Platform/Paths.h"
#include "Platform/Widgets/TileGrid.h"

#include <QtCore/QAbstractAnimation>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <thread>
#include <vector>

namespace {

const QString kBenchGroup = QStringLiteral("big@conference.q");
constexpr int kBenchMembers = 2000;

// The BENCHMARK registrations below call this during static initialisation, so the variable must
// be set before the program starts.
bool smoke()
{
    return qEnvironmentVariableIsSet("TESSEL_BENCH_SMOKE");
}

// Set by prepareGroup and shown by all three benchmarks, so main has to prepare it before it runs
// them.
std::shared_ptr<AppGroup> g_group;

// Builds the state the views read. The user, the account and the database are chosen before
// anything is stored, and the member cache is reloaded last, once the rows are there.
void prepareGroup()
{
    const QString folder = Paths::appSupport() + QStringLiteral("/bench/Tessel_DB");
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    auto me = std::make_shared<AppUser>();
    me->profileId = QStringLiteral("P0");
    me->account = me->profileId;
    me->Jid = QStringLiteral("P0@q");
    AppCenter::sharedInstance().setAppUser(me);
    AppCenter::sharedInstance().setCurrentAccount(QStringLiteral("bench"));
    DBserver& store = DBserver::sharedInstance();
    store.selectDB(QStringLiteral("bench"));
    g_group = std::make_shared<AppGroup>();
    g_group->Jid = kBenchGroup;
    g_group->type = AppGroup::Custom;
    g_group->gName = QStringLiteral("全体员工");
    g_group->eTag = QStringLiteral("2026-01-01 00:00:00.000");
    store.insertGroup(g_group);
    NBCacheManager::sharedInstance().setAppGroup(g_group);
    QList<AppUserPtr> members;
    QList<AppUserPtr> profiles;
    // P0 is the signed-in user, who is therefore the owner. P1 to P3 are admins and the other
    // 1,996 plain members. Every second member has a presence of 在线, so the grid has both kinds to
    // draw.
    for (int i = 0; i < kBenchMembers; ++i) {
        auto m = std::make_shared<AppUser>();
        m->profileId = QStringLiteral("P%1").arg(i);
        m->account = m->profileId;
        m->Jid = m->profileId + QStringLiteral("@q");
        m->nickName = QStringLiteral("成员%1").arg(i);
        m->groupJid = kBenchGroup;
        m->sex = i % 3;
        m->affiliation = i == 0  ? QStringLiteral("owner")
                         : i < 4 ? QStringLiteral("admin")
                                 : QStringLiteral("member");
        NBCacheManager::sharedInstance().setPresenceForJid(
            m->Jid,
            i % 2 ? QStringLiteral("0,(null),1,在线") : QStringLiteral("0,(null),0,(null)"));
        members << m;
        profiles << m;
    }
    store.insertUserInfoUseTransaction(profiles);
    store.insertGroupMemberUseTransaction(members);
    NBCacheManager::sharedInstance().reloadGroupMembers(kBenchGroup);
}

// Brings the grid to its resting state. The wait has no time limit, so the group shown must have
// members.
void settle(TileGrid* grid)
{
    while (grid->numberOfVisibleItems() == 0)
        QApplication::processEvents();
    // Running animations are moved straight to their end, so that the render that follows draws
    // the finished tiles and does not depend on how far an animation had come.
    for (auto* animation : grid->findChildren<QAbstractAnimation*>(Qt::FindDirectChildrenOnly))
        animation->setCurrentTime(animation->totalDuration());
}

// One image serves every render and is made anew only when the size changes, which keeps the
// allocation out of nearly all samples. The returned reference is to shared storage: the next
// render draws over it.
QImage& canvasFor(QWidget* widget)
{
    static QImage image;
    if (image.size() != widget->size())
        image = QImage(widget->size(), QImage::Format_ARGB32_Premultiplied);
    return image;
}

void BM_GroupPageOpenToFirstPaint(benchmark::State& state)
{
    for (auto _ : state) {
        auto page = std::make_unique<GroupInfoViewController>();
        page->resize(600, 540);
        page->show();
        page->refresh(g_group);
        settle(page->memberViewController()->gridView());
        page->render(&canvasFor(page.get()));
        // Only opening is measured, so the page is destroyed with the clock stopped. The events it
        // leaves behind are processed here too, or the next iteration would pay for them.
        state.PauseTiming();
        page.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["members"] = kBenchMembers;
}
BENCHMARK(BM_GroupPageOpenToFirstPaint)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(smoke() ? 2 : 30);

void BM_GroupPageGridScrollStep(benchmark::State& state)
{
    GroupInfoViewController page;
    page.resize(600, 540);
    page.show();
    page.refresh(g_group);
    TileGrid* grid = page.memberViewController()->gridView();
    settle(grid);
    QScrollBar* bar = grid->verticalScrollBar();
    std::vector<double> samples;
    QElapsedTimer timer;
    for (auto _ : state) {
        // A step that would pass the end starts again from the top, untimed. With a maximum of
        // 1000, a bar at 970 goes back to 0 and the sample then measures 0 to 40.
        if (bar->value() + 40 > bar->maximum()) {
            state.PauseTiming();
            bar->setValue(0);
            state.ResumeTiming();
        }
        timer.start();
        bar->setValue(bar->value() + 40);
        // Rendering directly puts the paint inside the sample instead of leaving it to a later
        // paint event.
        grid->viewport()->render(&canvasFor(grid->viewport()));
        samples.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(samples.begin(), samples.end());
    if (!samples.empty()) {
        // The samples are in milliseconds, although the benchmark itself reports microseconds. Of
        // 2,000 sorted samples p99 is the one at index 1980 and p50 the one at 1000.
        state.counters["p99_ms"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
        state.counters["p50_ms"] = samples[samples.size() / 2];
    }
}
BENCHMARK(BM_GroupPageGridScrollStep)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(smoke() ? 50 : 2000);

// The push is stored off the main thread, as on the program's receive queue; what the main
// thread spends is the open views following the cache's member signal (sort, refill, paint).
void BM_AdminPushReachesPanelAndGrid(benchmark::State& state)
{
    GroupInfoViewController page;
    page.resize(600, 540);
    page.show();
    page.refresh(g_group);
    // The page stays open beside the chat, so one push has two views of the same group to reach.
    settle(page.memberViewController()->gridView());
    GroupChatViewController chat;
    chat.resize(960, 600);
    chat.show();
    auto peer = std::make_shared<AppUser>();
    peer->Jid = kBenchGroup;
    peer->account = kBenchGroup;
    peer->infoType = 1;
    chat.loadData(peer);
    chat.showGroupMember();
    QApplication::processEvents();
    std::vector<double> samples;
    QElapsedTimer timer;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A copy is changed, because writing to the cached object would alter the cache before the
        // push arrives. Positions 10 to 509 take turns, so kBenchMembers must not fall below 510.
        auto changed = std::make_shared<AppUser>(
            *NBCacheManager::sharedInstance().groupMember(kBenchGroup).value(10 + round % 500));
        // The role is flipped from what the cache holds now, so each push is a real change even
        // when a member's turn comes again.
        changed->affiliation = changed->affiliation == QLatin1String("admin")
                                   ? QStringLiteral("member")
                                   : QStringLiteral("admin");
        // On a thread of its own, as the program's receive queue stores it.
        std::thread receiver([changed] {
            IQPushHandler::defaultHandler().storeGroupMembers(kBenchGroup, {changed});
        });
        // The thread is joined before the timer starts. The store's work is then over, and the
        // sample holds just the events the main thread still has to process.
        receiver.join();
        ++round;
        state.ResumeTiming();
        timer.start();
        QApplication::processEvents();
        samples.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(samples.begin(), samples.end());
    if (!samples.empty()) {
        state.counters["p50_ms"] = samples[samples.size() / 2];
        state.counters["p99_ms"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
    }
    // Shows how many rows the panel held, so that a fast time over an empty panel can be told
    // apart.
    state.counters["panel_rows"] = double(chat.sortArray().size());
}
BENCHMARK(BM_AdminPushReachesPanelAndGrid)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(smoke() ? 3 : 100);

} // namespace

int main(int argc, char** argv)
{
    BenchHome home;
    // Qt picks its platform while QApplication is constructed, so this comes first. A platform
    // already set in the environment is kept, which allows a run on a real screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Log lines are dropped so that writing them does not add to the times.
    Log::setSink([](LogLevel, const QString&) {});
    prepareGroup();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
