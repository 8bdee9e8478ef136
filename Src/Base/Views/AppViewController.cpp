/*
 * Lets a pane move its window when dragged. The press stores the pointer's offset from the
 * window's corner, and every move shifts the window by the change in that offset.
 */
#include "Base/Views/AppViewController.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>

AppViewController::AppViewController(QWidget* parent) : QWidget(parent) {}

QPoint AppViewController::draggedWindowPos(QPoint windowPos, QPoint pointerInWindow,
                                           QPoint initialLocation, const QRect& visibleScreen)
{
    // A window at (100, 100) pressed at offset (10, 10), with the pointer now at (15, 12), goes to
    // (105, 102). The pointer is then back at its first offset, so the next move starts from no
    // difference.
    QPoint pos = windowPos + (pointerInWindow - initialLocation);
    if (pos.y() < visibleScreen.top())
        pos.setY(visibleScreen.top());
    return pos;
}

void AppViewController::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    m_initialLocation = event->globalPosition().toPoint() - window()->frameGeometry().topLeft();
}

void AppViewController::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    QWidget* win = window();
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QPoint inWindow = event->globalPosition().toPoint() - win->frameGeometry().topLeft();
    win->move(draggedWindowPos(win->frameGeometry().topLeft(), inWindow, m_initialLocation,
                               screen ? screen->availableGeometry() : QRect()));
}
