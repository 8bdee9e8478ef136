#pragma once

#include <QtCore/QString>

// Plays a sound of the bundle. The audio side lives with the windows; core code only holds this.
class MessageSoundOutput
{
public:
    virtual ~MessageSoundOutput() = default;
    // False when nothing could be played (no such sound, no audio device).
    virtual bool playSoundWithSoundName(const QString& name) = 0;
};
