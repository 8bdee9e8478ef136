/*
 * Records from the default microphone and hands 16-bit samples to the caller's sink as they
 * arrive, noting the loudest one for the level meter. The recorder manager gets a factory, so each
 * input is a fresh object. A new recording ends the previous one.
 */
#include "Base/Views/VoiceRecorderInput.h"

#include "Base/Tools/NRFileManager/AmrRecorderManager.h"
#include "Platform/Log.h"

#include <QtCore/QtEndian>
#include <QtMultimedia/QAudioDevice>
#include <QtMultimedia/QAudioFormat>
#include <QtMultimedia/QAudioSource>
#include <QtMultimedia/QMediaDevices>
#include <cmath>
#include <cstdlib>

VoiceRecorderInput::VoiceRecorderInput() = default;

VoiceRecorderInput::~VoiceRecorderInput()
{
    stop();
}

void VoiceRecorderInput::install()
{
    AmrRecorderManager::sharedManager().setRecorderInputFactory(
        [] { return std::make_unique<VoiceRecorderInput>(); });
}

bool VoiceRecorderInput::record(const QVariantMap& settings,
                                std::function<void(const QByteArray& samples)> sink)
{
    stop();
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull()) {
        TLOG_WARN(QStringLiteral("no audio input"));
        return false;
    }
    QAudioFormat format;
    format.setSampleRate(settings.value(QStringLiteral("sampleRate")).toInt());
    format.setChannelCount(settings.value(QStringLiteral("channels")).toInt());
    format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(format)) {
        TLOG_WARN(QStringLiteral("the audio input cannot record 8 kHz mono"));
        return false;
    }
    m_source = std::make_unique<QAudioSource>(device, format);
    // The returned device belongs to the source and goes with it, taking the connection below
    // along.
    m_device = m_source->start();
    if (!m_device || m_source->error() != QAudio::NoError) {
        stop();
        return false;
    }
    QObject::connect(m_device, &QIODevice::readyRead, m_device, [this, sink = std::move(sink)] {
        // Whole samples only; an odd byte waits for the next read.
        const qint64 even = m_device->bytesAvailable() & ~qint64(1);
        const QByteArray samples = m_device->read(even);
        // Widened to int before abs, so -32768 becomes 32768 without overflow.
        for (qsizetype i = 0; i + 1 < samples.size(); i += 2)
            m_peak =
                qMax(m_peak, std::abs(int(qFromLittleEndian<qint16>(samples.constData() + i))));
        sink(samples);
    });
    return true;
}

void VoiceRecorderInput::stop()
{
    if (m_source) {
        m_source->stop();
        m_source.reset();
    }
    // Cleared because it points into the source just destroyed.
    m_device = nullptr;
}

float VoiceRecorderInput::peakPowerForChannel0()
{
    const int peak = m_peak;
    // Each reading starts a new peak, so the result covers only the time since the last call.
    m_peak = 0;
    // The logarithm of 0 has no finite value, so silence gets a fixed floor.
    if (peak == 0)
        return -160.0f;
    // Decibels below full scale: a peak of 32768 gives 0, and 16384 about -6.
    return float(20.0 * std::log10(peak / 32768.0));
}
