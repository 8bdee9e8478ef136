/*
 * Hands a close by the user to the owner's handler instead of closing, and swallows mouse and key
 * events for the window and its children through an application-wide filter while input is
 * blocked.
 */
#include "Login/LoginWindow.h"

#include <QtGui/QCloseEvent>
#include <QtWidgets/QApplication>

LoginWindow::LoginWindow(QWidget* parent) : QWidget(parent)
{
    qApp->installEventFilter(this);
}

void LoginWindow::closeEvent(QCloseEvent* event)
{
    // Only the window system's close (the title bar button) ends the application.
    if (event->spontaneous() && m_onUserClose) {
        event->ignore();
        m_onUserClose();
        return;
    }
    QWidget::closeEvent(event);
}

bool LoginWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_inputBlocked)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // window() also matches the form's child widgets, which receive the events themselves.
    if (!widget || widget->window() != this)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        return true;
    default:
        return false;
    }
}
