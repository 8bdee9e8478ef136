/*
 * Small stateless helpers for voice clips and general values: building a clip's path, giving the
 * recording format, deleting files, stamping the time, measuring audio and recognising null-like
 * values.
 */
#include "Base/Tools/NRFileManager/OrrinPublicMethod.h"

#include "Base/Tools/AppCenter.h"
#include "Base/Tools/NRFileManager/AudioTranscoder.h"
#include "Base/Tools/SafePath.h"
#include "Platform/Clock.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <cmath>

QString OrrinPublicMethod::getPathByFileName(const QString& name, const QString& type)
{
    const QString root = AppCenter::sharedInstance().accountSavePath();
    // Without this check the result would be an absolute "/Voice/" path at the root of the file
    // system.
    if (root.isEmpty())
        return QString();
    const QString fileName = SafePath::safeComponent(name + QLatin1Char('.') + type);
    return root + QStringLiteral("/Voice/") + fileName;
}

QVariantMap OrrinPublicMethod::getAudioRecorderSettingDict()
{
    return {{QStringLiteral("sampleRate"), 8000.0},
            {QStringLiteral("format"), QStringLiteral("lpcm")},
            {QStringLiteral("bitsPerSample"), 16},
            {QStringLiteral("channels"), 1}};
}

bool OrrinPublicMethod::deleteFileAtPath(const QString& path)
{
    const QFileInfo info(path);
    // isDir follows links, so a link to a directory is sent to QFile::remove, which removes the
    // link and leaves the target's contents alone.
    if (info.isDir() && !info.isSymLink())
        return QDir(path).removeRecursively();
    return QFile::remove(path);
}

QString OrrinPublicMethod::getCurrentTimeString()
{
    // Rounded because the floating-point product can land just below a whole millisecond, which
    // truncation would lose.
    const auto ms = qint64(std::llround(Clock::now() * 1000.0));
    return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().toString(
        QStringLiteral("yyyyMMddHHmmsszzz"));
}

int OrrinPublicMethod::getVedioLength(const QString& path)
{
    const std::optional<double> seconds = AudioTranscoder::durationOfFile(path);
    // 2.5 seconds gives 3, while 0.4 gives 0, the same as an unreadable file.
    return seconds ? int(std::lround(*seconds)) : 0;
}

bool OrrinPublicMethod::stringIsClassNull(const QVariant& object)
{
    if (!object.isValid() || object.isNull())
        return true;
    if (!object.canConvert<QString>())
        return false; // a list or a record describes itself with its contents
    // Numbers are compared as text, so 0 becomes "0" and isn't null.
    const QString text = object.toString();
    return text.isEmpty() || text == QLatin1String("(null)") || text == QLatin1String("<null>");
}
