/*
 * Computes where grid items lie from the clip size, the item size and the count, with no state of
 * its own beyond these inputs. Indexes run row by row, and index and cell convert through
 * columns(), which is at least one, so dividing by it is defined. The examples below use a 1000 by
 * 600 clip, 310 by 225 items and a count of 10.
 */
#include "Platform/Widgets/TileGridLayout.h"

#include <algorithm>
#include <cmath>

// 1000 / 310 floors to 3 columns; a clip narrower than one item still gives one.
qint64 TileGridLayout::columns() const
{
    const float width = float(itemSize.width());
    if (width <= 0)
        return 1;
    return std::max<qint64>(1, qint64(std::floor(float(clipSize.width()) / width)));
}

qint64 TileGridLayout::allOverRows() const
{
    return qint64(std::ceil(float(numberOfItems) / float(columns())));
}

qint64 TileGridLayout::visibleRows() const
{
    const float height = float(itemSize.height());
    if (height <= 0)
        return 0;
    return qint64(std::ceil(float(clipSize.height()) / height));
}

double TileGridLayout::contentInset() const
{
    if (!useCenterAlignment)
        return 0;
    // Three columns leave 70 free, so the inset is 35. A single column wider than the clip leaves
    // a negative rest, which becomes 0.
    const float free = float(clipSize.width()) - float(columns()) * float(itemSize.width());
    return std::max(0.0f, std::floor(free / 2.0f));
}

double TileGridLayout::contentHeight() const
{
    return 2 * contentInset() + itemSize.height() * double(allOverRows());
}

QRectF TileGridLayout::rectForItemAtIndex(qint64 index) const
{
    const qint64 cols = columns();
    const double inset = contentInset();
    return {itemSize.width() * double(index % cols) + inset,
            itemSize.height() * double(index / cols) + inset, itemSize.width(), itemSize.height()};
}

TileGridLayout::Range TileGridLayout::visibleItemRange(double clipTop) const
{
    const qint64 cols = columns();
    const float height = float(itemSize.height());
    Range range;
    // Rounding up and stepping back one row finds the row at the clip top: 500 / 225 rounds up to
    // 3, so the range starts at 9 - 3 = 6. A clip top exactly on a row boundary starts one row
    // earlier.
    if (height > 0 && float(clipTop) > height)
        range.location = qint64(std::ceil(float(clipTop) / height)) * cols - cols;
    range.location = std::min(range.location, numberOfItems);
    // 3 visible rows and the spare one want 12 items, the count caps that at 10, and from index 6
    // only 4 remain.
    range.length = std::min(numberOfItems, cols * visibleRows() + cols);
    if (range.location + range.length > numberOfItems)
        range.length = numberOfItems - range.location;
    return range;
}

qint64 TileGridLayout::indexForItemAtLocation(QPointF point) const
{
    const qint64 cols = columns();
    const double inset = contentInset();
    if (point.x() > double(cols) * itemSize.width() + inset || point.x() < inset ||
        point.y() < inset || itemSize.width() <= 0 || itemSize.height() <= 0)
        return NotFound;
    const qint64 column = qint64(std::floor((point.x() - inset) / itemSize.width()));
    const qint64 row = qint64(std::floor((point.y() - inset) / itemSize.height()));
    // Without an inset, x 930 lies on the right edge and floors to column 3; the minimum puts it
    // back into column 2.
    const qint64 index = std::min(column, cols - 1) + row * cols;
    return index < numberOfItems ? index : NotFound;
}

TileGridLayout::Location TileGridLayout::locationForItemAtIndex(qint64 index) const
{
    const qint64 cols = columns();
    // Index 7 gives row 3 and column 2.
    const qint64 row = index / cols + 1;
    return {index - cols * (row - 1) + 1, row};
}

QRectF TileGridLayout::selectionFrame(QPointF initial, QPointF pointer, const QRectF& clip) const
{
    const double gridWidth = double(columns()) * itemSize.width();
    const double left = std::max(clip.left(), std::ceil(std::min(initial.x(), pointer.x())));
    const double top = std::max(clip.top(), std::ceil(std::min(initial.y(), pointer.y())));
    double width = pointer.x() > initial.x() ? pointer.x() - initial.x() : initial.x() - left;
    // The right edge stops one unit short of the grid width: a drag from x 800 to 1000 gets width
    // 129, not 200.
    if (left + width >= gridWidth)
        width = gridWidth - left - 1;
    double height = pointer.y() > initial.y() ? pointer.y() - initial.y() : initial.y() - top;
    if (top + height > clip.bottom())
        height = clip.bottom() - top;
    return {left, top, std::max(0.0, width), std::max(0.0, height)};
}

// Points left of or above the grid count as column or row 0.
qint64 TileGridLayout::boundIndexForItemAtLocation(QPointF point) const
{
    const qint64 cols = columns();
    if (itemSize.width() <= 0 || itemSize.height() <= 0)
        return 0;
    const double gridWidth = double(cols) * itemSize.width();
    // A corner on the grid's right edge belongs to the last column, not to the next row.
    const qint64 column = std::min(
        cols - 1,
        qint64(std::floor(std::min(gridWidth, std::max(0.0, point.x())) / itemSize.width())));
    const qint64 row = qint64(std::floor(std::max(0.0, point.y()) / itemSize.height()));
    return column + row * cols;
}
