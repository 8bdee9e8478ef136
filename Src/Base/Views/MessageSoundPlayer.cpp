/*
 * Registers one player as the message sound's output and hands each request to WindowHelpers when
 * an audio output exists.
 */
#include "Base/Views/MessageSoundPlayer.h"

#include "Base/Views/WindowHelpers.h"
#include "Message/Main/Model/PlaySoundOrShake.h"

#include <QtMultimedia/QAudioDevice>
#include <QtMultimedia/QMediaDevices>

MessageSoundPlayer& MessageSoundPlayer::install()
{
    // Static, because its address is kept as the output.
    static MessageSoundPlayer player;
    PlaySoundOrShake::setSoundOutput(&player);
    return player;
}

bool MessageSoundPlayer::playSoundWithSoundName(const QString& name)
{
    if (QMediaDevices::audioOutputs().isEmpty())
        return false;
    return WindowHelpers::playSoundWithSoundName(name);
}
