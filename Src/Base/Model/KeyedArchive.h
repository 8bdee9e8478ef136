#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QVariantMap>
#include <optional>

// The byte form of a keyed archive (key -> value), as kept in the user defaults.
namespace KeyedArchive {

QByteArray archivedData(const QVariantMap& values);
// Nothing when the bytes are not an archive of a known version.
std::optional<QVariantMap> unarchive(const QByteArray& data);

} // namespace KeyedArchive
