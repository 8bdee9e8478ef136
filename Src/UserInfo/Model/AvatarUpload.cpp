/*
 * Turns a picture file into a compact avatar and posts it to the file server. The steps are meant
 * to be chained: loadPicture, a crop that defaultCrop can propose, encode with the value from
 * qualityFor, then upload. upload derives the hash and the address itself and reduces the server's
 * reply to a token-free address through answerUrl. Its outcome is reported through the callback,
 * where an empty optional stands for every kind of failure.
 */
#include "UserInfo/Model/AvatarUpload.h"

#include "Base/Category/NSImage+JPEGAlpha.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Log/LogUtility.h"
#include "Base/Tools/NRFileManager/NBUploadManager.h"
#include "Platform/Log.h"
#include "UserInfo/Model/AvatarCatalogue.h"

#include <QtCore/QBuffer>
#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QUrl>
#include <QtGui/QImageReader>

namespace {

QString escapedValue(const QString& value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

} // namespace

namespace AvatarUpload {

QImage loadPicture(const QString& path, QString* error)
{
    const QFileInfo info(path);
    // Writes the reason only on failure; after a success the caller's string keeps its old
    // content, so test the image and not the text.
    const auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return QImage();
    };
    if (!info.isFile())
        return fail(QStringLiteral("not a file"));
    // Checked before the file is read, so an oversized one is never loaded into memory. A file of
    // exactly 20971520 bytes still passes.
    if (info.size() > kMaxFileBytes)
        return fail(QStringLiteral("file too large"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    const QImage image = NSImageJPEGAlpha::imageWithData(file.readAll());
    if (image.isNull())
        return fail(QStringLiteral("not a picture"));
    return image;
}

QRect defaultCrop(const QSize& size)
{
    const int side = qMin(size.width(), size.height());
    // For 800 x 600 the side is 600 and the square starts at (100, 0).
    return QRect((size.width() - side) / 2, (size.height() - side) / 2, side, side);
}

double qualityFor(qint64 sourceBytes)
{
    // Raises a low result only: 0.5 becomes 0.75, while 0.9 stays 0.9.
    return qMax(0.75, NSImageJPEGAlpha::imageQualityData(double(sourceBytes)));
}

QByteArray encode(const QImage& picture, const QRect& crop, double quality)
{
    // Clipping can cost the square shape: a 600 x 600 crop at (700, 0) in a 1000 x 800 picture
    // leaves 300 x 600.
    const QRect area = crop.intersected(picture.rect());
    if (picture.isNull() || area.isEmpty())
        return QByteArray();
    QImage part = picture.copy(area);
    // Only ever shrinks: 1280 x 1280 becomes 640 x 640, and 300 x 600 is left alone.
    if (qMax(part.width(), part.height()) > kMaxSide)
        part = part.scaled(kMaxSide, kMaxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return NSImageJPEGAlpha::writeContainer(part, quality);
}

QString hashCode(const QByteArray& data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex())
        .toUpper();
}

QString uploadUrl(const QString& fileDomain, const QString& token, const QString& fileName,
                  const QString& hashCode, const QString& profileId)
{
    // One arg() call fills all four places, so percent signs in the escaped values are not read as
    // placeholders.
    return fileDomain +
           QStringLiteral("/upload?token=%1&category=pri&type=avatar&&fileName=%2&hashCode=%3"
                          "&profileId=%4&needIcon=true")
               .arg(escapedValue(token), escapedValue(fileName), escapedValue(hashCode),
                    escapedValue(profileId));
}

QString answerUrl(const QByteArray& body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    // A body that is not JSON yields an empty object and thus an empty address, which upload
    // reports as a failure.
    const QString url = document.object().value(QLatin1String("url")).toString().trimmed();
    return AvatarCatalogue::publishableAddress(url);
}

void upload(const QByteArray& data, const QString& fileName,
            std::function<void(std::optional<QString> url)> done)
{
    AppCenter& center = AppCenter::sharedInstance();
    const AppUserPtr me = center.appUser();
    const QString domain = center.fileDomain();
    // Here the callback runs before upload() returns, so callers must be ready for an immediate
    // answer. It is called without a check and must not be empty.
    if (!me || domain.isEmpty() || data.isEmpty()) {
        done(std::nullopt);
        return;
    }
    const QString url =
        uploadUrl(domain, LogUtility::getAccountToken(), fileName, hashCode(data), me->profileId);
    NBUploadManager::uploadImageWithURLString(
        url, data, nullptr, {},
        [done](const NBUploadManager::OperationPtr&, const QByteArray& body,
               const NBUploadManager::MessagePtr&) {
            // A completed request is not yet a success: without an address there is nothing to
            // store as the avatar.
            const QString address = answerUrl(body);
            if (address.isEmpty()) {
                TLOG_WARN(QStringLiteral("avatar upload answered without an address"));
                done(std::nullopt);
                return;
            }
            done(address);
        },
        [done](const NBUploadManager::OperationPtr&, const Error& error,
               const NBUploadManager::MessagePtr&) {
            TLOG_WARN(QStringLiteral("avatar upload failed: %1").arg(error.description));
            done(std::nullopt);
        });
}

} // namespace AvatarUpload
