#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

// AMR-NB clips (RFC 4867 storage format, mono) to 8 kHz 16-bit WAV files and back.
class AudioTranscoder
{
public:
    // 1 when at least one frame was written to `wavPath`, 0 otherwise (no WAV file is left).
    static int amrToWav(const QString& amrPath, const QString& wavPath);
    // 0 when at least one frame was encoded into `amrPath`, 1 otherwise.
    static int wavToAmr(const QString& wavPath, const QString& amrPath);
    // Toggles the process-wide live flag: while set, a short read waits for more samples.
    static int changeStu();
    static bool isLiveMode();

    // The decoded samples of a clip in memory (16-bit native order); empty when it is no clip.
    static QByteArray decodeAmr(const QByteArray& clip, int* frames = nullptr);
    // Length in bytes, header included, of a frame of `frameType`; 0 for types that are not
    // allowed in a clip (12 to 14).
    static int frameLength(int frameType);
    // The 48-byte header of a WAV file holding `dataBytes` of samples.
    static QByteArray wavHeader(quint32 dataBytes);
};
