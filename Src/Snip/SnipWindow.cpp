/*
 * Turns the Qt events of one capture overlay into calls on the capture's manager, and holds the
 * keyboard and mouse grabs for it. The handlers reach the manager through m_controller, which
 * detach sets to null; from then on the window may still get events but passes none on. The two
 * grab flags record what the window system granted, so that releaseInput gives back just that.
 */
#include "Snip/SnipWindow.h"

#include "Snip/SnipManager.h"
#include "Snip/SnipView.h"
#include "Snip/SnipWindowController.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QWindow>

namespace {

constexpr int kGrabRetryMs = 20;
constexpr int kGrabAttempts = 100;

} // namespace

SnipWindow::SnipWindow(SnipWindowController& controller)
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::X11BypassWindowManagerHint | Qt::Tool),
      m_controller(&controller)
{
    setObjectName(QStringLiteral("SnipWindow"));
    setWindowTitle(QStringLiteral("Tessel截图"));
    setMouseTracking(true);
    setCursor(Qt::CrossCursor);
    m_snipView = new SnipView(controller, this);
    m_snipView->setObjectName(QStringLiteral("SnipView"));
}

SnipWindow::~SnipWindow()
{
    releaseInput();
}

void SnipWindow::detach()
{
    m_controller = nullptr;
    releaseInput();
}

void SnipWindow::resizeEvent(QResizeEvent*)
{
    m_snipView->setGeometry(rect());
}

void SnipWindow::grabInput()
{
    QWindow* handle = windowHandle();
    if (!m_controller || !handle)
        return;
    if (!m_keyboardGrabbed)
        m_keyboardGrabbed = handle->setKeyboardGrabEnabled(true);
    if (!m_mouseGrabbed)
        m_mouseGrabbed = handle->setMouseGrabEnabled(true);
    // The count is not reset, so one window gets 100 retries in all, 20 ms apart: about two
    // seconds. A retry asks only for the grab that is still missing.
    if (hasGrabbedInput() || ++m_grabAttempts > kGrabAttempts)
        return;
    QPointer<SnipWindow> self(this);
    // A window hidden in the meantime, as after Escape, ends the chain of retries.
    QTimer::singleShot(kGrabRetryMs, this, [self] {
        if (self && self->isVisible())
            self->grabInput();
    });
}

void SnipWindow::releaseInput()
{
    QWindow* handle = windowHandle();
    if (handle && m_keyboardGrabbed)
        handle->setKeyboardGrabEnabled(false);
    if (handle && m_mouseGrabbed)
        handle->setMouseGrabEnabled(false);
    // Cleared even without a handle, so a second call, as from the destructor after detach, does
    // nothing.
    m_keyboardGrabbed = false;
    m_mouseGrabbed = false;
}

void SnipWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() != Qt::Key_Escape) {
        QWidget::keyPressEvent(event);
        return;
    }
    // The null picture below ends the capture without a result, just as the toolbar's cancel does.
    hide();
    if (m_controller)
        m_controller->manager().endCapture(QImage());
}

void SnipWindow::mousePressEvent(QMouseEvent* event)
{
    if (m_controller && event->button() == Qt::LeftButton)
        m_controller->manager().mousePressed(event->globalPosition(), 1);
}

// Qt sends press, release, double click, release: the first press has already gone out with count
// 1 when this one follows with 2.
void SnipWindow::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (m_controller && event->button() == Qt::LeftButton)
        m_controller->manager().mousePressed(event->globalPosition(), 2);
}

void SnipWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_controller)
        return;
    // Moves with no button held arrive only because the constructor turned mouse tracking on; they
    // drive the hover highlight.
    if (event->buttons() & Qt::LeftButton)
        m_controller->manager().mouseDragged(event->globalPosition());
    else
        m_controller->manager().mouseMoved(event->globalPosition());
}

void SnipWindow::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_controller && event->button() == Qt::LeftButton)
        m_controller->manager().mouseReleased(event->globalPosition());
}
