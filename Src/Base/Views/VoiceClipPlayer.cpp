/*
 * Plays a WAV clip by loading its samples into a buffer that an audio sink then reads by itself.
 * play() returns once playback has started, so the sink and the buffer must live on in the object
 * until stop(), which the next play() and the destructor also call.
 */
#include "Base/Views/VoiceClipPlayer.h"

#include "Base/Tools/NRFileManager/AudioTranscoder.h"
#include "Base/Tools/NRFileManager/amrPlayerManager.h"
#include "Platform/Log.h"

#include <QtCore/QFile>
#include <QtMultimedia/QAudioDevice>
#include <QtMultimedia/QAudioFormat>
#include <QtMultimedia/QAudioSink>
#include <QtMultimedia/QMediaDevices>

VoiceClipPlayer::VoiceClipPlayer() = default;

VoiceClipPlayer::~VoiceClipPlayer()
{
    // Ends the sink while the buffer it reads still exists; members alone would be destroyed
    // buffer first.
    stop();
}

VoiceClipPlayer& VoiceClipPlayer::install()
{
    static VoiceClipPlayer player;
    amrPlayerManager::sharedManager().setOutput(&player);
    return player;
}

bool VoiceClipPlayer::play(const QString& wavPath)
{
    // Also closes the buffer, since an open QBuffer refuses new data.
    stop();
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) {
        TLOG_WARN(QStringLiteral("no audio output: the voice clip is not played"));
        return false;
    }
    QFile file(wavPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const std::optional<WavInfo> info = AudioTranscoder::readWavHeader(file);
    // Format 1 is uncompressed PCM; anything else would be played as noise.
    if (!info || info->format != 1 || (info->bitsPerSample != 8 && info->bitsPerSample != 16)) {
        TLOG_WARN(QStringLiteral("not a playable clip: ") + wavPath);
        return false;
    }
    QAudioFormat format;
    format.setSampleRate(info->sampleRate);
    format.setChannelCount(info->channels);
    // WAV stores 8-bit samples unsigned and 16-bit ones signed.
    format.setSampleFormat(info->bitsPerSample == 8 ? QAudioFormat::UInt8 : QAudioFormat::Int16);
    if (!device.isFormatSupported(format)) {
        TLOG_WARN(QStringLiteral("the audio output cannot play 8 kHz clips"));
        return false;
    }
    // Clips are short (a minute is under a megabyte), so the samples are read at once.
    QByteArray samples = info->dataLength > 0 ? file.read(info->dataLength) : file.readAll();
    // Drops half a sample left by a cut file: 2001 bytes become 2000.
    if (samples.size() % 2 && info->bitsPerSample == 16)
        samples.chop(1);
    m_samples.setData(samples);
    m_samples.open(QIODevice::ReadOnly);
    m_sink = std::make_unique<QAudioSink>(device, format);
    m_sink->start(&m_samples);
    if (m_sink->error() != QAudio::NoError) {
        TLOG_WARN(QStringLiteral("the audio output refused the voice clip"));
        stop();
        return false;
    }
    return true;
}

void VoiceClipPlayer::stop()
{
    if (m_sink) {
        // The sink goes before its buffer is closed and emptied.
        m_sink->stop();
        m_sink.reset();
    }
    m_samples.close();
    m_samples.setData(QByteArray());
}
