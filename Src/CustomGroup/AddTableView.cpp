/*
 * Turns the table into a menu: the row under the mouse is shown as selected, and releasing the
 * left button on a row runs its action. preRow remembers the highlighted row between events. After
 * the action the highlight is cleared and rowChosen is emitted, on which the owning window closes.
 */
#include "CustomGroup/AddTableView.h"

#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Views/WindowOpeners.h"
#include "CustomGroup/SetUpCustomGroupWindowController.h"
#include "Platform/DispatchQueue.h"
#include "Platform/NotificationCenter.h"

#include <QtCore/QPointer>
#include <QtGui/QMouseEvent>

AddTableView::AddTableView(QWidget* parent) : TableView(parent)
{
    setObjectName(QStringLiteral("AddTableView"));
    viewport()->setMouseTracking(true);
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // -1 stands for no highlighted row.
    preRow = -1;
}

// Moves the highlight: from row 0 to row 1, row 0 is deselected and preRow becomes 1. A point
// outside the rows changes nothing, so the last highlight stays until the mouse leaves.
void AddTableView::hoverRow(int row)
{
    if (row < 0 || row == preRow)
        return;
    if (preRow != -1)
        deselectRow(int(preRow));
    selectRowIndexes(IndexSet{row}, false);
    preRow = row;
}

void AddTableView::clearHover()
{
    if (preRow != -1)
        deselectRow(int(preRow));
    preRow = -1;
}

void AddTableView::mouseMoveEvent(QMouseEvent* event)
{
    hoverRow(rowAtPoint(event->position().toPoint()));
    event->accept();
}

bool AddTableView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::Leave)
        clearHover();
    return TableView::viewportEvent(event);
}

void AddTableView::mousePressEvent(QMouseEvent* event)
{
    // The click is taken on release; a press only highlights.
    hoverRow(rowAtPoint(event->position().toPoint()));
    event->accept();
}

void AddTableView::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    const int row = rowAtPoint(event->position().toPoint());
    // Outside the rows the menu stays open.
    if (row < 0)
        return;
    if (row == 0)
        setUpDiscussGroup();
    else if (row == 1)
        setUpCustomGroup();
    // Comes before the signal, so the menu has no highlight left when it closes and is shown
    // again.
    clearHover();
    Q_EMIT rowChosen(row);
}

void AddTableView::setUpDiscussGroup()
{
    NotificationCenter::defaultCenter().post(
        QStringLiteral("Notification_addBuildGroupGroupGrayView"));
    const AppUserPtr me = AppCenter::sharedInstance().appUser();
    // The list holds the signed-in user, or nothing without one, and is captured by value because
    // the block runs after this method returns.
    const QList<AppUserPtr> fore = me ? QList<AppUserPtr>{me} : QList<AppUserPtr>{};
    // On the next turn, after the menu has gone.
    DispatchQueue::main().async([fore] {
        // When the window does not open, the second notification takes back the one posted above.
        if (!WindowOpeners::openSetGroupWindow(0, fore, nullptr))
            NotificationCenter::defaultCenter().post(
                QStringLiteral("Notification_cancleBuildGroupGroupGrayView"));
    });
}

// Posts the same notification as the discussion group, then shows the shared window on the next
// turn.
void AddTableView::setUpCustomGroup()
{
    NotificationCenter::defaultCenter().post(
        QStringLiteral("Notification_addBuildGroupGroupGrayView"));
    DispatchQueue::main().async([] { SetUpCustomGroupWindowController::shared().showCentred(); });
}
