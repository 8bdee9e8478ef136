/*
 * Builds and reads two-level paths, with the section at position 0 and the row at position 1; a
 * missing level reads as -1.
 */
#pragma once

#include "Base/Category/IndexPath.h"

namespace NSIndexPathExtension {

inline IndexPath indexPathForRow(qint64 row, qint64 section)
{
    return IndexPath{{section, row}};
}

inline qint64 row(const IndexPath& path)
{
    return path.indexAtPosition(1);
}

inline qint64 section(const IndexPath& path)
{
    return path.indexAtPosition(0);
}

} // namespace NSIndexPathExtension
