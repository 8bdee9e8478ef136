/*
 * Static helpers for voice clips: they build a clip's path in the account's Voice folder, describe
 * the recording format, delete a clip and measure how long one lasts. They share no state, so the
 * order of calls is free. The duration comes from the file's content and not from its extension.
 */
#include "Base/Tools/NRFileManager/Voice/OrrinPublicMethod.h"

#include "Base/Tools/AppCenter.h"
#include "Base/Tools/NRFileManager/Voice/AudioTranscoder.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QtEndian>
#include <cmath>

QString OrrinPublicMethod::getPathByFileName(const QString& name, const QString& type)
{
    const QString folder = QStringLiteral("%1/%2").arg(
        AppCenter::sharedInstance().accountSavePath(), QStringLiteral("Voice"));
    // Creates the folder and its missing parents. The result is not checked, so a path comes back
    // even when the folder could not be made.
    QDir().mkpath(folder);
    return QStringLiteral("%1/%2").arg(folder, QStringLiteral("%1.%2").arg(name, type));
}

QVariantMap OrrinPublicMethod::getAudioRecorderSettingDict()
{
    return {{QStringLiteral("sampleRate"), 8000.0},
            {QStringLiteral("format"), QStringLiteral("linearPCM")},
            {QStringLiteral("bitsPerSample"), 16},
            {QStringLiteral("channels"), 1}};
}

bool OrrinPublicMethod::deleteFileAtPath(const QString& path)
{
    return QFile::remove(path);
}

QString OrrinPublicMethod::getCurrentTimeString()
{
    // Local time in 17 digits down to the millisecond.
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmsszzz"));
}

qint64 OrrinPublicMethod::getVedioLength(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // Twelve bytes cover "RIFF", a length and "WAVE", which leaves the read position on the first
    // chunk for the loop below.
    const QByteArray head = file.read(12);
    double seconds = 0;
    if (head.startsWith("#!AMR\n")) {
        int frames = 0;
        // The decoder is given the whole file, the magic included, so go back to the start.
        file.seek(0);
        AudioTranscoder::decodeAmr(file.readAll(), &frames);
        // An AMR frame lasts 20 ms: 150 frames make 3 seconds.
        seconds = frames * 0.02;
    } else if (head.startsWith("RIFF") && head.mid(8, 4) == "WAVE") {
        quint32 byteRate = 0;
        for (;;) {
            const QByteArray chunk = file.read(8);
            if (chunk.size() != 8)
                return 0;
            const quint32 size = qFromLittleEndian<quint32>(chunk.constData() + 4);
            if (chunk.startsWith("data")) {
                if (byteRate == 0)
                    return 0;
                // A data chunk that claims more than the file holds, as in a clip cut short,
                // counts just the bytes present.
                const qint64 available = qMin<qint64>(size, file.size() - file.pos());
                // At 8000 Hz, 16 bits and one channel the byte rate is 16000, so 40000 bytes give
                // 2.5 seconds, returned as 3.
                seconds = double(available) / byteRate;
                break;
            }
            // RIFF chunks are padded to an even length: a chunk of size 5 takes up 6 bytes.
            const QByteArray body = file.read(qint64(size) + (size & 1));
            // The byte rate follows the format tag, the channel count and the sample rate, 2 + 2 +
            // 4 bytes into the chunk.
            if (chunk.startsWith("fmt ") && body.size() >= 16)
                byteRate = qFromLittleEndian<quint32>(body.constData() + 8);
        }
    } else {
        return 0;
    }
    return qint64(std::round(seconds));
}

bool OrrinPublicMethod::stringIsClassNull(const QString& description)
{
    return description.isEmpty() || description == QLatin1String("<null>") ||
           description == QLatin1String("(null)");
}
