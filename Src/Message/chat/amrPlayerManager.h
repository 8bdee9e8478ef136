#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <memory>

class QAudioSink;
class QBuffer;
class QTimer;

// Told when the clip it started has stopped.
class amrPlayingDelegate
{
public:
    virtual ~amrPlayingDelegate() = default;
    virtual void playingStoped() = 0;
};

// Plays one WAV voice clip at a time through the default audio output. A machine without one
// logs it and still ends the clip (and tells the delegate) after its duration.
class amrPlayerManager : public QObject
{
    Q_OBJECT

public:
    static amrPlayerManager& sharedManager();

    // Paths without ".wav" are ignored.
    void playAudioWithFileName(const QString& path, amrPlayingDelegate* delegate);
    // Stops the clip, if any, and always tells the delegate.
    void stopPlaying();
    bool isPlaying() const;

    QString voiceUrl;
    qint64 cellTag = 0;

private:
    amrPlayerManager();
    ~amrPlayerManager() override;

    amrPlayingDelegate* m_delegate = nullptr;
    QAudioSink* m_sink = nullptr;
    QBuffer* m_buffer = nullptr;
    QTimer* m_stopTimer = nullptr;
};
