#pragma once

#include "Base/Tools/NRFileManager/AudioRecorderInput.h"

#include <memory>

class QAudioSource;
class QIODevice;

// The microphone through QtMultimedia. A machine without an audio input records nothing.
class VoiceRecorderInput : public AudioRecorderInput
{
public:
    VoiceRecorderInput();
    ~VoiceRecorderInput() override;

    // Makes the recorder use the microphone.
    static void install();

    bool record(const QVariantMap& settings,
                std::function<void(const QByteArray& samples)> sink) override;
    void stop() override;
    float peakPowerForChannel0() override;

private:
    std::unique_ptr<QAudioSource> m_source;
    QIODevice* m_device = nullptr;
    int m_peak = 0;
};
