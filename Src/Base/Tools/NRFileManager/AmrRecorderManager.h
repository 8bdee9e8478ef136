#pragma once

#include "Base/Tools/NRFileManager/AudioRecorderInput.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <memory>

class AmrRecorderManagerDelegate;
class QTimer;
class WavFileWriter;

// Converts received clips for playing, and records new ones: WAV from the microphone, encoded
// to AMR while it grows.
class AmrRecorderManager
{
public:
    static AmrRecorderManager& sharedManager();

    // The WAV path of an AMR path ("" when it holds no ".amr"), after converting the clip there.
    QString AmrToWav(const QString& amrPath);
    // The same path without converting.
    static QString getWavPathFromAmr(const QString& amrPath);

    void startRecording();
    void stopRecording();
    void cancelRecording();
    // Seconds between the last start and stop; 0 when either is missing.
    double recordedTimeInterval() const;
    // False when no microphone could be opened; the recorder stays idle.
    bool beginRecordByFileName(const QString& name);
    void endRecord();
    void wavToAmrBtnPressed();
    void updateLevelMeter(QTimer* timer);

    void mixAudio(const QString& first, const QString& second, const QString& toPath);
    void mixAmr(const QString& target, const QString& second);

    bool isRecording() const;

    // The microphone; the windows install the real one, null records nothing.
    void setRecorderInputFactory(AudioRecorderInput::Factory factory);

    AmrRecorderManagerDelegate* delegate = nullptr;
    QString recordFileName;
    QString recordFilePath;
    bool isWavToAmrCompleted = true;
    QDateTime dateStartRecording;
    QDateTime dateStopRecording;
    QTimer* timerLevelMeter = nullptr;

private:
    AmrRecorderManager();
    ~AmrRecorderManager();

    AudioRecorderInput::Factory m_inputFactory;
    std::unique_ptr<AudioRecorderInput> m_recorder;
    std::shared_ptr<WavFileWriter> m_writer;
    bool m_cancelled = false;
};
