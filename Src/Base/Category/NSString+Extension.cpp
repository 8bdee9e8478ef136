/*
 * Helpers for paths, file extensions, separators and emoji, each working on its arguments alone.
 * getFileImageName cuts the extension from a name and runs it through the type tests in turn to
 * pick a label. The emoji functions work on UTF-16 units, where characters above 0xFFFF take two,
 * and characterCut finds a place to shorten text without splitting a visible character.
 */
#include "Base/Category/NSString+Extension.h"

#include <QtCore/QDirIterator>
#include <QtCore/QFileInfo>
#include <QtCore/QStringList>
#include <QtCore/QTextBoundaryFinder>
#include <cstdlib>
#include <initializer_list>

namespace NSStringExtension {

namespace {

// Expects the extension without its dot; case is ignored, so "JPG" matches "jpg".
bool isOneOf(const QString& extension, std::initializer_list<const char*> kinds)
{
    for (const char* kind : kinds)
        if (extension.compare(QLatin1String(kind), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

qint64 fileSize(const QString& path)
{
    if (path.isEmpty())
        return 0;
    const QFileInfo info(path);
    if (!info.exists())
        return 0;
    if (!info.isDir())
        return info.size();
    qint64 total = 0;
    // Hidden and system entries must be asked for, or their sizes would be missing from the total.
    // Linked directories are not entered, which keeps a link to a parent from looping.
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo entry = it.fileInfo();
        if (!entry.isDir())
            total += entry.size();
    }
    return total;
}

QString getFileImageName(const QString& fileName)
{
    // The directory part goes first, so that a dot in it is not taken for an extension:
    // "/a.b/readme" has none. Without a slash lastIndexOf gives -1, and the whole name is kept.
    const QString name = fileName.mid(fileName.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot < 0 ? QString() : name.mid(dot + 1);
    if (isExcelType(ext))
        return QStringLiteral("excel");
    if (isPDFType(ext))
        return QStringLiteral("PDF");
    if (isPPTType(ext))
        return QStringLiteral("ppt");
    if (isWordType(ext))
        return QStringLiteral("word");
    if (isPictureType(ext))
        return QStringLiteral("图片");
    if (isTxtType(ext))
        return QStringLiteral("TXT");
    if (isZipType(ext))
        return QStringLiteral("ZIP");
    if (isRARType(ext))
        return QStringLiteral("RAR");
    if (isVedioType(ext))
        return QStringLiteral("视频文件");
    if (isAudioType(ext))
        return QStringLiteral("音频文件");
    return QStringLiteral("未知文件");
}

bool isPictureType(const QString& e)
{
    return isOneOf(e, {"jpg", "jpeg", "png", "bmp", "gif"});
}

bool isPDFType(const QString& e)
{
    return isOneOf(e, {"PDF"});
}

bool isTxtType(const QString& e)
{
    return isOneOf(e, {"txt"});
}

bool isExcelType(const QString& e)
{
    return isOneOf(e, {"xls", "xlsx"});
}

bool isWordType(const QString& e)
{
    return isOneOf(e, {"doc", "docx"});
}

bool isPPTType(const QString& e)
{
    return isOneOf(e, {"ppt", "pptx"});
}

bool isVedioType(const QString& e)
{
    return isOneOf(e, {"mp4", "mov", "avi"});
}

bool isZipType(const QString& e)
{
    return isOneOf(e, {"zip"});
}

bool isRARType(const QString& e)
{
    return isOneOf(e, {"rar"});
}

bool isAudioType(const QString& e)
{
    return isOneOf(e, {"acc", "mp3", "wav", "ogg", "ape"});
}

QString stringByRemovingAllWhitespaceAndNewLine(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        if (!c.isSpace())
            out.append(c);
    return out;
}

bool containsStringBySeperator(const QString& text, const QString& separator, const QString& part)
{
    // Splitting by an empty separator would cut between all characters, so the whole text is
    // compared instead. Otherwise only complete pieces match: "a,bc" split at "," contains "bc"
    // but not "b".
    if (separator.isEmpty())
        return text == part;
    return text.split(separator).contains(part);
}

QString emojiWithIntCode(int code)
{
    const auto value = quint32(code);
    // Code points in this range need a surrogate pair, which fromUcs4 builds; any other value
    // becomes one unit from its low 16 bits.
    if (value >= 0x10000 && value <= 0x10FFFF) {
        const char32_t cp = value;
        return QString::fromUcs4(&cp, 1);
    }
    return QString(QChar(ushort(value & 0xFFFF)));
}

QString emojiWithStringCode(const QString& hexCode)
{
    const QByteArray digits = hexCode.toUtf8();
    // strtol accepts an optional "0x" and stops at the first character that is no hexadecimal
    // digit. Text without digits gives 0, and the result is then a single null character, not an
    // empty string.
    return emojiWithIntCode(int(std::strtol(digits.constData(), nullptr, 16)));
}

// Judges by the first one or two units only, so text after a matching start does not change the
// answer.
bool isEmoji(const QString& text)
{
    if (text.isEmpty())
        return false;
    const char16_t hs = text.at(0).unicode();
    if (QChar::isHighSurrogate(hs)) {
        if (text.size() < 2 || !text.at(1).isLowSurrogate())
            return false;
        // The pair D83D DE00 gives 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600, which lies in the
        // accepted range.
        const char32_t cp = QChar::surrogateToUcs4(hs, text.at(1).unicode());
        return cp >= 0x1D000 && cp <= 0x1F77F;
    }
    // U+20E3 is the combining keycap, which turns a preceding digit into an emoji; the
    // single-character ranges below are therefore reached only by text of length 1.
    if (text.size() > 1)
        return text.at(1).unicode() == 0x20E3;
    if (hs >= 0x2100 && hs <= 0x27FF)
        return true;
    if (hs >= 0x2B05 && hs <= 0x2B07)
        return true;
    if (hs >= 0x3297 && hs <= 0x3299)
        return true;
    switch (hs) {
    case 0x00A9:
    case 0x00AE:
    case 0x2934:
    case 0x2935:
    case 0x2B1B:
    case 0x2B1C:
    case 0x2B50:
    case 0x2B55:
    case 0x3030:
    case 0x303D:
        return true;
    default:
        return false;
    }
}

// Returns the largest cut not above `limit` that falls between visible characters. For "a"
// followed by an emoji of two units, a limit of 2 lies inside the pair and the cut moves back to
// 1.
qsizetype characterCut(const QString& text, qsizetype limit)
{
    if (limit >= text.size())
        return text.size();
    if (limit <= 0)
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(limit);
    if (finder.isAtBoundary())
        return limit;
    const qsizetype before = finder.toPreviousBoundary();
    // The finder reports -1 when there is no earlier boundary; 0 then cuts everything.
    return before < 0 ? 0 : before;
}

} // namespace NSStringExtension
