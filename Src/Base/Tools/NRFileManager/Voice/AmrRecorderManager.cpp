/*
 * Derives a WAV path beside an AMR clip and has AudioTranscoder fill it.
 */
#include "Base/Tools/NRFileManager/Voice/AmrRecorderManager.h"

#include "Base/Tools/NRFileManager/Voice/AudioTranscoder.h"

AmrRecorderManager& AmrRecorderManager::sharedManager()
{
    static AmrRecorderManager manager;
    return manager;
}

QString AmrRecorderManager::getWavPathFromAmr(const QString& amrPath)
{
    // Case-sensitive, and whatever follows the match is dropped: "a.amr.bak" gives "a.wav",
    // "a.AMR" an empty path.
    const qsizetype at = amrPath.lastIndexOf(QStringLiteral(".amr"));
    if (at < 0)
        return {};
    return amrPath.left(at) + QStringLiteral(".wav");
}

QString AmrRecorderManager::AmrToWav(const QString& amrPath)
{
    const QString wavPath = getWavPathFromAmr(amrPath);
    if (!wavPath.isEmpty())
        AudioTranscoder::amrToWav(amrPath, wavPath);
    return wavPath;
}
