/*
 * Hands the new-message sound to whichever output is installed in a process-wide atomic pointer,
 * which all players share. The factories differ only in the id they store, and play() never reads
 * it.
 */
#include "Message/Main/Model/PlaySoundOrShake.h"

#include "Message/Main/Model/MessageSoundOutput.h"
#include "Platform/Log.h"

#include <QtCore/QFileInfo>
#include <atomic>

namespace {

std::atomic<MessageSoundOutput*> g_output{nullptr};
std::atomic<bool> g_silenceLogged{false};

} // namespace

PlaySoundOrShake PlaySoundOrShake::initForPlayingVibrate()
{
    return PlaySoundOrShake(4096);
}

PlaySoundOrShake PlaySoundOrShake::initForPlayingSystemSoundEffectWith(const QString& name,
                                                                       const QString& type)
{
    // There are no system sound files here; the id stays 0 as when such a file is missing.
    const QString path = QStringLiteral("/System/Library/Audio/UISounds/%1.%2").arg(name, type);
    // The id is 1 or 0, just telling whether the path exists.
    return PlaySoundOrShake(QFileInfo::exists(path) ? 1 : 0);
}

PlaySoundOrShake PlaySoundOrShake::initForPlayingSystemSoundID(quint32 soundId)
{
    return PlaySoundOrShake(soundId);
}

void PlaySoundOrShake::play() const
{
    MessageSoundOutput* output = g_output.load();
    if (output && output->playSoundWithSoundName(soundName()))
        return;
    // exchange() returns the previous value, so of several failing calls, even on different
    // threads, only the first logs.
    if (!g_silenceLogged.exchange(true))
        TLOG_WARN(QStringLiteral("the message sound can't be played here; messages stay silent"));
}

void PlaySoundOrShake::setSoundOutput(MessageSoundOutput* output)
{
    g_output.store(output);
    // Rearms the warning, so a failure after a change of output is logged once more.
    g_silenceLogged.store(false);
}

MessageSoundOutput* PlaySoundOrShake::soundOutput()
{
    return g_output.load();
}
