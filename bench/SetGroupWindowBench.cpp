// The create-group window over 10,000 friends and an organisation of 50,000 members in ten
// departments of 5,000: opening it, one keystroke of its search, and one pick in a 5,000-member
// department of the organisation check-box tree with the department marks recomputed.
#include "Base/Model/AppDepartment.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/RADataObject.h"
#include "Base/Tools/sqliteDB/DBConnection.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "BenchHome.h"
#include "Contact/Organization/View/OrganizationTable.h"
#include "DirectoryBenchFixture.h"
#include "Frame/Controller/SetGroupChoiceTable.h"
#include "Frame/Controller/SetGroupViewController.h"
#include "Frame/Controller/SetGroupWindowController.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Platform/Paths.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtWidgets/QApplication>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <vector>

namespace {

using namespace DirectoryBench;

// Every pass reopens the one shared window that closeWindow shut in the pass before. repaint
// paints at once instead of queuing a paint event, which puts the painting inside the sample.
void BM_OpenWindow(benchmark::State& state)
{
    SetGroupWindowController& window = SetGroupWindowController::shareInsdtance();
    const AppUserPtr me = AppCenter::sharedInstance().appUser();
    std::vector<double> ms;
    QElapsedTimer timer;
    for (auto _ : state) {
        timer.start();
        window.showWithType(0, {me}, nullptr);
        window.repaint();
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        // The sample is already stored; the pause keeps the closing and its queued events out of
        // the library's own time as well.
        state.PauseTiming();
        window.contentViewController()->closeWindow();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["p50_ms"] = percentile(ms, 0.5);
    state.counters["max_ms"] = percentile(ms, 1.0);
}
BENCHMARK(BM_OpenWindow)->Unit(benchmark::kMillisecond)->Iterations(8);

void BM_SearchKeystroke(benchmark::State& state)
{
    SetGroupWindowController& window = SetGroupWindowController::shareInsdtance();
    window.showWithType(0, {AppCenter::sharedInstance().appUser()}, nullptr);
    SetGroupViewController& content = *window.contentViewController();
    // The half second before the first keystroke, when the window reads its people's letters.
    QElapsedTimer idle;
    idle.start();
    // processEvents returns as soon as the queue is empty, so the loop polls until 500 ms have
    // passed. The 10 ms limit brings it back to the clock even when events keep coming.
    while (idle.elapsed() < 500)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    const QStringList keys = {QStringLiteral("w"),    QStringLiteral("wf"), QStringLiteral("王"),
                              QStringLiteral("王芳"), QStringLiteral("l"),  QStringLiteral("李")};
    std::vector<double> ms;
    // Holds one list per key, at the same index as in keys. The counters below read it by
    // position, so perKey[4] is "l", and a change to the order of keys must be carried over to
    // them.
    std::vector<std::vector<double>> perKey(size_t(keys.size()));
    QElapsedTimer timer;
    int i = 0;
    for (auto _ : state) {
        // Walks the six keys in turn: i = 7 gives 7 % 6 = 1, "wf". The 30 passes make five samples
        // per key.
        const int k = i++ % int(keys.size());
        timer.start();
        content.searchTextChanged(keys.at(k));
        content.searchShowView()->repaint();
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        perKey[size_t(k)].push_back(ms.back());
    }
    state.counters["p50_ms"] = percentile(ms, 0.5);
    state.counters["p95_ms"] = percentile(ms, 0.95);
    // The Latin first keys (the most hits), a key typed on, a Chinese first key.
    state.counters["w_ms"] = percentile(perKey[0], 0.5);
    state.counters["l_ms"] = percentile(perKey[4], 0.5);
    state.counters["wf_ms"] = percentile(perKey[1], 0.5);
    state.counters["wang_ms"] = percentile(perKey[2], 0.5);
    content.closeWindow();
    QApplication::processEvents();
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_PickInLargeDepartment(benchmark::State& state)
{
    QWidget host;
    host.resize(500, 600);
    auto* tree = new OrganizationTable(&host);
    tree->setGeometry(0, 0, 250, 600);
    auto* chosen = new SetGroupChoiceTable(&host);
    chosen->setGeometry(250, 0, 250, 600);
    tree->isSetGroup = true;
    tree->tableDelegate = chosen;
    tree->reloadDataSource();
    host.show();
    // The order matters: first() needs a list that is not empty. Without a department there is
    // nothing to pick, and the benchmark reports an error instead of a time.
    if (tree->data().isEmpty() || tree->data().first()->children.isEmpty()) {
        state.SkipWithError("no organisation");
        return;
    }
    const auto root = tree->data().first();
    tree->expandItem(OutlineItem::of(root));
    const auto department = root->children.first();
    tree->expandItem(OutlineItem::of(department));
    // Handles what show() and the two expansions have queued, so that the first timed pick does
    // not pay for it.
    QApplication::processEvents();
    std::vector<double> ms;
    QElapsedTimer timer;
    int i = 0;
    for (auto _ : state) {
        // Stays within the first 20 members, so the department must have at least that many. Over
        // 40 passes each of them is picked twice: i = 3 and i = 23 both take member 3.
        const auto member = department->children.at(i++ % 20);
        timer.start();
        tree->pickItem(member);
        tree->repaint();
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    state.counters["p50_ms"] = percentile(ms, 0.5);
    state.counters["p95_ms"] = percentile(ms, 0.95);
    state.counters["members"] = double(department->children.size());
}
BENCHMARK(BM_PickInLargeDepartment)->Unit(benchmark::kMillisecond)->Iterations(40);

} // namespace

int main(int argc, char** argv)
{
    BenchHome home;
    // Qt chooses its platform plugin while QApplication is constructed, so the variable has to be
    // set before that. A value given by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!seedDirectory(sizes(), QStringLiteral("setgroupbench"))) {
        std::fprintf(stderr, "the directory could not be seeded\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
