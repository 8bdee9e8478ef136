#pragma once

#include <QtCore/QString>

// Names from outside (file offers, server addresses, account names) become paths only through here.
namespace SafePath {

// The longest file name the file systems take, in bytes of UTF-8.
inline constexpr qsizetype kMaxComponentBytes = 255;

// Reduces `name` to one harmless path component: the part after the last "/" or "\", without
// NUL, other control characters or unpaired surrogates, cut to kMaxComponentBytes by
// fitComponent; "", "." and ".." give `fallback`. `cut`, when given, tells whether the name
// was too long.
QString safeComponent(const QString& name, const QString& fallback = QStringLiteral("file"),
                      bool* cut = nullptr);

// `name` cut at a character boundary to at most `maxBytes` bytes of UTF-8. The extension (from
// the last ".") is kept whole when it takes at most half of `maxBytes`; the text before it is cut.
QString fitComponent(const QString& name, qsizetype maxBytes = kMaxComponentBytes);

// The longest start of `text` within `maxBytes` bytes of UTF-8, never splitting a character.
QString leftUtf8(const QString& text, qsizetype maxBytes);

// The size of `text` in UTF-8.
qsizetype utf8Size(const QString& text);

// True when `name` already is such a component (safeComponent would return it unchanged).
bool isSafeComponent(const QString& name);

// An account name usable as a folder and database file name: letters, digits and "_.@-" only,
// not "." or "..", at most 200 characters.
bool isSafeAccountName(const QString& account);

} // namespace SafePath
