#pragma once

#include "Snip/DrawPathInfo.h"

#include <QtCore/QList>
#include <QtCore/QPointF>
#include <QtCore/QPointer>
#include <QtCore/QRectF>
#include <QtGui/QImage>
#include <optional>

class SnipManager;
class SnipView;
class SnipWindow;

// One screen of a running capture: the frozen picture, the selection and the pointer's work on
// them. Points are logical screen coordinates; the view gets window coordinates. Without a
// window (tests) it keeps the same state.
class SnipWindowController
{
public:
    SnipWindowController(SnipManager& manager, const QRectF& screenFrame, const QImage& image);
    ~SnipWindowController();
    SnipWindowController(const SnipWindowController&) = delete;
    SnipWindowController& operator=(const SnipWindowController&) = delete;

    // Makes the screen's window and shows it; the pointer's place picks the first highlight.
    void startCaptureWithScreen(const QPointF& pointer, bool withWindow = true);
    // The window under the pointer becomes the selection (hovering only).
    void captureAppScreen(const QPointF& pointer);
    void redrawView(bool withImage);

    void mouseDown(const QPointF& pointer, int clickCount);
    void mouseUp(const QPointF& pointer);
    void mouseDragged(const QPointF& pointer);
    void mouseMoved(const QPointF& pointer);
    // The toolbar's tools: 0 cancel, 1 OK, 2 rectangle, 3 ellipse, 4 arrow.
    void toolClick(qint64 tag);
    // The selection with its shapes becomes the capture's picture.
    void onOK();
    // The selection with its shapes at the screen's pixel size, drawn into the screen's picture
    // and sharing its pixels; null when there is none. The capture cannot go on after it.
    QImage finishedImage();

    QRectF frame() const { return m_frame; }
    const QImage& originImage() const { return m_originImage; }
    QRectF captureWindowRect() const { return m_captureWindowRect; }
    QRectF dragWindowRect() const { return m_dragWindowRect; }
    int dragDirection() const { return m_dragDirection; }
    bool rectDrawing() const { return m_rectDrawing; }
    // Whether the bright picture shows inside the selection.
    bool imageShown() const { return m_imageShown; }
    bool toolbarShown() const { return m_toolbarShown; }
    bool tipShown() const { return m_tipShown; }
    const QList<DrawPathInfo>& rectArray() const { return m_rectArray; }
    const std::optional<DrawPathInfo>& currentInfo() const { return m_currentInfo; }
    // The selection in window coordinates, inside the window.
    QRectF drawingRect() const;
    SnipWindow* window() const;
    SnipView* snipView() const;
    SnipManager& manager() const { return m_manager; }

private:
    void showToolkit();
    void hideToolkit();
    void showTip(const QPointF& pointer);
    void hideTip();
    void setupToolClick();
    void refreshView();

    SnipManager& m_manager;
    QRectF m_frame;
    QImage m_originImage;
    QPointer<SnipWindow> m_window;
    QRectF m_captureWindowRect;
    QRectF m_dragWindowRect;
    QRectF m_lastRect;
    QPointF m_startPoint;
    QPointF m_endPoint;
    int m_dragDirection = -1;
    QPointF m_rectBeginPoint;
    QPointF m_rectEndPoint;
    bool m_rectDrawing = false;
    bool m_imageShown = false;
    bool m_toolbarShown = false;
    bool m_tipShown = false;
    QList<DrawPathInfo> m_rectArray;
    std::optional<DrawPathInfo> m_currentInfo;
};
