#pragma once

#include <QtCore/QString>
#include <QtCore/QtGlobal>
#include <functional>
#include <memory>

class amrPlayingDelegate;
class VoiceClipOutput;

// Plays one voice clip at a time and tells the cell that started it when it has stopped.
class amrPlayerManager
{
public:
    // The one-shot timer that ends a clip after its duration; tests put in one they fire.
    class StopTimer
    {
    public:
        virtual ~StopTimer() = default;
        virtual void start(int milliseconds, std::function<void()> fire) = 0;
        virtual void stop() = 0;
    };

    static amrPlayerManager& sharedManager();

    void playAudioWithFileName(const QString& path, amrPlayingDelegate* delegate);
    void stopPlaying();
    void sensorStateChange() {}
    void startProximityMonitering() {}
    void stopProximityMonitering() {}

    bool isPlaying() const { return m_playing; }
    amrPlayingDelegate* delegate() const { return m_delegate; }

    // The audio output; the windows install the real one. Without one nothing sounds.
    void setOutput(VoiceClipOutput* output);
    // Null restores the timer on the main event loop.
    void setStopTimer(std::unique_ptr<StopTimer> timer);

    QString voiceUrl;
    qint64 cellTag = 0;

private:
    friend class amrPlayingDelegate;
    amrPlayerManager();
    ~amrPlayerManager();
    void forget(amrPlayingDelegate* delegate);

    VoiceClipOutput* m_output = nullptr;
    amrPlayingDelegate* m_delegate = nullptr;
    std::unique_ptr<StopTimer> m_stopTimer;
    bool m_playing = false;
};
