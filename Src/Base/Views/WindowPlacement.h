#pragma once

#include <QtCore/QRect>

class QWidget;

// Where a top-level window goes when it is placed: always inside the available area of the
// screen it opens on (the one under its centre, else the primary one), frame included. A window
// taller or wider than that area is made smaller where its size may change, else put at the
// area's top left.
namespace WindowPlacement {

void keepOnScreen(QWidget* window);
// Centred over `area` (the screen's available area when empty), then kept on the screen.
void centerOn(QWidget* window, const QRect& area = QRect());
// Centred over the window that `owner` belongs to while that one shows, else on the screen.
void centerOver(QWidget* window, const QWidget* owner);
// The window one opened from a menu belongs to: the active window other than `window`, else the
// main window while it shows; null when neither.
const QWidget* ownerFor(const QWidget* window);

} // namespace WindowPlacement
