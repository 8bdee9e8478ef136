/*
 * Builds mouse, enter and leave events and sends them directly to a widget, so its handlers have
 * run by the time a call returns. Presses, releases and moves all pass through mouse(), which
 * derives the global position from the local one; a click is a press followed by a release.
 */
#pragma once

#include <QtCore/QPoint>
#include <QtGui/QEnterEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

// Pointer events delivered straight to a widget, as the window system would send them.
namespace ViewEvents {

inline void mouse(QWidget* widget, QEvent::Type type, Qt::MouseButton button, QPoint at,
                  Qt::MouseButtons held)
{
    const QPointF local = at;
    QMouseEvent event(type, local, widget->mapToGlobal(local), button, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

inline QPoint centre(const QWidget* widget)
{
    return widget->rect().center();
}

// The point (-1, -1) means that no position was given and is replaced by the centre. The button
// counts as held during its own press, but no longer in release().
inline void press(QWidget* widget, Qt::MouseButton button = Qt::LeftButton, QPoint at = {-1, -1})
{
    mouse(widget, QEvent::MouseButtonPress, button, at == QPoint(-1, -1) ? centre(widget) : at,
          button);
}

inline void release(QWidget* widget, Qt::MouseButton button = Qt::LeftButton, QPoint at = {-1, -1})
{
    mouse(widget, QEvent::MouseButtonRelease, button, at == QPoint(-1, -1) ? centre(widget) : at,
          Qt::NoButton);
}

inline void click(QWidget* widget, Qt::MouseButton button = Qt::LeftButton)
{
    press(widget, button);
    release(widget, button);
}

// A left click at `at` (the middle when none is given), then the events it posted handled.
inline void clickAt(QWidget* widget, QPoint at = {-1, -1})
{
    press(widget, Qt::LeftButton, at);
    release(widget, Qt::LeftButton, at);
    QCoreApplication::processEvents();
}

// A move names no button of its own; `held` is what makes it a drag.
inline void moveTo(QWidget* widget, QPoint at, Qt::MouseButtons held)
{
    mouse(widget, QEvent::MouseMove, Qt::NoButton, at, held);
}

inline void enter(QWidget* widget)
{
    QEnterEvent event(QPointF(1, 1), QPointF(1, 1), widget->mapToGlobal(QPointF(1, 1)));
    QApplication::sendEvent(widget, &event);
}

inline void leave(QWidget* widget)
{
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(widget, &event);
}

} // namespace ViewEvents
