/*
 * Compares one emoticon record with another, describes it as text and builds its picture's path.
 */
#include "HMEmotion.h"

namespace {

bool sameName(const QString& a, const QString& b)
{
    return !a.isEmpty() && a == b;
}

} // namespace

bool HMEmotion::isEqual(const HMEmotion& other) const
{
    if (!code.isEmpty())
        return code == other.code;
    // Without a code, all four names must be filled and equal.
    return sameName(png, other.png) && sameName(chs, other.chs) && sameName(cht, other.cht) &&
           sameName(gif, other.gif);
}

QString HMEmotion::description() const
{
    return QStringLiteral("%1 - %2 - %3 - %4").arg(chs, gif, png, code);
}

QString HMEmotion::picturePath() const
{
    return directory + QLatin1Char('/') + gif;
}
