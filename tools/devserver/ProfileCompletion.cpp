/*
 * Checks one profile row against its header in a fixed order and returns a short text for the
 * first rule broken, so only one reason is reported at a time.
 */
#include "ProfileCompletion.h"

#include <QtCore/QRegularExpression>

namespace ProfileCompletion {

QString refusal(const QStringList& header, const QStringList& values, const QString& own)
{
    QStringList columns;
    for (const QString& column : header)
        columns.append(column.trimmed());
    if (columns.join(u',') != Columns)
        return QStringLiteral("columns");
    if (values.size() != columns.size())
        return QStringLiteral("row");
    // Indexes 0 to 7 are valid from here on: the header matched the eight names in Columns, and
    // the row has as many values.
    if (values.at(0) != own || values.at(1) != own)
        return QStringLiteral("not the session's profile");
    static const QRegularExpression name(
        QStringLiteral("^[A-Za-z0-9_\\-\\x{4e00}-\\x{9fa5}]{2,12}$"));
    if (!name.match(values.at(2)).hasMatch())
        return QStringLiteral("name");
    if (values.at(3) != QLatin1String("0") && values.at(3) != QLatin1String("1"))
        return QStringLiteral("sex");
    static const QRegularExpression birthday(QStringLiteral("^\\d{4}-\\d{1,2}-\\d{1,2}$"));
    // Tests the form, not the calendar: 2001-2-30 passes.
    if (!birthday.match(values.at(4)).hasMatch())
        return QStringLiteral("birthday");
    // Empty parts count, so "@/@/@/" splits into four empty texts and passes.
    const QStringList address = values.at(5).split(QStringLiteral("@/"));
    if (address.size() != 4 || address.last().size() > 20)
        return QStringLiteral("address");
    if (values.at(6).split(QStringLiteral("@/")).size() != 3)
        return QStringLiteral("hometown");
    if (values.at(7).size() > 20)
        return QStringLiteral("school");
    return QString();
}

} // namespace ProfileCompletion
