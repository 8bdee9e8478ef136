/*
 * Tests the conversion of voice clips between WAV and AMR, their joining and durations, the path
 * helpers around them, and the recorder that encodes while samples arrive. Helpers build PCM and
 * WAV bytes in memory and write them to a fresh folder; the tests convert them and compare sizes,
 * frame counts, loudness and pitch, because the codec is lossy and samples do not come back
 * exactly. The two directions report differently: wavToAmr() returns 0 for success and 1 for
 * failure, amrToWav() returns 1 for success and 0 for failure. The recorder tests work on a shared
 * singleton with a fake microphone, so their fixture has to leave it idle.
 */
#include "Base/Tools/NRFileManager/AudioTranscoder.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/NRFileManager/AmrRecorderManager.h"
#include "Base/Tools/NRFileManager/AmrRecorderManagerDelegate.h"
#include "Base/Tools/NRFileManager/AudioRecorderInput.h"
#include "Base/Tools/NRFileManager/OrrinPublicMethod.h"
#include "Platform/Clock.h"
#include "support/TestSupport.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtCore/QStandardPaths>
#include <QtCore/QtEndian>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// Six bytes, which is why frames are searched for from offset 6 throughout the tests.
const QByteArray kMagic("#!AMR\n", 6);

// A file that cannot be opened gives the same empty array as an empty file, so a missing result
// shows up as a wrong size.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The assertions are fatal to this helper only; the calling test continues after a failed write.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Writes the low byte first whatever the byte order of the host, as WAV requires.
QByteArray le16(quint16 v)
{
    QByteArray b(2, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

// A sine as 16-bit little-endian samples at 8000 per second. The default 440 Hz changes sign 880
// times a second, the figure the pitch checks use. The amplitude must stay within 32767 to fit a
// sample.
QByteArray tone(int samples, double hz = 440.0, double amplitude = 8000.0)
{
    QByteArray pcm;
    for (int i = 0; i < samples; ++i)
        pcm += le16(quint16(qint16(std::lround(amplitude * std::sin(2 * M_PI * hz * i / 8000.0)))));
    return pcm;
}

// A WAV file of any layout, with `fmtExtra` bytes after the 16-byte format body and an optional
// chunk before the samples.
QByteArray wavFile(const QByteArray& samples, int channels = 1, int bits = 16, int rate = 8000,
                   int fmtExtra = 0, const QByteArray& chunkBeforeData = QByteArray())
{
    // Format tag 1 is PCM. For the default layout the byte rate is 8000 * 1 * 16 / 8 = 16000 and
    // one sample frame takes 2 bytes.
    QByteArray fmt = le16(1) + le16(quint16(channels)) + le32(quint32(rate)) +
                     le32(quint32(rate * channels * bits / 8)) +
                     le16(quint16(channels * bits / 8)) + le16(quint16(bits));
    // Added before the chunk size is computed, so the size includes the extra bytes and the data
    // chunk moves back by as many.
    fmt += QByteArray(fmtExtra, '\0');
    QByteArray body = "WAVE" + QByteArray("fmt ") + le32(quint32(fmt.size())) + fmt;
    body += chunkBeforeData;
    body += "data" + le32(quint32(samples.size())) + samples;
    // The RIFF size leaves out its own eight bytes. With the 16-byte format body and n sample
    // bytes it is 36 + n.
    return "RIFF" + le32(quint32(body.size())) + body;
}

// Skips a header of fixed size, so it fits the WAV files AudioTranscoder writes but not those of
// other tools or of wavFile() in its default layout. A lone last byte is ignored.
std::vector<qint16> samplesOf(const QByteArray& wav)
{
    std::vector<qint16> out;
    for (qsizetype i = AudioTranscoder::kWavHeaderSize; i + 1 < wav.size(); i += 2)
        out.push_back(qFromLittleEndian<qint16>(wav.constData() + i));
    return out;
}

// Root mean square of the samples from index `from` on, or 0 if there are none. A sine of
// amplitude 8000 gives about 5657.
double rms(const std::vector<qint16>& s, size_t from = 0)
{
    double sum = 0;
    for (size_t i = from; i < s.size(); ++i)
        sum += double(s[i]) * s[i];
    return s.size() > from ? std::sqrt(sum / double(s.size() - from)) : 0;
}

// Counts sign changes between neighbours, with zero counted as positive. A sine crosses twice per
// period, so the count measures pitch independently of loudness.
int zeroCrossings(const std::vector<qint16>& s, size_t from = 0)
{
    int n = 0;
    for (size_t i = from + 1; i < s.size(); ++i)
        n += (s[i - 1] < 0) != (s[i] < 0);
    return n;
}

// Checks the header of a WAV written from AMR and returns its frame count.
qint64 framesOfWrittenWav(const QByteArray& wav)
{
    EXPECT_GE(wav.size(), AudioTranscoder::kWavHeaderSize);
    // The check above does not stop the function, and the fixed offsets below must not be read
    // from a shorter array.
    if (wav.size() < AudioTranscoder::kWavHeaderSize)
        return -1;
    const qint64 data = wav.size() - AudioTranscoder::kWavHeaderSize;
    // One AMR frame covers 20 ms, which is 160 samples or 320 bytes at 8000 Hz.
    EXPECT_EQ(data % 320, 0);
    EXPECT_EQ(wav.left(4), "RIFF");
    // The whole file is 48 + data bytes long, and the RIFF size leaves out the first eight.
    EXPECT_EQ(qFromLittleEndian<quint32>(wav.constData() + 4), quint32(40 + data));
    EXPECT_EQ(wav.mid(8, 8), "WAVEfmt ");
    // The written format chunk is 20 bytes long instead of the minimal 16, which puts "data" at
    // 40, its size at 44 and the samples at 48.
    EXPECT_EQ(qFromLittleEndian<quint32>(wav.constData() + 16), 20u);
    EXPECT_EQ(qFromLittleEndian<quint32>(wav.constData() + 24), 8000u);
    EXPECT_EQ(qFromLittleEndian<quint32>(wav.constData() + 28), 16000u);
    EXPECT_EQ(wav.mid(40, 4), "data");
    EXPECT_EQ(qFromLittleEndian<quint32>(wav.constData() + 44), quint32(data));
    return data / 320;
}

class AudioTranscoderTest : public ::testing::Test
{
protected:
    void SetUp() override { m_dir = TestSupport::freshDir(QStringLiteral("voice")); }

    QString path(const QString& name) const { return m_dir + QLatin1Char('/') + name; }

    // Speech frames of our own encoder, each 32 bytes with its header byte.
    QList<QByteArray> encodedFrames(int count)
    {
        // 160 samples per frame, so the encoder has exactly `count` full frames to write.
        writeFile(path(QStringLiteral("src.wav")), wavFile(tone(160 * count)));
        EXPECT_EQ(AudioTranscoder::wavToAmr(path(QStringLiteral("src.wav")),
                                            path(QStringLiteral("src.amr"))),
                  0);
        const QByteArray amr = readAll(path(QStringLiteral("src.amr")));
        QList<QByteArray> frames;
        // Starts after the magic and takes whole frames only.
        for (qsizetype at = 6; at + 32 <= amr.size(); at += 32)
            frames.append(amr.mid(at, 32));
        EXPECT_EQ(frames.size(), count);
        return frames;
    }

    QString m_dir;
};

// Encodes two seconds and decodes them again, then compares loudness and pitch instead of samples.
TEST_F(AudioTranscoderTest, ToneSurvivesTheRoundTripThroughAmr)
{
    const int seconds = 2;
    writeFile(path(QStringLiteral("tone.wav")), wavFile(tone(8000 * seconds)));
    ASSERT_EQ(AudioTranscoder::wavToAmr(path(QStringLiteral("tone.wav")),
                                        path(QStringLiteral("tone.amr"))),
              0);
    const QByteArray amr = readAll(path(QStringLiteral("tone.amr")));
    ASSERT_TRUE(amr.startsWith(kMagic));
    // 50 frames a second: two seconds make 6 + 32 * 100 = 3206 bytes.
    EXPECT_EQ(amr.size(), 6 + 32 * 50 * seconds);
    // Bits 3 to 6 of the header byte are the frame type. Type 7 is the 12.2 kbit/s mode, whose
    // frames take 32 bytes with the header, so stepping by 32 lands on header bytes.
    for (qsizetype at = 6; at < amr.size(); at += 32)
        ASSERT_EQ((quint8(amr[at]) >> 3) & 0x0F, 7) << "frame at " << at;

    ASSERT_EQ(AudioTranscoder::amrToWav(path(QStringLiteral("tone.amr")),
                                        path(QStringLiteral("back.wav"))),
              1);
    const QByteArray wav = readAll(path(QStringLiteral("back.wav")));
    EXPECT_EQ(framesOfWrittenWav(wav), 50 * seconds);
    const auto samples = samplesOf(wav);
    // The codec's start-up takes a few frames; the rest keeps the tone's loudness and pitch.
    const size_t settled = 800;
    // About 5657, with a margin of 2000 either way for what the codec changes.
    EXPECT_NEAR(rms(samples, settled), 8000 / std::sqrt(2.0), 8000 * 0.25);
    // The skipped start is left out of the time as well: 16000 - 800 samples are 1.9 seconds.
    const double crossingsPerSecond =
        zeroCrossings(samples, settled) / (double(samples.size() - settled) / 8000.0);
    EXPECT_NEAR(crossingsPerSecond, 880, 880 * 0.1);
}

TEST_F(AudioTranscoderTest, SilenceStaysQuiet)
{
    writeFile(path(QStringLiteral("quiet.wav")), wavFile(QByteArray(2 * 8000, '\0')));
    ASSERT_EQ(AudioTranscoder::wavToAmr(path(QStringLiteral("quiet.wav")),
                                        path(QStringLiteral("quiet.amr"))),
              0);
    ASSERT_EQ(AudioTranscoder::amrToWav(path(QStringLiteral("quiet.amr")),
                                        path(QStringLiteral("quiet2.wav"))),
              1);
    // Decoded silence need not be exactly zero, but has to stay far below an audible level.
    EXPECT_LT(rms(samplesOf(readAll(path(QStringLiteral("quiet2.wav"))))), 50);
}

// Checks how the reader finds its way through damaged and mixed clips: one decoded frame of 20 ms
// per complete frame, whatever its type, and no output file when the clip is refused.
TEST_F(AudioTranscoderTest, AmrClipsOfEveryShapeDecodeWithinTheirFrames)
{
    const QList<QByteArray> f = encodedFrames(4);
    // The header byte's type bits give the length: 0x04 is type 0 with 12 bytes after the header,
    // 0x44 is type 8, comfort noise, with 5, and 0x7C is type 15, no data, with none.
    const QByteArray mode0Frame = QByteArray(1, char(0x04)) + QByteArray(12, '\x55');
    const QByteArray comfortNoise = QByteArray(1, char(0x44)) + QByteArray(5, '\x11');
    const QByteArray noData(1, char(0x7C));
    const QByteArray reservedType(1, char(0x64)); // type 12
    struct Case
    {
        const char* name;
        QByteArray body; // after the magic
        qint64 frames;   // -1: refused, no file
    };
    // An incomplete last frame is dropped: two frames and 17 bytes of a third decode to two. The
    // junk bytes have padding bits set that are zero in a proper header, which is how 0xFF differs
    // from a no-data frame. The magic alone still gives one frame, while a body of nothing but
    // junk is refused.
    const Case cases[] = {
        {"speech frames", f[0] + f[1] + f[2] + f[3], 4},
        {"truncated inside the last frame", f[0] + f[1] + f[2].left(17), 2},
        {"truncated right after a header byte", f[0] + f[1].left(1), 1},
        {"junk bytes between frames are skipped", f[0] + "\xFF\x01\x83" + f[1], 2},
        {"modes change from frame to frame", f[0] + mode0Frame + f[1], 3},
        {"comfort noise and no-data frames keep time", comfortNoise + noData + noData + f[0], 4},
        {"reserved types are not frames", reservedType + f[0] + reservedType, 1},
        {"only the magic", QByteArray(), 1},
        {"nothing but junk", QByteArray(200, '\xFF'), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString wav = path(QStringLiteral("out.wav"));
        // A file from the previous case would hide that this one wrote nothing.
        QFile::remove(wav);
        writeFile(path(QStringLiteral("in.amr")), kMagic + c.body);
        const int result = AudioTranscoder::amrToWav(path(QStringLiteral("in.amr")), wav);
        if (c.frames < 0) {
            EXPECT_EQ(result, 0);
            EXPECT_FALSE(QFile::exists(wav));
            continue;
        }
        EXPECT_EQ(result, 1);
        EXPECT_EQ(framesOfWrittenWav(readAll(wav)), c.frames);
    }
}

// Whatever is refused must return 0 and leave no WAV file behind.
TEST_F(AudioTranscoderTest, FilesThatAreNoClipAreRefusedWithoutAWavFile)
{
    const QList<QByteArray> f = encodedFrames(1);
    struct Case
    {
        const char* name;
        QByteArray content;
    };
    // The wideband magic shares its first five bytes with the expected one, so the comparison has
    // to include the sixth.
    const Case cases[] = {
        {"empty file", QByteArray()},
        {"magic cut short", kMagic.left(5)},
        {"wrong magic", QByteArray("#!AMR-WB\n") + f[0]},
        {"a WAV file", wavFile(tone(320))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(path(QStringLiteral("bad.amr")), c.content);
        EXPECT_EQ(AudioTranscoder::amrToWav(path(QStringLiteral("bad.amr")),
                                            path(QStringLiteral("bad.wav"))),
                  0);
        EXPECT_FALSE(QFile::exists(path(QStringLiteral("bad.wav"))));
    }
    EXPECT_EQ(AudioTranscoder::amrToWav(path(QStringLiteral("absent.amr")),
                                        path(QStringLiteral("absent.wav"))),
              0);
    // The clip is good here; the missing target folder is what makes the conversion fail.
    writeFile(path(QStringLiteral("good.amr")), kMagic + f[0]);
    EXPECT_EQ(AudioTranscoder::amrToWav(path(QStringLiteral("good.amr")),
                                        path(QStringLiteral("no/such/dir/good.wav"))),
              0);
}

// Random bytes may happen to contain valid frames, so either result is accepted. What has to hold
// is that success comes with a well-formed WAV of at least one frame, and refusal with no file.
TEST_F(AudioTranscoderTest, RandomBytesNeverBreakTheReader)
{
    // The fixed seed gives the same bytes in each run, so a failing round can be repeated.
    QRandomGenerator random(1867);
    for (int round = 0; round < 40; ++round) {
        QByteArray body(int(random.bounded(1, 4000)), '\0');
        for (char& c : body)
            c = char(random.bounded(256));
        writeFile(path(QStringLiteral("noise.amr")), kMagic + body);
        const QString wav = path(QStringLiteral("noise.wav"));
        // Otherwise a file from an earlier round would make a refusal look like a failure.
        QFile::remove(wav);
        if (AudioTranscoder::amrToWav(path(QStringLiteral("noise.amr")), wav) == 1)
            EXPECT_GT(framesOfWrittenWav(readAll(wav)), 0);
        else
            EXPECT_FALSE(QFile::exists(wav));
    }
}

// The encoder has to find the samples through the chunk headers and convert them to 16-bit mono,
// so each layout of the same tone must give a clip of the same length and similar loudness.
TEST_F(AudioTranscoderTest, WavLayoutsEncodeByTheirHeader)
{
    const QByteArray mono = tone(1600);
    QByteArray stereo;
    QByteArray eightBit;
    for (qsizetype i = 0; i < mono.size(); i += 2) {
        // Left and right carry the same sample, so mixing them down should give the mono tone
        // back.
        stereo += mono.mid(i, 2) + mono.mid(i, 2);
        // Eight-bit WAV samples are unsigned around 128. The shift keeps the upper byte: 8000
        // becomes 31 and is stored as 159, -8000 becomes -32 and is stored as 96.
        eightBit += char(quint8(128 + (qFromLittleEndian<qint16>(mono.constData() + i) >> 8)));
    }
    // The chunk states 5 bytes but takes 6, since RIFF pads odd chunks to an even length without
    // counting the padding. A reader that skips just 5 misses the data chunk.
    const QByteArray list = "LIST" + le32(5) + "INFOx" + QByteArray(1, '\0');
    struct Case
    {
        const char* name;
        QByteArray wav;
    };
    const Case cases[] = {
        {"format chunk of 16 bytes", wavFile(mono)},
        {"format chunk of 18 bytes", wavFile(mono, 1, 16, 8000, 2)},
        {"format chunk of 20 bytes", wavFile(mono, 1, 16, 8000, 4)},
        {"an odd-sized chunk before the samples", wavFile(mono, 1, 16, 8000, 0, list)},
        {"two channels", wavFile(stereo, 2)},
        {"eight-bit samples", wavFile(eightBit, 1, 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(path(QStringLiteral("in.wav")), c.wav);
        ASSERT_EQ(AudioTranscoder::wavToAmr(path(QStringLiteral("in.wav")),
                                            path(QStringLiteral("in.amr"))),
                  0);
        // 1600 samples make 10 frames in every layout, 326 bytes with the magic.
        EXPECT_EQ(readAll(path(QStringLiteral("in.amr"))).size(), 6 + 32 * 10);
        ASSERT_EQ(AudioTranscoder::amrToWav(path(QStringLiteral("in.amr")),
                                            path(QStringLiteral("back.wav"))),
                  1);
        const auto back = samplesOf(readAll(path(QStringLiteral("back.wav"))));
        EXPECT_NEAR(rms(back, 800), 8000 / std::sqrt(2.0), 8000 * 0.3);
    }
}

// The sum of two equal loud channels does not fit into 16 bits: 30000 + 30000 would wrap to -5536.
// The mix has to be computed in a wider type and brought back into range.
TEST_F(AudioTranscoderTest, LoudStereoIsNotWrappedWhenMixedDown)
{
    const QByteArray loud = tone(1600, 440.0, 30000.0);
    QByteArray stereo;
    for (qsizetype i = 0; i < loud.size(); i += 2)
        stereo += loud.mid(i, 2) + loud.mid(i, 2);
    writeFile(path(QStringLiteral("loud.wav")), wavFile(stereo, 2));
    ASSERT_EQ(AudioTranscoder::wavToAmr(path(QStringLiteral("loud.wav")),
                                        path(QStringLiteral("loud.amr"))),
              0);
    ASSERT_EQ(AudioTranscoder::amrToWav(path(QStringLiteral("loud.amr")),
                                        path(QStringLiteral("loud2.wav"))),
              1);
    const auto back = samplesOf(readAll(path(QStringLiteral("loud2.wav"))));
    // Wrapped peaks would flip their sign and add crossings, so the pitch reveals them. The margin
    // is 10 percent.
    EXPECT_NEAR(zeroCrossings(back, 800) / (double(back.size() - 800) / 8000.0), 880, 88);
}

// A WAV the encoder cannot use returns 1 and leaves no AMR file, not even one with just the magic.
TEST_F(AudioTranscoderTest, WavFilesWithoutUsableSamplesAreRefused)
{
    const QByteArray mono = tone(1600);
    QByteArray noData = wavFile(mono);
    // Renames the chunk but keeps its size, so the file is still a well-formed RIFF without
    // samples under the expected name.
    noData.replace(noData.indexOf("data"), 4, "junk");
    struct Case
    {
        const char* name;
        QByteArray wav;
    };
    // Other sample rates are refused, not resampled. 100 samples are less than the 160 of one
    // frame, and 30 bytes end in the middle of the format chunk.
    const Case cases[] = {
        {"no data chunk", noData},
        {"not a RIFF file", QByteArray("RIFX") + wavFile(mono).mid(4)},
        {"another sample rate", wavFile(mono, 1, 16, 44100)},
        {"fewer samples than one frame", wavFile(tone(100))},
        {"header cut short", wavFile(mono).left(30)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(path(QStringLiteral("bad.wav")), c.wav);
        EXPECT_EQ(AudioTranscoder::wavToAmr(path(QStringLiteral("bad.wav")),
                                            path(QStringLiteral("bad.amr"))),
                  1);
        EXPECT_FALSE(QFile::exists(path(QStringLiteral("bad.amr"))));
    }
    EXPECT_EQ(AudioTranscoder::wavToAmr(path(QStringLiteral("absent.wav")),
                                        path(QStringLiteral("absent.amr"))),
              1);
}

// 1000 samples hold six full frames, 960 samples; the last 40 are neither padded nor encoded.
TEST_F(AudioTranscoderTest, AShortLastFrameIsLeftOut)
{
    writeFile(path(QStringLiteral("odd.wav")), wavFile(tone(1000)));
    ASSERT_EQ(
        AudioTranscoder::wavToAmr(path(QStringLiteral("odd.wav")), path(QStringLiteral("odd.amr"))),
        0);
    EXPECT_EQ(readAll(path(QStringLiteral("odd.amr"))).size(), 6 + 32 * 6);
}

// The output begins with the second argument's samples, followed by the first's. The constant
// samples 1 and 2 make the order visible.
TEST_F(AudioTranscoderTest, JoinedWavHoldsTheSecondFileFirst)
{
    QByteArray ones;
    QByteArray twos;
    for (int i = 0; i < 321; ++i)
        ones += le16(1);
    for (int i = 0; i < 160; ++i)
        twos += le16(2);
    // The two inputs have format chunks of 20 and 16 bytes, so their headers differ in length and
    // must each be parsed for the samples to start in the right place.
    writeFile(path(QStringLiteral("a.wav")), wavFile(ones, 1, 16, 8000, 4));
    writeFile(path(QStringLiteral("b.wav")), wavFile(twos));
    AudioTranscoder::mixMusic(path(QStringLiteral("a.wav")), path(QStringLiteral("b.wav")),
                              path(QStringLiteral("ab.wav")));
    const QByteArray joined = readAll(path(QStringLiteral("ab.wav")));
    ASSERT_EQ(joined.size(), 48 + twos.size() + ones.size());
    // 321 samples are 642 bytes and 160 samples are 320, together 962. The output gets one header
    // with sizes for the joined data.
    EXPECT_EQ(qFromLittleEndian<quint32>(joined.constData() + 4), quint32(40 + 962));
    EXPECT_EQ(qFromLittleEndian<quint32>(joined.constData() + 44), 962u);
    EXPECT_EQ(joined.mid(48), twos + ones);

    // A missing input leaves no output file at all.
    AudioTranscoder::mixMusic(path(QStringLiteral("a.wav")), path(QStringLiteral("absent.wav")),
                              path(QStringLiteral("none.wav")));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("none.wav"))));
}

// Works in place: the first clip grows by the second's frames, and the second's magic is dropped
// since it would be junk in the middle of the stream.
TEST_F(AudioTranscoderTest, JoinedAmrAppendsTheFramesOfTheSecondClip)
{
    const QList<QByteArray> f = encodedFrames(5);
    const QByteArray first = kMagic + f[0] + f[1];
    const QByteArray second = kMagic + f[2] + f[3] + f[4];
    writeFile(path(QStringLiteral("one.amr")), first);
    writeFile(path(QStringLiteral("two.amr")), second);
    AudioTranscoder::mixAmr(path(QStringLiteral("one.amr")), path(QStringLiteral("two.amr")));
    EXPECT_EQ(readAll(path(QStringLiteral("one.amr"))), first + second.mid(6));
    ASSERT_EQ(
        AudioTranscoder::amrToWav(path(QStringLiteral("one.amr")), path(QStringLiteral("one.wav"))),
        1);
    EXPECT_EQ(framesOfWrittenWav(readAll(path(QStringLiteral("one.wav")))), 5);

    // A second file without the magic or one that does not exist leaves the first clip as it was.
    writeFile(path(QStringLiteral("nomagic.amr")), f[0]);
    AudioTranscoder::mixAmr(path(QStringLiteral("two.amr")), path(QStringLiteral("nomagic.amr")));
    AudioTranscoder::mixAmr(path(QStringLiteral("two.amr")), path(QStringLiteral("absent.amr")));
    EXPECT_EQ(readAll(path(QStringLiteral("two.amr"))), second);
}

// Halves round up: 20000 samples at 8000 Hz are 2.5 s and give 3, 19200 are 2.4 s and give 2. The
// 125 AMR frames of 20 ms are 2.5 s as well.
TEST_F(AudioTranscoderTest, DurationsRoundToWholeSeconds)
{
    const QList<QByteArray> f = encodedFrames(1);
    QByteArray amr125 = kMagic;
    for (int i = 0; i < 125; ++i)
        amr125 += f[0];
    struct Case
    {
        const char* name;
        QByteArray content;
        int seconds;
    };
    const Case cases[] = {
        {"2.5 s of WAV", wavFile(QByteArray(2 * 20000, '\0')), 3},
        {"2.4 s of WAV", wavFile(QByteArray(2 * 19200, '\0')), 2},
        {"2.5 s of stereo WAV", wavFile(QByteArray(4 * 20000, '\0'), 2), 3},
        {"2.5 s of AMR", amr125, 3},
        {"a WAV header declaring more than the file holds",
         wavFile(QByteArray(16000, '\0')).replace(44, 4, le32(1000000)), 1},
        {"not audio", QByteArray("hello"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file name has no suffix, so WAV and AMR can be told apart only by content.
        writeFile(path(QStringLiteral("clip")), c.content);
        EXPECT_EQ(OrrinPublicMethod::getVedioLength(path(QStringLiteral("clip"))), c.seconds);
    }
    // A missing file counts as zero seconds, just like one that is not audio.
    EXPECT_EQ(OrrinPublicMethod::getVedioLength(path(QStringLiteral("absent.wav"))), 0);
}

// Against independent tools: a clip of another encoder (with comfort noise and no-data frames)
// decodes as that tool decodes it, and our clips decode with other decoders.
class VoiceInteropTest : public AudioTranscoderTest
{
protected:
    // Returns an empty string if the program is not on the search path, on which the tests skip
    // themselves.
    static QString tool(const char* name)
    {
        return QStandardPaths::findExecutable(QString::fromLatin1(name));
    }

    // True only if the program ended normally with code 0 within 30 seconds. Its error output is
    // merged in, so a failed check prints the program's own message.
    static bool run(const QString& program, const QStringList& arguments)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        if (!process.waitForFinished(30000)) {
            ADD_FAILURE() << program.toStdString() << " did not finish";
            process.kill();
            // kill() only requests the end; waiting here lets the process finish before its
            // QProcess is destroyed.
            process.waitForFinished();
            return false;
        }
        const bool ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
        EXPECT_TRUE(ok) << program.toStdString() << ": " << process.readAll().toStdString();
        return ok;
    }

    // For WAV files of other tools, whose headers may differ in length. Reading the rest of the
    // file as samples relies on readWavHeader() leaving the position at the first sample.
    static std::vector<qint16> samplesOfAnyWav(const QString& path)
    {
        QFile f(path);
        std::vector<qint16> out;
        if (!f.open(QIODevice::ReadOnly))
            return out;
        const std::optional<WavInfo> info = AudioTranscoder::readWavHeader(f);
        // The loop below reads plain 16-bit values, so other widths or interleaved channels would
        // give wrong samples.
        EXPECT_TRUE(info && info->bitsPerSample == 16 && info->channels == 1);
        if (!info)
            return out;
        const QByteArray data = f.readAll();
        for (qsizetype i = 0; i + 1 < data.size(); i += 2)
            out.push_back(qFromLittleEndian<qint16>(data.constData() + i));
        return out;
    }
};

TEST_F(VoiceInteropTest, SpokenClipOfAnotherEncoderDecodesAsItsOwnDecoderDoes)
{
    const QString sox = tool("sox");
    const QString espeak = tool("espeak-ng");
    // Both programs are needed: one speaks the text, the other encodes and decodes it.
    if (sox.isEmpty() || espeak.isEmpty())
        GTEST_SKIP() << "needs sox (with libsox-fmt-all) and espeak-ng";
    ASSERT_TRUE(run(espeak, {QStringLiteral("-w"), path(QStringLiteral("spoken.wav")),
                             QStringLiteral("Hello, this is a short voice clip. Goodbye.")}));
    // Silence around the speech makes the encoder send comfort noise and no-data frames.
    ASSERT_TRUE(run(sox, {path(QStringLiteral("spoken.wav")), QStringLiteral("-r"),
                          QStringLiteral("8000"), QStringLiteral("-c"), QStringLiteral("1"),
                          QStringLiteral("-C"), QStringLiteral("7"), QStringLiteral("-t"),
                          QStringLiteral("amr-nb"), path(QStringLiteral("spoken.amr")),
                          QStringLiteral("pad"), QStringLiteral("1"), QStringLiteral("1")}));
    const QByteArray amr = readAll(path(QStringLiteral("spoken.amr")));
    ASSERT_TRUE(amr.startsWith(kMagic));
    // Walks the clip frame by frame, since comfort noise and no-data frames are shorter than
    // speech frames. amrFrameLength() counts the header byte too; the assertion on it also keeps
    // an unknown type from stalling the loop.
    int comfortOrNoData = 0;
    for (qsizetype at = 6; at < amr.size();) {
        const int type = (quint8(amr[at]) >> 3) & 0x0F;
        comfortOrNoData += type == 8 || type == 15;
        const int length = AudioTranscoder::amrFrameLength(quint8(amr[at]));
        ASSERT_GT(length, 0) << "at " << at;
        at += length;
    }
    // Without such frames the comparison below would say nothing about how they are decoded.
    EXPECT_GT(comfortOrNoData, 0);

    ASSERT_TRUE(run(sox, {QStringLiteral("-t"), QStringLiteral("amr-nb"),
                          path(QStringLiteral("spoken.amr")), QStringLiteral("-b"),
                          QStringLiteral("16"), path(QStringLiteral("theirs.wav"))}));
    ASSERT_EQ(AudioTranscoder::amrToWav(path(QStringLiteral("spoken.amr")),
                                        path(QStringLiteral("ours.wav"))),
              1);
    const auto theirs = samplesOfAnyWav(path(QStringLiteral("theirs.wav")));
    const auto ours = samplesOf(readAll(path(QStringLiteral("ours.wav"))));
    ASSERT_EQ(ours.size(), theirs.size());
    // The difference is taken in int because two 16-bit samples can lie further apart than 16 bits
    // can hold. A deviation of 1 leaves room for rounding.
    int largest = 0;
    for (size_t i = 0; i < ours.size(); ++i)
        largest = std::max(largest, std::abs(int(ours[i]) - int(theirs[i])));
    EXPECT_LE(largest, 1);
    // Rules out that the two results agree merely because both are silent.
    EXPECT_GT(rms(ours), 100);
}

TEST_F(VoiceInteropTest, OurClipsDecodeWithOtherDecoders)
{
    const QString sox = tool("sox");
    const QString ffmpeg = tool("ffmpeg");
    // One of the two programs is enough; each is checked separately below.
    if (sox.isEmpty() && ffmpeg.isEmpty())
        GTEST_SKIP() << "needs sox (with libsox-fmt-all) or ffmpeg";
    writeFile(path(QStringLiteral("tone.wav")), wavFile(tone(8000)));
    ASSERT_EQ(AudioTranscoder::wavToAmr(path(QStringLiteral("tone.wav")),
                                        path(QStringLiteral("tone.amr"))),
              0);
    if (!sox.isEmpty()) {
        SCOPED_TRACE("sox");
        ASSERT_TRUE(run(sox, {QStringLiteral("-t"), QStringLiteral("amr-nb"),
                              path(QStringLiteral("tone.amr")), QStringLiteral("-b"),
                              QStringLiteral("16"), path(QStringLiteral("sox.wav"))}));
        const auto decoded = samplesOfAnyWav(path(QStringLiteral("sox.wav")));
        // One second is 50 frames of 160 samples, with nothing added or lost.
        EXPECT_EQ(decoded.size(), 8000u);
        EXPECT_NEAR(rms(decoded, 800), 8000 / std::sqrt(2.0), 8000 * 0.25);
    }
    if (!ffmpeg.isEmpty()) {
        SCOPED_TRACE("ffmpeg");
        ASSERT_TRUE(
            run(ffmpeg,
                {QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                 QStringLiteral("-i"), path(QStringLiteral("tone.amr")), QStringLiteral("-f"),
                 QStringLiteral("s16le"), QStringLiteral("-acodec"), QStringLiteral("pcm_s16le"),
                 QStringLiteral("-y"), path(QStringLiteral("ffmpeg.raw"))}));
        const QByteArray raw = readAll(path(QStringLiteral("ffmpeg.raw")));
        // The raw output has no header, so 8000 samples are exactly 16000 bytes and reading starts
        // at offset 0.
        EXPECT_EQ(raw.size(), 16000);
        std::vector<qint16> decoded;
        for (qsizetype i = 0; i + 1 < raw.size(); i += 2)
            decoded.push_back(qFromLittleEndian<qint16>(raw.constData() + i));
        EXPECT_NEAR(rms(decoded, 800), 8000 / std::sqrt(2.0), 8000 * 0.25);
        EXPECT_NEAR(zeroCrossings(decoded, 800) / (double(decoded.size() - 800) / 8000.0), 880, 88);
    }
}

// Only a lowercase .amr at the very end is replaced; a path without it gives an empty string
// instead of a guessed name.
TEST(VoicePathsTest, WavPathsFollowTheLastAmrSuffix)
{
    struct Case
    {
        const char* amr;
        const char* wav;
    };
    const Case cases[] = {
        {"/v/clip.amr", "/v/clip.wav"},
        {"/v/a.amr.amr", "/v/a.amr.wav"},
        {"/v/clip.mp3", ""},
        {"/v/clip.AMR", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amr);
        EXPECT_EQ(AmrRecorderManager::getWavPathFromAmr(QString::fromUtf8(c.amr)),
                  QString::fromUtf8(c.wav));
    }
    const QString dir = TestSupport::freshDir(QStringLiteral("paths"));
    EXPECT_EQ(AmrRecorderManager::sharedManager().AmrToWav(dir + QStringLiteral("/clip.mp3")),
              QString());
    // A refused path must not leave an output file behind either.
    EXPECT_TRUE(QDir(dir).isEmpty());
}

TEST(VoicePathsTest, VoiceFolderPathsStayInTheAccountFolder)
{
    AppCenter& centre = AppCenter::sharedInstance();
    // The save path belongs to a shared singleton and is put back at the end for the tests that
    // follow.
    const QString saved = centre.accountSavePath();
    centre.setAccountSavePath(QStringLiteral("/data/Tessel/138"));
    EXPECT_EQ(
        OrrinPublicMethod::getPathByFileName(QStringLiteral("1700000000"), QStringLiteral("amr")),
        QStringLiteral("/data/Tessel/138/Voice/1700000000.amr"));
    // Folder parts in the given name are dropped and just the last component is kept, so the
    // result cannot leave the Voice folder.
    EXPECT_EQ(OrrinPublicMethod::getPathByFileName(QStringLiteral("../../etc/passwd"),
                                                   QStringLiteral("wav")),
              QStringLiteral("/data/Tessel/138/Voice/passwd.wav"));
    // Without an account folder there is no path at all, rather than one starting at the file
    // system root.
    centre.setAccountSavePath(QString());
    EXPECT_EQ(OrrinPublicMethod::getPathByFileName(QStringLiteral("x"), QStringLiteral("wav")),
              QString());
    centre.setAccountSavePath(saved);
}

TEST(VoicePathsTest, NullLikeValues)
{
    struct Case
    {
        QVariant value;
        bool isNull;
    };
    // Null variants, a null string and the printed forms "(null)" and "<null>" count as null. The
    // plain word "null", a space, the number 0 and an empty list are real values.
    const Case cases[] = {
        {QVariant(), true},
        {QVariant::fromValue(nullptr), true},
        {QStringLiteral("(null)"), true},
        {QStringLiteral("<null>"), true},
        {QString(), true},
        {QStringLiteral("null"), false},
        {QStringLiteral(" "), false},
        {0, false},
        {QVariantList{}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.toString().toStdString());
        EXPECT_EQ(OrrinPublicMethod::stringIsClassNull(c.value), c.isNull);
    }
}

// Freezes the clock, so that the expected text can be computed from the same instant.
TEST(VoicePathsTest, TimeStringsAreLocalToTheMillisecond)
{
    const double at = 1700000000.123;
    Clock::setSourceForTesting([at] { return at; }, [] { return qint64(0); });
    const QString text = OrrinPublicMethod::getCurrentTimeString();
    // Reset before the checks, so the fixed time does not reach other tests even if one fails.
    Clock::resetForTesting();
    // A double cannot hold .123 exactly, yet the text has to end in 123. The expectation starts
    // from whole milliseconds and is converted to local time.
    EXPECT_EQ(text, QDateTime::fromMSecsSinceEpoch(1700000000123)
                        .toLocalTime()
                        .toString(QStringLiteral("yyyyMMddHHmmsszzz")));
    // 14 digits down to the second and 3 for the milliseconds.
    EXPECT_EQ(text.size(), 17);
}

// A folder is removed together with its contents. Deleting something that is already gone returns
// false.
TEST(VoicePathsTest, DeletingRemovesFilesAndFolders)
{
    const QString dir = TestSupport::freshDir(QStringLiteral("delete"));
    writeFile(dir + QStringLiteral("/a.wav"), "x");
    QDir().mkpath(dir + QStringLiteral("/sub/deeper"));
    EXPECT_TRUE(OrrinPublicMethod::deleteFileAtPath(dir + QStringLiteral("/a.wav")));
    EXPECT_TRUE(OrrinPublicMethod::deleteFileAtPath(dir + QStringLiteral("/sub")));
    EXPECT_FALSE(OrrinPublicMethod::deleteFileAtPath(dir + QStringLiteral("/a.wav")));
    EXPECT_TRUE(QDir(dir).isEmpty());
}

// Stands in for the recording device. The recorder owns the object, so the test works through the
// shared State: it pushes samples into the sink, sets the peak level and sees whether recording
// was stopped.
class FakeMicrophone : public AudioRecorderInput
{
public:
    struct State
    {
        std::function<void(const QByteArray&)> sink;
        // Makes record() return false, like a device that cannot be opened.
        bool refuses = false;
        bool stopped = false;
        float peak = -160.0f;
    };
    explicit FakeMicrophone(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    bool record(const QVariantMap& settings, std::function<void(const QByteArray&)> sink) override
    {
        // The encoder takes 8000 samples a second, so the recorder must ask the device for that
        // rate and one channel.
        EXPECT_EQ(settings.value(QStringLiteral("sampleRate")).toDouble(), 8000.0);
        EXPECT_EQ(settings.value(QStringLiteral("channels")).toInt(), 1);
        if (m_state->refuses)
            return false;
        m_state->sink = std::move(sink);
        return true;
    }
    void stop() override { m_state->stopped = true; }
    float peakPowerForChannel0() override { return m_state->peak; }

private:
    std::shared_ptr<State> m_state;
};

// Notes the levels and counts the completions, so a test can tell a missing report from a repeated
// one.
class RecorderListener : public AmrRecorderManagerDelegate
{
public:
    void levelMeterChanged(float level) override { levels.push_back(level); }
    void wavToAmrComplete() override { ++completions; }
    std::vector<float> levels;
    int completions = 0;
};

// The recorder, the account path and the clock are shared by the whole process. Each test gets a
// fresh folder and microphone, and TearDown brings the recorder to rest.
class AmrRecorderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_savedAccount = AppCenter::sharedInstance().accountSavePath();
        m_account = TestSupport::freshDir(QStringLiteral("recorder"));
        AppCenter::sharedInstance().setAccountSavePath(m_account);
        m_mic = std::make_shared<FakeMicrophone::State>();
        // The factory shares the State, so each recording gets a new microphone object that the
        // test still controls through m_mic.
        recorder().setRecorderInputFactory(
            [state = m_mic] { return std::make_unique<FakeMicrophone>(state); });
        recorder().delegate = &m_listener;
    }

    void TearDown() override
    {
        recorder().endRecord();
        // Encoding can go on after the recording has ended. It has to finish before the delegate
        // is cleared and destroyed with the fixture.
        TestSupport::waitUntil([] { return recorder().isWavToAmrCompleted; });
        recorder().delegate = nullptr;
        recorder().setRecorderInputFactory({});
        AppCenter::sharedInstance().setAccountSavePath(m_savedAccount);
        Clock::resetForTesting();
        // Live mode is global to the transcoder; left on, it would carry over into later
        // conversions.
        EXPECT_FALSE(AudioTranscoder::isLiveMode());
    }

    static AmrRecorderManager& recorder() { return AmrRecorderManager::sharedManager(); }

    QString m_savedAccount;
    QString m_account;
    std::shared_ptr<FakeMicrophone::State> m_mic;
    RecorderListener m_listener;
};

// Follows one recording from start to finished clip: names from the clock, the WAV growing with
// the samples, the AMR completed after the stop.
TEST_F(AmrRecorderTest, RecordingIsEncodedWhileItGrows)
{
    double now = 1700000000.0;
    Clock::setSourceForTesting([&now] { return now; }, [] { return qint64(0); });
    recorder().startRecording();
    ASSERT_TRUE(recorder().isRecording());
    EXPECT_FALSE(recorder().isWavToAmrCompleted);
    EXPECT_TRUE(AudioTranscoder::isLiveMode());
    const QString wavPath = m_account + QStringLiteral("/Voice/1700000000.wav");
    // The file name is the start time in whole seconds, which the fixed clock makes predictable.
    EXPECT_EQ(recorder().recordFileName, QStringLiteral("1700000000"));
    EXPECT_EQ(recorder().recordFilePath, wavPath);

    // Samples arrive in pieces that do not line up with frames.
    const QByteArray samples = tone(8000 + 37);
    // 333 is an odd number of bytes, so pieces end in the middle of a sample as well as in the
    // middle of a frame. The recorder has to carry the remainder over to the next piece.
    for (qsizetype at = 0; at < samples.size(); at += 333)
        m_mic->sink(samples.mid(at, 333));
    // Moves the clock on; the recorded duration comes from it, not from the number of samples
    // received.
    now += 1.5;
    recorder().stopRecording();
    EXPECT_TRUE(m_mic->stopped);
    EXPECT_FALSE(recorder().isRecording());
    // Live mode ends with the stop, which tells the encoder that the WAV will not grow any
    // further.
    EXPECT_FALSE(AudioTranscoder::isLiveMode());
    EXPECT_DOUBLE_EQ(recorder().recordedTimeInterval(), 1.5);

    ASSERT_TRUE(TestSupport::waitUntil([] { return recorder().isWavToAmrCompleted; }));
    EXPECT_EQ(m_listener.completions, 1);
    const QString amrPath = m_account + QStringLiteral("/Voice/1700000000.amr");
    // Once encoding is complete the path points to the AMR file instead of the WAV file.
    EXPECT_EQ(recorder().recordFilePath, amrPath);
    // 8037 samples hold 50 full frames; the last 37 are not encoded.
    EXPECT_EQ(readAll(amrPath).size(), 6 + 32 * 50);
    const QByteArray wav = readAll(wavPath);
    // The WAV keeps every sample received, including those 37, and its header states the final
    // size of 16074 bytes.
    EXPECT_EQ(qFromLittleEndian<quint32>(wav.constData() + 44), quint32(samples.size()));
    EXPECT_EQ(wav.mid(48), samples);

    ASSERT_EQ(AudioTranscoder::amrToWav(amrPath, m_account + QStringLiteral("/back.wav")), 1);
    const auto back = samplesOf(readAll(m_account + QStringLiteral("/back.wav")));
    EXPECT_NEAR(rms(back, 800), 8000 / std::sqrt(2.0), 8000 * 0.25);
}

// Cancelling still lets the encoder come to an end, so isWavToAmrCompleted turns true, but the
// delegate is not told.
TEST_F(AmrRecorderTest, CancelledRecordingEndsWithoutTellingTheDelegate)
{
    ASSERT_TRUE(recorder().beginRecordByFileName(QStringLiteral("first")));
    m_mic->sink(tone(1600));
    recorder().cancelRecording();
    ASSERT_TRUE(TestSupport::waitUntil([] { return recorder().isWavToAmrCompleted; }));
    EXPECT_EQ(m_listener.completions, 0);

    // The cancel is spent: the next recording is reported again.
    ASSERT_TRUE(recorder().beginRecordByFileName(QStringLiteral("second")));
    m_mic->sink(tone(1600));
    recorder().stopRecording();
    ASSERT_TRUE(TestSupport::waitUntil([] { return recorder().isWavToAmrCompleted; }));
    EXPECT_EQ(m_listener.completions, 1);
    EXPECT_EQ(readAll(m_account + QStringLiteral("/Voice/second.amr")).size(), 6 + 32 * 10);
}

// Covers both a microphone that refuses to record and the lack of any microphone. The recorder
// must stay idle, with the completed flag still true so that nobody waits for an encoder that
// never started.
TEST_F(AmrRecorderTest, WithoutAMicrophoneNothingStarts)
{
    m_mic->refuses = true;
    EXPECT_FALSE(recorder().beginRecordByFileName(QStringLiteral("refused")));
    // An empty factory means that there is no microphone to create.
    recorder().setRecorderInputFactory({});
    recorder().startRecording();
    EXPECT_FALSE(recorder().isRecording());
    EXPECT_TRUE(recorder().isWavToAmrCompleted);
    EXPECT_FALSE(AudioTranscoder::isLiveMode());
    EXPECT_FALSE(QFile::exists(m_account + QStringLiteral("/Voice/refused.wav")));
    recorder().stopRecording(); // stopping an idle recorder changes nothing
    EXPECT_FALSE(AudioTranscoder::isLiveMode());
}

// The expected levels follow 2 * 10^(peak / 20): -20 dB gives 2 * 0.1 = 0.2, 0 dB gives 2, and
// -160 dB gives 2e-8.
TEST_F(AmrRecorderTest, LevelMeterFollowsThePeakPower)
{
    ASSERT_TRUE(recorder().beginRecordByFileName(QStringLiteral("level")));
    const std::pair<float, float> cases[] = {{-20.0f, 0.2f}, {0.0f, 2.0f}, {-160.0f, 2e-8f}};
    for (const auto& [peak, level] : cases) {
        m_mic->peak = peak;
        recorder().updateLevelMeter(nullptr);
        ASSERT_FALSE(m_listener.levels.empty());
        // The tolerance is relative, because the levels span eight orders of magnitude and a fixed
        // one would accept anything for the smallest.
        EXPECT_NEAR(m_listener.levels.back(), level, level * 1e-4) << "peak " << peak;
    }
    recorder().stopRecording();
}

} // namespace
