#pragma once

#include "Platform/Widgets/TableView.h"

#include <QtCore/QPointer>
#include <QtWidgets/QMenu>

class RightClickDelegate;

// A table that tells its right-click delegate which row a right click hit, then shows its menu.
class GroupMemberTableView : public TableView
{
    Q_OBJECT
public:
    explicit GroupMemberTableView(QWidget* parent = nullptr);

    // Not owned.
    void setRightDelegate(RightClickDelegate* delegate) { m_rightDelegate = delegate; }
    RightClickDelegate* rightDelegate() const { return m_rightDelegate; }
    // The menu shown at a right click (not owned); none or an empty one shows nothing.
    void setMenu(QMenu* menu) { m_menu = menu; }
    QMenu* menu() const { return m_menu; }

    // What a right click at `viewportPoint` does; the menu opens at `globalPoint`.
    void rightMouseDown(const QPoint& viewportPoint, const QPoint& globalPoint);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    RightClickDelegate* m_rightDelegate = nullptr;
    QPointer<QMenu> m_menu;
};
