// The input pane: the time from a key press to the text view painted again, with a long draft
// full of emoticons (goal: under 8 ms at the 99th percentile), and on the one-to-one page from
// Return to the sent message painted in the message list as sending (goal: under 30 ms).
#include "BenchHome.h"

#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Message/Main/Controller/MessageTableViewController.h"
#include "Message/Main/Model/NBSessionMgr.h"
#include "Message/Main/View/HMEmotionTool.h"
#include "Message/Main/View/MessageTable.h"
#include "Message/chat/InputViewController.h"
#include "Message/chat/MyChatViewController.h"
#include "Message/chat/MyTextView.h"
#include "Platform/Clock.h"
#include "Platform/Paths.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtWidgets/QApplication>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <vector>

namespace {

// Close to the pane's limit of 2,000 characters, with room for the keys the benchmark types.
constexpr int kDraftLength = 1900;
constexpr int kEmoticons = 50;

void press(QWidget* widget, Qt::Key key, const QString& text)
{
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &up);
}

// A draft of `kDraftLength` characters, `kEmoticons` of them emoticons spread through it.
void fillDraft(InputViewController& pane)
{
    MyTextView* text = pane.myTextView();
    text->clear();
    const auto& emotions = HMEmotionTool::defaultEmotions();
    const int words = kDraftLength - kEmoticons;
    const QString sentence = QStringLiteral("明天下午三点在三楼开会 meeting at three ");
    for (int i = 0; i < kEmoticons; ++i) {
        QTextCursor cursor = text->textCursor();
        cursor.movePosition(QTextCursor::End);
        QString run;
        while (run.size() < words / kEmoticons)
            run += sentence;
        cursor.insertText(run.left(words / kEmoticons));
        text->setTextCursor(cursor);
        if (!emotions.isEmpty())
            pane.didSelectedImage(QImage(), emotions.at(i % emotions.size()));
        text->moveCursor(QTextCursor::End);
    }
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

void BM_KeyToPaintWithLongDraft(benchmark::State& state)
{
    InputViewController pane;
    pane.resize(600, 150);
    pane.show();
    QApplication::processEvents();
    fillDraft(pane);
    MyTextView* text = pane.myTextView();
    text->setFocus();
    const int start = text->document()->characterCount();
    std::vector<double> ms;
    QElapsedTimer timer;
    for (auto _ : state) {
        if (text->document()->characterCount() > start + 60) {
            state.PauseTiming();
            QTextCursor cursor = text->textCursor();
            cursor.setPosition(start - 1);
            cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
            text->setTextCursor(cursor);
            state.ResumeTiming();
        }
        timer.start();
        press(text, Qt::Key_A, QStringLiteral("a"));
        text->viewport()->repaint();
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    state.counters["p50_ms"] = percentile(ms, 0.50);
    state.counters["p99_ms"] = percentile(ms, 0.99);
}
BENCHMARK(BM_KeyToPaintWithLongDraft)->Unit(benchmark::kMillisecond);

void BM_ReturnToListPainted(benchmark::State& state)
{
    auto bob = std::make_shared<AppUser>();
    bob->Jid = QStringLiteral("bob@q");
    bob->account = QStringLiteral("bob");
    MyChatViewController page;
    page.resize(800, 600);
    page.show();
    page.loadData(bob);
    QApplication::processEvents();
    MyTextView* text = page.inputVC()->myTextView();
    MessageTable* list = page.msgVC()->msgTable();
    std::vector<double> ms;
    QElapsedTimer timer;
    // The double-send guard reads the clock: it is moved past the guard between sends.
    qint64 clockMs = 1000000;
    Clock::setSourceForTesting([&clockMs] { return double(clockMs) / 1000.0; },
                               [&clockMs] { return clockMs; });
    for (auto _ : state) {
        state.PauseTiming();
        clockMs += 1000;
        text->setPlainText(QStringLiteral("明天下午三点开会，请带上材料"));
        const int before = list->numberOfRows();
        state.ResumeTiming();
        timer.start();
        press(text, Qt::Key_Return, QStringLiteral("\r"));
        // The new row is in the list with its view, then the list is painted with it.
        while (list->numberOfRows() == before || !list->viewAtRow(list->numberOfRows() - 1))
            QApplication::processEvents();
        list->viewport()->repaint();
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    Clock::resetForTesting();
    state.counters["p50_ms"] = percentile(ms, 0.50);
    state.counters["p99_ms"] = percentile(ms, 0.99);
}
BENCHMARK(BM_ReturnToListPainted)->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace

int main(int argc, char** argv)
{
    BenchHome home;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString account = QStringLiteral("13900000001");
    QDir().mkpath(Paths::appSupport() + QLatin1Char('/') + account + QStringLiteral("/Tessel_DB"));
    auto me = std::make_shared<AppUser>();
    me->account = account;
    me->profileId = account;
    me->Jid = account + QStringLiteral("@q");
    me->sendMsgShortcuts = QStringLiteral("Return");
    AppCenter::sharedInstance().setAppUser(me);
    AppCenter::sharedInstance().setCurrentAccount(account);
    AppCenter::sharedInstance().setAccountSavePath(Paths::appSupport() + QLatin1Char('/') +
                                                   account);
    DBserver::sharedInstance().selectDB(account);
    // Sends end here: the figure is the pane's and the model's, not the network's.
    NBSessionMgr::defaultMgr().setMessageSender(
        [](const AppMessagePtr&, NBSessionMgr::SendHandle) {});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    DBserver::sharedInstance().closeDB();
    return 0;
}
