/*
 * Runs the selection on one screen, from the first highlight to the finished picture. The
 * manager's capture state decides what a pointer event does: hovering highlights the window under
 * the pointer, a press and drag set the selection, a selected rectangle can be changed by its
 * grips, and annotating adds shapes. Changes land in the members first, and the view, if there is
 * one, is then asked to refresh. Confirming draws the shapes into the screen's picture, encodes
 * the selection, fills the clipboard and hands the result to the manager.
 */
#include "Snip/SnipWindowController.h"

#include "Snip/SnipManager.h"
#include "Snip/SnipUtil.h"
#include "Snip/SnipView.h"
#include "Snip/SnipWindow.h"

#include <QtCore/QBuffer>
#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QImageReader>
#include <QtGui/QImageWriter>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <cmath>

namespace {

// Fractions are cut off, not rounded: 10.2 and 10.9 count as equal, 10.9 and 11.0 do not.
bool sameWholeNumbers(const QRectF& a, const QRectF& b)
{
    return std::trunc(a.x()) == std::trunc(b.x()) && std::trunc(a.y()) == std::trunc(b.y()) &&
           std::trunc(a.width()) == std::trunc(b.width()) &&
           std::trunc(a.height()) == std::trunc(b.height());
}

} // namespace

SnipWindowController::SnipWindowController(SnipManager& manager, const QRectF& screenFrame,
                                           const QImage& image)
    : m_manager(manager), m_frame(screenFrame), m_originImage(image)
{}

SnipWindowController::~SnipWindowController()
{
    // The capture may end inside one of the window's own events: it goes once they are done.
    if (m_window) {
        // The window outlives this object until the event loop deletes it, so its pointer back has
        // to be cleared first.
        m_window->detach();
        m_window->deleteLater();
    }
}

SnipWindow* SnipWindowController::window() const
{
    return m_window;
}

// Null without a window, which is why the callers test the result before they use it.
SnipView* SnipWindowController::snipView() const
{
    return m_window ? m_window->snipView() : nullptr;
}

// On a screen whose frame starts at (1920, 0), a selection at (2000, 100) comes out at (80, 100).
QRectF SnipWindowController::drawingRect() const
{
    return m_captureWindowRect.translated(-m_frame.topLeft())
        .intersected(SnipUtil::rectToZero(m_frame));
}

void SnipWindowController::startCaptureWithScreen(const QPointF& pointer, bool withWindow)
{
    if (withWindow) {
        m_window = new SnipWindow(*this);
        m_window->setGeometry(m_frame.toAlignedRect());
        // A Wayland compositor places windows itself: there the overlay asks for its screen.
        QScreen* screen = QGuiApplication::screenAt(m_frame.center().toPoint());
        if (screen && QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
            m_window->setScreen(screen);
            m_window->showFullScreen();
        } else {
            m_window->show();
        }
    }
    // Comes last because the first highlight refreshes the view, which exists only once the window
    // has been made.
    captureAppScreen(pointer);
}

void SnipWindowController::captureAppScreen(const QPointF& pointer)
{
    m_captureWindowRect =
        SnipUtil::windowUnderPoint(m_manager.arrayRect(), pointer, m_frame).intersected(m_frame);
    // On a screen the pointer is not on, this passes false and so turns the bright picture off.
    redrawView(SnipUtil::isPointInRect(pointer, m_frame));
}

void SnipWindowController::redrawView(bool withImage)
{
    m_captureWindowRect = m_captureWindowRect.intersected(m_frame);
    // Hover moves within one window end here: the rectangle is the same in whole numbers, so
    // nothing is repainted.
    if (withImage && m_imageShown && sameWholeNumbers(m_lastRect, m_captureWindowRect))
        return;
    // A screen that is already dark stays as it is; a bright one falls through once and is
    // refreshed without its picture.
    if (!withImage && !m_imageShown)
        return;
    m_imageShown = withImage;
    m_lastRect = m_captureWindowRect;
    refreshView();
}

void SnipWindowController::refreshView()
{
    if (SnipView* view = snipView())
        view->refresh();
}

void SnipWindowController::mouseDown(const QPointF& p, int clickCount)
{
    const qint64 state = m_manager.captureState();
    // A double click on a highlighted window captures it at once: the first press and release
    // select it, the second press confirms. While still hovering there is no selection to confirm,
    // so the click counts as a plain press.
    if (clickCount == 2 && state != SnipManager::Hovering) {
        onOK();
        return;
    }
    if (state == SnipManager::Hovering) {
        m_manager.setCaptureState(SnipManager::Pressed);
        m_startPoint = p;
        if (SnipView* view = snipView())
            view->setupTool();
        setupToolClick();
    } else if (state == SnipManager::Selected) {
        m_startPoint = p;
        m_captureWindowRect = SnipUtil::uniformRect(m_captureWindowRect);
        // The drag works on its own copy of the rectangle, and the grip is picked once here and
        // kept for the whole drag.
        m_dragWindowRect = m_captureWindowRect;
        m_dragDirection = SnipUtil::dragDirectionFromPoint(p, m_captureWindowRect);
    }
    if (m_manager.captureState() == SnipManager::Annotating) {
        // A shape can start only inside the selection. A press outside leaves m_rectDrawing false,
        // so the moves and the release that follow are ignored.
        if (SnipUtil::isPointInRect(p, m_captureWindowRect)) {
            m_rectBeginPoint = p;
            m_rectDrawing = true;
        }
    } else {
        // The toolbar is away while the button is down; mouseUp brings it back.
        hideToolkit();
    }
}

void SnipWindowController::mouseDragged(const QPointF& p)
{
    const qint64 state = m_manager.captureState();
    if (state == SnipManager::Pressed || state == SnipManager::Dragging) {
        m_manager.setCaptureState(SnipManager::Dragging);
        m_endPoint = p;
        m_captureWindowRect = SnipUtil::selectionFromDrag(m_startPoint, m_endPoint, m_frame);
        redrawView(true);
        return;
    }
    if (state == SnipManager::Annotating) {
        if (m_rectDrawing) {
            m_rectEndPoint = p;
            // A preview only, replaced on each move. mouseUp appends the final shape to
            // m_rectArray and drops this one.
            m_currentInfo = DrawPathInfo(m_rectBeginPoint, m_rectEndPoint, m_manager.drawType());
            refreshView();
        }
        return;
    }
    if (state != SnipManager::Selected || m_dragDirection == SnipUtil::kNoGrip)
        return;
    m_endPoint = p;
    QPointF delta = m_endPoint - m_startPoint;
    const QRectF r = SnipUtil::dragRect(m_dragDirection, m_dragWindowRect, delta, m_frame);
    // The delta is read back after dragRect, so the start advances by what dragRect left in it,
    // not by the pointer's way. If a move from 100 to 130 came back as 20, the next one would be
    // measured from 120.
    m_endPoint = m_startPoint + delta;
    // The rectangle as dragged is the base of the next move; the selection gets the form
    // uniformRect makes of it.
    m_dragWindowRect = r;
    m_captureWindowRect = SnipUtil::uniformRect(r);
    m_startPoint = m_endPoint;
    showTip(p);
    redrawView(true);
}

void SnipWindowController::mouseUp(const QPointF& p)
{
    const qint64 state = m_manager.captureState();
    // A click without a drag arrives here as Pressed, with the highlighted window still in
    // m_captureWindowRect, so that window becomes the selection.
    if (state == SnipManager::Pressed || state == SnipManager::Dragging) {
        m_manager.setCaptureState(SnipManager::Selected);
        refreshView();
    }
    if (m_manager.captureState() != SnipManager::Annotating) {
        showToolkit();
        hideTip();
        refreshView();
        return;
    }
    if (m_rectDrawing) {
        m_rectDrawing = false;
        m_rectEndPoint = p;
        m_rectArray.append(DrawPathInfo(m_rectBeginPoint, m_rectEndPoint, m_manager.drawType()));
        m_currentInfo.reset();
        refreshView();
    }
}

void SnipWindowController::mouseMoved(const QPointF& p)
{
    if (m_manager.captureState() == SnipManager::Hovering)
        captureAppScreen(p);
}

void SnipWindowController::setupToolClick()
{
    if (SnipView* view = snipView())
        view->setToolClick([this](qint64 tag) { toolClick(tag); });
}

void SnipWindowController::toolClick(qint64 tag)
{
    switch (tag) {
    case 0:
        m_manager.endCapture(QImage());
        return;
    case 1:
        onOK();
        return;
    case 2:
    case 3:
    case 4:
        // Tags 2, 3 and 4 become draw types 0, 1 and 2.
        m_manager.setDrawType(int(tag - 2));
        m_manager.setCaptureState(SnipManager::Annotating);
        if (SnipView* view = snipView())
            view->setupDrawPath();
        refreshView();
        return;
    default:
        return;
    }
}

QImage SnipWindowController::finishedImage()
{
    const QRectF r = drawingRect();
    if (r.isEmpty() || m_originImage.isNull())
        return QImage();
    const qreal ratio = m_originImage.devicePixelRatio();
    // At a ratio of 2, a selection at (10, 20) of 100 by 50 becomes pixels (20, 40) of 200 by 100.
    // Broken edges grow outwards to whole pixels, and the cut with the picture keeps the reads
    // below inside its buffer.
    const QRect pixels = QRectF(r.topLeft() * ratio, r.size() * ratio)
                             .toAlignedRect()
                             .intersected(m_originImage.rect());
    // The capture ends here: the view lets go of the picture, so that the shapes go into it in
    // place, and the selection is read from it without a copy of its own.
    if (SnipView* view = snipView())
        view->releaseImage();
    {
        QPainter painter(&m_originImage);
        painter.setClipRect(pixels);
        painter.translate(pixels.topLeft());
        painter.scale(ratio, ratio);
        // The shapes hold screen coordinates, so they are given the selection's corner in the same
        // terms.
        const QPointF origin = m_frame.topLeft() + r.topLeft();
        for (const DrawPathInfo& shape : m_rectArray)
            shape.draw(painter, origin);
    }
    const QImage& picture = m_originImage;
    // The result owns no pixels: it points into m_originImage and is valid only while that picture
    // lives unchanged. The offset counts four bytes a pixel, so the picture must have a 32-bit
    // format. The line length is the whole picture's, which steps from one row of the selection to
    // the next.
    return QImage(picture.constScanLine(pixels.top()) + pixels.left() * 4, pixels.width(),
                  pixels.height(), picture.bytesPerLine(), picture.format());
}

void SnipWindowController::onOK()
{
    QByteArray jpeg;
    {
        // The block ends the borrowed picture's life before m_originImage, which owns its pixels,
        // is let go.
        const QImage picture = finishedImage();
        if (!picture.isNull()) {
            QBuffer buffer(&jpeg);
            buffer.open(QIODevice::WriteOnly);
            QImageWriter writer(&buffer, "jpeg");
            // The highest quality the encoder has: the compression factor 1.0 of the format.
            writer.setQuality(100);
            // A failed write may leave part of a picture in the buffer; emptied, it counts as no
            // picture at all.
            if (!writer.write(picture))
                jpeg.clear();
        }
    }
    // The screen's picture is not needed any more; it goes before the JPEG is read back.
    m_originImage = QImage();
    // Null when there was nothing to encode or the encoding failed: the clipboard then keeps what
    // it had, and the capture ends as on cancel.
    const QImage image = jpeg.isEmpty() ? QImage() : QImage::fromData(jpeg, "JPEG");
    if (!image.isNull()) {
        // The clipboard takes ownership of this object. It offers both the JPEG bytes as they are
        // and the decoded picture.
        auto* data = new QMimeData;
        data->setData(QStringLiteral("image/jpeg"), jpeg);
        data->setImageData(image);
        QGuiApplication::clipboard()->setMimeData(data);
    }
    m_manager.endCapture(image);
}

void SnipWindowController::showToolkit()
{
    m_toolbarShown = true;
    if (SnipView* view = snipView())
        view->showToolkit();
}

void SnipWindowController::hideToolkit()
{
    m_toolbarShown = false;
    if (SnipView* view = snipView())
        view->hideToolkit();
}

// The text is taken from drawingRect, so the selection must be up to date before this call, as it
// is in mouseDragged.
void SnipWindowController::showTip(const QPointF& pointer)
{
    m_tipShown = true;
    if (SnipView* view = snipView())
        view->showTip(SnipUtil::tipFrame(pointer, m_frame).translated(-m_frame.topLeft()),
                      SnipUtil::tipText(drawingRect()));
}

void SnipWindowController::hideTip()
{
    m_tipShown = false;
    if (SnipView* view = snipView())
        view->hideTip();
}
