#pragma once

#include "Snip/DrawPathView.h"
#include "Snip/SimpleLabelView.h"
#include "Snip/ToolContainer.h"

#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>
#include <functional>

class QPainter;
class SnipWindowController;

// The overlay of one screen: the dimmed picture, the selection bright and outlined, its handles
// while it can be changed, the toolbar, the size tip and the annotations.
class SnipView : public QWidget
{
    Q_OBJECT
public:
    static constexpr QRgb kOutlineColor = 0xFF1191FE;

    SnipView(SnipWindowController& controller, QWidget* parent);

    void setupTool();
    void setToolClick(std::function<void(qint64)> handler);
    void setupDrawPath();
    void showToolkit();
    void hideToolkit();
    void showTip(const QRectF& frame, const QString& text);
    void hideTip();
    // The capture is finishing: the view paints no more and holds no picture.
    void releaseImage();
    // Repaints what the last and the current selection cover.
    void refresh();

    ToolContainer* toolContainer() const { return m_toolContainer; }
    SimpleLabelView* tipView() const { return m_tipView; }
    DrawPathView* pathView() const { return m_pathView; }
    // Whether the dimmed picture has been painted once.
    bool hasPainted() const { return m_painted; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The picture dimmed in `piece`, bright where it meets `selection` (none: nothing is
    // selected), with the outline and, when `handles`, the handles that reach into it.
    void paintPiece(QPainter& painter, const QRect& piece, const QRectF& selection, bool handles);

    SnipWindowController* m_controller;
    QImage m_origin;
    QPointer<ToolContainer> m_toolContainer;
    QPointer<SimpleLabelView> m_tipView;
    QPointer<DrawPathView> m_pathView;
    QRect m_lastPainted;
    // The part of the last painted selection that neither its outline nor its handles reach.
    QRect m_lastShown;
    bool m_painted = false;
};
