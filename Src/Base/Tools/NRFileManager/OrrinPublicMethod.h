#pragma once

#include <QtCore/QString>
#include <QtCore/QVariant>

// Helpers of the voice clips: their folder, the recorder's settings, durations.
class OrrinPublicMethod
{
public:
    // The file "name.type" in the account's "Voice" folder; empty before an account is open.
    static QString getPathByFileName(const QString& name, const QString& type);
    // Sample rate 8000, linear PCM, 16 bits, 1 channel, under the keys "sampleRate", "format",
    // "bitsPerSample" and "channels".
    static QVariantMap getAudioRecorderSettingDict();
    static bool deleteFileAtPath(const QString& path);
    // Local time as "yyyyMMddHHmmssSSS".
    static QString getCurrentTimeString();
    // Whole seconds of audio at `path`, rounded half away from zero; 0 when it cannot be read.
    static int getVedioLength(const QString& path);
    // True for no value, the null value, the texts "(null)" and "<null>", and the empty text.
    static bool stringIsClassNull(const QVariant& object);
};
