#pragma once

#include <QtWidgets/QWidget>

// The base of the settings, registration, organisation and group panes: a drag inside moves the
// window.
class AppViewController : public QWidget
{
    Q_OBJECT
public:
    explicit AppViewController(QWidget* parent = nullptr);

    QPoint initialLocation() const { return m_initialLocation; }

    // The window's new top-left corner: moved by how far the pointer went from the press, its top
    // kept within the screen's visible area.
    static QPoint draggedWindowPos(QPoint windowPos, QPoint pointerInWindow, QPoint initialLocation,
                                   const QRect& visibleScreen);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QPoint m_initialLocation;
};
