#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QVariant>
#include <functional>
#include <memory>

// The microphone under the voice recorder. The audio side lives with the windows; core code
// only holds this, and tests put in a source of their own.
class AudioRecorderInput
{
public:
    virtual ~AudioRecorderInput() = default;
    // Starts delivering samples in the format of `settings` to `sink`, on the main thread.
    // False when there is no input to record from.
    virtual bool record(const QVariantMap& settings,
                        std::function<void(const QByteArray& samples)> sink) = 0;
    virtual void stop() = 0;
    // Peak level of the first channel since the last call, in decibels (0 is full scale).
    virtual float peakPowerForChannel0() = 0;

    using Factory = std::function<std::unique_ptr<AudioRecorderInput>()>;
};
