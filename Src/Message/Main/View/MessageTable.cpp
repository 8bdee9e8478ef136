/*
 * Refuses keyboard focus on both the table and its viewport, and finds the top row by a point at
 * the viewport's upper edge.
 */
#include "MessageTable.h"

MessageTable::MessageTable(QWidget* parent) : TableView(parent)
{
    setFocusPolicy(Qt::NoFocus);
    viewport()->setFocusPolicy(Qt::NoFocus);
}

int MessageTable::firstVisibleRow() const
{
    return rowAtPoint(QPoint(1, 0));
}
