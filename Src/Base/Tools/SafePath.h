#pragma once

#include <QtCore/QString>

// Names from outside (file offers, server addresses, account names) become paths only through here.
namespace SafePath {

// Reduces `name` to one harmless path component: the part after the last "/" or "\", without
// NUL or other control characters; "", "." and ".." give `fallback`.
QString safeComponent(const QString& name, const QString& fallback = QStringLiteral("file"));

// True when `name` already is such a component (safeComponent would return it unchanged).
bool isSafeComponent(const QString& name);

// An account name usable as a folder and database file name: letters, digits and "_.@-" only,
// not "." or "..", at most 200 characters.
bool isSafeAccountName(const QString& account);

} // namespace SafePath
