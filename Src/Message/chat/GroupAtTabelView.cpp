/*
 * Hands a press on a row to the delegate, after the base class has handled it.
 */
#include "GroupAtTabelView.h"

#include "AtTableDelegate.h"

#include <QtGui/QMouseEvent>

GroupAtTabelView::GroupAtTabelView(QWidget* parent) : TableView(parent)
{
    setFocusPolicy(Qt::NoFocus);
    // The viewport is a separate widget with a focus policy of its own.
    viewport()->setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
}

void GroupAtTabelView::mousePressEvent(QMouseEvent* event)
{
    TableView::mousePressEvent(event);
    const int row = rowAtPoint(event->position().toPoint());
    if (row >= 0 && atDelegate)
        atDelegate->clickAtTableViewCell(row);
}
