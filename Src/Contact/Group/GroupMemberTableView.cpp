#include "Contact/Group/GroupMemberTableView.h"

#include "Base/Views/RightClickDelegate.h"

#include <QtGui/QContextMenuEvent>
#include <QtWidgets/QMenu>

GroupMemberTableView::GroupMemberTableView(QWidget* parent) : TableView(parent) {}

void GroupMemberTableView::rightMouseDown(const QPoint& viewportPoint, const QPoint& globalPoint)
{
    const int row = rowAtPoint(viewportPoint);
    if (row != -1 && m_rightDelegate)
        m_rightDelegate->didRightMouseRow(row);
    if (m_menu && !m_menu->isEmpty())
        m_menu->popup(globalPoint);
}

void GroupMemberTableView::contextMenuEvent(QContextMenuEvent* event)
{
    // The scroll area hands on the viewport's event: its position is in viewport coordinates.
    rightMouseDown(event->pos(), event->globalPos());
    event->accept();
}
