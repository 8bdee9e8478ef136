/*
 * Turns caller text into pieces of request XML: escaped values, character-data sections and whole
 * tables. A table is built from its rows, each value going through the comma replacement and then
 * the shared escaping, so the commas left in a row are the separators.
 */
#include "Base/Tools/Requests/RequestText.h"

#include "Base/Tools/Connection/TokenLoginPackets.h"

QString RequestText::escape(const QString& text)
{
    // One escaping for every text the client writes.
    return TokenLoginPackets::escape(text);
}

QString RequestText::cdata(const QString& text)
{
    QString body;
    body.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        // A surrogate pair is copied whole and the extra increment steps over its second half. A
        // lone half fails both branches and is dropped.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            body += text.at(i);
            body += text.at(++i);
        } else if ((c >= 0x20 || c == '\t' || c == '\n' || c == '\r') && c != 0xFFFE &&
                   c != 0xFFFF && !QChar::isSurrogate(c)) {
            body += text.at(i);
        }
    }
    // This runs after the filter, because dropping a character can bring "]]" and ">" together.
    // The text a]]>b becomes <![CDATA[a]]]]><![CDATA[>b]]>.
    body.replace(QLatin1String("]]>"), QLatin1String("]]]]><![CDATA[>"));
    return QLatin1String("<![CDATA[") + body + QLatin1String("]]>");
}

QString RequestText::tableValue(const QString& text)
{
    QString value = text;
    value.replace(QLatin1Char(','), QChar(0xFF0C));
    return escape(value);
}

QString RequestText::table(const QString& header, const QList<QStringList>& rows)
{
    QString out = QLatin1String("<table><h>") + escape(header) + QLatin1String("</h>");
    for (const QStringList& row : rows) {
        QStringList values;
        values.reserve(row.size());
        for (const QString& value : row)
            values.append(tableValue(value));
        // The values "a,b" and "c" still give two columns, since the comma inside the first is
        // already full-width.
        out += QLatin1String("<r>") + values.join(QLatin1Char(',')) + QLatin1String("</r>");
    }
    return out + QLatin1String("</table>");
}
