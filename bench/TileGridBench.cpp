/*
 * Times a grid of member cells without a screen: from construction to a fully drawn first view,
 * and per scroll step with percentiles. Both benchmarks build a GridSetup, which ties a Members
 * source to a shown grid and turns the event loop until cells exist. They then jump the fade
 * animations to their end and render the viewport into one shared image.
 */
#include "Base/Views/AppButton.h"
#include "Base/Views/TileGridItem.h"
#include "Platform/Widgets/TileGrid.h"

#include <QtCore/QAbstractAnimation>
#include <QtCore/QElapsedTimer>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

bool smoke()
{
    return qEnvironmentVariableIsSet("TESSEL_BENCH_SMOKE");
}

qint64 itemCount(benchmark::State& state)
{
    return smoke() ? std::min<qint64>(state.range(0), 10000) : state.range(0);
}

constexpr int kWidth = 420;
constexpr int kHeight = 500;
constexpr int kStep = 40; // half a row of member cells

// The member grid of a group page: 80 × 80 member cells from one shared layout.
class Members : public TileGridDataSource
{
public:
    explicit Members(qint64 count) : count(count) {}
    qint64 gridViewNumberOfItemsInSection(TileGrid*, qint64) override { return count; }
    TileGridItemBase* gridViewItemAtIndex(TileGrid* grid, qint64 index, qint64) override
    {
        auto* cell = static_cast<TileGridItem*>(
            grid->dequeueReusableItemWithIdentifier(TileGridItemBase::DefaultReuseIdentifier));
        if (!cell)
            cell = new TileGridItem(layout, TileGridItemBase::DefaultReuseIdentifier);
        // A dequeued cell still carries the state of its last index, so each property that depends
        // on the index is set on both paths, including hiding the button.
        cell->clickTag = index;
        cell->setName(QStringLiteral("成员%1").arg(index));
        cell->deleteButton()->setVisible(index % 3 == 0);
        return cell;
    }
    qint64 count;
    std::shared_ptr<TileGridItemLayout> layout = TileGridItemLayout::defaultLayout();
};

struct GridSetup
{
    // The size and data source are in place before the reload. With a count of 0 no cell would
    // become visible, so the loop tests the count to avoid waiting forever.
    explicit GridSetup(qint64 count) : members(count)
    {
        grid.setItemSize({80, 80});
        grid.setBackgroundColor(Qt::white);
        grid.setDataSource(&members);
        grid.resize(kWidth, kHeight);
        grid.show();
        grid.reloadData();
        // The grid fetches its items in the next turn of the loop.
        while (grid.numberOfVisibleItems() == 0 && count > 0)
            QApplication::processEvents();
    }
    QWidget* viewport() { return grid.viewport(); }

    // Declared before the grid, so the grid is destroyed first and its data source outlives it.
    Members members;
    TileGrid grid;
};

void finishFades(TileGrid& grid)
{
    for (auto* animation : grid.findChildren<QAbstractAnimation*>(Qt::FindDirectChildrenOnly))
        animation->setCurrentTime(animation->totalDuration());
}

QImage& canvas(QWidget* viewport)
{
    static QImage image;
    if (image.size() != viewport->size())
        image = QImage(viewport->size(), QImage::Format_ARGB32_Premultiplied);
    return image;
}

void BM_TileGridFirstPaint(benchmark::State& state)
{
    for (auto _ : state) {
        auto setup = std::make_unique<GridSetup>(itemCount(state));
        // Measured to the cells fully drawn, not to the first frame of their fade.
        finishFades(setup->grid);
        setup->viewport()->render(&canvas(setup->viewport()));
        // Teardown and the events it leaves behind stay off the clock; building the grid and
        // waiting for its cells are on it.
        state.PauseTiming();
        setup.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["items"] = double(itemCount(state));
}
BENCHMARK(BM_TileGridFirstPaint)->Arg(2000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_TileGridScrollStep(benchmark::State& state)
{
    GridSetup setup(itemCount(state));
    finishFades(setup.grid);
    setup.viewport()->render(&canvas(setup.viewport()));
    std::vector<double> samples;
    QElapsedTimer timer;
    QScrollBar* bar = setup.grid.verticalScrollBar();
    for (auto _ : state) {
        // When 40 more pixels would pass the end, the bar returns to the top and repaints before
        // the sample timer starts, so the long jump enters neither clock.
        if (bar->value() + kStep > bar->maximum()) {
            state.PauseTiming();
            bar->setValue(0);
            setup.viewport()->render(&canvas(setup.viewport()));
            state.ResumeTiming();
        }
        timer.start();
        bar->setValue(bar->value() + kStep);
        setup.viewport()->render(&canvas(setup.viewport()));
        samples.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(samples.begin(), samples.end());
    if (!samples.empty()) {
        // With 3000 sorted samples this picks index 2970, with 50 index 49.
        state.counters["p99_ms"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
        state.counters["p50_ms"] = samples[samples.size() / 2];
    }
    state.counters["items"] = double(itemCount(state));
    state.counters["widgets"] = double(setup.viewport()->findChildren<TileGridItem*>().size());
}
// The iteration count is fixed so that the percentiles rest on a known number of samples; it is
// chosen during static initialisation, before main runs.
BENCHMARK(BM_TileGridScrollStep)
    ->Arg(2000)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(smoke() ? 50 : 3000);

} // namespace

int main(int argc, char** argv)
{
    // Has to run before QApplication, whose constructor loads the platform plugin; a non-empty
    // choice from the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
