/*
 * Runs one voice recording at a time and drives the audio conversions around it. Samples flow from
 * the input through a sink into a growing WAV file, while a background job encodes that file to
 * AMR and reports back on the main thread. The transcoder's live mode ties the two together: it is
 * switched on before the job is queued and off once the WAV is closed, which lets the job finish.
 * The recorder pointer doubles as the "recording" state.
 */
#include "Base/Tools/NRFileManager/AmrRecorderManager.h"

#include "Base/Tools/AppCenter.h"
#include "Base/Tools/NRFileManager/AmrRecorderManagerDelegate.h"
#include "Base/Tools/NRFileManager/AudioTranscoder.h"
#include "Base/Tools/NRFileManager/OrrinPublicMethod.h"
#include "Base/Tools/NRFileManager/WavFileWriter.h"
#include "Platform/Clock.h"
#include "Platform/DispatchQueue.h"
#include "Platform/Log.h"
#include "Platform/Paths.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QTimer>
#include <cmath>

namespace {

// Clock::now() gives seconds; they are rounded to whole milliseconds, so 1.5 becomes 1500.
QDateTime clockNow()
{
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(Clock::now() * 1000.0)), Qt::UTC);
}

} // namespace

AmrRecorderManager& AmrRecorderManager::sharedManager()
{
    // A function-local static is made once, under the compiler's own lock.
    static AmrRecorderManager manager;
    return manager;
}

AmrRecorderManager::AmrRecorderManager() = default;

AmrRecorderManager::~AmrRecorderManager()
{
    // A recording left running would keep its encoder waiting for samples forever.
    endRecord();
    delete timerLevelMeter;
}

// Cuts at the last ".amr", matched by case, and drops what follows: "a.amr" and "a.amr.tmp" both
// give "a.wav".
QString AmrRecorderManager::getWavPathFromAmr(const QString& amrPath)
{
    const qsizetype at = amrPath.lastIndexOf(QLatin1String(".amr"));
    if (at < 0)
        return QString();
    return amrPath.left(at) + QStringLiteral(".wav");
}

// The path comes back whether or not the conversion worked, so a non-empty result doesn't prove
// that the WAV exists.
QString AmrRecorderManager::AmrToWav(const QString& amrPath)
{
    const QString wavPath = getWavPathFromAmr(amrPath);
    if (!wavPath.isEmpty())
        AudioTranscoder::amrToWav(amrPath, wavPath);
    return wavPath;
}

void AmrRecorderManager::setRecorderInputFactory(AudioRecorderInput::Factory factory)
{
    // Used from the next recording on; one already running keeps its input.
    m_inputFactory = std::move(factory);
}

bool AmrRecorderManager::isRecording() const
{
    return m_recorder != nullptr;
}

void AmrRecorderManager::startRecording()
{
    if (isRecording())
        return;
    if (!beginRecordByFileName(AppCenter::sharedInstance().getDateAsRandomName()))
        return;
    // The timer is made once and used again by later recordings. It ticks ten times a second and
    // needs an event loop on the thread that made it.
    if (!timerLevelMeter) {
        timerLevelMeter = new QTimer;
        timerLevelMeter->setInterval(100);
        QObject::connect(timerLevelMeter, &QTimer::timeout, timerLevelMeter,
                         [] { sharedManager().updateLevelMeter(sharedManager().timerLevelMeter); });
    }
    timerLevelMeter->start();
}

// Everything that can fail comes first, and the members change only after the input has started. A
// false result therefore leaves the previous recording's name, path and dates in place.
bool AmrRecorderManager::beginRecordByFileName(const QString& name)
{
    if (isRecording())
        return false;
    const QString wavPath = OrrinPublicMethod::getPathByFileName(name, QStringLiteral("wav"));
    const QString amrPath = OrrinPublicMethod::getPathByFileName(name, QStringLiteral("amr"));
    if (wavPath.isEmpty()) {
        TLOG_WARN(QStringLiteral("no account folder to record into"));
        return false;
    }
    std::unique_ptr<AudioRecorderInput> input = m_inputFactory ? m_inputFactory() : nullptr;
    if (!input) {
        TLOG_WARN(QStringLiteral("no audio input: nothing is recorded"));
        return false;
    }
    Paths::makePrivateFolder(QFileInfo(wavPath).absolutePath());
    const QVariantMap settings = OrrinPublicMethod::getAudioRecorderSettingDict();
    auto writer = std::make_shared<WavFileWriter>();
    if (!writer->open(wavPath, settings.value(QStringLiteral("sampleRate")).toInt(),
                      settings.value(QStringLiteral("bitsPerSample")).toInt(),
                      settings.value(QStringLiteral("channels")).toInt()))
        return false;
    // The sink shares ownership of the writer, so the writer outlives this call for as long as the
    // input holds the sink.
    if (!input->record(settings, [writer](const QByteArray& samples) { writer->write(samples); })) {
        TLOG_WARN(QStringLiteral("the audio input cannot record: nothing is recorded"));
        writer->close();
        QFile::remove(wavPath);
        return false;
    }

    isWavToAmrCompleted = false;
    recordFileName = name;
    recordFilePath = wavPath;
    m_recorder = std::move(input);
    m_writer = writer;
    // Live mode must be on before the job below is queued. Otherwise the encoder would take its
    // first short read for the end of the recording.
    AudioTranscoder::changeStu();
    dateStartRecording = clockNow();

    // The job holds copies of both paths, because recordFilePath may change while it runs. It
    // lasts as long as the recording, since the encoder waits for more samples until live mode
    // ends.
    DispatchQueue::global().async([wavPath, amrPath] {
        AudioTranscoder::wavToAmr(wavPath, amrPath);
        // The members and the delegate are touched on the main thread only after encoding has
        // ended. The encoder's result isn't looked at here, so isWavToAmrCompleted means "ended",
        // not "succeeded".
        DispatchQueue::main().async([amrPath] {
            AmrRecorderManager& self = sharedManager();
            self.recordFilePath = amrPath;
            self.isWavToAmrCompleted = true;
            // A cancelled recording uses up its mark here and the delegate isn't told.
            if (self.m_cancelled)
                self.m_cancelled = false;
            else if (self.delegate)
                self.delegate->wavToAmrComplete();
        });
    });
    return true;
}

void AmrRecorderManager::endRecord()
{
    // Makes a second call harmless; without it changeStu would flip live mode back on.
    if (!isRecording())
        return;
    m_recorder->stop();
    m_recorder.reset();
    // The file is complete before live encoding is told to end at its next short read.
    if (m_writer)
        m_writer->close();
    m_writer.reset();
    AudioTranscoder::changeStu();
    // There is no timer when the recording was begun through beginRecordByFileName and
    // startRecording has never run.
    if (timerLevelMeter)
        timerLevelMeter->stop();
    dateStopRecording = clockNow();
}

void AmrRecorderManager::stopRecording()
{
    endRecord();
}

void AmrRecorderManager::cancelRecording()
{
    if (!isRecording())
        return;
    // Set before the end of the recording lets the encoder finish, and only while recording, so
    // that a stray cancel can't silence a later clip. The clip's files aren't deleted here.
    m_cancelled = true;
    endRecord();
}

double AmrRecorderManager::recordedTimeInterval() const
{
    if (!dateStartRecording.isValid() || !dateStopRecording.isValid())
        return 0;
    return dateStartRecording.msecsTo(dateStopRecording) / 1000.0;
}

void AmrRecorderManager::wavToAmrBtnPressed()
{
    const QString amrPath =
        OrrinPublicMethod::getPathByFileName(recordFileName, QStringLiteral("amr"));
    // Encodes on the calling thread and returns when the clip is done; recordFilePath has to name
    // a WAV at this point.
    AudioTranscoder::wavToAmr(recordFilePath, amrPath);
    recordFilePath = amrPath;
}

void AmrRecorderManager::updateLevelMeter(QTimer* timer)
{
    (void)timer;
    if (!m_recorder)
        return;
    const float peak = m_recorder->peakPowerForChannel0();
    // Turns decibels into a linear level doubled: 0 dB gives 2.0, -20 dB gives 0.2.
    const float level = float(std::pow(10.0, 0.05 * peak) * 2.0);
    if (delegate)
        delegate->levelMeterChanged(level);
}

void AmrRecorderManager::mixAudio(const QString& first, const QString& second,
                                  const QString& toPath)
{
    AudioTranscoder::mixMusic(first, second, toPath);
}

// Changes `target` itself, whereas mixAudio writes its result to a path of its own.
void AmrRecorderManager::mixAmr(const QString& target, const QString& second)
{
    AudioTranscoder::mixAmr(target, second);
}
