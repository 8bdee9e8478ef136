/*
 * Measures AMR decoding and encoding speed as seconds of audio per second of work. A synthetic WAV
 * clip and its AMR counterpart are made on first use in a temporary directory and shared by both
 * benchmarks, which write their results to separate files there so that the inputs stay unchanged.
 */
#include "Base/Tools/NRFileManager/AudioTranscoder.h"
#include "BenchHome.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>
#include <benchmark/benchmark.h>
#include <cmath>

namespace {

// A minute of speech-like sound: two tones under a slow swell, as a clip of the phones' length.
struct Clips
{
    Clips()
    {
        const int seconds = qEnvironmentVariableIsSet("TESSEL_BENCH_SMOKE") ? 2 : 60;
        samples = 8000 * seconds;
        QByteArray pcm(2 * samples, '\0');
        for (int i = 0; i < samples; ++i) {
            const double t = i / 8000.0;
            // The peak is 6000 * 1.0 + 2000 = 8000, well inside the 16-bit range, so the rounding
            // cast cannot overflow.
            const double v = 6000 * std::sin(2 * M_PI * 220 * t) * (0.6 + 0.4 * std::sin(t)) +
                             2000 * std::sin(2 * M_PI * 1330 * t);
            qToLittleEndian(qint16(std::lround(v)), pcm.data() + 2 * i);
        }
        QFile f(wav());
        f.open(QIODevice::WriteOnly);
        f.write(AudioTranscoder::wavHeader(quint32(pcm.size())) + pcm);
        // Closing flushes the WAV to disk before the transcoder opens it by path.
        f.close();
        AudioTranscoder::wavToAmr(wav(), amr());
    }
    QString wav() const { return dir.path() + QStringLiteral("/clip.wav"); }
    QString amr() const { return dir.path() + QStringLiteral("/clip.amr"); }
    QTemporaryDir dir;
    int samples = 0;
};

Clips& clips()
{
    static Clips c;
    return c;
}

// Seconds of audio handled per second of work.
void BM_AmrToWav(benchmark::State& state)
{
    // Fetched before the loop, so making the clips is not timed.
    Clips& c = clips();
    const QString out = c.dir.path() + QStringLiteral("/decoded.wav");
    for (auto _ : state)
        benchmark::DoNotOptimize(AudioTranscoder::amrToWav(c.amr(), out));
    // This counter is multiplied by the iterations and divided by the elapsed time: ten runs over
    // 480000 samples (60 s) in 3 s give 200.
    state.counters["audio_s_per_s"] =
        benchmark::Counter(c.samples / 8000.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_AmrToWav)->Unit(benchmark::kMillisecond);

void BM_WavToAmr(benchmark::State& state)
{
    Clips& c = clips();
    const QString out = c.dir.path() + QStringLiteral("/encoded.amr");
    for (auto _ : state)
        benchmark::DoNotOptimize(AudioTranscoder::wavToAmr(c.wav(), out));
    state.counters["audio_s_per_s"] =
        benchmark::Counter(c.samples / 8000.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_WavToAmr)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    BenchHome home;
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
