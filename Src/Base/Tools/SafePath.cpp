/*
 * Reduces names that come from elsewhere to single path components and measures text by its size
 * in UTF-8. safeComponent takes the last path segment, drops control characters and lone
 * surrogates, shortens the rest and only then looks for an empty or dotted result. isSafeComponent
 * runs that same reduction and compares, so the two cannot disagree. Account names are checked
 * against a fixed ASCII set and are not altered.
 */
#include "Base/Tools/SafePath.h"

namespace SafePath {

namespace {

bool isControl(QChar c)
{
    const ushort u = c.unicode();
    return u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0);
}

// A half of a surrogate pair without its other half has no UTF-8 form.
QString withoutLoneSurrogates(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out.append(c);
            out.append(text.at(++i));
        } else if (!c.isSurrogate()) {
            out.append(c);
        }
    }
    return out;
}

qsizetype charUtf8Size(char32_t u)
{
    return u < 0x80 ? 1 : u < 0x800 ? 2 : u < 0x10000 ? 3 : 4;
}

bool isDots(const QString& component)
{
    return component == QLatin1String(".") || component == QLatin1String("..");
}

} // namespace

qsizetype utf8Size(const QString& text)
{
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            bytes += 4;
            ++i;
        } else {
            // A lone surrogate ends up here too and counts as 3 bytes, being below 0x10000.
            bytes += charUtf8Size(c.unicode());
        }
    }
    return bytes;
}

QString leftUtf8(const QString& text, qsizetype maxBytes)
{
    qsizetype bytes = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const bool pair =
            text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        const qsizetype size = pair ? 4 : charUtf8Size(text.at(i).unicode());
        // With "aé" and maxBytes 2, "a" makes 1 byte and "é" would make 3, so the result is "a".
        if (bytes + size > maxBytes)
            break;
        bytes += size;
        i += pair ? 2 : 1;
    }
    return text.left(i);
}

QString fitComponent(const QString& name, qsizetype maxBytes)
{
    if (utf8Size(name) <= maxBytes)
        return name;
    // A leading dot marks a hidden file, not an extension.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    // At 255 bytes an extension may take 127; ".jpeg" takes 5 and leaves 250 for the stem. A
    // longer one is cut with the rest of the name.
    if (!extension.isEmpty() && utf8Size(extension) <= maxBytes / 2)
        return leftUtf8(name.left(dot), maxBytes - utf8Size(extension)) + extension;
    return leftUtf8(name, maxBytes);
}

QString safeComponent(const QString& name, const QString& fallback, bool* cut)
{
    const qsizetype slash =
        std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    QString component = slash < 0 ? name : name.mid(slash + 1);
    component.removeIf(isControl);
    component = withoutLoneSurrogates(component);
    // Measured after the removals, so that `cut` reports shortening alone.
    const qsizetype before = component.size();
    component = fitComponent(component);
    if (cut)
        *cut = component.size() != before;
    // Tested last because the removals can create dots: "." + U+0001 + "." has become ".." by now.
    if (component.isEmpty() || isDots(component))
        return fallback;
    return component;
}

bool isSafeComponent(const QString& name)
{
    // With an empty fallback, "." and ".." come back as "" and so differ from the name.
    return !name.isEmpty() && safeComponent(name, QString()) == name;
}

bool isSafeAccountName(const QString& account)
{
    if (account.isEmpty() || account.size() > 200 || account == QLatin1String(".") ||
        account == QLatin1String("..")) {
        return false;
    }
    for (const QChar c : account) {
        const ushort u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') ||
                        (u >= '0' && u <= '9') || u == '_' || u == '.' || u == '@' || u == '-';
        if (!ok) {
            return false;
        }
    }
    return true;
}

} // namespace SafePath
