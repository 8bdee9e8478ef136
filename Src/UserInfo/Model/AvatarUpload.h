#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QRect>
#include <QtCore/QString>
#include <QtGui/QImage>
#include <functional>
#include <optional>

// A custom avatar on its way to the file server: the picture read with limits, the square the
// user cropped, scaled down and written as the JPEG-with-alpha container (so that transparent
// parts stay transparent and no metadata of the original leaves the machine), then posted as the
// multipart part "file" to "/upload".
namespace AvatarUpload {

// Larger files are not read: an avatar needs no more.
inline constexpr qint64 kMaxFileBytes = 20 * 1024 * 1024;
// The longer side of what is uploaded.
inline constexpr int kMaxSide = 640;

// The picture of a regular file, or a null image (with the reason in `error`).
QImage loadPicture(const QString& path, QString* error = nullptr);
// The largest square centred in a picture of that size.
QRect defaultCrop(const QSize& size);
// The quality the container is written at: the byte-count rule of chat pictures, never below
// 0.75, since the picture is small once cropped.
double qualityFor(qint64 sourceBytes);
// The cropped square (clipped to the picture), at most kMaxSide wide, as a container; empty on
// failure.
QByteArray encode(const QImage& picture, const QRect& crop, double quality);
// 32 upper-case hexadecimal digits of the MD5 of the data.
QString hashCode(const QByteArray& data);
// "/upload" with every value escaped; the empty parameter before "fileName" is kept.
QString uploadUrl(const QString& fileDomain, const QString& token, const QString& fileName,
                  const QString& hashCode, const QString& profileId);
// The stored address from an answer body, token-free; empty when there is none.
QString answerUrl(const QByteArray& body);

// Posts the data as the signed-in user's avatar; `done` gets the stored picture's address, or
// nothing on a failure or an answer without one. Main thread.
void upload(const QByteArray& data, const QString& fileName,
            std::function<void(std::optional<QString> url)> done);

} // namespace AvatarUpload
