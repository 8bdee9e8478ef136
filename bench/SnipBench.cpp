// The screenshot tool on one 3840 x 2160 screen: from the start of a capture to the overlay
// painted (goal: under 150 ms), one pointer move while dragging a selection until it is painted
// again (goal: under 8 ms at the 99th percentile), and the memory a capture adds at its peak
// (goal: under 4 bytes per screen pixel plus 50 MiB). The screen's picture is made here: on a
// desktop the window system's copy of the screen comes on top of the first figure.
#include "BenchHome.h"

#include "Platform/Widgets/ScreenCapture.h"
#include "Snip/SnipManager.h"
#include "Snip/SnipView.h"
#include "Snip/SnipWindowController.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtWidgets/QApplication>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <vector>

namespace {

const QRect kScreen(0, 0, 3840, 2160);

class BigDesktop : public ScreenCapture
{
public:
    BigDesktop() : m_screen(kScreen.size(), QImage::Format_RGB32)
    {
        for (int y = 0; y < m_screen.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(m_screen.scanLine(y));
            for (int x = 0; x < m_screen.width(); ++x)
                line[x] = qRgb(x & 255, y & 255, (x ^ y) & 255);
        }
    }
    bool isAvailable() const override { return true; }
    // A fresh copy each time, as a grab is.
    QList<Shot> grabScreens() override { return {{kScreen, 1.0, m_screen.copy()}}; }
    QList<Window> windowList() override
    {
        return {{QRect(200, 200, 1600, 1000), 0}, {QRect(1000, 600, 1800, 1200), 0}};
    }

private:
    QImage m_screen;
};

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

// Resident memory in KiB: the current figure or the peak.
qint64 residentKiB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

BigDesktop& desktop()
{
    static BigDesktop instance;
    return instance;
}

SnipWindowController* screen(SnipManager& manager)
{
    return manager.windowControllerArray().empty() ? nullptr
                                                   : manager.windowControllerArray().front().get();
}

void waitPainted(SnipManager& manager)
{
    while (!screen(manager)->snipView()->hasPainted())
        QApplication::processEvents();
}

// Registered first, so that the peak it reads is its own; one capture, since the clipboard then
// rightly keeps its picture.
void BM_CapturePeakMemory(benchmark::State& state)
{
    SnipManager manager;
    manager.setScreenCapture(&desktop());
    const qint64 before = residentKiB("VmRSS:");
    qint64 peak = 0;
    for (auto _ : state) {
        manager.startCapture();
        waitPainted(manager);
        manager.mousePressed(QPointF(400, 300), 1);
        manager.mouseDragged(QPointF(3000, 1800));
        manager.mouseReleased(QPointF(3000, 1800));
        screen(manager)->toolClick(1);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        peak = std::max(peak, residentKiB("VmHWM:"));
    }
    const double added = double(peak - before) * 1024;
    const double pixels = double(kScreen.width()) * kScreen.height();
    state.counters["added_MiB"] = added / (1024 * 1024);
    state.counters["budget_MiB"] = (4 * pixels + 50.0 * 1024 * 1024) / (1024 * 1024);
    state.counters["bytes_per_pixel"] = added / pixels;
}
BENCHMARK(BM_CapturePeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_StartToOverlayPainted(benchmark::State& state)
{
    SnipManager manager;
    manager.setScreenCapture(&desktop());
    for (auto _ : state) {
        manager.startCapture();
        waitPainted(manager);
        state.PauseTiming();
        manager.endCapture(QImage());
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartToOverlayPainted)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_DragStepRepaint(benchmark::State& state)
{
    SnipManager manager;
    manager.setScreenCapture(&desktop());
    manager.startCapture();
    waitPainted(manager);
    manager.mousePressed(QPointF(400, 300), 1);
    std::vector<double> ms;
    int step = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        // A selection that grows and shrinks across a large part of the screen.
        const int i = step++ % 400;
        const int reach = i < 200 ? i : 400 - i;
        manager.mouseDragged(QPointF(500 + reach * 12, 400 + reach * 7));
        QApplication::sendPostedEvents();
        QApplication::processEvents();
        ms.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    state.counters["p50_ms"] = percentile(ms, 0.50);
    state.counters["p99_ms"] = percentile(ms, 0.99);
    manager.endCapture(QImage());
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
BENCHMARK(BM_DragStepRepaint)->Unit(benchmark::kMillisecond)->Iterations(400);

} // namespace

int main(int argc, char** argv)
{
    BenchHome home;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    desktop();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
