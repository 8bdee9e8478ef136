// The preferences window: its first open in a process (the window and its pane made, shown and
// painted; goal under 150 ms), a later open of the kept window (goal under 50 ms), and a send key
// chosen in the pane until Return in an open conversation's text view obeys it (goal under 16 ms).
// The account and about windows' first and later opens are measured alike.
#include "BenchHome.h"

#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Message/chat/MyTextView.h"
#include "Message/chat/myTextViewDelegate.h"
#include "Setting/NBCommonViewController.h"
#include "Setting/NBSettingWindowController.h"

#include <QtCore/QElapsedTimer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <vector>

namespace {

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

using Kind = NBSettingWindowController::Kind;

// Once per process by nature: the figure is that one run.
void BM_FirstOpen(benchmark::State& state)
{
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        NBSettingWindowController::showWindow(Kind::Preferences);
        NBSettingWindowController::windowOf(Kind::Preferences).repaint();
        state.counters["first_ms"] = double(timer.nsecsElapsed()) / 1e6;
    }
    NBSettingWindowController::windowOf(Kind::Preferences).close();
}
BENCHMARK(BM_FirstOpen)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_LaterOpen(benchmark::State& state)
{
    NBSettingWindowController& window = NBSettingWindowController::windowOf(Kind::Preferences);
    std::vector<double> ms;
    QElapsedTimer timer;
    for (auto _ : state) {
        timer.start();
        NBSettingWindowController::showWindow(Kind::Preferences);
        window.repaint();
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        state.PauseTiming();
        window.close();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["p50_ms"] = percentile(ms, 0.50);
    state.counters["p99_ms"] = percentile(ms, 0.99);
}
BENCHMARK(BM_LaterOpen)->Unit(benchmark::kMillisecond)->Iterations(100);

// The account and about windows the same way: made, shown and painted once, then shown again.
void openKind(benchmark::State& state, Kind kind)
{
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        NBSettingWindowController::showWindow(kind);
        NBSettingWindowController::windowOf(kind).repaint();
        state.counters["first_ms"] = double(timer.nsecsElapsed()) / 1e6;
    }
    NBSettingWindowController& window = NBSettingWindowController::windowOf(kind);
    window.close();
    QApplication::processEvents();
    std::vector<double> ms;
    QElapsedTimer timer;
    for (int i = 0; i < 100; ++i) {
        timer.start();
        NBSettingWindowController::showWindow(kind);
        window.repaint();
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        window.close();
        QApplication::processEvents();
    }
    state.counters["later_p50_ms"] = percentile(ms, 0.50);
    state.counters["later_p99_ms"] = percentile(ms, 0.99);
}
void BM_AccountWindowOpen(benchmark::State& state)
{
    openKind(state, Kind::Account);
}
BENCHMARK(BM_AccountWindowOpen)->Unit(benchmark::kMillisecond)->Iterations(1);
void BM_AboutWindowOpen(benchmark::State& state)
{
    openKind(state, Kind::About);
}
BENCHMARK(BM_AboutWindowOpen)->Unit(benchmark::kMillisecond)->Iterations(1);

struct Counter : myTextViewDelegate
{
    int sends = 0;
    void myTextViewSendMessage() override { ++sends; }
};

void BM_SendKeyChangeToReturn(benchmark::State& state)
{
    auto* pane = qobject_cast<NBCommonViewController*>(
        NBSettingWindowController::windowOf(Kind::Preferences).pane());
    MyTextView text;
    Counter counter;
    text.dargDelegate = &counter;
    text.show();
    std::vector<double> ms;
    QElapsedTimer timer;
    int index = 0;
    for (auto _ : state) {
        state.PauseTiming();
        text.setPlainText(QStringLiteral("hello"));
        index = index == 0 ? 1 : 0;
        // Return sends under "Return" (item 0), Ctrl-Return under the other item.
        const Qt::KeyboardModifiers modifiers = index == 0 ? Qt::NoModifier : Qt::ControlModifier;
        const int before = counter.sends;
        state.ResumeTiming();
        timer.start();
        pane->sendMsgBox()->setCurrentIndex(index);
        Q_EMIT pane->sendMsgBox()->activated(index);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, modifiers, QStringLiteral("\r"));
        QApplication::sendEvent(&text, &press);
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (counter.sends != before + 1) {
            state.SkipWithError("the chosen key did not send");
            break;
        }
    }
    state.counters["p50_ms"] = percentile(ms, 0.50);
    state.counters["p99_ms"] = percentile(ms, 0.99);
}
BENCHMARK(BM_SendKeyChangeToReturn)->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace

int main(int argc, char** argv)
{
    BenchHome home;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    auto me = std::make_shared<AppUser>();
    me->account = QStringLiteral("13900000001");
    me->Jid = QStringLiteral("100001@q");
    // Without a password the record is changed in memory only: a run by hand never reaches the
    // desktop's keyring through the store.
    AppCenter::sharedInstance().setAppUser(me);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
