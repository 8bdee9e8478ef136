// The recipient picker over 10,000 friends and an organisation of 50,000 members in ten
// departments of 5,000: opening it, one keystroke of its search, a check in a 5,000-member
// department of its organisation tab (with the department opened first), and one scroll step of
// the friends tab and of the open department.
#include "Base/Model/Node.h"
#include "BenchHome.h"
#include "Contact/Organization/View/TreeTableView.h"
#include "DirectoryBenchFixture.h"
#include "Frame/Controller/SelectPersonViewController.h"
#include "Frame/Controller/SelectPersonWindowController.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStackedWidget>
#include <benchmark/benchmark.h>

namespace {

using namespace DirectoryBench;

SelectPersonWindowController& openPicker()
{
    SelectPersonWindowController& window = SelectPersonWindowController::sharedInstanceType(0);
    window.show();
    return window;
}

// Closes the picker through its own cancel action, then lets the event loop handle what that has
// queued, so that the leftovers don't fall into the next measurement.
void closePicker(SelectPersonWindowController& window)
{
    window.contentViewController()->cancelBtnDown();
    QApplication::processEvents();
}

// The samples are kept beside the library's own timing because it reports a mean, while the
// counters need the median and the slowest opening.
void BM_OpenPicker(benchmark::State& state)
{
    std::vector<double> ms;
    QElapsedTimer timer;
    for (auto _ : state) {
        timer.start();
        SelectPersonWindowController& window = openPicker();
        // repaint() draws at once, where update() would only queue the drawing. Without it the
        // sample would end before the window's contents had been painted.
        window.repaint();
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        state.PauseTiming();
        // Closing is kept out of both figures: the sample has already been taken, and the
        // library's clock is paused.
        closePicker(window);
        state.ResumeTiming();
    }
    state.counters["p50_ms"] = percentile(ms, 0.5);
    state.counters["max_ms"] = percentile(ms, 1.0);
}
BENCHMARK(BM_OpenPicker)->Unit(benchmark::kMillisecond)->Iterations(8);

void BM_SearchKeystroke(benchmark::State& state)
{
    SelectPersonWindowController& window = openPicker();
    SelectPersonViewController& content = *window.contentViewController();
    // The half second before the first keystroke, when the picker reads its people's letters.
    QElapsedTimer idle;
    idle.start();
    while (idle.elapsed() < 500)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    // The order matters twice. "wf" follows "w" and "王芳" follows "王", as when a user types on, and
    // the counters below pick their keys by position (0, 1, 2 and 6), so a key moved or inserted
    // here must be followed there.
    const QStringList keys = {QStringLiteral("w"),    QStringLiteral("wf"), QStringLiteral("王"),
                              QStringLiteral("王芳"), QStringLiteral("l"),  QStringLiteral("李"),
                              QStringLiteral("qqq")};
    std::vector<double> ms;
    std::vector<std::vector<double>> perKey(keys.size());
    QElapsedTimer timer;
    int i = 0;
    for (auto _ : state) {
        // Goes round the seven keys: the 35 iterations set below make five full rounds, so each
        // key's median rests on five samples.
        const int k = i++ % int(keys.size());
        timer.start();
        content.controlTextDidChange(keys.at(k));
        content.searchShowView->repaint();
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        perKey[k].push_back(ms.back());
    }
    state.counters["p50_ms"] = percentile(ms, 0.5);
    state.counters["p95_ms"] = percentile(ms, 0.95);
    // A Latin first key, the key typed on, a Chinese first key.
    state.counters["w_ms"] = percentile(perKey[0], 0.5);
    state.counters["wf_ms"] = percentile(perKey[1], 0.5);
    state.counters["wang_ms"] = percentile(perKey[2], 0.5);
    // A key nobody matches: every name is read.
    state.counters["none_ms"] = percentile(perKey[6], 0.5);
    closePicker(window);
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond)->Iterations(35);

// The organisation tab with its organisation and first department open.
TreeTableView* openDepartment(SelectPersonViewController& content, double* openMs,
                              double* tabMs = nullptr)
{
    // One timer serves both measurements: it is started here for the tab and started again for
    // each department that is opened.
    QElapsedTimer timer;
    timer.start();
    // The first showing of the tab in a process copies the organisation's tree.
    content.switchBackView->switchBtnIndex(content.switchBackView->buttons().at(1));
    content.repaint();
    if (tabMs)
        *tabMs = double(timer.nsecsElapsed()) / 1e6;
    QApplication::processEvents();
    TreeTableView* tree = content.orgVC->treeView();
    // Each pass opens the first closed department in row order. The second pass reads the rows
    // again, because those uncovered by the first are only in the new list.
    for (int pass = 0; pass < 2; ++pass) {
        // A copy of the list, so that expanding a node can change the tree's own rows while this
        // loop still holds the old ones.
        const auto rows = tree->tempData();
        for (int i = 0; i < rows.size(); ++i) {
            if (rows.at(i)->nodeType == Node::Department && !rows.at(i)->isSpread) {
                timer.start();
                tree->handleTableRowExpand(rows.at(i));
                tree->reloadData();
                tree->repaint();
                // The second pass overwrites the first one's figure, so the caller gets the time
                // of the last department opened.
                if (openMs)
                    *openMs = double(timer.nsecsElapsed()) / 1e6;
                break;
            }
        }
    }
    return tree;
}

void BM_CheckInLargeDepartment(benchmark::State& state)
{
    SelectPersonWindowController& window = openPicker();
    SelectPersonViewController& content = *window.contentViewController();
    double openMs = 0, tabMs = 0;
    TreeTableView* tree = openDepartment(content, &openMs, &tabMs);
    // Gathered once, after the department is open, since its members aren't among the tree's rows
    // before that.
    QList<NodePtr> members;
    for (const NodePtr& node : tree->tempData())
        if (node->nodeType == Node::Member)
            members << node;
    // The return is needed as well as the skip: with no members, the remainder in the loop would
    // divide by zero.
    if (members.isEmpty()) {
        state.SkipWithError("no members in sight");
        return;
    }
    std::vector<double> ms;
    QElapsedTimer timer;
    int i = 0;
    for (auto _ : state) {
        // Stays within the first twenty members, or fewer if there aren't as many. With twenty,
        // the 40 iterations click each of them twice: clicks 0 and 20 reach the same row.
        const NodePtr member = members.at(i++ % std::min<qsizetype>(members.size(), 20));
        timer.start();
        content.orgVC->cellClick(member);
        // The lists are redrawn on the next turn of the loop: that is part of the check.
        QApplication::processEvents();
        window.repaint();
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    state.counters["p50_ms"] = percentile(ms, 0.5);
    state.counters["p95_ms"] = percentile(ms, 0.95);
    state.counters["open_department_ms"] = openMs;
    state.counters["show_tab_ms"] = tabMs;
    state.counters["rows"] = double(tree->numberOfRows());
    closePicker(window);
}
BENCHMARK(BM_CheckInLargeDepartment)->Unit(benchmark::kMillisecond)->Iterations(40);

// Moves three single steps down and goes back to the top when that would reach the end, so any
// number of iterations keeps scrolling. With a single step of 20 and a maximum of 150, the bar
// goes from 60 to 120, and then to 0 because 180 is past the end.
double scrollStep(TableView* table)
{
    QScrollBar* bar = table->verticalScrollBar();
    QElapsedTimer timer;
    timer.start();
    bar->setValue(bar->value() + bar->singleStep() * 3 >= bar->maximum()
                      ? 0
                      : bar->value() + bar->singleStep() * 3);
    // Draws the moved rows now, so that their painting counts towards this step and not a later
    // one.
    table->viewport()->repaint();
    return double(timer.nsecsElapsed()) / 1e6;
}

void BM_ScrollFriends(benchmark::State& state)
{
    SelectPersonWindowController& window = openPicker();
    SelectPersonViewController& content = *window.contentViewController();
    content.switchBackView->switchBtnIndex(content.switchBackView->buttons().at(2));
    // Lets the tab settle before the first step, so that work queued by the switch isn't measured
    // as scrolling.
    QApplication::processEvents();
    TableView* table = content.friendVC->friendTable();
    std::vector<double> ms;
    for (auto _ : state)
        ms.push_back(scrollStep(table));
    state.counters["p50_ms"] = percentile(ms, 0.5);
    // With 400 samples, about four steps may be slower than this figure.
    state.counters["p99_ms"] = percentile(ms, 0.99);
    state.counters["rows"] = double(table->numberOfRows());
    closePicker(window);
}
BENCHMARK(BM_ScrollFriends)->Unit(benchmark::kMillisecond)->Iterations(400);

void BM_ScrollDepartment(benchmark::State& state)
{
    SelectPersonWindowController& window = openPicker();
    // The opening time isn't wanted here, hence the null pointer. The opening happens before the
    // loop and so isn't measured.
    TreeTableView* tree = openDepartment(*window.contentViewController(), nullptr);
    std::vector<double> ms;
    for (auto _ : state)
        ms.push_back(scrollStep(tree));
    state.counters["p50_ms"] = percentile(ms, 0.5);
    state.counters["p99_ms"] = percentile(ms, 0.99);
    state.counters["rows"] = double(tree->numberOfRows());
    closePicker(window);
}
BENCHMARK(BM_ScrollDepartment)->Unit(benchmark::kMillisecond)->Iterations(400);

} // namespace

int main(int argc, char** argv)
{
    // Declared first and so destroyed last, after the application object.
    BenchHome home;
    // Must happen before QApplication is constructed, because Qt picks its platform plugin there.
    // A value already set is kept, so the benchmark can also be run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Every benchmark relies on this directory, so a failed seeding ends the run before any of
    // them starts.
    if (!seedDirectory(sizes(), QStringLiteral("selectpersonbench"))) {
        std::fprintf(stderr, "the directory could not be seeded\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
