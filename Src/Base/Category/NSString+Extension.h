#pragma once

#include <QtCore/QString>

// Operations on texts: file sizes and kinds, white space, separators, emoji.
namespace NSStringExtension {

// Bytes of the file at `path`, or of every file at any depth below the folder; 0 when nothing is
// there.
qint64 fileSize(const QString& path);

// The icon name for a file name or path, by its extension; "未知文件" when no kind matches.
QString getFileImageName(const QString& fileName);

// True when `extension` (without the dot) is one of the kind's extensions, ignoring case.
bool isPictureType(const QString& extension);
bool isPDFType(const QString& extension);
bool isTxtType(const QString& extension);
bool isExcelType(const QString& extension);
bool isWordType(const QString& extension);
bool isPPTType(const QString& extension);
bool isVedioType(const QString& extension);
bool isZipType(const QString& extension);
bool isRARType(const QString& extension);
bool isAudioType(const QString& extension);

QString stringByRemovingAllWhitespaceAndNewLine(const QString& text);

// True when one of the pieces of `text` split at `separator` equals `part`.
bool containsStringBySeperator(const QString& text, const QString& separator, const QString& part);

// U+10000 and above as the code point; anything else as one 16-bit unit of that value.
QString emojiWithIntCode(int code);
// Hexadecimal digits, read as strtol does (stops at the first non-digit; unreadable gives 0).
QString emojiWithStringCode(const QString& hexCode);

bool isEmoji(const QString& text);

// The largest position at or before `limit` that does not fall inside a character as the reader
// sees it (a surrogate pair, a letter with its marks, an emoji sequence): where a text that has
// to be cut to `limit` UTF-16 units ends.
qsizetype characterCut(const QString& text, qsizetype limit);

} // namespace NSStringExtension
