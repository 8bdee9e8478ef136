#include "Snip/SnipView.h"

#include "Snip/DrawPathView.h"
#include "Snip/SimpleLabelView.h"
#include "Snip/SnipManager.h"
#include "Snip/SnipUtil.h"
#include "Snip/SnipWindowController.h"
#include "Snip/ToolContainer.h"

#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>

namespace {

// The selection's outline and its handles reach this far outside it.
constexpr int kDecorationMargin = 8;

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
    const QRect now = m_controller->drawingRect().toAlignedRect().adjusted(-m, -m, m, m);
    update(m_lastPainted.united(now));
    if (m_pathView)
        m_pathView->update();
}

void SnipView::paintEvent(QPaintEvent* event)
{
    if (m_origin.isNull())
        return;
    QPainter painter(this);
    const QRect dirty = event->rect();
    const qreal ratio = m_origin.devicePixelRatio();
    const auto source = [ratio](const QRectF& r) {
        return QRectF(r.topLeft() * ratio, r.size() * ratio);
    };
    painter.drawImage(QRectF(dirty), m_origin, source(QRectF(dirty)));
    painter.fillRect(dirty, QColor(0, 0, 0, int(0.33 * 255)));
    m_painted = true;
    m_lastPainted = QRect();
    if (!m_controller->imageShown())
        return;
    const QRectF r = m_controller->drawingRect();
    painter.drawImage(r, m_origin, source(r));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor::fromRgba(kOutlineColor), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(r);
    if (m_controller->manager().captureState() == SnipManager::Selected) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        for (int handle = 0; handle < 8; ++handle)
            painter.drawEllipse(SnipUtil::pointRect(handle, r));
    }
    const int m = kDecorationMargin;
    m_lastPainted = r.toAlignedRect().adjusted(-m, -m, m, m);
    if (m_toolContainer && m_toolContainer->isVisible())
        showToolkit();
}
