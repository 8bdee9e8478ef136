#pragma once

#include "Base/Tools/NRFileManager/amrPlayingDelegate.h"

#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QString>

// Which voice clip plays, kept by clip (its address), not by the cell that started it: cells
// are reused while a clip plays, so each one asks here whether the clip it shows is playing.
// One clip plays at a time; starting another stops the first.
class VoicePlayback : public QObject, public amrPlayingDelegate
{
    Q_OBJECT
public:
    static VoicePlayback& shared();

    // Stops what plays and starts the WAV file of the clip at `voiceUrl`; false when the
    // machine could not play it (no audio output), which is remembered for that clip.
    bool play(const QString& voiceUrl, const QString& wavPath);
    void stop();

    // The clip playing now; empty when none.
    QString playingUrl() const { return m_playingUrl; }
    bool isPlaying(const QString& voiceUrl) const
    {
        return !voiceUrl.isEmpty() && voiceUrl == m_playingUrl;
    }
    // The last attempt to play this clip found no way to sound it.
    bool couldNotPlay(const QString& voiceUrl) const { return m_unplayable.contains(voiceUrl); }

    void playingStoped() override;

Q_SIGNALS:
    // A clip started or stopped playing (the address of that clip).
    void clipChanged(const QString& voiceUrl);

private:
    VoicePlayback() = default;

    QString m_playingUrl;
    QSet<QString> m_unplayable;
};
