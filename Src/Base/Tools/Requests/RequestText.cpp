#include "Base/Tools/Requests/RequestText.h"

QString RequestText::escape(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '>':
            out += QLatin1String("&gt;");
            break;
        case '\'':
            out += QLatin1String("&apos;");
            break;
        case '"':
            out += QLatin1String("&quot;");
            break;
        default:
            out += c;
        }
    }
    return out;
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
