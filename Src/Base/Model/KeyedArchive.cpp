#include "Base/Model/KeyedArchive.h"

#include <QtCore/QDataStream>
#include <QtCore/QIODevice>

namespace KeyedArchive {

namespace {
constexpr quint32 kMagic = 0x54534b41; // "TSKA"
constexpr quint32 kVersion = 1;
constexpr QDataStream::Version kStreamVersion = QDataStream::Qt_6_4;
} // namespace

QByteArray archivedData(const QVariantMap& values)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(kStreamVersion);
    out << kMagic << kVersion << values;
    return bytes;
}

std::optional<QVariantMap> unarchive(const QByteArray& data)
{
    QDataStream in(data);
    in.setVersion(kStreamVersion);
    quint32 magic = 0;
    quint32 version = 0;
    in >> magic >> version;
    if (in.status() != QDataStream::Ok || magic != kMagic || version != kVersion)
        return std::nullopt;
    QVariantMap values;
    in >> values;
    if (in.status() != QDataStream::Ok)
        return std::nullopt;
    return values;
}

} // namespace KeyedArchive
