#pragma once

#include <QtCore/QString>
#include <QtCore/QtGlobal>

class MessageSoundOutput;

// The new-message sound player. Whatever it was made with, play() sounds "msg.wav".
class PlaySoundOrShake
{
public:
    static PlaySoundOrShake initForPlayingVibrate();
    static PlaySoundOrShake initForPlayingSystemSoundEffectWith(const QString& name,
                                                                const QString& type);
    static PlaySoundOrShake initForPlayingSystemSoundID(quint32 soundId);

    void play() const;
    // The alert of a new message while its sound is off: the same sound.
    void playAlert() const { play(); }

    quint32 soundID() const { return m_soundID; }

    // Installed once by the application; until then (and in core-only programs) play() logs
    // once and goes on. Not owned.
    static void setSoundOutput(MessageSoundOutput* output);
    static MessageSoundOutput* soundOutput();
    static QString soundName() { return QStringLiteral("msg.wav"); }

private:
    explicit PlaySoundOrShake(quint32 soundId) : m_soundID(soundId) {}

    quint32 m_soundID = 0;
};
