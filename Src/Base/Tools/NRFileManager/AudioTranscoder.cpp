/*
 * Converts between AMR narrow-band clips and PCM WAV files, joins clips of either kind and
 * measures their length. WAV input goes through one chunk reader, which leaves the device at the
 * first sample for the copying or encoding that follows. WAV output starts with a header of length
 * 0 that is rewritten once the samples are counted. Converted files are built in a QSaveFile, so
 * the target path changes only on commit. A process-wide live flag tells the encoder whether a
 * short read means "wait" or "finished".
 */
#include "Base/Tools/NRFileManager/AudioTranscoder.h"

#include "Platform/Log.h"
#include "Platform/Paths.h"

#include <QtCore/QFile>
#include <QtCore/QSaveFile>
#include <QtCore/QThread>
#include <QtCore/QtEndian>
#include <array>
#include <atomic>
#include <cstring>

extern "C" {
#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>
}

namespace {

// The length is given so that exactly these six bytes are compared and written, without the
// literal's closing zero.
const QByteArray kAmrMagic("#!AMR\n", 6);
// The largest entry of kFrameLengths; frame buffers of this size hold any frame, header byte
// included.
constexpr int kMaxFrameLength = 32;
// Frames the WAV header's 32-bit length can still count.
constexpr qint64 kMaxWavFrames = (qint64(0xFFFFFFFF) - 40) / 320;
// How long live encoding waits for the recording to grow before it reads again.
constexpr int kLiveRetryMs = 10;

// Atomic because the recorder flips it while the encoder polls it from a background queue.
std::atomic<bool> s_liveMode{false};

// Frame length by frame type, header byte included: the eight speech modes, the AMR comfort
// noise frame, the comfort noise frames of the other GSM codecs, three reserved types and
// "no data".
constexpr std::array<int, 16> kFrameLengths = {13, 14, 16, 18, 20, 21, 27, 32,
                                               6,  7,  6,  6,  0,  0,  0,  1};

// Frees the decoder on every way out of a function. The state may be null, so users check it
// first.
struct DecoderGuard
{
    void* state = Decoder_Interface_init();
    ~DecoderGuard()
    {
        if (state)
            Decoder_Interface_exit(state);
    }
};

struct EncoderGuard
{
    // The 0 turns off discontinuous transmission, so pauses are encoded as ordinary speech frames.
    void* state = Encoder_Interface_init(0);
    ~EncoderGuard()
    {
        if (state)
            Encoder_Interface_exit(state);
    }
};

void putLe16(char* at, quint16 v)
{
    qToLittleEndian(v, at);
}

void putLe32(char* at, quint32 v)
{
    qToLittleEndian(v, at);
}

quint16 le16(const char* at)
{
    return qFromLittleEndian<quint16>(at);
}

quint32 le32(const char* at)
{
    return qFromLittleEndian<quint32>(at);
}

// Decodes one frame into `pcm` as little-endian bytes. The other codecs' comfort noise frames
// carry nothing this decoder understands and become silence.
void decodeFrame(void* decoder, const unsigned char* frame, char* pcm)
{
    std::array<short, AudioTranscoder::kSamplesPerFrame> samples{};
    // The frame type sits in bits 3 to 6 of the header: 0x3C gives 7, the 32-byte speech mode.
    const int type = (frame[0] >> 3) & 0x0F;
    if (type <= 8 || type == 15)
        Decoder_Interface_Decode(decoder, frame, samples.data(), 0);
    for (int i = 0; i < AudioTranscoder::kSamplesPerFrame; ++i)
        putLe16(pcm + 2 * i, quint16(samples[i]));
}

// The bytes of the samples still to read: the declared length when there is one, else up to
// the end of the file (a recording that was never closed declares none).
qint64 samplesAvailable(const QFile& file, const WavInfo& info)
{
    // The smaller of the two lengths wins, so a file cut short isn't read past its end: 1000 bytes
    // declared with 600 present gives 600.
    const qint64 toEnd = file.size() - info.dataOffset;
    return info.dataLength > 0 ? qMin(info.dataLength, toEnd) : toEnd;
}

// Expects `from` to stand at its first sample, where readWavHeader leaves it. A source that ends
// early still counts as success; only a failed write gives false. `copied` is added to, not reset,
// so one total can run over several files.
bool copySamples(QFile& from, const WavInfo& info, QIODevice& to, qint64& copied)
{
    qint64 left = samplesAvailable(from, info);
    while (left > 0) {
        const QByteArray chunk = from.read(qMin<qint64>(left, 64 * 1024));
        if (chunk.isEmpty())
            break;
        if (to.write(chunk) != chunk.size())
            return false;
        copied += chunk.size();
        left -= chunk.size();
    }
    return true;
}

} // namespace

int AudioTranscoder::amrFrameLength(quint8 header)
{
    // Bit 7 and bits 0 to 1 are padding that a writer sets to zero; anything else is not a header.
    if (header & 0x83)
        return 0;
    // Reserved types also give 0, so callers treat them like a byte that is no header.
    return kFrameLengths[(header >> 3) & 0x0F];
}

QByteArray AudioTranscoder::wavHeader(quint32 dataLength, int sampleRate, int bitsPerSample,
                                      int channels)
{
    QByteArray h(kWavHeaderSize, '\0');
    char* p = h.data();
    // Bytes for one sample across the channels: 16-bit mono gives 2, and 8000 Hz then makes 16000
    // bytes a second.
    const int blockAlign = bitsPerSample / 8 * channels;
    std::memcpy(p, "RIFF", 4);
    // RIFF counts what follows its first 8 bytes: the other 40 bytes of this 48-byte header plus
    // the samples.
    putLe32(p + 4, dataLength + 40);
    std::memcpy(p + 8, "WAVEfmt ", 8);
    // The format chunk is 20 bytes, not the usual 16. Its last four stay zero, which puts "data"
    // at offset 40 and the samples at 48.
    putLe32(p + 16, 20);
    putLe16(p + 20, 1);
    putLe16(p + 22, quint16(channels));
    putLe32(p + 24, quint32(sampleRate));
    putLe32(p + 28, quint32(sampleRate * blockAlign));
    putLe16(p + 32, quint16(blockAlign));
    putLe16(p + 34, quint16(bitsPerSample));
    std::memcpy(p + 40, "data", 4);
    putLe32(p + 44, dataLength);
    return h;
}

// Walks the chunks until "data" and returns with the device at the first sample. The format chunk
// has to come earlier; without it the samples can't be interpreted and the result is none.
std::optional<WavInfo> AudioTranscoder::readWavHeader(QIODevice& device)
{
    const QByteArray riff = device.read(12);
    if (riff.size() < 12 || !riff.startsWith("RIFF") || riff.mid(8, 4) != "WAVE")
        return std::nullopt;
    std::optional<WavInfo> info;
    for (;;) {
        const QByteArray chunk = device.read(8);
        if (chunk.size() < 8)
            return std::nullopt;
        const QByteArray id = chunk.left(4);
        const qint64 size = le32(chunk.constData() + 4);
        if (id == "data") {
            if (!info)
                return std::nullopt;
            info->dataOffset = device.pos();
            info->dataLength = size;
            return info;
        }
        // Every chunk is skipped by its own declared size, padded to an even length.
        const qint64 next = device.pos() + size + (size & 1);
        if (id == "fmt ") {
            if (size < 16)
                return std::nullopt;
            // Only the 16 common bytes are read. A longer format chunk, such as the 20-byte one
            // from wavHeader, is finished by the seek to `next`, which was worked out before this
            // read moved the position.
            const QByteArray body = device.read(16);
            if (body.size() < 16)
                return std::nullopt;
            WavInfo f;
            f.format = le16(body.constData());
            f.channels = le16(body.constData() + 2);
            f.sampleRate = int(le32(body.constData() + 4));
            f.bitsPerSample = le16(body.constData() + 14);
            info = f;
        }
        if (!device.seek(next))
            return std::nullopt;
    }
}

// Returns 1 on success and 0 on failure, the reverse of wavToAmr.
int AudioTranscoder::amrToWav(const QString& amrPath, const QString& wavSavePath)
{
    QFile in(amrPath);
    if (!in.open(QIODevice::ReadOnly) || in.read(kAmrMagic.size()) != kAmrMagic) {
        TLOG_WARN(QStringLiteral("not an AMR clip: ") + amrPath);
        return 0;
    }
    QSaveFile out(wavSavePath);
    if (!out.open(QIODevice::WriteOnly) || !Paths::keepPrivate(out) ||
        out.write(wavHeader(0)) != kWavHeaderSize) {
        TLOG_WARN(QStringLiteral("cannot write ") + wavSavePath);
        return 0;
    }
    DecoderGuard decoder;
    if (!decoder.state)
        return 0;

    char pcm[2 * kSamplesPerFrame];
    qint64 frames = 0;
    bool writeFailed = false;
    auto append = [&](const unsigned char* frame) {
        decodeFrame(decoder.state, frame, pcm);
        if (out.write(pcm, sizeof pcm) != qint64(sizeof pcm))
            writeFailed = true;
        ++frames;
    };

    // A clip with nothing after the magic still gives a playable file: one frame decoded from zero
    // bytes, 320 bytes of samples.
    if (in.atEnd()) {
        const std::array<unsigned char, kMaxFrameLength> silence{};
        append(silence.data());
    }
    char byte = 0;
    // Reads one byte at a time until a valid header turns up, so stray bytes between frames cost
    // only themselves. The frame limit keeps the final length within the header's 32 bits.
    while (!writeFailed && frames < kMaxWavFrames && in.getChar(&byte)) {
        std::array<unsigned char, kMaxFrameLength> frame{};
        frame[0] = static_cast<unsigned char>(byte);
        const int length = amrFrameLength(frame[0]);
        if (length == 0)
            continue; // not a frame header: skipped until the next one
        const qint64 body = length - 1;
        if (body > 0 && in.read(reinterpret_cast<char*>(frame.data()) + 1, body) != body)
            break; // the clip ends inside a frame
        append(frame.data());
    }

    // Bytes that held no whole frame leave no WAV behind.
    if (frames == 0 || writeFailed) {
        out.cancelWriting();
        return 0;
    }
    // The real length is known only now: 50 frames give 16000 bytes, one second. Commit then puts
    // the finished file at the target path.
    if (!out.seek(0) || out.write(wavHeader(quint32(frames * 320))) != kWavHeaderSize ||
        !out.commit()) {
        TLOG_WARN(QStringLiteral("cannot write ") + wavSavePath);
        return 0;
    }
    return 1;
}

// Returns 0 on success and 1 on failure. In live mode it blocks until the mode ends, so a
// recording has to be encoded away from the thread that feeds it.
int AudioTranscoder::wavToAmr(const QString& wavPath, const QString& amrSavePath)
{
    QFile in(wavPath);
    // Unbuffered, so that reading again at the same place sees bytes the recorder has added since.
    if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return 1;
    QSaveFile out(amrSavePath);
    if (!out.open(QIODevice::WriteOnly) || !Paths::keepPrivate(out) ||
        out.write(kAmrMagic) != kAmrMagic.size())
        return 1;

    // A header that can't be read fails at once, even in live mode, so a recording's header has to
    // be in the file before encoding starts.
    const std::optional<WavInfo> info = readWavHeader(in);
    if (!info || info->format != 1 || info->channels < 1 || info->channels > 2 ||
        (info->bitsPerSample != 8 && info->bitsPerSample != 16) || info->sampleRate != 8000) {
        TLOG_WARN(QStringLiteral("not an 8 kHz PCM recording: ") + wavPath);
        out.cancelWriting();
        return 1;
    }
    EncoderGuard encoder;
    if (!encoder.state) {
        out.cancelWriting();
        return 1;
    }

    const int bytesPerSample = info->bitsPerSample / 8;
    // 160 samples for each channel: 320 bytes for 16-bit mono, 640 for 16-bit stereo.
    const qint64 frameBytes = qint64(kSamplesPerFrame) * info->channels * bytesPerSample;
    // A finished file with a declared length stops there; trailing chunks are not samples.
    qint64 left = info->dataLength > 0 && !isLiveMode() ? info->dataLength : -1;
    qint64 frames = 0;
    for (;;) {
        const qint64 start = in.pos();
        const QByteArray raw =
            (left >= 0 && left < frameBytes) ? in.read(left) : in.read(frameBytes);
        // In live mode a part of a frame is given back and read again whole: with 200 of 320 bytes
        // there, the position returns to the frame's start and the loop waits 10 ms. Outside live
        // mode the short rest is dropped and encoding ends.
        if (raw.size() < frameBytes) {
            if (isLiveMode()) {
                in.seek(start);
                QThread::msleep(kLiveRetryMs);
                continue;
            }
            break;
        }
        if (left >= 0)
            left -= frameBytes;

        std::array<short, kSamplesPerFrame> samples{};
        const char* p = raw.constData();
        for (int i = 0; i < kSamplesPerFrame; ++i) {
            if (bytesPerSample == 2) {
                const char* sample = p + 2 * i * info->channels;
                const int first = qint16(le16(sample));
                if (info->channels == 2) {
                    // Summed in 32 bits: a 16-bit sum would wrap on loud passages.
                    const int second = qint16(le16(sample + 2));
                    // The mean of both channels: 30000 and 20000 give 25000.
                    samples[i] = short((first + second) >> 1);
                } else {
                    samples[i] = short(first);
                }
            } else {
                // 8-bit WAV samples are unsigned around 128.
                const int value = quint8(p[i * info->channels]) - 128;
                // Scaled to the 16-bit range: byte 0 becomes -32768, 128 becomes 0 and 255 becomes
                // 32512.
                samples[i] = short(value * 256);
            }
        }
        std::array<unsigned char, kMaxFrameLength> encoded{};
        const int n =
            Encoder_Interface_Encode(encoder.state, MR122, samples.data(), encoded.data(), 0);
        if (n <= 0 || out.write(reinterpret_cast<const char*>(encoded.data()), n) != n) {
            out.cancelWriting();
            return 1;
        }
        ++frames;
    }
    // A recording shorter than one frame gives no AMR file and counts as a failure.
    if (frames == 0 || !out.commit()) {
        out.cancelWriting();
        return 1;
    }
    return 0;
}

// Flips the mode instead of setting it, so a recording has to call it exactly once at its start
// and once at its end.
int AudioTranscoder::changeStu()
{
    s_liveMode = !s_liveMode;
    return 0;
}

bool AudioTranscoder::isLiveMode()
{
    return s_liveMode;
}

// Joins the clips end to end, with the samples of `second` ahead of those of `first`. Samples are
// copied unconverted under a header of the default format, so both inputs need to be in that
// format.
void AudioTranscoder::mixMusic(const QString& first, const QString& second, const QString& toPath)
{
    QFile a(first);
    QFile b(second);
    std::optional<WavInfo> infoA;
    std::optional<WavInfo> infoB;
    if (a.open(QIODevice::ReadOnly))
        infoA = readWavHeader(a);
    if (b.open(QIODevice::ReadOnly))
        infoB = readWavHeader(b);
    if (!infoA || !infoB) {
        TLOG_WARN(QStringLiteral("cannot join %1 and %2").arg(first, second));
        return;
    }
    QSaveFile out(toPath);
    if (!out.open(QIODevice::WriteOnly) || !Paths::keepPrivate(out) ||
        out.write(wavHeader(0)) != kWavHeaderSize)
        return;
    qint64 copied = 0;
    // The total is checked against the same limit as in amrToWav, because the header's length
    // field has 32 bits.
    if (!copySamples(b, *infoB, out, copied) || !copySamples(a, *infoA, out, copied) ||
        copied > kMaxWavFrames * 320) {
        out.cancelWriting();
        return;
    }
    if (!out.seek(0) || out.write(wavHeader(quint32(copied))) != kWavHeaderSize)
        out.cancelWriting();
    else
        out.commit();
}

void AudioTranscoder::mixAmr(const QString& target, const QString& second)
{
    QFile from(second);
    QFile to(target);
    // Reading the magic also steps past it, so that only frames are appended; a second magic would
    // land in the middle of the joined clip.
    if (!from.open(QIODevice::ReadOnly) || from.read(kAmrMagic.size()) != kAmrMagic)
        return;
    // Appends in place, so frames already written stay if a later write fails. `target` has to
    // begin with the magic already, as none is written here.
    if (!to.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    for (;;) {
        const QByteArray chunk = from.read(64 * 1024);
        if (chunk.isEmpty() || to.write(chunk) != chunk.size())
            break;
    }
}

std::optional<double> AudioTranscoder::durationOfFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // peek leaves the position at 0, where readWavHeader needs it if this is no AMR clip.
    if (file.peek(kAmrMagic.size()) == kAmrMagic) {
        file.seek(kAmrMagic.size());
        qint64 frames = 0;
        char byte = 0;
        while (file.getChar(&byte)) {
            const int length = amrFrameLength(quint8(byte));
            if (length == 0)
                continue;
            // A frame cut off by the end of the file isn't counted, just as amrToWav doesn't
            // decode it.
            if (length > 1 && file.skip(length - 1) != length - 1)
                break;
            ++frames;
        }
        // A frame lasts 20 ms, so 150 frames make 3 seconds.
        return frames * 0.02;
    }
    const std::optional<WavInfo> info = readWavHeader(file);
    if (!info)
        return std::nullopt;
    // 8000 Hz, mono, 16 bits gives 16000 bytes a second, so 32000 bytes last 2 seconds. Zero
    // channels or fewer than 8 bits make the rate 0, and the check below avoids dividing by it.
    const qint64 byteRate = qint64(info->sampleRate) * info->channels * (info->bitsPerSample / 8);
    if (byteRate <= 0)
        return std::nullopt;
    return double(samplesAvailable(file, *info)) / double(byteRate);
}
