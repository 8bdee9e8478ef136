#pragma once

#include <QtCore/QPointF>
#include <QtCore/QRectF>
#include <QtCore/QSizeF>
#include <QtCore/QtGlobal>
#include <limits>

// The item grid's geometry as plain functions of the clip size, the item size and the count, so
// that every rule is checked without widgets. Coordinates are the grid's own: origin at the top
// left, rows growing downwards. Columns, rows and the inset are computed in single precision, as
// the grid has always placed its items.
struct TileGridLayout
{
    static constexpr qint64 NotFound = std::numeric_limits<qint64>::max();

    QSizeF clipSize;
    QSizeF itemSize{310, 225};
    qint64 numberOfItems = 0;
    bool useCenterAlignment = false;

    // floor(clip width / item width), at least one.
    qint64 columns() const;
    // ceil(count / columns).
    qint64 allOverRows() const;
    // ceil(clip height / item height).
    qint64 visibleRows() const;
    // Horizontal margin of the first column and top margin of the first row.
    double contentInset() const;
    // 2 × inset + item height × all rows.
    double contentHeight() const;
    QRectF rectForItemAtIndex(qint64 index) const;
    // First index and length of the items kept as widgets for a clip whose top is `clipTop`:
    // the visible rows plus one spare row.
    struct Range
    {
        qint64 location = 0;
        qint64 length = 0;
        bool operator==(const Range&) const = default;
    };
    Range visibleItemRange(double clipTop) const;
    // The index under a point of the grid, NotFound right of the last column or past the last
    // item.
    qint64 indexForItemAtLocation(QPointF point) const;
    // Column and row of an index, both counted from 1.
    struct Location
    {
        qint64 column = 0;
        qint64 row = 0;
        bool operator==(const Location&) const = default;
    };
    Location locationForItemAtIndex(qint64 index) const;

    // The rubber band from its first point to the pointer, kept inside the clip `clip` and left
    // of the last column's right edge.
    QRectF selectionFrame(QPointF initial, QPointF pointer, const QRectF& clip) const;
    // The index of the cell a band corner lies in, without the inset and not limited by the
    // count.
    qint64 boundIndexForItemAtLocation(QPointF point) const;
};
