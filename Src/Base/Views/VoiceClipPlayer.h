#pragma once

#include "Base/Tools/NRFileManager/VoiceClipOutput.h"

#include <QtCore/QBuffer>
#include <memory>

class QAudioSink;

// Voice clips through QtMultimedia, fed with the samples of the WAV file. A machine without an
// audio output plays nothing and says so in the log.
class VoiceClipPlayer : public VoiceClipOutput
{
public:
    VoiceClipPlayer();
    ~VoiceClipPlayer() override;

    // The one player, installed as the voice clips' output.
    static VoiceClipPlayer& install();

    bool play(const QString& wavPath) override;
    void stop() override;

private:
    std::unique_ptr<QAudioSink> m_sink;
    QBuffer m_samples;
};
