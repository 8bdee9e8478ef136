#pragma once

#include <QtCore/QString>

// The conversions the voice cell uses on a downloaded clip.
class AmrRecorderManager
{
public:
    static AmrRecorderManager& sharedManager();

    // Converts the clip next to itself and returns the WAV path (see getWavPathFromAmr).
    QString AmrToWav(const QString& amrPath);
    // The path up to the last ".amr" followed by ".wav"; empty when the path holds no ".amr".
    static QString getWavPathFromAmr(const QString& amrPath);
};
