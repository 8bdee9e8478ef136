/*
 * Checks the voice clip code by turning generated WAV audio into AMR and back, then comparing
 * sizes, headers and loudness instead of exact samples, since the codec is lossy. The helpers
 * build the input: a tone becomes PCM bytes, which are wrapped in a WAV file whose header shape
 * each test chooses. The tests also feed the decoder mixed, cut and random frames, and compare it
 * with external coders when they are installed. The sizes checked follow from 8000 samples a
 * second and 160 samples a frame, which is 320 bytes of 16-bit PCM.
 */
#include "Base/Tools/NRFileManager/Voice/AmrRecorderManager.h"
#include "Base/Tools/NRFileManager/Voice/AudioTranscoder.h"
#include "Base/Tools/NRFileManager/Voice/OrrinPublicMethod.h"
#include "support/TestSupport.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtCore/QStandardPaths>
#include <QtCore/QtEndian>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// Returns empty bytes for a file that cannot be opened as well as for an empty one, so callers
// check the size or content afterwards.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The assertion leaves only this helper, not the calling test. Truncating matters because tests
// write the same file name again with shorter content.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

void put16(QByteArray& out, quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

void put32(QByteArray& out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

// A voice-like signal: a tone gliding from 200 to 800 Hz with a slow swell.
QByteArray tone(int samples, int channels = 1, int bits = 16)
{
    QByteArray out;
    for (int i = 0; i < samples; ++i) {
        // The phase's derivative is 200 + 600t, so the pitch is 200 Hz at the start, 800 Hz after
        // one second, and still climbing in longer tones.
        const double t = i / 8000.0;
        const double v = 0.5 * std::sin(2 * M_PI * (200 + 300 * t) * t) * (0.6 + 0.4 * std::sin(t));
        for (int c = 0; c < channels; ++c) {
            // The 16-bit samples are signed and peak near 10000. WAV stores 8-bit samples unsigned
            // around 128, so those stay between about 78 and 178. Every channel gets the same
            // value.
            if (bits == 16)
                put16(out, quint16(qint16(v * 20000)));
            else
                out.append(char(quint8(128 + v * 100)));
        }
    }
    return out;
}

// A WAV file with a format chunk of `fmtSize` bytes and a chunk of other data before "data".
QByteArray wav(const QByteArray& samples, int channels, int bits, quint32 fmtSize, bool extraChunk)
{
    QByteArray fmt;
    put16(fmt, 1);
    put16(fmt, quint16(channels));
    put32(fmt, 8000);
    // Bytes per second: 16-bit stereo gives 8000 * 2 * 16 / 8 = 32000.
    put32(fmt, quint32(8000 * channels * bits / 8));
    put16(fmt, quint16(channels * bits / 8));
    put16(fmt, quint16(bits));
    // The fields above take 16 bytes, so fmtSize must be at least 16; anything beyond that is zero
    // padding.
    fmt.append(QByteArray(int(fmtSize) - 16, '\0'));
    QByteArray body("WAVE");
    body.append("fmt ");
    put32(body, fmtSize);
    body.append(fmt);
    if (extraChunk) {
        body.append("LIST");
        // The declared size leaves out the pad byte. A reader that skips 5 bytes instead of 6
        // lands one byte early and misses the "data" chunk.
        put32(body, 5);
        body.append("abcde\0", 6); // odd size, padded
    }
    body.append("data");
    put32(body, quint32(samples.size()));
    body.append(samples);
    QByteArray file("RIFF");
    // The RIFF size covers everything after itself, including "WAVE", so it is the file length
    // less 8.
    put32(file, quint32(body.size()));
    return file + body;
}

// Root mean square of 16-bit samples. `from` counts samples, not bytes, and the result is 0 when
// none remain after it.
double rms(const QByteArray& pcm16, qsizetype from = 0)
{
    double sum = 0;
    const qsizetype n = pcm16.size() / 2;
    for (qsizetype i = from; i < n; ++i) {
        const double v = qFromLittleEndian<qint16>(pcm16.constData() + 2 * i);
        sum += v * v;
    }
    return n > from ? std::sqrt(sum / double(n - from)) : 0;
}

class VoiceClipTest : public ::testing::Test
{
protected:
    void SetUp() override { m_dir = TestSupport::freshDir(QStringLiteral("voice")); }
    QString path(const QString& name) const { return m_dir + QLatin1Char('/') + name; }
    QString m_dir;
};

} // namespace

TEST_F(VoiceClipTest, EncodedClipsDecodeBackToTheirLengthAndLoudness)
{
    const int frames = 150; // three seconds
    // The extra 37 samples do not fill a frame of 160, so they must not show up in the clip.
    writeAll(path(QStringLiteral("in.wav")), wav(tone(frames * 160 + 37), 1, 16, 16, false));
    ASSERT_EQ(
        AudioTranscoder::wavToAmr(path(QStringLiteral("in.wav")), path(QStringLiteral("c.amr"))),
        0);
    const QByteArray clip = readAll(path(QStringLiteral("c.amr")));
    // Six bytes of magic plus 32 bytes a frame: 6 + 150 * 32 = 4806.
    ASSERT_EQ(clip.size(), 6 + frames * 32); // mode 7 throughout, the short tail dropped
    EXPECT_TRUE(clip.startsWith("#!AMR\n"));
    // Bits 3 to 6 of a frame's first byte hold its type; 0x3C >> 3 & 0x0F gives 7.
    for (int i = 0; i < frames; ++i)
        ASSERT_EQ((quint8(clip.at(6 + 32 * i)) >> 3) & 0x0F, 7) << "frame " << i;

    // The two converters report success in opposite ways: wavToAmr returns 0, amrToWav returns 1.
    ASSERT_EQ(
        AudioTranscoder::amrToWav(path(QStringLiteral("c.amr")), path(QStringLiteral("c.wav"))), 1);
    const QByteArray out = readAll(path(QStringLiteral("c.wav")));
    // The header is 48 bytes, not the usual 44, because the format chunk is 20 bytes long. That
    // puts "data" at offset 40, its size at 44 and the samples at 48.
    ASSERT_EQ(out.size(), 48 + 320 * frames);
    EXPECT_EQ(out.left(4), "RIFF");
    // File length less 8: 48 + 48000 - 8 = 48040.
    EXPECT_EQ(qFromLittleEndian<quint32>(out.constData() + 4), quint32(40 + 320 * frames));
    EXPECT_EQ(qFromLittleEndian<quint32>(out.constData() + 16), 20u);
    EXPECT_EQ(qFromLittleEndian<quint32>(out.constData() + 24), 8000u);
    EXPECT_EQ(out.mid(40, 4), "data");
    EXPECT_EQ(qFromLittleEndian<quint32>(out.constData() + 44), quint32(320 * frames));
    // The codec keeps the loudness (after its first frames settle).
    const double in = rms(tone(frames * 160));
    // Skips the 48-byte header, then the first 800 samples, which are five frames or a tenth of a
    // second.
    const double back = rms(out.mid(48), 800);
    EXPECT_GT(back, in * 0.5);
    EXPECT_LT(back, in * 1.5);
    // Both come to three seconds: 24000 samples at 8000 a second, and 150 frames of 20 ms.
    EXPECT_EQ(OrrinPublicMethod::getVedioLength(path(QStringLiteral("c.wav"))), 3);
    EXPECT_EQ(OrrinPublicMethod::getVedioLength(path(QStringLiteral("c.amr"))), 3);
}

TEST_F(VoiceClipTest, WavHeadersAreReadChunkByChunk)
{
    struct Case
    {
        const char* name;
        int channels;
        int bits;
        quint32 fmtSize;
        bool extra;
    };
    // Each case differs in what a reader with fixed offsets would get wrong: where "data" starts,
    // how many channels are interleaved, or how wide a sample is.
    const Case cases[] = {{"fmt 16", 1, 16, 16, false},
                          {"fmt 18 and a LIST chunk", 1, 16, 18, true},
                          {"fmt 20", 1, 16, 20, false},
                          {"stereo", 2, 16, 16, true},
                          {"8-bit", 1, 8, 16, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeAll(path(QStringLiteral("w.wav")),
                 wav(tone(50 * 160, c.channels, c.bits), c.channels, c.bits, c.fmtSize, c.extra));
        ASSERT_EQ(
            AudioTranscoder::wavToAmr(path(QStringLiteral("w.wav")), path(QStringLiteral("w.amr"))),
            0);
        // Fifty frames in every case, as the length is counted per channel: stereo must not give
        // 100, nor 8-bit input 25.
        EXPECT_EQ(readAll(path(QStringLiteral("w.amr"))).size(), 6 + 50 * 32);
    }
    // No "data" chunk, or no RIFF at all: nothing encoded.
    writeAll(path(QStringLiteral("bad.wav")), QByteArray("RIFF\x04\0\0\0WAVE", 12));
    // A return of 1 means failure here.
    EXPECT_EQ(
        AudioTranscoder::wavToAmr(path(QStringLiteral("bad.wav")), path(QStringLiteral("bad.amr"))),
        1);
    writeAll(path(QStringLiteral("bad.wav")), QByteArray(100, 'x'));
    EXPECT_EQ(
        AudioTranscoder::wavToAmr(path(QStringLiteral("bad.wav")), path(QStringLiteral("bad.amr"))),
        1);
}

TEST_F(VoiceClipTest, EveryFrameIsReadByItsOwnHeader)
{
    // Speech frames of two modes, comfort noise and "no data", as phones with DTX write them.
    QByteArray clip("#!AMR\n");
    // Appends one frame: a header byte with the type in bits 3 to 6 and bit 2 set, then random
    // payload. For type 7 the header is 0x3C.
    auto frame = [&clip](int type) {
        // The length includes the header byte, hence the payload loop starting at 1.
        const int length = AudioTranscoder::frameLength(type);
        clip.append(char((type << 3) | 0x04));
        for (int i = 1; i < length; ++i)
            clip.append(char(QRandomGenerator::global()->bounded(256)));
    };
    for (int type : {7, 7, 0, 4, 8, 15, 15, 15, 8, 7, 5})
        frame(type);
    int frames = 0;
    const QByteArray pcm = AudioTranscoder::decodeAmr(clip, &frames);
    EXPECT_EQ(frames, 11);
    // Each frame gives 320 bytes whatever its type, comfort noise and "no data" included, so
    // silence keeps its duration.
    EXPECT_EQ(pcm.size(), 11 * 320);

    struct Case
    {
        const char* name;
        QByteArray clip;
        int frames;
    };
    // A complete type 7 clip: the magic, then a header and 31 payload bytes, 32 in all.
    const QByteArray one = QByteArray("#!AMR\n") + char(0x3C) + QByteArray(31, '\x11');
    // Decoding stops at a reserved type or a cut frame and keeps what came before. The magic alone
    // still counts as one frame, while a wrong magic or empty input gives none.
    const Case cases[] = {
        {"no magic", QByteArray("#!AMR-WB\n") + QByteArray(40, '\0'), 0},
        {"magic only", QByteArray("#!AMR\n"), 1},
        {"reserved type after a frame", one + char(12 << 3) + QByteArray(40, '\x55'), 1},
        {"truncated last frame", one + char(0x3C) + QByteArray(10, '\x22'), 1},
        {"empty", QByteArray(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts at -1 so that a decoder leaving the count unwritten fails the cases that expect
        // 0.
        int n = -1;
        const QByteArray samples = AudioTranscoder::decodeAmr(c.clip, &n);
        EXPECT_EQ(n, c.frames);
        EXPECT_EQ(samples.size(), c.frames * 320);
    }
    writeAll(path(QStringLiteral("x.amr")), QByteArray("not a clip"));
    EXPECT_EQ(
        AudioTranscoder::amrToWav(path(QStringLiteral("x.amr")), path(QStringLiteral("x.wav"))), 0);
    // A rejected clip must leave no output file behind.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("x.wav"))));
}

TEST_F(VoiceClipTest, HostileClipsNeverReadOutsideTheirBuffers)
{
    // Run under the sanitizers in CI: random headers and lengths, cut anywhere.
    QRandomGenerator random(4867);
    for (int round = 0; round < 400; ++round) {
        QByteArray clip("#!AMR\n");
        const int length = random.bounded(400);
        for (int i = 0; i < length; ++i)
            clip.append(char(random.bounded(256)));
        int frames = 0;
        const QByteArray pcm = AudioTranscoder::decodeAmr(clip, &frames);
        // The count and the samples must agree however the clip is cut.
        ASSERT_EQ(pcm.size(), frames * 320);
        // Every frame takes at least its header byte, so there can be no more frames than bytes
        // after the magic. The floor of 1 allows for the magic alone, which decodes to one frame.
        ASSERT_LE(frames, qMax(1, length));
    }
}

TEST_F(VoiceClipTest, PathsAndSmallHelpers)
{
    struct Case
    {
        const char* amr;
        const char* wav;
    };
    // Only the last ".amr" is replaced, and a path with another ending gives an empty string.
    for (const Case& c : {Case{"clip.amr", "clip.wav"}, Case{"a.amr.amr", "a.amr.wav"},
                          Case{"/v/x.amr", "/v/x.wav"}, Case{"clip.mp3", ""}}) {
        SCOPED_TRACE(c.amr);
        EXPECT_EQ(AmrRecorderManager::getWavPathFromAmr(QString::fromLatin1(c.amr)),
                  QString::fromLatin1(c.wav));
    }
    EXPECT_TRUE(AmrRecorderManager::sharedManager().AmrToWav(QStringLiteral("clip.mp3")).isEmpty());
    for (const char* text : {"(null)", "<null>", ""})
        EXPECT_TRUE(OrrinPublicMethod::stringIsClassNull(QString::fromLatin1(text))) << text;
    EXPECT_FALSE(OrrinPublicMethod::stringIsClassNull(QStringLiteral("null")));

    // 2.5 seconds rounds to 3.
    writeAll(path(QStringLiteral("half.wav")), wav(tone(20000), 1, 16, 16, false));
    EXPECT_EQ(OrrinPublicMethod::getVedioLength(path(QStringLiteral("half.wav"))), 3);
    // A file that is not there has length 0.
    EXPECT_EQ(OrrinPublicMethod::getVedioLength(path(QStringLiteral("missing.wav"))), 0);
    EXPECT_EQ(OrrinPublicMethod::getCurrentTimeString().size(), 17);
}

// Against independent coders: a spoken clip encoded by sox decodes with ours to the samples sox
// decodes; our encoder's clips decode with sox and with ffmpeg's own AMR-NB decoder.
TEST_F(VoiceClipTest, ClipsAgreeWithSoxAndFfmpeg)
{
    const QString sox = QStandardPaths::findExecutable(QStringLiteral("sox"));
    if (sox.isEmpty())
        GTEST_SKIP() << "sox is not installed";
    // ADD_FAILURE is used because the ASSERT macros cannot return from a lambda that yields a
    // value. Callers wrap the result in ASSERT_TRUE where later steps need the output file.
    auto run = [](const QString& program, const QStringList& arguments) {
        QProcess process;
        process.start(program, arguments);
        if (!process.waitForFinished(30000) || process.exitCode() != 0) {
            ADD_FAILURE() << program.toStdString() << ": "
                          << process.readAllStandardError().toStdString();
            return false;
        }
        return true;
    };
    // Samples of a 16-bit WAV file written by sox (its header may be longer than ours).
    auto samplesOf = [](const QByteArray& wavFile) {
        const qsizetype data = wavFile.indexOf("data");
        // Skips the chunk's four-byte name and four-byte size.
        return data < 0 ? QByteArray() : wavFile.mid(data + 8);
    };

    // A spoken sample when espeak-ng is there, else the tone.
    const QString espeak = QStandardPaths::findExecutable(QStringLiteral("espeak-ng"));
    const QString spoken = path(QStringLiteral("spoken.wav"));
    if (espeak.isEmpty() || !run(espeak, {QStringLiteral("-w"), spoken,
                                          QStringLiteral("voice clips play on the desktop")}))
        writeAll(spoken, wav(tone(100 * 160), 1, 16, 16, false));
    // AMR-NB works on 8 kHz mono, so sox resamples and mixes down whatever the source is.
    ASSERT_TRUE(run(sox, {spoken, QStringLiteral("-r"), QStringLiteral("8000"),
                          QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-t"),
                          QStringLiteral("amr-nb"), path(QStringLiteral("sox.amr"))}));
    ASSERT_TRUE(run(sox, {QStringLiteral("-t"), QStringLiteral("amr-nb"),
                          path(QStringLiteral("sox.amr")), QStringLiteral("-b"),
                          QStringLiteral("16"), path(QStringLiteral("sox-decoded.wav"))}));
    int frames = 0;
    const QByteArray ours =
        AudioTranscoder::decodeAmr(readAll(path(QStringLiteral("sox.amr"))), &frames);
    const QByteArray theirs = samplesOf(readAll(path(QStringLiteral("sox-decoded.wav"))));
    // Without this, two empty results would agree and the comparison below would prove nothing.
    ASSERT_GT(frames, 10);
    ASSERT_EQ(ours.size(), theirs.size());
    // The largest difference at any one sample; both sides decode the same clip, so they may be
    // compared one by one.
    int worst = 0;
    for (qsizetype i = 0; i < ours.size() / 2; ++i)
        worst = qMax(worst, std::abs(qFromLittleEndian<qint16>(ours.constData() + 2 * i) -
                                     qFromLittleEndian<qint16>(theirs.constData() + 2 * i)));
    EXPECT_LE(worst, 2);

    // Our encoder's clip, read by the two others.
    writeAll(path(QStringLiteral("in.wav")), wav(tone(100 * 160), 1, 16, 16, false));
    ASSERT_EQ(
        AudioTranscoder::wavToAmr(path(QStringLiteral("in.wav")), path(QStringLiteral("ours.amr"))),
        0);
    const QByteArray reference =
        AudioTranscoder::decodeAmr(readAll(path(QStringLiteral("ours.amr"))));
    ASSERT_EQ(reference.size(), 100 * 320);
    ASSERT_TRUE(run(sox, {QStringLiteral("-t"), QStringLiteral("amr-nb"),
                          path(QStringLiteral("ours.amr")), QStringLiteral("-b"),
                          QStringLiteral("16"), path(QStringLiteral("ours-sox.wav"))}));
    const QByteArray bySox = samplesOf(readAll(path(QStringLiteral("ours-sox.wav"))));
    EXPECT_EQ(bySox.size(), reference.size());
    // Loudness within five percent is enough here, again leaving out the first 800 samples.
    EXPECT_NEAR(rms(bySox, 800), rms(reference, 800), rms(reference, 800) * 0.05);

    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    // The sox checks above still count when ffmpeg is absent.
    if (ffmpeg.isEmpty())
        return;
    ASSERT_TRUE(
        run(ffmpeg, {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                     QStringLiteral("-i"), path(QStringLiteral("ours.amr")), QStringLiteral("-f"),
                     QStringLiteral("s16le"), path(QStringLiteral("ffmpeg.pcm"))}));
    // The s16le output is raw samples without a header, so nothing is cut off the front.
    const QByteArray byFfmpeg = readAll(path(QStringLiteral("ffmpeg.pcm")));
    // Allows the length to differ by one frame, 320 bytes.
    EXPECT_NEAR(double(byFfmpeg.size()), double(reference.size()), 320.0);
    EXPECT_NEAR(rms(byFfmpeg, 800), rms(reference, 800), rms(reference, 800) * 0.2);
}
