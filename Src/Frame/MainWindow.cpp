#include "Frame/MainWindow.h"

#include <QtGui/QCloseEvent>

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (event->spontaneous() && m_onUserClose) {
        event->ignore();
        m_onUserClose();
        return;
    }
    QMainWindow::closeEvent(event);
}

void MainWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::WindowStateChange)
        Q_EMIT fullScreenChanged(isFullScreen());
    QMainWindow::changeEvent(event);
}
