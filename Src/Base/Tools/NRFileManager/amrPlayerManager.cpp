/*
 * Plays one WAV clip at a time through a replaceable output and ends it with a one-shot timer set
 * from the clip's duration. The timer and a caller's stop both go through stopPlaying, which
 * silences the output and then tells the delegate. The manager owns its timer but neither the
 * output nor the delegate; a delegate's destructor removes it from the manager.
 */
#include "Base/Tools/NRFileManager/amrPlayerManager.h"

#include "Base/Tools/NRFileManager/AudioTranscoder.h"
#include "Base/Tools/NRFileManager/VoiceClipOutput.h"
#include "Base/Tools/NRFileManager/amrPlayingDelegate.h"
#include "Platform/Log.h"

#include <QtCore/QTimer>
#include <cmath>

namespace {

// Set while the manager exists. A delegate destroyed before the first use or after the manager's
// end finds null and does nothing.
amrPlayerManager* s_instance = nullptr;

class MainLoopStopTimer : public amrPlayerManager::StopTimer
{
public:
    MainLoopStopTimer() { m_timer.setSingleShot(true); }

    void start(int milliseconds, std::function<void()> fire) override
    {
        // Without this each start would add one more connection, and a timeout would run the old
        // callbacks as well.
        m_timer.disconnect();
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, std::move(fire));
        m_timer.start(milliseconds);
    }

    void stop() override { m_timer.stop(); }

private:
    QTimer m_timer;
};

} // namespace

amrPlayingDelegate::~amrPlayingDelegate()
{
    if (s_instance)
        s_instance->forget(this);
}

amrPlayerManager& amrPlayerManager::sharedManager()
{
    static amrPlayerManager manager;
    return manager;
}

amrPlayerManager::amrPlayerManager()
{
    s_instance = this;
}

amrPlayerManager::~amrPlayerManager()
{
    s_instance = nullptr;
}

void amrPlayerManager::forget(amrPlayingDelegate* delegate)
{
    if (m_delegate == delegate)
        m_delegate = nullptr;
}

void amrPlayerManager::setOutput(VoiceClipOutput* output)
{
    // The old output is silenced while its pointer is still held. The running timer is left alone,
    // so the delegate is still told when it fires.
    if (m_output && m_playing)
        m_output->stop();
    m_output = output;
    m_playing = false;
}

void amrPlayerManager::setStopTimer(std::unique_ptr<StopTimer> timer)
{
    if (m_stopTimer)
        m_stopTimer->stop();
    m_stopTimer = std::move(timer);
}

void amrPlayerManager::playAudioWithFileName(const QString& path, amrPlayingDelegate* delegate)
{
    // A path without ".wav" is turned away before any state changes, so a clip already playing
    // goes on.
    if (!path.contains(QLatin1String(".wav")))
        return;
    if (!m_stopTimer)
        m_stopTimer = std::make_unique<MainLoopStopTimer>();
    // Stopped before the delegate changes, or the old clip's timer could end the new clip early.
    m_stopTimer->stop();
    m_delegate = delegate;
    TLOG_INFO(QStringLiteral("play filename = ") + path);

    if (m_output && m_playing)
        m_output->stop();
    double seconds = 0;
    m_playing = false;
    if (!m_output) {
        TLOG_WARN(QStringLiteral("no audio output: the voice clip is not played"));
    } else if (m_output->play(path)) {
        m_playing = true;
        seconds = AudioTranscoder::durationOfFile(path).value_or(0);
    }
    // A clip of 2.5 seconds gets 2600 ms. When nothing plays the duration stays 0, so the delegate
    // is still told after 100 ms.
    const int ms = int(std::lround(seconds * 1000.0)) + 100;
    m_stopTimer->start(ms, [] { sharedManager().stopPlaying(); });
}

void amrPlayerManager::stopPlaying()
{
    if (m_stopTimer)
        m_stopTimer->stop();
    if (m_output && m_playing)
        m_output->stop();
    // The state is settled before the delegate is called, so a clip it starts from playingStoped
    // is not stopped by the rest of this method.
    m_playing = false;
    if (amrPlayingDelegate* told = m_delegate)
        told->playingStoped();
}
