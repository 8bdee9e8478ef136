#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

class AppError;

// The values of one table row as the request builders write them. The table form has no way to
// carry a "," inside a value (it would shift every later value into the next column), so such a
// value is refused rather than altered.
class TableRow
{
public:
    // True when no value holds ","; otherwise fills `refusal` (when given) with the reason.
    static bool accept(const QStringList& values, AppError* refusal);
    // The escaped values joined by ",".
    static QString join(const QStringList& values);
    // The "<r>…</r>" of the values, or an empty text when they are refused.
    static QString row(const QStringList& values, AppError* refusal);
};
