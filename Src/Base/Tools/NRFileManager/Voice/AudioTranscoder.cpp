/*
 * Converts voice clips between AMR storage files and WAV, using the opencore-amrnb codec in frames
 * of 160 samples, 20 ms at 8 kHz. amrToWav reads a whole clip, decodes it in memory through
 * decodeAmr and writes the result behind wavHeader. wavToAmr instead streams: it walks the WAV
 * chunks to the samples and encodes them frame by frame. The two report success with opposite
 * values, 1 and 0. The atomic live flag is shared by the whole process and decides whether
 * wavToAmr waits at the end of its input or stops.
 */
#include "Base/Tools/NRFileManager/Voice/AudioTranscoder.h"

#include "Platform/Log.h"

#include <QtCore/QFile>
#include <QtCore/QThread>
#include <QtCore/QtEndian>
#include <atomic>
#include <cstring>

extern "C" {
#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>
}

namespace {

const QByteArray Magic("#!AMR\n", 6);
constexpr int SamplesPerFrame = 160;
std::atomic<bool> liveMode{false};

// WAV fields are little-endian on disk, so the bytes are laid out explicitly, whatever the host's
// order.
void put16(QByteArray& out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

void put32(QByteArray& out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

} // namespace

int AudioTranscoder::frameLength(int frameType)
{
    // Speech modes 0 to 7, the comfort-noise frames 8 to 11 and "no data" (15), RFC 4867.
    static const int lengths[16] = {13, 14, 16, 18, 20, 21, 27, 32, 6, 7, 6, 6, 0, 0, 0, 1};
    return frameType >= 0 && frameType < 16 ? lengths[frameType] : 0;
}

QByteArray AudioTranscoder::wavHeader(quint32 dataBytes)
{
    QByteArray header;
    header.reserve(48);
    header.append("RIFF", 4);
    // The RIFF size leaves out its own 8 bytes: 48 + dataBytes - 8. One decoded frame of 320 bytes
    // gives 360.
    put32(header, 40 + dataBytes);
    header.append("WAVE", 4);
    header.append("fmt ", 4);
    // The format chunk is 20 bytes long: the usual 16 plus the four zero bytes appended after the
    // bit depth. This is why the header has 48 bytes instead of 44, and the length here must
    // change together with them.
    put32(header, 20);
    put16(header, 1);
    put16(header, 1);
    put32(header, 8000);
    // Byte rate: 8000 samples of 2 bytes each. The block size of 2 and the 16 bits that follow
    // must agree with it.
    put32(header, 16000);
    put16(header, 2);
    put16(header, 16);
    put32(header, 0);
    header.append("data", 4);
    put32(header, dataBytes);
    return header;
}

// Every frame yields 160 samples, or 320 bytes, so the result's size is the frame count times 320.
// The count is zeroed first, so it's also valid on the early returns.
QByteArray AudioTranscoder::decodeAmr(const QByteArray& clip, int* frames)
{
    if (frames)
        *frames = 0;
    if (!clip.startsWith(Magic))
        return {};
    void* decoder = Decoder_Interface_init();
    if (!decoder)
        return {};
    QByteArray samples;
    short pcm[SamplesPerFrame];
    // A frame is decoded from a buffer of the longest frame, so a short final frame never
    // makes the decoder read past the clip.
    unsigned char frame[32];
    int count = 0;
    qsizetype at = Magic.size();
    if (at == clip.size()) {
        // A clip of nothing but the magic: one silent frame.
        std::memset(frame, 0, sizeof frame);
        Decoder_Interface_Decode(decoder, frame, pcm, 0);
        samples.append(reinterpret_cast<const char*>(pcm), sizeof pcm);
        count = 1;
    }
    while (at < clip.size()) {
        // The frame type sits in bits 3 to 6 of the header byte: 0x3C shifted right by 3 is 7,
        // whose frame is 32 bytes long.
        const int type = (quint8(clip.at(at)) >> 3) & 0x0F;
        const int length = frameLength(type);
        // An invalid type or a truncated frame ends the clip.
        if (length == 0 || at + length > clip.size())
            break;
        // Cleared for each frame so that a short one isn't followed by bytes of its predecessor.
        std::memset(frame, 0, sizeof frame);
        std::memcpy(frame, clip.constData() + at, size_t(length));
        Decoder_Interface_Decode(decoder, frame, pcm, 0);
        samples.append(reinterpret_cast<const char*>(pcm), sizeof pcm);
        ++count;
        at += length;
    }
    Decoder_Interface_exit(decoder);
    if (frames)
        *frames = count;
    return samples;
}

int AudioTranscoder::amrToWav(const QString& amrPath, const QString& wavPath)
{
    QFile in(amrPath);
    if (!in.open(QIODevice::ReadOnly))
        return 0;
    // Clips are a few hundred kilobytes at most (a minute is 60 kB).
    const QByteArray clip = in.readAll();
    int frames = 0;
    QByteArray samples = decodeAmr(clip, &frames);
    // Tested before the output is opened, so a clip without a usable frame doesn't truncate an
    // existing WAV file.
    if (frames == 0)
        return 0;
    // The decoder gives samples in host order, while the file needs little-endian ones.
    if (QSysInfo::ByteOrder == QSysInfo::BigEndian) {
        auto* words = reinterpret_cast<quint16*>(samples.data());
        for (qsizetype i = 0; i < samples.size() / 2; ++i)
            words[i] = qToLittleEndian(words[i]);
    }
    QFile out(wavPath);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    const QByteArray header = wavHeader(quint32(samples.size()));
    // A short write, such as on a full disk, removes the partial file so that it can't be taken
    // for a finished conversion.
    if (out.write(header) != header.size() || out.write(samples) != samples.size()) {
        out.close();
        out.remove();
        return 0;
    }
    return 1;
}

int AudioTranscoder::changeStu()
{
    liveMode = !liveMode.load();
    return 0;
}

bool AudioTranscoder::isLiveMode()
{
    return liveMode.load();
}

int AudioTranscoder::wavToAmr(const QString& wavPath, const QString& amrPath)
{
    QFile in(wavPath);
    // Opened before the output, so a missing input leaves an existing file at amrPath untouched.
    if (!in.open(QIODevice::ReadOnly))
        return 1;
    QFile out(amrPath);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 1;
    out.write(Magic);

    // Every chunk is skipped by its declared size (padded to even) until "data".
    const QByteArray riff = in.read(12);
    if (riff.size() != 12 || !riff.startsWith("RIFF") || riff.mid(8, 4) != "WAVE")
        return 1;
    int channels = 1;
    int bits = 16;
    bool haveData = false;
    while (!haveData) {
        const QByteArray chunk = in.read(8);
        if (chunk.size() != 8)
            return 1;
        const quint32 size = qFromLittleEndian<quint32>(chunk.constData() + 4);
        if (chunk.startsWith("data")) {
            haveData = true;
            break;
        }
        // Chunks are padded to an even length: a size of 5 reads 6 bytes. The check below compares
        // with the unpadded size, so a missing final pad byte is accepted.
        const QByteArray body = in.read(qint64(size) + (size & 1));
        if (body.size() < qint64(size))
            return 1;
        // Within the format chunk the channel count is at offset 2 and the bit depth at 14, hence
        // the minimum of 16 bytes. If no such chunk precedes the data, mono and 16 bits apply.
        if (chunk.startsWith("fmt ") && size >= 16) {
            channels = qFromLittleEndian<quint16>(body.constData() + 2);
            bits = qFromLittleEndian<quint16>(body.constData() + 14);
        }
    }
    if ((channels != 1 && channels != 2) || (bits != 8 && bits != 16))
        return 1;

    // The argument 0 turns off discontinuous transmission, so silence is encoded as ordinary
    // speech frames.
    void* encoder = Encoder_Interface_init(0);
    if (!encoder)
        return 1;
    // Input bytes for 160 samples per channel: 320 for 16-bit mono, 640 for 16-bit stereo.
    const int frameBytes = SamplesPerFrame * channels * (bits / 8);
    short speech[SamplesPerFrame];
    unsigned char encoded[64];
    int frames = 0;
    for (;;) {
        const qint64 start = in.pos();
        const QByteArray raw = in.read(frameBytes);
        // In live mode the partial frame is given back by seeking to its start, then read again
        // after one frame's time, so the call blocks its thread until the flag is cleared and a
        // read comes up short. Otherwise an incomplete last frame is left out.
        if (raw.size() < frameBytes) {
            if (liveMode.load()) {
                in.seek(start);
                QThread::msleep(20);
                continue;
            }
            break;
        }
        const auto* bytes = reinterpret_cast<const uchar*>(raw.constData());
        for (int i = 0; i < SamplesPerFrame; ++i) {
            if (bits == 16 && channels == 1) {
                speech[i] = qFromLittleEndian<qint16>(bytes + 2 * i);
            } else if (bits == 16) {
                const int left = qFromLittleEndian<qint16>(bytes + 4 * i);
                const int right = qFromLittleEndian<qint16>(bytes + 4 * i + 2);
                // The sum is an int, so two samples of 32767 add up to 65534 without overflowing,
                // and halving brings the result back into the range of a short.
                speech[i] = short((left + right) >> 1);
            } else {
                speech[i] = short(bytes[i * channels] << 7);
            }
        }
        const int length = Encoder_Interface_Encode(encoder, MR122, speech, encoded, 0);
        if (length <= 0)
            break;
        out.write(reinterpret_cast<const char*>(encoded), length);
        ++frames;
    }
    Encoder_Interface_exit(encoder);
    // Input with less than one full frame encodes nothing and counts as a failure.
    return frames > 0 ? 0 : 1;
}
