// Time of one logging call at info level while four threads log 100,000 lines together, with
// the rolling file logger installed; every line must reach the files.
#include "Platform/FileLogger.h"
#include "Platform/Log.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

// The line total is divided by this count: 100,000 / 4 gives 25,000 lines a thread, and the smoke
// run's 10,000 gives 2,500.
constexpr int Threads = 4;

bool smoke()
{
    return qEnvironmentVariableIsSet("TESSEL_BENCH_SMOKE");
}

// Counts newline bytes over every file the logger lists. A file that will not open adds nothing,
// so it shows up as lost lines.
qint64 linesIn(const FileLogger& logger)
{
    qint64 lines = 0;
    for (const FileLogger::LogFileInfo& info : logger.sortedLogFileInfos()) {
        QFile file(info.filePath);
        if (file.open(QIODevice::ReadOnly))
            lines += file.readAll().count('\n');
    }
    return lines;
}

void BM_InfoLinesFromFourThreads(benchmark::State& state)
{
    const int total = smoke() ? 10000 : 100000;
    const int perThread = total / Threads;
    std::vector<double> all;
    double reachedFiles = 1;
    qint64 files = 0;
    for (auto _ : state) {
        // A fresh folder for each iteration, so the count below holds only that iteration's lines.
        QTemporaryDir dir;
        auto logger = std::make_shared<FileLogger>(dir.path() + QStringLiteral("/Log"));
        const auto previous = Log::setFileLogger(logger);

        // One list per thread, all in place before the first thread starts: the references stay
        // valid and no lock disturbs the calls being timed.
        std::vector<std::vector<double>> times(Threads);
        std::vector<std::thread> threads;
        for (int t = 0; t < Threads; ++t) {
            threads.emplace_back([t, perThread, &times] {
                std::vector<double>& mine = times[std::size_t(t)];
                mine.reserve(std::size_t(perThread));
                for (int i = 0; i < perThread; ++i) {
                    const auto begin = std::chrono::steady_clock::now();
                    TLOG_INFO(QStringLiteral("t%1 n%2").arg(t).arg(i));
                    const auto end = std::chrono::steady_clock::now();
                    mine.push_back(std::chrono::duration<double, std::micro>(end - begin).count());
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        state.PauseTiming();
        // Flushed before the files are read; a line still on its way would be counted as lost.
        Log::flush();
        Log::setFileLogger(previous);
        const qint64 lines = linesIn(*logger);
        // Keeps the worst iteration: 99,999 of 100,000 lines gives 0.99999, which is enough to
        // fail the run below.
        reachedFiles = std::min(reachedFiles, double(lines) / double(perThread * Threads));
        files = logger->sortedLogFileInfos().size();
        for (const std::vector<double>& mine : times)
            all.insert(all.end(), mine.begin(), mine.end());
        state.ResumeTiming();
    }
    std::sort(all.begin(), all.end());
    // The index is cut down to a whole number: with 300,000 samples, 0.99 * 299,999 = 296,999.01
    // reads element 296,999. The list must not be empty, since size() - 1 would wrap.
    const auto at = [&all](double q) { return all[std::size_t(q * double(all.size() - 1))]; };
    state.counters["median_us"] = at(0.5);
    state.counters["p99_us"] = at(0.99);
    state.counters["max_us"] = all.back();
    state.counters["lines_in_files"] = reachedFiles; // 1 = every line
    state.counters["files"] = double(files);
    if (reachedFiles < 1)
        state.SkipWithError("lines were lost");
}
BENCHMARK(BM_InfoLinesFromFourThreads)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Every line also goes to the console; the figures are printed on stdout.
    if (!std::freopen("/dev/null", "w", stderr))
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
