// The message cells: measuring a mixed message the first time, reading its kept size, and
// configuring and painting a reused cell for another message (what one scroll step costs a row).
#include "BenchHome.h"

#include "Base/Model/AppUser.h"
#include "Base/Model/NBMessageMixMsg.h"
#include "Base/Tools/AppCenter.h"
#include "Message/Main/View/cell/MsgCell/ChatCellKinds.h"
#include "Message/Main/View/cell/MsgCell/ChatMixCell.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

// The number goes into msgId and both %1 places of the text, so two numbers never give the same
// text. Each text mixes emoticon codes, a link, a mail address and a phone number.
std::shared_ptr<NBMessageMixMsg> message(int n)
{
    auto mix = std::make_shared<NBMessageMixMsg>();
    mix->contentType = AppMessage::Mix;
    mix->msgType = QStringLiteral("chat");
    mix->fromUser = QStringLiteral("13900000002@q");
    mix->subUser = QStringLiteral("13900000002");
    mix->sndState = AppMessage::Sent;
    mix->msgId = n;
    mix->appendText(
        QStringLiteral("第%1条：明天下午三点[微笑]在三楼开会，资料见 https://docs.example.com/q%1 "
                       "有问题发邮件到 sales@example.com 或打 13900000002[强]")
            .arg(n));
    return mix;
}

void BM_MeasureFirstTime(benchmark::State& state)
{
    int n = 0;
    for (auto _ : state) {
        // A new message each time, as one already measured may keep its size. Building it is
        // therefore part of the figure.
        auto mix = message(++n);
        benchmark::DoNotOptimize(ChatMixCell::sizeWithContentText(mix));
    }
}
BENCHMARK(BM_MeasureFirstTime)->Unit(benchmark::kMicrosecond);

void BM_KeptSize(benchmark::State& state)
{
    auto mix = message(1);
    // Measured once outside the loop, so the loop times only later readings.
    ChatMixCell::sizeWithContentText(mix);
    for (auto _ : state)
        benchmark::DoNotOptimize(ChatCellKinds::rowHeight(mix));
}
BENCHMARK(BM_KeptSize)->Unit(benchmark::kMicrosecond);

void BM_ConfigureAndPaintReusedCell(benchmark::State& state)
{
    constexpr int kCount = 64;
    std::vector<std::shared_ptr<NBMessageMixMsg>> messages;
    for (int i = 0; i < kCount; ++i) {
        messages.push_back(message(i));
        // Heights are asked for before timing starts, because the loop reads cellHeight directly.
        ChatCellKinds::rowHeight(messages.back());
    }
    std::unique_ptr<ChatMixCell> cell(ChatMixCell::cellWithFrame(
        QRect(0, 0, 700, 60), nullptr, QStringLiteral("0_MixCellID"), nullptr));
    QImage canvas(700, 200, QImage::Format_ARGB32_Premultiplied);
    int i = 0;
    for (auto _ : state) {
        // Goes round the 64 messages, so the cell gets a different one at each step: after index
        // 63 comes 0 again.
        const auto& mix = messages[i++ % kCount];
        cell->resize(700, int(mix->cellHeight));
        cell->configWithModel(mix);
        QPainter painter(&canvas);
        // Painted straight into the image; the cell is never shown, and anything below 200 pixels
        // is clipped.
        cell->render(&painter);
    }
}
BENCHMARK(BM_ConfigureAndPaintReusedCell)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    BenchHome home;
    // Must come before QApplication, which picks its platform plugin when constructed. A platform
    // already chosen by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The signed-in account differs from the sender in message(), so the cells show received
    // messages.
    auto me = std::make_shared<AppUser>();
    me->account = QStringLiteral("13900000001");
    me->Jid = QStringLiteral("13900000001@q");
    AppCenter::sharedInstance().setAppUser(me);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
