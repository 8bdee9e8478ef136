#include "Base/Tools/Requests/RequestText.h"

#include "Base/Tools/Connection/TokenLoginPackets.h"

QString RequestText::escape(const QString& text)
{
    // One escaping for every text the client writes.
    return TokenLoginPackets::escape(text);
}

QString RequestText::cdata(const QString& text)
{
    QString body = text;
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
        out += QLatin1String("<r>") + values.join(QLatin1Char(',')) + QLatin1String("</r>");
    }
    return out + QLatin1String("</table>");
}
