#include "VoicePlayback.h"

#include "Base/Tools/NRFileManager/amrPlayerManager.h"

VoicePlayback& VoicePlayback::shared()
{
    static VoicePlayback playback;
    return playback;
}

bool VoicePlayback::play(const QString& voiceUrl, const QString& wavPath)
{
    amrPlayerManager& player = amrPlayerManager::sharedManager();
    // The clip that plays is told first, so its row turns still before the new one starts.
    if (!m_playingUrl.isEmpty())
        stop();
    player.playAudioWithFileName(wavPath, this);
    player.voiceUrl = voiceUrl;
    if (!player.isPlaying()) {
        m_unplayable.insert(voiceUrl);
        // The player's stop timer still ends the attempt; nothing is shown as playing.
        Q_EMIT clipChanged(voiceUrl);
        return false;
    }
    m_unplayable.remove(voiceUrl);
    m_playingUrl = voiceUrl;
    Q_EMIT clipChanged(voiceUrl);
    return true;
}

void VoicePlayback::stop()
{
    amrPlayerManager& player = amrPlayerManager::sharedManager();
    if (player.delegate() == this)
        player.stopPlaying();
    else
        playingStoped();
}

void VoicePlayback::playingStoped()
{
    // Also on a clip's natural end, so that one click plays it again.
    amrPlayerManager::sharedManager().voiceUrl.clear();
    const QString ended = m_playingUrl;
    m_playingUrl.clear();
    if (!ended.isEmpty())
        Q_EMIT clipChanged(ended);
}
