#pragma once

#include <QtCore/QList>

// A path of indexes into nested lists; table views use two: the section first, then the row.
struct IndexPath
{
    QList<qint64> indexes;

    qint64 indexAtPosition(qsizetype position) const
    {
        return position >= 0 && position < indexes.size() ? indexes.at(position) : -1;
    }
    bool operator==(const IndexPath&) const = default;
};
