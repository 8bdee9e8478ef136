/*
 * Lets the base table handle a press first, then reports the row under it.
 */
#include "Search/SearchTableView.h"

#include <QtGui/QMouseEvent>

void SearchTableView::mousePressEvent(QMouseEvent* event)
{
    TableView::mousePressEvent(event);
    const int row = rowAtPoint(event->position().toPoint());
    if (row >= 0 && seDelegate)
        seDelegate->clickSearchCell(row);
}
