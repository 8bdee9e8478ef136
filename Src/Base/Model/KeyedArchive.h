#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QVariantMap>
#include <optional>

// The byte form of a keyed archive (key -> value), as kept in the user defaults: a QDataStream
// of the map. Values are texts, flags, integers, doubles and maps of those.
namespace KeyedArchive {

// Writes only what unarchive reads back: other value types are widened (smaller integers,
// float) or left out (lists, bytes, dates, maps nested deeper than records go).
QByteArray archivedData(const QVariantMap& values);
// Nothing when the bytes are not a whole archive of a known version holding only those values.
std::optional<QVariantMap> unarchive(const QByteArray& data);

} // namespace KeyedArchive
