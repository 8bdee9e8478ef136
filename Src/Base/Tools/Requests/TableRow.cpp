/*
 * Builds one table row in two steps: the raw values are checked for commas, then escaped and
 * joined. Joining does no check of its own, so code that calls it directly has to run the check
 * first.
 */
#include "Base/Tools/Requests/TableRow.h"

#include "Base/Model/AppError.h"
#include "Base/Tools/Requests/RequestText.h"
#include "Platform/Log.h"

bool TableRow::accept(const QStringList& values, AppError* refusal)
{
    // The first value with a comma ends the check. When all pass, `refusal` is left untouched.
    for (const QString& value : values) {
        if (!value.contains(QLatin1Char(',')))
            continue;
        TLOG_WARN(QStringLiteral("request not built: a table value holds \",\""));
        if (refusal) {
            refusal->code = QStringLiteral("comma");
            refusal->status = QStringLiteral("400");
            refusal->text = QStringLiteral("a value may not contain \",\"");
            refusal->errorString = QStringLiteral("输入内容不能包含逗号");
        }
        return false;
    }
    return true;
}

QString TableRow::join(const QStringList& values)
{
    QStringList escaped;
    escaped.reserve(values.size());
    for (const QString& value : values)
        escaped.append(RequestText::escape(value));
    return escaped.join(QLatin1Char(','));
}

QString TableRow::row(const QStringList& values, AppError* refusal)
{
    if (!accept(values, refusal))
        return QString();
    // An empty list of values passes the check and gives "<r></r>", so an empty result always
    // means a refusal.
    return QLatin1String("<r>") + join(values) + QLatin1String("</r>");
}
