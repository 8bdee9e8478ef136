#pragma once

#include <QtCore/QString>
#include <QtCore/QtGlobal>
#include <optional>

class QIODevice;

// The layout of a WAV file's samples, read from its header.
struct WavInfo
{
    int format = 0; // 1: linear PCM
    int channels = 0;
    int sampleRate = 0;
    int bitsPerSample = 0;
    qint64 dataOffset = 0; // where the samples begin
    qint64 dataLength = 0; // as declared; 0 while a recording still grows
};

// Converts voice clips between AMR-NB storage files and 8 kHz 16-bit mono WAV files.
class AudioTranscoder
{
public:
    static constexpr int kSamplesPerFrame = 160;
    static constexpr int kWavHeaderSize = 48;

    // 1 when at least one frame was written, 0 otherwise.
    static int amrToWav(const QString& amrPath, const QString& wavSavePath);
    // 0 when at least one frame was encoded, 1 otherwise.
    static int wavToAmr(const QString& wavPath, const QString& amrSavePath);
    // Toggles live encoding, in which a short read waits for a recording that still grows.
    static int changeStu();
    static bool isLiveMode();

    // Writes `toPath`: the samples of `second`, then those of `first`.
    static void mixMusic(const QString& first, const QString& second, const QString& toPath);
    // Appends the frames of `second` to the AMR file `target`.
    static void mixAmr(const QString& target, const QString& second);

    // Length of a frame, header byte included, by the header byte; 0 for a reserved type or a
    // byte that cannot be a frame header.
    static int amrFrameLength(quint8 header);
    // The client's 48-byte header for `dataLength` bytes of 8 kHz 16-bit mono samples.
    static QByteArray wavHeader(quint32 dataLength, int sampleRate = 8000, int bitsPerSample = 16,
                                int channels = 1);
    // Reads the RIFF header and the chunks up to "data"; `device` is left at the samples.
    static std::optional<WavInfo> readWavHeader(QIODevice& device);
    // Seconds of audio in a WAV or AMR file; nullopt when it cannot be read.
    static std::optional<double> durationOfFile(const QString& path);
};
