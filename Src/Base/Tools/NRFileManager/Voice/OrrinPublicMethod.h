#pragma once

#include <QtCore/QString>
#include <QtCore/QVariantMap>

// Voice paths, recorder settings and audio durations.
class OrrinPublicMethod
{
public:
    // "<account folder>/Voice/<name>.<type>".
    static QString getPathByFileName(const QString& name, const QString& type);
    static QVariantMap getAudioRecorderSettingDict();
    static bool deleteFileAtPath(const QString& path);
    static QString getCurrentTimeString();
    // Whole seconds, rounded half away from zero; 0 when the file is no WAV or AMR clip.
    static qint64 getVedioLength(const QString& path);
    // True for "<null>", "(null)" and the empty text.
    static bool stringIsClassNull(const QString& description);
};
