/*
 * Paints a rounded, optionally bordered background and lets the user move the whole window by
 * dragging inside the view. A press stores the pointer's offset from the window's corner and arms
 * the drag; later moves turn that offset into a window position through draggedWindowPos. The
 * full-screen flag is shared by all views and read at the press.
 */
#include "Base/Views/AppView.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>

namespace {

bool g_fullSign = false;

QRect mainScreenFrame()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect();
}

} // namespace

AppView::AppView(QWidget* parent) : QWidget(parent) {}

bool AppView::fullSign()
{
    return g_fullSign;
}

void AppView::setFullSign(bool fullScreen)
{
    g_fullSign = fullScreen;
}

void AppView::awakeFromNib()
{
    m_canDrag = true;
}

void AppView::setBackgroundColor(std::optional<QColor> color)
{
    m_backgroundColor = color;
    update();
}

void AppView::setCornerRadius(float radius, float borderWidth, std::optional<QColor> borderColor)
{
    m_cornerRadius = radius;
    m_borderWidth = borderWidth;
    if (borderColor)
        m_borderColor = *borderColor;
    update();
}

// For a view 40 high in a window 600 high, on a screen whose top is 0, the smallest y is 0 + 40 -
// 600 = -560. The window's bottom is then at 40 and the view's top at 0.
QPoint AppView::draggedWindowPos(QPoint pointer, QPoint initialLocation, int viewHeight,
                                 int windowHeight, const QRect& screen)
{
    QPoint pos = pointer - initialLocation;
    // The view's top edge lies viewHeight above the window's bottom edge.
    const int highest = screen.top() + viewHeight - windowHeight;
    if (pos.y() < highest)
        pos.setY(highest);
    return pos;
}

// With neither a colour nor a border nothing is painted, and what lies behind the view shows
// through.
void AppView::paintEvent(QPaintEvent*)
{
    if (!m_backgroundColor && m_borderWidth <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, m_cornerRadius > 0);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), m_cornerRadius, m_cornerRadius);
    if (m_backgroundColor)
        painter.fillPath(shape, *m_backgroundColor);
    if (m_borderWidth > 0) {
        // The border lies inside the bounds, as a layer's does.
        painter.setClipPath(shape);
        // The stroke is centred on the outline, so the clip cuts off its outer half. A pen of
        // twice the width leaves exactly m_borderWidth visible inside.
        painter.strokePath(shape, QPen(m_borderColor, 2 * m_borderWidth));
    }
}

void AppView::mousePressEvent(QMouseEvent* event)
{
    // Accepting keeps the press from going on to a parent, which may itself move the window on a
    // drag.
    event->accept();
    // Disarmed first, so a press refused below cannot go on with the offset of an earlier drag.
    m_dragArmed = false;
    if (g_fullSign || !m_canDrag)
        return;
    m_initialLocation = event->globalPosition().toPoint() - window()->frameGeometry().topLeft();
    m_dragArmed = true;
}

void AppView::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    if (!QApplication::activeWindow() || !m_dragArmed || !m_canDrag)
        return;
    QWidget* win = window();
    win->move(draggedWindowPos(event->globalPosition().toPoint(), m_initialLocation, height(),
                               win->frameGeometry().height(), mainScreenFrame()));
}
