/*
 * Moves and shrinks top-level windows so that they fit a screen's available area with their
 * borders. The centring functions choose a target rectangle, place the window and then pass it to
 * keepOnScreen, which has the last word on position and size. Sizes here are without the border
 * and positions are with it, as Qt's resize and move expect.
 */
#include "Base/Views/WindowPlacement.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QWidget>

namespace {

QScreen* screenOf(const QWidget* window, const QRect& frame)
{
    // No screen is found when the centre lies outside all of them; the window's own screen is
    // tried next.
    if (QScreen* under = QGuiApplication::screenAt(frame.center()))
        return under;
    if (window->screen())
        return window->screen();
    return QGuiApplication::primaryScreen();
}

} // namespace

namespace WindowPlacement {

void keepOnScreen(QWidget* window)
{
    if (!window || !window->isWindow())
        return;
    // The frame the window system adds; none known before the window was first shown.
    const QRect inner = window->geometry();
    const QRect outer = window->frameGeometry();
    const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(),
                         outer.right() - inner.right(), outer.bottom() - inner.bottom());
    const QScreen* screen = screenOf(window, outer);
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QSize room = area.size().shrunkBy(frame);
    QSize size = inner.size();
    if (size.width() > room.width() || size.height() > room.height()) {
        // The minimum size wins over the room: with 800 free and a minimum of 900, the width stays
        // 900.
        size = size.boundedTo(room).expandedTo(window->minimumSize());
        if (size != inner.size())
            window->resize(size);
    }
    // Built from the computed size, since the window's reported frame may not yet reflect the
    // resize.
    QRect placed(outer.topLeft(), size.grownBy(frame));
    // In an area from 0 to 1919, a 500-wide window at 1600 moves to 1420. One 2000 wide would give
    // an upper limit of -80; qMax raises it to 0, so the bounds stay in order and the left edge
    // stays visible.
    placed.moveLeft(
        qBound(area.left(), placed.left(), qMax(area.left(), area.right() - placed.width() + 1)));
    placed.moveTop(
        qBound(area.top(), placed.top(), qMax(area.top(), area.bottom() - placed.height() + 1)));
    if (placed.topLeft() != outer.topLeft())
        window->move(placed.topLeft());
}

void centerOn(QWidget* window, const QRect& area)
{
    if (!window)
        return;
    QRect target = area;
    if (target.isEmpty()) {
        const QScreen* screen = screenOf(window, window->frameGeometry());
        if (!screen)
            return;
        target = screen->availableGeometry();
    }
    QRect frame = window->frameGeometry();
    frame.moveCenter(target.center());
    window->move(frame.topLeft());
    keepOnScreen(window);
}

void centerOver(QWidget* window, const QWidget* owner)
{
    const QWidget* over = owner ? owner->window() : nullptr;
    // An empty rectangle makes centerOn fall back to the screen.
    centerOn(window, over && over != window && over->isVisible() ? over->frameGeometry() : QRect());
}

const QWidget* ownerFor(const QWidget* window)
{
    const QWidget* active = QApplication::activeWindow();
    if (active && active != window)
        return active;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (const QWidget* candidate : windows) {
        if (candidate != window && candidate->isVisible() &&
            qobject_cast<const QMainWindow*>(candidate))
            return candidate;
    }
    return nullptr;
}

} // namespace WindowPlacement
