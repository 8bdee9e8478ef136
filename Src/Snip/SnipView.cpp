#include "Snip/SnipView.h"

#include "Snip/DrawPathView.h"
#include "Snip/SimpleLabelView.h"
#include "Snip/SnipManager.h"
#include "Snip/SnipUtil.h"
#include "Snip/SnipWindowController.h"
#include "Snip/ToolContainer.h"

#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPolygonF>
#include <QtGui/QRegion>

namespace {

// The selection's outline and its handles reach this far outside it.
constexpr int kDecorationMargin = 8;
// The most rows one piece of a repaint covers.
constexpr int kRowsPerPiece = 64;

} // namespace

SnipView::SnipView(SnipWindowController& controller, QWidget* parent)
    : QWidget(parent), m_controller(&controller)
{
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The picture is shared with the controller; the dimmed one is drawn from it as needed, so
    // a capture holds one copy of each screen.
    m_origin = controller.originImage();
}

void SnipView::setupTool()
{
    if (!m_toolContainer) {
        m_toolContainer = new ToolContainer(this);
        m_toolContainer->resize(int(SnipUtil::kToolbarWidth), int(SnipUtil::kToolbarHeight));
        m_toolContainer->hide();
    }
    if (!m_tipView) {
        m_tipView = new SimpleLabelView(this);
        m_tipView->resize(int(SnipUtil::kTipWidth), int(SnipUtil::kTipHeight));
        m_tipView->hide();
    }
}

void SnipView::setToolClick(std::function<void(qint64)> handler)
{
    if (m_toolContainer)
        m_toolContainer->toolClick = std::move(handler);
}

void SnipView::setupDrawPath()
{
    if (m_pathView)
        return;
    m_pathView = new DrawPathView(*m_controller, this);
    m_pathView->setGeometry(m_controller->drawingRect().toAlignedRect().intersected(rect()));
    m_pathView->show();
    if (m_toolContainer)
        m_toolContainer->raise();
}

void SnipView::showToolkit()
{
    if (!m_toolContainer)
        return;
    const QRect frame =
        SnipUtil::toolbarFrame(m_controller->drawingRect(), QSizeF(size())).toAlignedRect();
    if (m_toolContainer->geometry() != frame)
        m_toolContainer->setGeometry(frame);
    if (!m_toolContainer->isVisible())
        m_toolContainer->show();
}

void SnipView::hideToolkit()
{
    if (m_toolContainer)
        m_toolContainer->hide();
}

void SnipView::showTip(const QRectF& frame, const QString& text)
{
    if (!m_tipView)
        return;
    m_tipView->setText(text);
    m_tipView->setGeometry(frame.toAlignedRect());
    m_tipView->show();
    m_tipView->raise();
}

void SnipView::hideTip()
{
    if (m_tipView)
        m_tipView->hide();
}

void SnipView::releaseImage()
{
    m_origin = QImage();
    setUpdatesEnabled(false);
}

void SnipView::refresh()
{
    const int m = kDecorationMargin;
    const QRect selection = m_controller->drawingRect().toAlignedRect();
    QRegion dirty = QRegion(m_lastPainted).united(selection.adjusted(-m, -m, m, m));
    // Well inside both the shown and the new selection the picture stays as it is: only the
    // bands the outline, the handles and the dimming move through are painted again.
    if (m_controller->imageShown())
        dirty -= QRegion(selection.adjusted(m, m, -m, -m).intersected(m_lastShown));
    update(dirty);
    if (m_pathView)
        m_pathView->update();
}

void SnipView::paintEvent(QPaintEvent* event)
{
    if (m_origin.isNull())
        return;
    QPainter painter(this);
    const bool shown = m_controller->imageShown();
    const QRectF r = m_controller->drawingRect();
    const bool handles = m_controller->manager().captureState() == SnipManager::Selected;
    // A drag repaints thin bands around the selection, one rectangle of the region at a time
    // (their bounding rectangle would cover most of the screen), and each in pieces of few
    // rows: the raster engine hands a taller fill to its thread pool and waits for it, and on a
    // busy machine that wait is most of a drag step.
    for (const QRect& dirty : event->region()) {
        for (int top = dirty.top(); top <= dirty.bottom(); top += kRowsPerPiece) {
            const QRect piece(dirty.left(), top, dirty.width(),
                              qMin(kRowsPerPiece, dirty.bottom() + 1 - top));
            painter.setClipRect(piece);
            paintPiece(painter, piece, shown ? r : QRectF(), handles);
        }
    }
    m_painted = true;
    m_lastPainted = QRect();
    m_lastShown = QRect();
    if (!shown)
        return;
    const int m = kDecorationMargin;
    m_lastPainted = r.toAlignedRect().adjusted(-m, -m, m, m);
    m_lastShown = r.toAlignedRect().adjusted(m, m, -m, -m);
    if (m_toolContainer && m_toolContainer->isVisible())
        showToolkit();
}

void SnipView::paintPiece(QPainter& painter, const QRect& piece, const QRectF& selection,
                          bool handles)
{
    const qreal ratio = m_origin.devicePixelRatio();
    const auto source = [ratio](const QRectF& r) {
        return QRectF(r.topLeft() * ratio, r.size() * ratio);
    };
    const QRectF area(piece);
    painter.drawImage(area, m_origin, source(area));
    painter.fillRect(piece, QColor(0, 0, 0, int(0.33 * 255)));
    if (selection.isEmpty())
        return;
    const QRectF bright = selection.intersected(area);
    if (!bright.isEmpty())
        painter.drawImage(bright, m_origin, source(bright));
    const int m = kDecorationMargin;
    const QRect outer = selection.toAlignedRect().adjusted(-m, -m, m, m);
    if (!outer.intersects(piece) ||
        selection.toAlignedRect().adjusted(m, m, -m, -m).contains(piece))
        return;
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(kOutlineColor));
    // The outline a 2-pixel pen strokes around the selection (its outer corners bevelled), in
    // parts: stroking the whole outline rasterises all of it for every piece.
    const qreal x0 = selection.left(), y0 = selection.top();
    const qreal x1 = selection.right(), y1 = selection.bottom();
    const QPolygonF top{{x0, y0 - 1},     {x1, y0 - 1},     {x1 + 1, y0},
                        {x1 + 1, y0 + 1}, {x0 - 1, y0 + 1}, {x0 - 1, y0}};
    const QPolygonF bottom{{x0 - 1, y1 - 1}, {x1 + 1, y1 - 1}, {x1 + 1, y1},
                           {x1, y1 + 1},     {x0, y1 + 1},     {x0 - 1, y1}};
    QPainterPath outline;
    outline.setFillRule(Qt::WindingFill);
    for (const QPolygonF& bar : {top, bottom}) {
        if (bar.boundingRect().intersects(area)) {
            outline.addPolygon(bar);
            outline.closeSubpath();
        }
    }
    for (const qreal x : {x0, x1}) {
        const QRectF side = QRectF(x - 1, y0 + 1, 2, y1 - y0 - 2).intersected(area);
        if (!side.isEmpty())
            outline.addRect(side);
    }
    // One path, so that the parts' shared edges are covered as the stroke covers them.
    painter.drawPath(outline);
    if (handles) {
        painter.setBrush(Qt::white);
        for (int handle = 0; handle < 8; ++handle) {
            const QRectF dot = SnipUtil::pointRect(handle, selection);
            if (dot.intersects(area))
                painter.drawEllipse(dot);
        }
    }
    painter.setRenderHint(QPainter::Antialiasing, false);
}
