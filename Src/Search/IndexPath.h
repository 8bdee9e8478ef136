#pragma once

#include <QtCore/QtGlobal>

// A row of a sectioned table: the section and the row inside it.
struct IndexPath
{
    qint64 section = 0;
    qint64 row = 0;

    bool operator==(const IndexPath& other) const = default;
};
