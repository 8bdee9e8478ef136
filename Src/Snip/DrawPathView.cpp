/*
 * Paints the shapes of a capture while it is being annotated; they stay with the controller and
 * are read afresh at each paint.
 */
#include "Snip/DrawPathView.h"

#include "Snip/SnipManager.h"
#include "Snip/SnipWindowController.h"

#include <QtGui/QPainter>

DrawPathView::DrawPathView(const SnipWindowController& controller, QWidget* parent)
    : QWidget(parent), m_controller(controller)
{
    // Presses go through to the capture, which decides whether they start a shape.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void DrawPathView::paintEvent(QPaintEvent*)
{
    if (m_controller.manager().captureState() != SnipManager::Annotating)
        return;
    QPainter painter(this);
    painter.setClipRect(rect());
    // A frame at (1920, 0) and a view at (100, 50) give (2020, 50), so a shape point at (2030, 60)
    // lands at (10, 10).
    const QPointF origin = m_controller.frame().topLeft() + QPointF(pos());
    for (const DrawPathInfo& shape : m_controller.rectArray())
        shape.draw(painter, origin);
    if (m_controller.currentInfo())
        m_controller.currentInfo()->draw(painter, origin);
}
