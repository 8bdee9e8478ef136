/*
 * Turns table elements into maps from column name to value. Both readers find the table, split the
 * header and row texts at commas and let one pairing function match them by position. That
 * function reports a count mismatch through a flag, and the reader logs it once the pairing is
 * done.
 */
#include "Base/Tools/Requests/TablePayload.h"

#include "Platform/Log.h"
#include "Platform/XMLElement.h"

namespace {

void warnMismatch(const QStringList& names)
{
    TLOG_WARN(QStringLiteral("table rows do not match the header of %1 columns (%2)")
                  .arg(names.size())
                  .arg(names.join(QLatin1Char(','))));
}

} // namespace

QVariantMap TablePayload::pair(const QStringList& names, const QStringList& values, bool* mismatch)
{
    QVariantMap row;
    // The header sets the keys, so each row has every column. When a name occurs twice, the later
    // column's value replaces the earlier one.
    for (qsizetype i = 0; i < names.size(); ++i)
        row.insert(names.at(i), i < values.size() ? values.at(i) : QString());
    // The flag is only ever raised, never cleared, so one variable can collect the result over
    // many rows; the caller starts it at false.
    if (mismatch && names.size() != values.size())
        *mismatch = true;
    return row;
}

QList<QVariantMap> TablePayload::rows(const XMLElementPtr& element)
{
    QList<QVariantMap> rows;
    if (!element)
        return rows;
    const XMLElementPtr nested = element->elementForName(QStringLiteral("table"));
    const XMLElementPtr table = nested ? nested : element;
    const XMLElementPtr header = table->elementForName(QStringLiteral("h"));
    if (!header)
        return rows;
    // Splitting an empty text gives one empty entry, not none, so an empty row matches a header of
    // one column.
    const QStringList names = header->stringValue().split(QLatin1Char(','));
    const QList<XMLElementPtr> rowElements = table->elementsForName(QStringLiteral("r"));
    rows.reserve(rowElements.size());
    bool mismatch = false;
    for (const XMLElementPtr& r : rowElements)
        rows.append(pair(names, r->stringValue().split(QLatin1Char(',')), &mismatch));
    if (mismatch)
        warnMismatch(names);
    return rows;
}

QVariantMap TablePayload::firstRow(const XMLElementPtr& element)
{
    if (!element)
        return {};
    const XMLElementPtr table =
        element->children().size() > 1 ? element : element->elementForName(QStringLiteral("table"));
    // Header and row are taken by place here, without a look at their element names, so a table
    // with fewer than two children gives an empty map.
    if (!table || table->children().size() < 2)
        return {};
    const QStringList names = table->children().at(0)->stringValue().split(QLatin1Char(','));
    bool mismatch = false;
    QVariantMap row =
        pair(names, table->children().at(1)->stringValue().split(QLatin1Char(',')), &mismatch);
    if (mismatch)
        warnMismatch(names);
    return row;
}
