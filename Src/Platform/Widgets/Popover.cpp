/*
 * Shows content in a small framed window with an arrow that points at an anchor rectangle. Showing
 * first computes a placement, made of the window's frame, the side, the arrow's tip and the
 * content's rectangle, then applies it, and painting draws from the stored result. Margins,
 * placement and outline share the same constants and must agree, or the arrow leaves its strip of
 * the window. With a compositor the frame gets a soft shadow; without one there is no shadow and
 * the window is masked to its outline.
 */
#include "Platform/Widgets/Popover.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtGui/qguiapplication_platform.h>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>
#include <algorithm>
#include <cstdlib>
#include <xcb/xcb.h>

namespace {

// Between the arrow's tip and the anchor.
constexpr int kGap = 2;

Popover::Edge opposite(Popover::Edge edge)
{
    switch (edge) {
    case Popover::Edge::Top:
        return Popover::Edge::Bottom;
    case Popover::Edge::Bottom:
        return Popover::Edge::Top;
    case Popover::Edge::Left:
        return Popover::Edge::Right;
    case Popover::Edge::Right:
        return Popover::Edge::Left;
    }
    return edge;
}

// The frame around the content: shadow and border on every side, the arrow on the side that
// faces the anchor.
QMargins marginsFor(Popover::Edge edge, int shadow)
{
    // An edge names the side of the anchor on which the window stands, so the arrow's strip goes
    // on the opposite side of the window.
    const int all = shadow + Popover::kBorder;
    QMargins margins(all, all, all, all);
    switch (edge) {
    case Popover::Edge::Top:
        margins.setBottom(all + Popover::kArrowHeight);
        break;
    case Popover::Edge::Bottom:
        margins.setTop(all + Popover::kArrowHeight);
        break;
    case Popover::Edge::Left:
        margins.setRight(all + Popover::kArrowHeight);
        break;
    case Popover::Edge::Right:
        margins.setLeft(all + Popover::kArrowHeight);
        break;
    }
    return margins;
}

// The window next to `anchor` with the arrow's tip kGap away from it, centred on it.
QRect placed(const QRect& anchor, const QSize& size, Popover::Edge edge, int shadow)
{
    const QPoint centre = anchor.center();
    switch (edge) {
    case Popover::Edge::Top:
        // The shadow may overlap the gap, so it is added back. Without shadow, an anchor top of
        // 100 and a height of 50 give a top of 48: the window covers rows 48 to 97, and rows 98
        // and 99 stay free.
        return QRect(
            QPoint(centre.x() - size.width() / 2, anchor.top() - kGap + shadow - size.height()),
            size);
    case Popover::Edge::Bottom:
        // QRect::bottom() is the last row inside the rectangle, hence the extra 1; the same goes
        // for right() below.
        return QRect(QPoint(centre.x() - size.width() / 2, anchor.bottom() + 1 + kGap - shadow),
                     size);
    case Popover::Edge::Left:
        return QRect(
            QPoint(anchor.left() - kGap + shadow - size.width(), centre.y() - size.height() / 2),
            size);
    case Popover::Edge::Right:
        return QRect(QPoint(anchor.right() + 1 + kGap - shadow, centre.y() - size.height() / 2),
                     size);
    }
    return QRect(anchor.topLeft(), size);
}

// Whether translucent windows show as such: a compositor is running. On X11 a compositing
// manager owns the selection _NET_WM_CM_S0; other platforms compose always.
bool composited()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return true;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return false;
    const char name[] = "_NET_WM_CM_S0";
    // The 1 asks only for an existing atom. If nobody has created the name, the reply holds no
    // atom, and so no manager owns the selection.
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, sizeof name - 1, name), nullptr);
    if (!atom)
        return false;
    const xcb_atom_t selection = atom->atom;
    // xcb replies are allocated with malloc and belong to the caller, so the value is copied out
    // first.
    std::free(atom);
    if (selection == XCB_ATOM_NONE)
        return false;
    xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, selection), nullptr);
    const bool owned = owner && owner->owner != XCB_NONE;
    std::free(owner);
    return owned;
}

} // namespace

Popover::Popover(QWidget* parent) : QWidget(parent, Qt::Popup), m_composited(composited())
{
    auto* layout = new QVBoxLayout(this);
    // The final side is not known yet; applyPlacement sets the margins again for the side chosen.
    layout->setContentsMargins(marginsFor(Edge::Bottom, m_composited ? kShadow : 0));
    // The shadow and the corners show what lies below; without a compositor the window is cut
    // to the frame's shape instead.
    setAttribute(Qt::WA_TranslucentBackground, m_composited);
    // The empty content rectangle keeps paintEvent from drawing before the first placement.
    m_placement = {QRect(), Edge::Bottom, QPoint(), QRect()};
}

void Popover::setContentView(QWidget* content)
{
    // Setting the same view again must stop here, or the view would be scheduled for deletion and
    // kept.
    if (m_content == content)
        return;
    // The popover disposes of the old view, but only once control returns to the event loop, so a
    // handler of that view may still be running during the swap.
    if (m_content)
        m_content->deleteLater();
    m_content = content;
    if (content)
        layout()->addWidget(content);
}

void Popover::setContentSize(const QSize& size)
{
    m_contentSize = size;
    // While hidden, the size is only stored; the next showRelativeToRect uses it.
    if (isVisible())
        resize(size.grownBy(marginsFor(m_placement.edge, m_composited ? kShadow : 0)));
}

Popover::Placement Popover::placementFor(const QRect& anchor, const QSize& size, Edge edge,
                                         const QRect& screen, int shadow)
{
    // `anchor` and `screen` are in global coordinates, and so is the resulting frame; the arrow's
    // tip and the content rectangle are relative to the window. `size` is the content alone, and
    // the margins are added here.
    QRect frame = placed(anchor, size.grownBy(marginsFor(edge, shadow)), edge, shadow);
    if (!screen.isEmpty() && !screen.contains(frame)) {
        const Edge other = opposite(edge);
        const QRect flipped =
            placed(anchor, size.grownBy(marginsFor(other, shadow)), other, shadow);
        // The opposite side is taken only if the window fits there completely. Otherwise the
        // preferred side stays and the window is pushed into the screen below, where it may cover
        // the anchor.
        if (screen.contains(flipped)) {
            frame = flipped;
            edge = other;
        }
    }
    if (!screen.isEmpty()) {
        // On a screen from 0 to 999, a window 300 wide may start between 0 and 700. One 1200 wide
        // would give an upper limit of -200; the max raises it to 0, since std::clamp needs limits
        // in order, and the window starts at the left edge.
        frame.moveLeft(std::clamp(frame.left(), screen.left(),
                                  std::max(screen.left(), screen.right() + 1 - frame.width())));
        frame.moveTop(std::clamp(frame.top(), screen.top(),
                                 std::max(screen.top(), screen.bottom() + 1 - frame.height())));
    }
    const QMargins margins = marginsFor(edge, shadow);
    const QRect content = QRect(QPoint(0, 0), frame.size()).marginsRemoved(margins);
    const QRect body = content.marginsAdded(QMargins(kBorder, kBorder, kBorder, kBorder));
    // Towards the anchor's centre, kept off the rounded corners.
    const QPoint centre = anchor.center() - frame.topLeft();
    // Half the arrow's base plus the corner radius: any closer to a corner and the base would run
    // into the curve.
    const int reach = kRadius + kArrowWidth / 2;
    const int x = std::clamp(centre.x(), body.left() + reach,
                             std::max(body.left() + reach, body.right() - reach));
    const int y = std::clamp(centre.y(), body.top() + reach,
                             std::max(body.top() + reach, body.bottom() - reach));
    QPoint tip;
    switch (edge) {
    case Edge::Top:
        tip = QPoint(x, body.bottom() + kArrowHeight);
        break;
    case Edge::Bottom:
        tip = QPoint(x, body.top() - kArrowHeight);
        break;
    case Edge::Left:
        tip = QPoint(body.right() + kArrowHeight, y);
        break;
    case Edge::Right:
        tip = QPoint(body.left() - kArrowHeight, y);
        break;
    }
    return {frame, edge, tip, content};
}

void Popover::showRelativeToRect(const QRect& rect, QWidget* view, Edge preferredEdge)
{
    if (!view)
        return;
    // An empty rectangle means the whole view.
    const QRect local = rect.isEmpty() ? view->rect() : rect;
    const QRect anchor(view->mapToGlobal(local.topLeft()), local.size());
    QScreen* screen = view->screen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    // Placed before it is shown, so the window appears at its final position with the right
    // margins.
    applyPlacement(
        placementFor(anchor, m_contentSize, preferredEdge, available, m_composited ? kShadow : 0));
    // Arms didClose for this showing; hideEvent then emits it once.
    m_closedSignalled = false;
    show();
}

void Popover::applyPlacement(const Placement& placement)
{
    m_placement = placement;
    layout()->setContentsMargins(marginsFor(placement.edge, m_composited ? kShadow : 0));
    setGeometry(placement.frame);
    // The mask follows the frame, so it is cut anew for each placement.
    if (!m_composited)
        setMask(QRegion(framePath(true).toFillPolygon().toPolygon()));
    update();
}

QPainterPath Popover::framePath(bool covering) const
{
    // The normal outline runs through pixel centres, where a pen one pixel wide stays sharp: a
    // body over pixels 10 to 19 goes from 10.5 to 19.5. The covering outline for the mask goes
    // from 9.5 to 20.5, so that it does not cut off the border.
    const qreal inset = covering ? -0.5 : 0.5;
    const QRectF body =
        QRectF(m_placement.content.marginsAdded(QMargins(kBorder, kBorder, kBorder, kBorder)))
            .adjusted(inset, inset, -inset, -inset);
    QPainterPath path;
    path.addRoundedRect(body, kRadius, kRadius);
    QPointF tip = QPointF(m_placement.arrowTip) + QPointF(0.5, 0.5);
    if (covering) {
        // A pixel further out, away from the body.
        tip += QPointF(tip.x() > body.right()  ? 1
                       : tip.x() < body.left() ? -1
                                               : 0,
                       tip.y() > body.bottom() ? 1
                       : tip.y() < body.top()  ? -1
                                               : 0);
    }
    const qreal half = kArrowWidth / 2.0;
    // The arrow's base reaches a pixel into the body, so that the two join without a seam.
    QPolygonF arrow;
    switch (m_placement.edge) {
    case Edge::Top:
        arrow << QPointF(tip.x() - half, body.bottom() - 1) << tip
              << QPointF(tip.x() + half, body.bottom() - 1);
        break;
    case Edge::Bottom:
        arrow << QPointF(tip.x() - half, body.top() + 1) << tip
              << QPointF(tip.x() + half, body.top() + 1);
        break;
    case Edge::Left:
        arrow << QPointF(body.right() - 1, tip.y() - half) << tip
              << QPointF(body.right() - 1, tip.y() + half);
        break;
    case Edge::Right:
        arrow << QPointF(body.left() + 1, tip.y() - half) << tip
              << QPointF(body.left() + 1, tip.y() + half);
        break;
    }
    QPainterPath pointer;
    pointer.addPolygon(arrow);
    pointer.closeSubpath();
    // Uniting the shapes leaves one outline, so no border line is drawn between body and arrow.
    return path.united(pointer);
}

void Popover::paintEvent(QPaintEvent*)
{
    if (m_placement.content.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath path = framePath();
    if (m_composited) {
        // A soft shadow, a little below the frame as light from above casts it.
        painter.setBrush(Qt::NoBrush);
        // Wide faint strokes come first, narrower and stronger ones on top. A pen of width 2i
        // reaches i pixels outwards, so the darkness builds up towards the frame; the alpha starts
        // at 3 and grows by 3 each step.
        for (int i = kShadow; i > 0; --i) {
            const int alpha = 3 + (kShadow - i) * 3;
            painter.setPen(
                QPen(QColor(0, 0, 0, alpha), i * 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.drawPath(path.translated(0, 2));
        }
    }
    // Drawn last, so the filled frame covers the inner halves of the shadow strokes. The border is
    // darker without a compositor, where no shadow sets the window off.
    painter.setPen(QPen(QColor(0, 0, 0, m_composited ? 60 : 110), 1.0));
    painter.setBrush(palette().color(QPalette::Window));
    painter.drawPath(path);
}

void Popover::performClose()
{
    close();
}

void Popover::setKeepsKeyboardWithAnchor(bool keeps)
{
    // Changing window flags hides a visible widget, so a call that changes nothing must not get
    // that far. After a real change the popover has to be shown again.
    if (m_keepsKeyboard == keeps)
        return;
    m_keepsKeyboard = keeps;
    // A Qt::Popup grabs the keyboard; a tool tip window floats above the anchor's window without
    // ever becoming the focus window, so typing and composition stay in the anchor view.
    setWindowFlags(keeps ? Qt::ToolTip | Qt::FramelessWindowHint : Qt::Popup);
    setAttribute(Qt::WA_ShowWithoutActivating, keeps);
    setFocusPolicy(keeps ? Qt::NoFocus : Qt::StrongFocus);
}

void Popover::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A tool tip window does not close on a click elsewhere as a popup does, so presses are
    // watched across the application while it is shown.
    if (m_keepsKeyboard)
        qApp->installEventFilter(this);
}

bool Popover::eventFilter(QObject* watched, QEvent* event)
{
    if (m_keepsKeyboard && event->type() == QEvent::MouseButtonPress && isVisible()) {
        // The cast skips receivers that are not widgets, such as the native window object. Presses
        // inside the popover's own window leave it open.
        const auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->window() != this)
            close();
    }
    // The press is not consumed here, so the widget under the mouse still receives it.
    return QWidget::eventFilter(watched, event);
}

void Popover::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (m_keepsKeyboard)
        qApp->removeEventFilter(this);
    // Emitting from the hide event covers every way of closing, and the flag limits it to one
    // signal per showing. It is set before the signal, so a handler that hides the popover again
    // causes no second one.
    if (!m_closedSignalled) {
        m_closedSignalled = true;
        Q_EMIT didClose();
    }
}
