/*
 * Reads a WAV file whole into memory, plays its samples through an audio sink, and ends the clip
 * with a timer set from the computed duration rather than by watching the sink. The timer and
 * outside callers end a clip the same way, through stopPlaying, which frees the sink and buffer
 * and then tells the delegate.
 */
#include "Message/chat/amrPlayerManager.h"

#include "Platform/Log.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QTimer>
#include <QtCore/QtEndian>
#include <QtMultimedia/QAudioDevice>
#include <QtMultimedia/QAudioFormat>
#include <QtMultimedia/QAudioSink>
#include <QtMultimedia/QMediaDevices>

namespace {

// The samples of a 16-bit WAV file and its format; false when it is none.
bool readWav(const QString& path, QByteArray* samples, QAudioFormat* format)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(12);
    if (!head.startsWith("RIFF") || head.mid(8, 4) != "WAVE")
        return false;
    for (;;) {
        const QByteArray chunk = file.read(8);
        if (chunk.size() != 8)
            return false;
        const quint32 size = qFromLittleEndian<quint32>(chunk.constData() + 4);
        // The format chunk must have come before the samples; otherwise format is still invalid
        // and the file is refused.
        if (chunk.startsWith("data")) {
            *samples = file.read(size);
            return format->isValid();
        }
        // Chunks are padded to an even length: a size of 5 takes 6 bytes, and without the extra
        // byte the next header would be misread.
        const QByteArray body = file.read(qint64(size) + (size & 1));
        if (chunk.startsWith("fmt ") && body.size() >= 16) {
            format->setChannelCount(qFromLittleEndian<quint16>(body.constData() + 2));
            format->setSampleRate(int(qFromLittleEndian<quint32>(body.constData() + 4)));
            const int bits = qFromLittleEndian<quint16>(body.constData() + 14);
            format->setSampleFormat(bits == 8 ? QAudioFormat::UInt8 : QAudioFormat::Int16);
        }
    }
}

} // namespace

amrPlayerManager& amrPlayerManager::sharedManager()
{
    // Never deleted, so no Qt object is torn down during static destruction.
    static amrPlayerManager* manager = new amrPlayerManager;
    return *manager;
}

amrPlayerManager::amrPlayerManager() : m_stopTimer(new QTimer(this))
{
    m_stopTimer->setSingleShot(true);
    connect(m_stopTimer, &QTimer::timeout, this, &amrPlayerManager::stopPlaying);
}

amrPlayerManager::~amrPlayerManager() = default;

bool amrPlayerManager::isPlaying() const
{
    return m_sink != nullptr;
}

void amrPlayerManager::playAudioWithFileName(const QString& path, amrPlayingDelegate* delegate)
{
    if (!path.contains(QStringLiteral(".wav")))
        return;
    m_stopTimer->stop();
    m_delegate = delegate;
    TLOG_INFO(QStringLiteral("play filename = %1").arg(path));

    QByteArray samples;
    QAudioFormat format;
    double seconds = 0;
    if (readWav(path, &samples, &format)) {
        // 32000 bytes of mono 16-bit sound at 8000 Hz make 32000 / (2 * 8000) = 2 seconds, so the
        // timer below runs 2100 ms.
        seconds = double(samples.size()) / double(format.bytesPerFrame() * format.sampleRate());
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull()) {
            TLOG_WARN(QStringLiteral("no audio output: the clip is not heard"));
        } else {
            m_buffer = new QBuffer(this);
            m_buffer->setData(samples);
            m_buffer->open(QIODevice::ReadOnly);
            m_sink = new QAudioSink(device, format, this);
            m_sink->start(m_buffer);
        }
    }
    // An unreadable file counts as 0 seconds, so the delegate still hears the end after 100 ms.
    m_stopTimer->start(int(seconds * 1000) + 100);
}

void amrPlayerManager::stopPlaying()
{
    m_stopTimer->stop();
    if (m_sink) {
        m_sink->stop();
        m_sink->deleteLater();
        m_sink = nullptr;
    }
    if (m_buffer) {
        m_buffer->deleteLater();
        m_buffer = nullptr;
    }
    // Told last, when isPlaying is already false, so the delegate may start another clip from this
    // call.
    if (amrPlayingDelegate* delegate = m_delegate)
        delegate->playingStoped();
}
