#pragma once

#include "Message/Main/Model/MessageSoundOutput.h"

// The message sound through QtMultimedia. A machine without an audio output plays nothing.
class MessageSoundPlayer : public MessageSoundOutput
{
public:
    // The one player, installed as the message sound's output.
    static MessageSoundPlayer& install();

    bool playSoundWithSoundName(const QString& name) override;
};
