#pragma once

#include <QtCore/QList>
#include <QtCore/QVariantMap>
#include <memory>

class XMLElement;
using XMLElementPtr = std::shared_ptr<XMLElement>;

// Reads the platform's table payload: one "h" child with the column names joined by ",", one "r"
// child per row with the values in column order. Blanks stay part of names and values. A row whose
// count differs from the header's is paired by position: surplus values are dropped, missing ones
// are empty, and the table logs one warning.
class TablePayload
{
public:
    // The rows of the element's "table" child, or of the element itself when it has none.
    static QList<QVariantMap> rows(const XMLElementPtr& element);
    // One row: the element itself when it has more than one child, else its "table" child; its
    // first child is the header and its second the row.
    static QVariantMap firstRow(const XMLElementPtr& element);
    // Names paired with values by position; sets `mismatch` when the counts differ.
    static QVariantMap pair(const QStringList& names, const QStringList& values, bool* mismatch);
};
