#pragma once

#include <QtCore/QString>

// Plays a WAV clip. The audio side lives with the windows; core code only holds this.
class VoiceClipOutput
{
public:
    virtual ~VoiceClipOutput() = default;
    // False when nothing could be played (no audio device, a file it cannot read).
    virtual bool play(const QString& wavPath) = 0;
    virtual void stop() = 0;
};
