#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QStringView>
#include <QtCore/QVariant>
#include <QtCore/QVariantMap>
#include <memory>

class XMLElement;
using XMLElementPtr = std::shared_ptr<XMLElement>;

// Readers for the values that records are built from: texts the server sends, rows the store
// returns (column name -> value) and children of server elements. Nothing here fails: a missing or
// unreadable value gives an empty text, 0 or false.
namespace ServerValue {

// The leading decimal integer of a text: blanks, an optional sign, digits up to the first other
// character; no digits give 0. Values past the type's range are clamped.
qint64 toInt64(QStringView text);
int toInt32(QStringView text);
// A negative text wraps as the signed value would; digits past 64 bits clamp to the maximum.
quint64 toUInt64(QStringView text);

// True when the text, after blanks, an optional sign and leading zeros, begins with Y, y, T, t or
// a digit 1-9.
bool toFlag(QStringView text);

// The value under `key`: the exact key first, then any key equal to it ignoring case.
QVariant find(const QVariantMap& map, const QString& key);
bool contains(const QVariantMap& map, const QString& key);

QString text(const QVariantMap& map, const QString& key);
int int32(const QVariantMap& map, const QString& key);
qint64 int64(const QVariantMap& map, const QString& key);
quint64 uint64(const QVariantMap& map, const QString& key);
double real(const QVariantMap& map, const QString& key);
// A flag sent by the server as text.
bool flag(const QVariantMap& map, const QString& key);
// A flag column of a store row: its integer is not 0.
bool columnFlag(const QVariantMap& map, const QString& key);
// A store column holding seconds since 1970.
QDateTime date(const QVariantMap& map, const QString& key);

QString variantText(const QVariant& value);
qint64 variantInt64(const QVariant& value);
QDateTime dateFromSeconds(double seconds);

// Text of the first child named `name`, empty when there is none.
QString childText(const XMLElementPtr& element, const QString& name);
bool hasChild(const XMLElementPtr& element, const QString& name);
QString attributeText(const XMLElementPtr& element, const QString& name);

} // namespace ServerValue
