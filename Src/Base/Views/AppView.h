#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QWidget>
#include <optional>

// A plain view that fills itself with a colour and moves its window when dragged.
class AppView : public QWidget
{
    Q_OBJECT
public:
    explicit AppView(QWidget* parent = nullptr);

    // The application's full-screen state; while it is on a press starts no drag.
    static bool fullSign();
    static void setFullSign(bool fullScreen);

    // Windows that stand for an interface file call this once built.
    void awakeFromNib();

    std::optional<QColor> backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(std::optional<QColor> color);
    bool canDrag() const { return m_canDrag; }
    void setCanDrag(bool canDrag) { m_canDrag = canDrag; }
    QPoint initialLocation() const { return m_initialLocation; }
    // Radius and width in pixels; without a colour the border keeps its colour.
    void setCornerRadius(float radius, float borderWidth, std::optional<QColor> borderColor = {});
    float cornerRadius() const { return m_cornerRadius; }
    float borderWidth() const { return m_borderWidth; }
    QColor borderColor() const { return m_borderColor; }

    // The window's new top-left corner for a drag: the pointer less the offset of the press,
    // kept so that the view's top does not rise above the screen's top.
    static QPoint draggedWindowPos(QPoint pointer, QPoint initialLocation, int viewHeight,
                                   int windowHeight, const QRect& screen);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    std::optional<QColor> m_backgroundColor;
    bool m_canDrag = true;
    bool m_dragArmed = false;
    QPoint m_initialLocation;
    float m_cornerRadius = 0;
    float m_borderWidth = 0;
    QColor m_borderColor = Qt::black;
};
